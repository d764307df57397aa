#pragma once
// What the settings window reaches outside the program: the shell (web pages), the folder picker, the shell's copy
// of a folder, the tests whether a folder is there and can hold the layouts, the update window, whether Direct2D drawing can be
// chosen, and the work area of a monitor. The program uses the system's (program_setting_services); a test
// installs its own to see and steer each of them. The elevated copy of the service switch and the proxy hand-over
// have their seams in the settings groups (frame::general_hooks, frame::sproxy::set_proxy_sink).
#include <windows.h>

#include <memory>
#include <string>

namespace settings {

class Isetting_services {
 public:
  virtual ~Isetting_services() = default;
  // Opens a web address with the shell's "open" verb (only http and https addresses).
  virtual void open_url(HWND owner, const std::wstring& url) = 0;
  // Lets the user pick a folder; empty when cancelled.
  virtual std::wstring pick_folder(HWND owner) = 0;
  // Lets the user pick a picture file (jpg, png, bmp) for a box background; empty when cancelled.
  virtual std::wstring pick_picture(HWND owner) = 0;
  // Copies `folder` as a whole into the folder `into` (so "<into>\<folder's name>" holds its files); true only
  // when everything was copied (nothing failed, nothing was cancelled or skipped).
  virtual bool copy_folder(HWND owner, const std::wstring& folder, const std::wstring& into) = 0;
  // The folder exists and can be written (frame::folder_writable).
  virtual bool folder_writable(const std::wstring& folder) = 0;
  // The folder is there; asked off the window's thread (a folder on a share may not answer), so it must be safe
  // to call from any thread.
  virtual bool folder_there(const std::wstring& folder);
  // Opens the update window, shown when `show`, owned by `parent`.
  virtual void open_update(HWND parent, bool show) = 0;
  // The toolkit made its Direct2D, WIC and DirectWrite factories at start.
  virtual bool d2d_available() = 0;
  // The work area of the monitor nearest to a screen point.
  virtual RECT work_area_of_point(POINT pt) = 0;
};

// The system's services.
std::shared_ptr<Isetting_services> program_setting_services();
// The services the settings window uses: the installed ones, else the program's.
Isetting_services& setting_services();
// Installs services (null: the program's again).
void set_setting_services(std::shared_ptr<Isetting_services> services);

}  // namespace settings
