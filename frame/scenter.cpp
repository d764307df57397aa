/*
 * Creates the settings groups on demand and passes load, save, export and import on to them. The
 * accessors go through group(), which fills an empty slot and hands out shared ownership, so even
 * a save or an export brings the groups it touches into being. Import gives a group either its
 * member or a shared null, and leaves the refusal of bad data to that group.
 */
#include "frame/scenter.h"

#include "frame/json_doc.h"

namespace frame {

namespace {
template <typename T>
std::shared_ptr<T> group(std::shared_ptr<T>& slot) {
  if (!slot) slot = std::shared_ptr<T>(new T());
  return slot;
}

// The result is a reference into `object` or to the static null, so it must not outlive `object`.
const Json::Value& member_or_null(const Json::Value& object, const char* name) {
  static const Json::Value null_value;
  const Json::Value* m = find_member(object, name);
  return m ? *m : null_value;
}
}  // namespace

scenter& scenter::instance() {
  static scenter the_centre;
  return the_centre;
}

// Drops only the centre's own references: a group whose pointer a caller still holds lives on.
scenter::~scenter() {
  proxy_.reset();
  topbox_.reset();
  layout_.reset();
  theme_.reset();
  general_.reset();
  category_.reset();
}

std::shared_ptr<scategory> scenter::category() { return group(category_); }
std::shared_ptr<sgeneral> scenter::general() { return group(general_); }
std::shared_ptr<stheme> scenter::theme() { return group(theme_); }
std::shared_ptr<slayout> scenter::layout() { return group(layout_); }
std::shared_ptr<stopbox> scenter::topbox() { return group(topbox_); }
std::shared_ptr<sproxy> scenter::proxy() { return group(proxy_); }

void scenter::load(unsigned bits) {
  if (bits & kGeneral) general()->load();
  if (bits & kCategory) category()->load();
  if (bits & kTheme) theme();
  if (bits & kTopbox) topbox();
  if (bits & kLayout) layout()->load();
  if (bits & kProxy) proxy()->load();
}

void scenter::save(unsigned bits) {
  if (bits & kGeneral) general();
  if (bits & kCategory) category()->save();
  if (bits & kTheme) theme();
  if (bits & kTopbox) topbox();
  if (bits & kLayout) layout();
  if (bits & kProxy) proxy();
}

DWORD scenter::theme_box_color() {
  auto t = theme();
  // The mask keeps the colour's top byte out of the alpha: alpha 0x80 with colour 0xFF123456 gives
  // 0x80123456.
  return (static_cast<DWORD>(t->box_alpha()) << 24) | (static_cast<DWORD>(t->box_color()) & 0xFFFFFFu);
}

bool scenter::to_json(Json::Value& value) {
  // An object passed in keeps its other members; anything else is replaced.
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  general()->to_json(value["general"]);
  category()->to_json(value["category"]);
  theme()->to_json(value["theme"]);
  value["layout"] = Json::Value();
  topbox()->to_json(value["topbox"]);
  proxy()->to_json(value["proxy"]);
  return true;
}

bool scenter::from_json(const Json::Value& value) {
  if (!value.isObject()) return false;
  general()->from_json(member_or_null(value, "general"));
  category()->from_json(member_or_null(value, "category"));
  theme()->from_json(member_or_null(value, "theme"));
  layout()->from_json(member_or_null(value, "layout"));
  topbox()->from_json(member_or_null(value, "topbox"));
  proxy()->from_json(member_or_null(value, "proxy"));
  // True even when a group refused its member, as their answers are not looked at.
  return true;
}

}  // namespace frame
