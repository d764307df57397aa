#pragma once
// The general page ("vgeneral", "setting/general.xml"): automatic start (the Run value) and the service, the
// interface language, and how boxes behave (automatic expansion and tabs, sub-folders inside boxes, hiding the
// boxes by a double click, the dynamic wallpaper, the drawing back end).
//
// The service switch starts an elevated copy of the program that installs or removes the service. A copy that
// could not be started sets the box back at once; once the copy has ended (watched without blocking), the box
// shows, without events, whether the service is now installed, and a copy that failed has its reason (its exit
// code) told in the page's tip. A program that may not be the service (not under Program Files) shows the switch
// disabled, with the reason beside it, unless the service is there already (it can always be removed).
#include <windows.h>

#include <string>
#include <vector>

#include "win/handle.h"

namespace ui {
class CheckBox;
class Combo;
}  // namespace ui

namespace settings {

class setting_wnd;

struct language_entry {
  const wchar_t* code;   // the value stored ("zh-CN")
  const wchar_t* label;  // what the list shows
};
// The languages of the list, in its order.
const std::vector<language_entry>& ui_languages();
// The index of a stored language name in that list (letter case ignored), -1 for none.
int language_index(const std::wstring& stored);
// The language id that tells why the service command's elevated copy failed, from its exit code; null for
// success (0).
const wchar_t* service_failure_text(DWORD exit_code);

class general_page {
 public:
  explicit general_page(setting_wnd& window) : window_(window) {}
  general_page(const general_page&) = delete;
  general_page& operator=(const general_page&) = delete;

  // Binds the page; false when there are no general settings.
  bool build();
  // The window's service timer: when the elevated copy has ended, the box shows whether the service is there.
  void check_service_copy();
  // The elevated copy is still running.
  bool service_copy_running() const { return static_cast<bool>(service_copy_); }

 private:
  void on_service_switch(bool on);
  void on_language(ui::Combo& combo);

  setting_wnd& window_;
  ui::CheckBox* service_box_ = nullptr;
  win::unique_handle service_copy_;
};

}  // namespace settings
