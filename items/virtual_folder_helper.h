#pragma once
// The desktop's system icons ("::{CLSID}" items: This PC, the Recycle Bin, the user's files, Network, Control
// Panel, and shell extensions registered under Desktop\NameSpace). The helper tells the desktop container which
// of them to show, following the shell's desktop icon settings (HideDesktopIcons\NewStartPanel) while the
// program runs, and reports when one is switched on or off, when a NameSpace entry comes or goes, and when an
// icon changes (the Recycle Bin's, when it is emptied or filled).
//
// It watches the registry with a monitor_reg: the panel key's values, the NameSpace key's sub-keys (a rescan
// 500 ms after each report, on a window-less timer of the UI thread) and values, and each system icon's
// DefaultIcon key. A key that does not exist when it is added is not watched. Everything but the shell's own
// look-ups runs on the UI thread.
//
// The two shell look-ups (display name and icon location of a CLSID) are one seam, so tests can change what
// the shell answers. The shell's own look-ups run on a lane (ui_jobs), never on the UI thread: the shell's namespace
// may wait (a registered extension's code, the user's files folder on a share). Until the shell answered, an item
// the settings show counts as shown and has no icon location; an answer without a name takes it away again
// (visibility_changed false), a later icon location is no change.
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "items/monitor_reg.h"
#include "items/ui_jobs.h"

// Called on the UI thread; the CLSID is in braces, without "::".
class Ivirtual_folder_event {
 public:
  // The icon of that item changed, or something under Desktop\NameSpace changed its values.
  virtual void icon_changed(const wchar_t* clsid) = 0;
  // The item is now shown or hidden on the desktop, or a NameSpace entry appeared (true) or went (false).
  virtual void visibility_changed(const wchar_t* clsid, bool shown) = 0;

 protected:
  ~Ivirtual_folder_event() = default;
};

// What the shell says about a CLSID or a "::" parsing name.
struct system_icon_lookups {
  // The display name; empty when the shell does not know it.
  std::function<std::wstring(const std::wstring& clsid)> display_name;
  // The icon location; an empty file and index 0 when the shell does not know it.
  std::function<void(const std::wstring& clsid, std::wstring& file, int& index)> icon_location;
};
// The shell's own look-ups (SHParseDisplayName of "::{CLSID}", then SHGetFileInfoW).
system_icon_lookups shell_icon_lookups();

// One known system icon.
struct system_icon {
  std::wstring clsid;  // in braces
  bool shown = false;
  std::wstring icon_file;
  int icon_index = 0;
  std::wstring parsing_name;  // "::" + clsid
};

class virtual_folder_helper : public Imonitor_reg_event {
 public:
  static constexpr const wchar_t* kPanelKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
  static constexpr const wchar_t* kNamespaceKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
  static constexpr const wchar_t* kClsidKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID";
  static constexpr UINT kRescanDelayMs = 500;
  // Value names are at most this long; a longer CLSID names no value and is never visible.
  static constexpr size_t kMaxValueName = 259;

