#pragma once
// General settings: the interface language, the arrangement switches, the default tab and title positions, the
// drawing back end, and the automatic start with Windows (the Run value, the quick box's old Run value and the
// Windows service). Values live in HKEY_CURRENT_USER\Software\Tessarine\setting\general.
//
// Automatic start is on while the Run value "Tessarine" exists (the installer writes it, the general page
// writes or removes it). The load step only repairs a value that names another executable (the program was
// moved); it never brings back a value the user removed.
#include <windows.h>

#include <json/json.h>

#include <functional>
#include <string>

#include "frame/service_setup.h"
#include "frame/settings_group.h"

namespace frame {

// What the general settings reach outside the registry; each member left empty uses the built-in behaviour.
struct general_hooks {
  // The running executable's full path (built in: module_path).
  std::function<std::wstring()> module_path;
  // The user's default locale is Chinese, PRC (built in: is_chinese_ui).
  std::function<bool()> chinese_ui;
  // The program's Windows service is installed (built in: the service "Tessarine" can be opened for querying).
  std::function<bool()> service_installed;
  // Starts the running executable elevated ("runas") with "-pinstService" (install) or "-premoverService";
  // true when the shell accepted the start. When `process` is given it receives the started copy's process handle
  // (or null when the shell gave none); the caller closes it.
  std::function<bool(bool install, HANDLE* process)> run_service_command;
  // An analytics event (built in: nothing).
  std::function<void(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                     int value)>
      track_event;
};

class sgeneral : public settings_group {
 public:
  // Value names in the general key.
  static constexpr wchar_t kLang[] = L"lang";
  static constexpr wchar_t kTabVertical[] = L"tab_vertical";
  static constexpr wchar_t kTitleVertical[] = L"title_vertical";
  static constexpr wchar_t kAutoArrange[] = L"auto_arrange";
  static constexpr wchar_t kAutoExpand[] = L"auto_expand";
  static constexpr wchar_t kD2d[] = L"d2d";
  static constexpr wchar_t kDirArrange[] = L"dir_arrange";
  static constexpr wchar_t kDynamicWallpaper[] = L"dynamic_wallpaper";
  static constexpr wchar_t kInternalFiles[] = L"internal_files";
  static constexpr wchar_t kLnkArrange[] = L"lnk_arrange";
  static constexpr wchar_t kMapboxArrange[] = L"mapbox_arrange";
  static constexpr wchar_t kOrganizeArrange[] = L"organize_arrange";
  static constexpr wchar_t kOrganizeHide[] = L"organize_hide";
  static constexpr wchar_t kOtherArrange[] = L"other_arrange";
  static constexpr wchar_t kRealtimeArrange[] = L"realtime_arrange";
  static constexpr wchar_t kRenameArrange[] = L"rename_arrange";
  static constexpr wchar_t kLnkArrow[] = L"lnk_arrow";
  // The Run key and its two values.
  static constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr wchar_t kRunValue[] = L"Tessarine";
  static constexpr wchar_t kTopboxRunValue[] = L"Tessarine-Topbox";

  sgeneral() : settings_group(L"general") {}

  // Replaces the process-wide hooks (tests and the start-up use it).
  static void set_hooks(general_hooks hooks);

  // The UI language name; "zh-CN" or "en-US" by the user's locale when none is stored.
  std::wstring lang() const;
  void set_lang(const std::wstring& name) const;
  int tab_vertical() const { return read_int(kTabVertical, 0); }
  void set_tab_vertical(int v) const { write_int(kTabVertical, v); }
  int title_vertical() const { return read_int(kTitleVertical, 0); }
  void set_title_vertical(int v) const { write_int(kTitleVertical, v); }
  bool auto_arrange() const { return read_bool(kAutoArrange, true); }
  void set_auto_arrange(bool on) const { write_bool(kAutoArrange, on); }
  bool auto_expand() const { return read_bool(kAutoExpand, false); }
  void set_auto_expand(bool on) const { write_bool(kAutoExpand, on); }
  bool d2d() const { return read_bool(kD2d, false); }
  void set_d2d(bool on) const { write_bool(kD2d, on); }
  bool dir_arrange() const { return read_bool(kDirArrange, true); }
  bool dynamic_wallpaper() const { return read_bool(kDynamicWallpaper, true); }
  void set_dynamic_wallpaper(bool on) const { write_bool(kDynamicWallpaper, on); }
  bool internal_files() const { return read_bool(kInternalFiles, true); }
  void set_internal_files(bool on) const { write_bool(kInternalFiles, on); }
  bool lnk_arrange() const { return read_bool(kLnkArrange, false); }
  bool mapbox_arrange() const { return read_bool(kMapboxArrange, false); }
  void set_mapbox_arrange(bool on) const { write_bool(kMapboxArrange, on); }
  bool organize_arrange() const { return read_bool(kOrganizeArrange, true); }
  void set_organize_arrange(bool on) const { write_bool(kOrganizeArrange, on); }
  bool organize_hide() const { return read_bool(kOrganizeHide, false); }
  void set_organize_hide(bool on) const { write_bool(kOrganizeHide, on); }
  bool other_arrange() const { return read_bool(kOtherArrange, true); }
  bool realtime_arrange() const { return read_bool(kRealtimeArrange, false); }
  void set_realtime_arrange(bool on) const { write_bool(kRealtimeArrange, on); }
  int rename_arrange() const { return read_int(kRenameArrange, 0); }
  void set_rename_arrange(int v) const { write_int(kRenameArrange, v); }

  // "\"<executable>\" -fboot".
  std::wstring boot_command() const;
  // The Run value "Tessarine" holds the boot command (letter case ignored).
  bool boot_enabled() const;
  // Writes (on) or removes (off, after the analytics event active/boot/delete) the Run value.
  void set_boot(bool on) const;
  // The quick box's old Run value can be read as a string (its text is not compared).
  bool topbox_boot_enabled() const;
  // Off: analytics event active/boot/delete_quick, then the value is removed. On: writes
  // "\"<executable>\" -fboot -mquick".
  void set_topbox_boot(bool on) const;
  // The program's Windows service is installed.
  bool schedule_enabled() const;
  // Starts the elevated copy that installs (on) or removes the service; true when the shell accepted it. With
  // `process`, the copy's process handle (null when the shell gave none) goes there for the caller to wait on and
  // close; whether the service is there once the copy ended is schedule_enabled().
  bool set_schedule(bool on, HANDLE* process = nullptr) const;
  // Why the service cannot be set up for the running executable (the hooks' path in tests); none when it can.
  service_refusal schedule_refusal() const;

  // Load step: rewrites an existing Run value that is not the boot command of this executable.
  void load() const;

  bool to_json(Json::Value& value) const;
  bool from_json(const Json::Value& value) const;
};

}  // namespace frame
