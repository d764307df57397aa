/*
 * Maps named settings to single registry DWORDs, with read() and write() as the one way in and out
 * for getters, setters and JSON alike. Integers keep their 32 bits whatever their sign; switches
 * are stored as 1 or 0 and read as on for any non-zero number. Export and import walk the same
 * table, so one row fixes a member's JSON name, registry value and type for both directions.
 * Import writes member by member, so a document can be applied in part.
 */
#include "frame/configure.h"

#include <cstdint>

#include "frame/hotkey_code.h"
#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/settings_group.h"

namespace frame {

namespace {

// The members of the JSON form, in export and import order.
struct json_member {
  const char* member;
  // Must point at configure's own name array, not at an equal literal: from_json recognises hot
  // keys by this pointer.
  const wchar_t* value;
  bool is_bool;
  // Used by the export only. It has to match the default in the value's getter, or a fresh profile
  // would export something other than what the program uses.
  int fallback;
};

// Values without a row, such as boxAnimation or menuEntry, are neither exported nor imported. A
// new hot key also has to be added to is_hotkey in from_json, or its code is stored unchecked.
const json_member kJsonMembers[] = {
    {"dclick", configure::kDclick, true, 1},
    {"dclicktip", configure::kDclickTip, true, 1},
    {"autoUpdate", configure::kAutoUpdate, true, 1},
    {"showQuick", configure::kShowQuick, true, 0},
    {"quickHotkey", configure::kQuickHotkey, false, 0},
    {"quickMode", configure::kQuickMode, false, 0},
    {"peekHotkey", configure::kPeekHotkey, false, 0},
    {"organizeHotkey", configure::kOrganizeHotkey, false, 0},
    {"effectType", configure::kEffectType, false, 0},
    {"effectDegree", configure::kEffectDegree, false, 30},
};

}  // namespace

// The class has no data members, so any other configure object works on the same registry values
// as this one.
configure& configure::instance() {
  static configure the_store;
  return the_store;
}

std::wstring configure::key_path() { return std::wstring(kProgramKey) + L"\\config"; }

// The result of the registry call is ignored: v starts as the fallback and keeps it unless a value
// is read into it.
int configure::read(const wchar_t* name, int fallback) {
  DWORD v = static_cast<DWORD>(fallback);
  reg_read_dword(HKEY_CURRENT_USER, key_path(), name, v);
  return static_cast<int>(v);
}

// A negative number is stored as its unsigned form, -5 as 0xFFFFFFFB, and the cast in read()
// brings it back.
void configure::write(const wchar_t* name, int value) {
  reg_write_dword(HKEY_CURRENT_USER, key_path(), name, static_cast<DWORD>(value));
}

bool configure::auto_update() const { return read(kAutoUpdate, 1) != 0; }
void configure::set_auto_update(bool on) const { write(kAutoUpdate, on ? 1 : 0); }
int configure::box_animation() const { return read(kBoxAnimation, 1); }
void configure::set_box_animation(int v) const { write(kBoxAnimation, v); }
bool configure::dclick() const { return read(kDclick, 1) != 0; }
void configure::set_dclick(bool on) const { write(kDclick, on ? 1 : 0); }
bool configure::dclicktip() const { return read(kDclickTip, 1) != 0; }
void configure::set_dclicktip(bool on) const { write(kDclickTip, on ? 1 : 0); }
int configure::display_change() const { return read(kDisplayChange, 0); }
void configure::set_display_change(int v) const { write(kDisplayChange, v); }
int configure::effect_degree() const { return read(kEffectDegree, 30); }
void configure::set_effect_degree(int v) const { write(kEffectDegree, v); }
int configure::effect_type() const { return read(kEffectType, 0); }
void configure::set_effect_type(int v) const { write(kEffectType, v); }
int configure::exit_popup_not_show() const { return read(kExitPopupNotShow, 0); }
void configure::set_exit_popup_not_show(int v) const { write(kExitPopupNotShow, v); }
int configure::live_wallpaper() const { return read(kLiveWallpaper, 0); }
void configure::set_live_wallpaper(int v) const { write(kLiveWallpaper, v); }
int configure::menu_entry() const { return read(kMenuEntry, 1); }
void configure::set_menu_entry(int v) const { write(kMenuEntry, v); }
int configure::organize_hotkey() const { return read(kOrganizeHotkey, 0); }
void configure::set_organize_hotkey(int v) const { write(kOrganizeHotkey, v); }
int configure::peek_hotkey() const { return read(kPeekHotkey, 0); }
void configure::set_peek_hotkey(int v) const { write(kPeekHotkey, v); }
int configure::quick_hotkey() const { return read(kQuickHotkey, 0); }
void configure::set_quick_hotkey(int v) const { write(kQuickHotkey, v); }
int configure::quick_mode() const { return read(kQuickMode, 0); }
void configure::set_quick_mode(int v) const { write(kQuickMode, v); }
bool configure::show_quick() const { return read(kShowQuick, 0) != 0; }
void configure::set_show_quick(bool on) const { write(kShowQuick, on ? 1 : 0); }

// The sides are not checked against each other: a stored quickL of 900 without a quickR gives left
// 900 and right 800.
RECT configure::quick_rect() const {
  RECT rc;
  rc.left = read(kQuickLeft, 0);
  rc.top = read(kQuickTop, 0);
  rc.right = read(kQuickRight, 800);
  rc.bottom = read(kQuickBottom, 500);
  return rc;
}

void configure::set_quick_rect(const RECT& rc) const {
  write(kQuickLeft, rc.left);
  write(kQuickTop, rc.top);
  write(kQuickRight, rc.right);
  write(kQuickBottom, rc.bottom);
}

bool configure::to_json(Json::Value& value) const {
  // An object passed in keeps its other members; only those named in the table are overwritten.
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  for (const auto& m : kJsonMembers) {
    const int v = read(m.value, m.fallback);
    if (m.is_bool) {
      bool_to_json(v != 0, value[m.member]);
    } else {
      uint_to_json(static_cast<std::uint32_t>(v), value[m.member]);
    }
  }
  return true;
}

// True means only that the value was an object: members that are missing or do not convert are
// skipped without notice. The counter is added to, not reset, so the caller sets its start value.
bool configure::from_json(const Json::Value& value, int* hotkeys_left_out) const {
  if (!value.isObject()) return false;
  // Compares addresses, not text, which works because the table rows hold these same arrays.
  auto is_hotkey = [](const wchar_t* name) {
    return name == kQuickHotkey || name == kPeekHotkey || name == kOrganizeHotkey;
  };
  for (const auto& m : kJsonMembers) {
    const Json::Value* member = find_member(value, m.member);
    if (member == nullptr) continue;
    if (m.is_bool) {
      bool on = false;
      if (json_bool(*member, on)) write(m.value, on ? 1 : 0);
    } else {
      std::uint32_t n = 0;
      // The range is tested before the cast to WORD below, since 0x10041 would be cut to 0x0041
      // and judged as a different key.
      if (!json_uint(*member, n)) continue;
      // A key every program needs is not taken from a file either: the stored one stays.
      if (is_hotkey(m.value) && (n > 0xFFFF || !hotkey_code_allowed(static_cast<WORD>(n)))) {
        if (hotkeys_left_out) ++*hotkeys_left_out;
        continue;
      }
      write(m.value, static_cast<int>(n));
    }
  }
  return true;
}

}  // namespace frame
