#include "desk/box_view.h"

#include "desk/folder_box.h"
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace desk {

std::shared_ptr<xwnd> Ibox_view::element_ptr() { return element().shared_from_this(); }

int Ibox_view::element_id() { return element().get_id(); }

int Ibox_view::category_type() const {
  auto c = category();
  return c ? c->category_type() : 0;
}

std::uint32_t Ibox_view::box_id() const {
  auto c = category();
  return c ? c->id() : 0;
}

std::wstring Ibox_view::tag() const {
  auto c = category();
  return c ? c->category_tag() : std::wstring();
}

std::wstring Ibox_view::directory() const {
  auto c = category();
  return c ? c->directory() : std::wstring();
}

bool Ibox_view::is_folder_category() const {
  const int t = category_type();
  return t == category_data::type_folder || t == category_data::type_multi || t == category_data::type_navigation;
}

view_ptr find_view(int element_id) {
  if (element_id == 0) return nullptr;
  std::shared_ptr<xwnd> e = x_find(element_id);
  if (view_ptr v = std::dynamic_pointer_cast<Ibox_view>(e)) return v;
  return folder_box::of(std::dynamic_pointer_cast<folder_view>(e));
}

namespace {

desk::Icontainer* container_of(int container_id) {
  return dynamic_cast<desk::Icontainer*>(x_find(container_id).get());
}

}  // namespace

bool notify_container_add_view(const view_ptr& view, int parent_id, int container_id) {
  desk::Icontainer* container = container_of(container_id);
  if (!container || !view) return false;
  container->add_view(view, parent_id);
  return true;
}

bool write_view_tree(Ibox_view& view, Json::Value& value) {
  value = Json::Value(Json::objectValue);
  if (auto c = view.category()) {
    c->to_json(value[Ibox_view::kKeyCategory]);
  } else {
    value[Ibox_view::kKeyCategory] = Json::Value();
  }
  Json::Value children(Json::arrayValue);
  view_list kids;
  view.child_views(kids);
  for (const view_ptr& child : kids) {
    if (!child) continue;
    Json::Value v;
    if (child->to_json(v)) children.append(v);
  }
  value[Ibox_view::kKeyFolders] = children;
  return true;
}

bool read_view_tree(const view_ptr& view, const Json::Value& value, int parent_id, int container_id) {
  desk::Icontainer* container = container_of(container_id);
  if (!view || !container || !value.isObject()) return false;
  const Json::Value* cat = frame::find_member(value, Ibox_view::kKeyCategory);
  if (!cat || !cat->isObject()) return false;
  auto record = std::make_shared<category_data>();
  if (!frame::json_read_into(*record, *cat)) return false;
  view->set_category(record);
  view->set_container_id(container_id);
  container->add_view(view, parent_id);
  const int own_id = view->element_id();
  if (own_id == 0) return false;  // the container did not take it
  if (const Json::Value* kids = frame::find_member(value, Ibox_view::kKeyFolders); kids && kids->isArray()) {
    for (const Json::Value& k : *kids) {
      view_ptr child = container->make_view();
      if (!child) continue;
      frame::json_read_into(*child, k, own_id, container_id);
    }
  }
  return true;
}

}  // namespace desk
