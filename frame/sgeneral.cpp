/*
 * Keeps the general settings in the registry, manages the Run values and the service switch, and
 * converts settings to and from JSON. Whatever reaches outside the registry goes through one
 * process-wide set of hooks, where an empty member selects the built-in routine. The executable
 * path obtained there feeds the Run commands, the elevated start and the service check, so a
 * replaced path changes them together. Export and import walk the same tables, which pair a JSON
 * member with its registry value.
 */
#include "frame/sgeneral.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <utility>

#include "frame/app_paths.h"
#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/service_setup.h"
#include "frame/system_info.h"

namespace frame {

namespace {

// Built on first use, so a call during static initialisation still finds a constructed object. It
// is shared without a lock: replace hooks only while no other thread uses them.
general_hooks& hooks() {
  static general_hooks h;
  return h;
}

std::wstring module_path_now() { return hooks().module_path ? hooks().module_path() : frame::module_path(); }

bool chinese_ui_now() { return hooks().chinese_ui ? hooks().chinese_ui() : is_chinese_ui(); }

// The settings page shows the switch; it prints nothing.
bool builtin_service_installed() {
  return service_installed([](const std::wstring&) {});
}

bool builtin_run_service_command(bool install, HANDLE* process) {
  // Cleared first, so that a failure below leaves the caller with null and not with a stale
  // handle.
  if (process) *process = nullptr;
  const std::wstring exe = module_path_now();
  if (exe.empty()) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The shell returns a process handle only when asked, so it is requested just when somebody will
  // receive and close it. Error boxes are suppressed; failure shows in the return value.
  info.fMask = SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
  info.lpVerb = L"runas";
  info.lpFile = exe.c_str();
  info.lpParameters = install ? L"-pinstService" : L"-premoverService";
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  if (process) *process = info.hProcess;
  return true;
}

void track(const wchar_t* category, const wchar_t* action, const wchar_t* label, int value) {
  if (hooks().track_event) hooks().track_event(category, action, label, value);
}

// The ordinal comparison does not depend on the locale, so a stored command matches or differs in
// the same way for every user.
bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The members of the JSON form that are plain switches, in export order after "boot" and "schedule".
struct switch_member {
  const char* member;
  const wchar_t* value;
  // Has to equal the fallback of the matching getter, where there is one; otherwise the export
  // would show another state than the getter while the value is missing.
  bool fallback;
};

const switch_member kArrangeSwitches[] = {
    {"lnk_arrow", sgeneral::kLnkArrow, true},
    {"auto_arrange", sgeneral::kAutoArrange, true},
    {"realtime_arrange", sgeneral::kRealtimeArrange, false},
    {"mapbox_arrange", sgeneral::kMapboxArrange, false},
    {"lnk_arrange", sgeneral::kLnkArrange, false},
    {"dir_arrange", sgeneral::kDirArrange, true},
    {"other_arrange", sgeneral::kOtherArrange, true},
};
const switch_member kLookSwitches[] = {
    {"auto_expand", sgeneral::kAutoExpand, false},
    {"auto_tab", L"auto_tab", false},
    {"internal_files", sgeneral::kInternalFiles, true},
    {"d2d", sgeneral::kD2d, false},
    {"dynamic_wallpaper", sgeneral::kDynamicWallpaper, true},
    {"organize_arrange", sgeneral::kOrganizeArrange, true},
    {"organize_hide", sgeneral::kOrganizeHide, false},
};
const struct {
  const char* member;
  const wchar_t* value;
} kPositions[] = {{"tab_vertical", sgeneral::kTabVertical}, {"title_vertical", sgeneral::kTitleVertical}};

}  // namespace

// Replaces the whole set: a member left empty in h returns to the built-in behaviour, not to the
// hook set before.
void sgeneral::set_hooks(general_hooks h) { hooks() = std::move(h); }

// The default is worked out on each call and not stored, so it follows the locale until a name is
// set.
std::wstring sgeneral::lang() const {
  std::wstring name = read_string(kLang);
  if (name.empty()) name = chinese_ui_now() ? L"zh-CN" : L"en-US";
  return name;
}

void sgeneral::set_lang(const std::wstring& name) const { write_string(kLang, name); }

// The quotes keep a path with spaces together as one program name. boot_enabled compares with this
// text, so a changed switch here makes stored values count as outdated, and load rewrites them.
std::wstring sgeneral::boot_command() const { return L"\"" + module_path_now() + L"\" -fboot"; }

bool sgeneral::boot_enabled() const {
  std::wstring stored;
  return reg_read_string(HKEY_CURRENT_USER, kRunKey, kRunValue, stored) && equal_ignoring_case(stored, boot_command());
}

void sgeneral::set_boot(bool on) const {
  if (on) {
    reg_write_string(HKEY_CURRENT_USER, kRunKey, kRunValue, boot_command());
  } else {
    // Sent even when there is no value to remove; switching on sends no event.
    track(L"active", L"boot", L"delete", 0);
    reg_delete_value(HKEY_CURRENT_USER, kRunKey, kRunValue);
  }
}

bool sgeneral::topbox_boot_enabled() const {
  std::wstring stored;
  return reg_read_string(HKEY_CURRENT_USER, kRunKey, kTopboxRunValue, stored);
}

void sgeneral::set_topbox_boot(bool on) const {
  if (on) {
    reg_write_string(HKEY_CURRENT_USER, kRunKey, kTopboxRunValue, L"\"" + module_path_now() + L"\" -fboot -mquick");
  } else {
    track(L"active", L"boot", L"delete_quick", 0);
    reg_delete_value(HKEY_CURRENT_USER, kRunKey, kTopboxRunValue);
  }
}

bool sgeneral::schedule_enabled() const {
  return hooks().service_installed ? hooks().service_installed() : builtin_service_installed();
}

bool sgeneral::set_schedule(bool on, HANDLE* process) const {
  if (process) *process = nullptr;
  // A hook receives the pointer as it came, null included, and must check it before writing
  // through it.
  return hooks().run_service_command ? hooks().run_service_command(on, process)
                                     : builtin_run_service_command(on, process);
}

service_refusal sgeneral::schedule_refusal() const { return service_install_refusal(module_path_now()); }

void sgeneral::load() const {
  std::wstring stored;
  // The read comes first because boot_enabled is false for a missing value too; without it, load
  // would switch automatic start back on after the user turned it off.
  if (reg_read_string(HKEY_CURRENT_USER, kRunKey, kRunValue, stored) && !boot_enabled()) set_boot(true);
}

bool sgeneral::to_json(Json::Value& value) const {
  // Members can be set by name only on an object. One that is passed in keeps its members that are
  // not written here.
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  bool_to_json(boot_enabled(), value["boot"]);
  bool_to_json(schedule_enabled(), value["schedule"]);
  for (const auto& s : kArrangeSwitches) bool_to_json(read_bool(s.value, s.fallback), value[s.member]);
  for (const auto& p : kPositions) uint_to_json(static_cast<std::uint32_t>(read_int(p.value, 0)), value[p.member]);
  for (const auto& s : kLookSwitches) bool_to_json(read_bool(s.value, s.fallback), value[s.member]);
  wstring_to_json(lang(), value["lang"]);
  return true;
}

// Applies the members that are present and convertible and skips the others, so a partial document
// changes only what it names. True means that the value was an object, not that each member was
// taken over.
bool sgeneral::from_json(const Json::Value& value) const {
  if (!value.isObject()) return false;
  // Shared by all switches, but used only after json_bool succeeded, so the state of one member
  // does not carry over to the next.
  bool on = false;
  if (const Json::Value* m = find_member(value, "boot"); m && json_bool(*m, on)) set_boot(on);
  // Starting the elevated copy asks the user for administrator rights: only when the state has to change.
  if (const Json::Value* m = find_member(value, "schedule"); m && json_bool(*m, on) && on != schedule_enabled()) {
    // The result is not used: when the user declines the elevation, the rest of the import still
    // goes on.
    set_schedule(on);
  }
  for (const auto& s : kArrangeSwitches) {
    if (const Json::Value* m = find_member(value, s.member); m && json_bool(*m, on)) write_bool(s.value, on);
  }
  for (const auto& p : kPositions) {
    std::uint32_t n = 0;
    if (const Json::Value* m = find_member(value, p.member); m && json_uint(*m, n)) write_int(p.value, static_cast<int>(n));
  }
  for (const auto& s : kLookSwitches) {
    if (const Json::Value* m = find_member(value, s.member); m && json_bool(*m, on)) write_bool(s.value, on);
  }
  std::wstring text;
  if (const Json::Value* m = find_member(value, "lang"); m && json_to_wstring(*m, text)) set_lang(text);
  return true;
}

}  // namespace frame
