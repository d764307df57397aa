#pragma once
// Quick box settings in HKEY_CURRENT_USER\Software\Tessarine\setting\topbox (its main switch, hot key, docking
// edge and rectangle are kept by `configure`). auto_tab is the shared settings_group operation on this key.
#include <json/json.h>

#include "frame/settings_group.h"

namespace frame {

class stopbox : public settings_group {
 public:
  static constexpr wchar_t kTopmost[] = L"topmost";
  static constexpr wchar_t kAutohide[] = L"autohide";
  static constexpr wchar_t kAutohideFocus[] = L"autohideFocus";
  static constexpr wchar_t kAlt2[] = L"alt2";
  static constexpr wchar_t kAutoTab[] = L"auto_tab";

  stopbox() : settings_group(L"topbox") {}

  bool topmost() const { return read_bool(kTopmost, false); }  // above all other windows
  void set_topmost(bool on) const { write_bool(kTopmost, on); }
  bool autohide() const { return read_bool(kAutohide, false); }  // docks and hides at a screen edge
  void set_autohide(bool on) const { write_bool(kAutohide, on); }
  bool autohide_focus() const { return read_bool(kAutohideFocus, true); }  // hides when it loses the focus
  void set_autohide_focus(bool on) const { write_bool(kAutohideFocus, on); }
  bool alt2() const { return read_bool(kAlt2, true); }  // a double press of Alt opens it
  void set_alt2(bool on) const { write_bool(kAlt2, on); }

  // {"topmost", "autohide", "alt2", "autohideFocus", "auto_tab"} as booleans.
  bool to_json(Json::Value& value) const;
  // Each present member that converts as a boolean is written; false when `value` is not an object.
  bool from_json(const Json::Value& value) const;
};

}  // namespace frame
