/*
 * Moves the quick box switches between the registry and JSON, with one table driving both
 * directions.
 */
#include "frame/stopbox.h"

#include "frame/json_doc.h"

namespace frame {

namespace {
// Each fallback repeats the default of the matching getter in the header. Change them together, or
// an export would differ from what the getter returns for an unset value.
const struct {
  const char* member;
  const wchar_t* value;
  bool fallback;
} kMembers[] = {
    {"topmost", stopbox::kTopmost, false},   {"autohide", stopbox::kAutohide, false},
    {"alt2", stopbox::kAlt2, true},          {"autohideFocus", stopbox::kAutohideFocus, true},
    {"auto_tab", stopbox::kAutoTab, false},
};
}  // namespace

bool stopbox::to_json(Json::Value& value) const {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  for (const auto& m : kMembers) bool_to_json(read_bool(m.value, m.fallback), value[m.member]);
  return true;
}

bool stopbox::from_json(const Json::Value& value) const {
  if (!value.isObject()) return false;
  for (const auto& m : kMembers) {
    bool on = false;
    if (const Json::Value* v = find_member(value, m.member); v && json_bool(*v, on)) write_bool(m.value, on);
  }
  return true;
}

}  // namespace frame