  // The system icons registered by start(), in this order.
  static constexpr const wchar_t* kThisPc = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  static constexpr const wchar_t* kRecycleBin = L"::{645FF040-5081-101B-9F08-00AA002F954E}";
  static constexpr const wchar_t* kUsersFiles = L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}";
  static constexpr const wchar_t* kNetwork = L"::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}";
  static constexpr const wchar_t* kControlPanel = L"::{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}";

  virtual_folder_helper();
  explicit virtual_folder_helper(system_icon_lookups lookups);
  // Stops, and forgets every timer it started.
  ~virtual_folder_helper();
  virtual_folder_helper(const virtual_folder_helper&) = delete;
  virtual_folder_helper& operator=(const virtual_folder_helper&) = delete;

  // Registers the five system icons, reads the NameSpace entries of both users, watches the keys and starts
  // the watcher. False for a null listener.
  bool start(Ivirtual_folder_event* listener);
  // Kills every pending rescan timer, forgets the listener and stops the watcher. Always true.
  bool stop();
  // Registers a "::" item (and watches its DefaultIcon key); true also when it was known. False for a text that
  // does not begin with "::".
  bool add_item(const std::wstring& parsing_name);
  // Whether the desktop shows this "::" item now: a known icon that is switched on, or a NameSpace entry that
  // the settings do not hide, and in both cases one the shell can name.
  bool is_visible(const std::wstring& parsing_name);
  // True for a text that begins with "::".
  static bool is_virtual(const std::wstring& text);

  // The shell's desktop icon setting for a CLSID (in braces): true when shown.
  static bool read_visibility(const std::wstring& clsid);
  // Adds the sub-key names of the NameSpace key under `root` to the set (nothing when the key is missing).
  static void read_namespace_keys(HKEY root, std::set<std::wstring>& names);

  // Whether answers of the shell's own look-ups are still to come.
  bool answers_pending() const;

  // Reads both users' NameSpace entries again and reports each name gone (false) and each new one (true).
  void rescan_namespace();
  // Reports the first known icon whose location changed.
  void check_icons();

  const std::vector<system_icon>& icons() const { return icons_; }
  const std::set<std::wstring>& namespace_names() const { return namespace_; }
  int panel_key_index() const { return panel_index_; }
  int namespace_names_index() const { return names_index_; }
  int namespace_values_index() const { return values_index_; }
  // Rescan timers started and not yet run (UI thread).
  size_t pending_rescans() const { return timers_.size(); }
  // Entries of the process-wide timer map that name this helper, and all of them.
  size_t timer_entries() const;
  static size_t all_timer_entries();

  // Imonitor_reg_event.
  void subkeys_changed(int index) override;
  void attributes_changed(int) override {}
  void value_changed(int index) override;
  void security_changed(int) override {}

 private:
  static void CALLBACK namespace_timer_proc(HWND, UINT, UINT_PTR id, DWORD);
  const system_icon* find_icon(const std::wstring& parsing_name) const;
  // What the shell answered for a CLSID (in braces): a display name and an icon location.
  struct shell_answer {
    std::wstring name;
    std::wstring icon_file;
    int icon_index = 0;
  };
  // Whether the shell can name a CLSID: by the look-ups given, or by the shell's answer (still to come: yes).
  bool named(const std::wstring& clsid);
  // The icon location of a CLSID: by the look-ups given, or the shell's answer (empty while it has not come).
  void icon_location_of(const std::wstring& clsid, std::wstring& file, int& index);
  // The key of a CLSID in answers_ (its lower case).
  static std::wstring answer_key(std::wstring clsid);
  // The shell's answer for a CLSID, asked on the lane once; null while it has not come.
  const shell_answer* shell_answer_of(const std::wstring& clsid);
  void shell_answered(const std::wstring& clsid, shell_answer&& answer);
  // Whether the settings show a CLSID (a system icon switched on, or a NameSpace entry they do not hide).
  bool shown_by_settings(const std::wstring& clsid);
  bool in_namespace(const std::wstring& clsid) const;
  void kill_timers();

  system_icon_lookups lookups_;
  bool asks_the_shell_ = false;  // no look-ups given: the shell's own, on the lane
  std::map<std::wstring, std::optional<shell_answer>> answers_;  // by lower-case CLSID; empty: asked
  std::set<std::wstring> located_;                               // CLSIDs whose icon location came once
  Ivirtual_folder_event* listener_ = nullptr;
  int panel_index_ = -1;
  int values_index_ = -1;
  int names_index_ = -1;
  std::vector<system_icon> icons_;
  std::set<std::wstring> namespace_;
  std::set<UINT_PTR> timers_;
  ui_jobs shell_jobs_;   // its answers never come after this object
  monitor_reg watcher_;  // last: stopped and destroyed first
};
