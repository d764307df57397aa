#pragma once
// The program's loose per-user values: one REG_DWORD each under HKEY_CURRENT_USER\Software\Tessarine\config.
// Nothing is cached: every getter reads the registry and every setter writes it at once, so a change made
// anywhere (also by hand) is seen by the next read. A missing value, or one of another type, reads as its
// default; failed writes are dropped.
#include <windows.h>

#include <json/json.h>

#include <string>

namespace frame {

class configure {
 public:
  // Value names.
  static constexpr wchar_t kAutoUpdate[] = L"autoUpdate";
  static constexpr wchar_t kBoxAnimation[] = L"boxAnimation";
  static constexpr wchar_t kDclick[] = L"dclick";
  static constexpr wchar_t kDclickTip[] = L"dclicktip";
  static constexpr wchar_t kDisplayChange[] = L"displayChange";
  static constexpr wchar_t kEffectDegree[] = L"effectDegree";
  static constexpr wchar_t kEffectType[] = L"effectType";
  static constexpr wchar_t kExitPopupNotShow[] = L"exitPopupNotShow";
  static constexpr wchar_t kLiveWallpaper[] = L"liveWallpaper";
  static constexpr wchar_t kMenuEntry[] = L"menuEntry";
  static constexpr wchar_t kOrganizeHotkey[] = L"organizeHotkey";
  static constexpr wchar_t kPeekHotkey[] = L"peekHotkey";
  static constexpr wchar_t kQuickHotkey[] = L"quickHotkey";
  static constexpr wchar_t kQuickMode[] = L"quickMode";
  static constexpr wchar_t kQuickLeft[] = L"quickL";
  static constexpr wchar_t kQuickTop[] = L"quickT";
  static constexpr wchar_t kQuickRight[] = L"quickR";
  static constexpr wchar_t kQuickBottom[] = L"quickB";
  static constexpr wchar_t kShowQuick[] = L"showQuick";

  // The process-wide store (created on first use; safe when two threads ask first at once).
  static configure& instance();

  configure() = default;
  virtual ~configure() = default;

  // "Software\Tessarine\config".
  static std::wstring key_path();

  bool auto_update() const;  // automatic update check (default on)
  void set_auto_update(bool on) const;
  int box_animation() const;  // default 1
  void set_box_animation(int v) const;
  bool dclick() const;  // a double click on the empty desktop hides or shows the boxes (default on)
  void set_dclick(bool on) const;
  bool dclicktip() const;  // the one-time hint about that double click is still to show (default on)
  void set_dclicktip(bool on) const;
  int display_change() const;  // default 0
  void set_display_change(int v) const;
  int effect_degree() const;  // strength of the box background effect (default 30)
  void set_effect_degree(int v) const;
  int effect_type() const;  // box background effect, 0 none (default)
  void set_effect_type(int v) const;
  int exit_popup_not_show() const;  // non-zero: exit without confirmation (default 0)
  void set_exit_popup_not_show(int v) const;
  int live_wallpaper() const;  // default 0
  void set_live_wallpaper(int v) const;
  int menu_entry() const;  // non-zero: the program's sub-menu in the desktop context menu (default 1)
  void set_menu_entry(int v) const;
  // Hot-key codes: low byte the virtual key, high byte the modifiers (1 Shift, 2 Ctrl, 4 Alt); 0 none.
  int organize_hotkey() const;
  void set_organize_hotkey(int v) const;
  int peek_hotkey() const;
  void set_peek_hotkey(int v) const;
  int quick_hotkey() const;
  void set_quick_hotkey(int v) const;
  int quick_mode() const;  // docked edge of the quick box: 0 none, 1 left, 2 top, 3 right, 4 bottom
  void set_quick_mode(int v) const;
  RECT quick_rect() const;  // without DPI scaling; defaults {0, 0, 800, 500}, each member on its own
  void set_quick_rect(const RECT& rc) const;
  bool show_quick() const;  // the quick box is switched on (default off)
  void set_show_quick(bool on) const;

  // Writes the ten exported values into `value` (null or anything else becomes an object). Returns true.
  bool to_json(Json::Value& value) const;
  // Stores the members that are present and convert; false (nothing written) when `value` is not an object. A hot
  // key code no global hot key may have (hotkey_code.h) is left out, the stored one kept, and counted in
  // `hotkeys_left_out`.
  bool from_json(const Json::Value& value, int* hotkeys_left_out = nullptr) const;

 private:
  static int read(const wchar_t* name, int fallback);
  static void write(const wchar_t* name, int value);
};

}  // namespace frame
