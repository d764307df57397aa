/*
 * Passes the window library's questions on to the toolkit's global manager and the frame, keeping
 * no state but whether it is started. Starting installs this object as the library's services
 * before x_init runs, and stopping removes it after x_uninit, so both can still ask it. A repeated
 * start or stop returns at once.
 */
#include "xlib/xruntime.h"

#include "frame/dark_mode.h"
#include "frame/shell_settings.h"
#include "frame/ui_start.h"
#include "ui/global_manager.h"
#include "xlib/xbitmap.h"
#include "xlib/xutil.h"

xruntime::~xruntime() {
  // An instance that was never started, or is already stopped, must not remove services that
  // another one installed.
  if (&x_services() == this) x_set_services(nullptr);
}

void xruntime::start() {
  if (started_) return;
  x_set_services(this);
  xbitmap::set_image_root(ui::GlobalManager::GetResourcePath());
  x_init();
  started_ = true;
}

void xruntime::stop() {
  if (!started_) return;
  x_uninit();
  x_set_services(nullptr);
  started_ = false;
}

std::vector<std::wstring> xruntime::report() const {
  std::vector<std::wstring> lines;
  lines.push_back(std::wstring(L"xlib.started ") + (started_ ? L"1" : L"0"));
  lines.push_back(L"xlib.text STRID_DESK_CLOSE " + lang_text(L"STRID_DESK_CLOSE"));
  if (started_) {
    // The size covers all 3 frames side by side: frames of 24 pixels give 72x24.
    xbitmap close;
    close.load(L"close2.png", 100, 3);
    const SIZE size = close.image_size();
    lines.push_back(L"xlib.image close2.png " + std::to_wstring(size.cx) + L"x" + std::to_wstring(size.cy));
  }
  return lines;
}

std::wstring xruntime::text(const std::wstring& key) { return frame::lang_string(key); }

int xruntime::dpi_percent() { return ui::GlobalManager::GetDpiScale(); }

bool xruntime::d2d_ready() { return ui::GlobalManager::IsD2DReady(); }

ID2D1Factory* xruntime::d2d_factory() { return ui::GlobalManager::GetD2DFactory(); }

IWICImagingFactory* xruntime::wic_factory() { return ui::GlobalManager::GetWICFactory(); }

bool xruntime::read_resource(const std::wstring& path, std::string& bytes) {
  return ui::GlobalManager::ReadResource(path, bytes, true);
}

void xruntime::apply_theme(HWND hwnd) { frame::dark_mode::instance().apply(hwnd); }

void xruntime::shutdown_dialog() { frame::shell_shutdown_dialog(); }

bool xruntime::listview_shadow() { return frame::listview_shadow(); }
