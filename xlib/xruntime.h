#pragma once
// xruntime: the desktop window library as the program runs it. It answers the library's questions
// (Ixservices) from the UI toolkit (language table, scale, Direct2D and WIC factories, the resource archive with
// the pictures of title buttons and menus) and from the frame (the label shadow setting, the shut-down dialog),
// and its start and stop are the program's start-up and shut-down steps of the library.
//
//   xruntime xlib;                          // app/main.cpp, one for the process
//   s.init_xlib = [] { xlib.start(); };     // after the UI toolkit started
//   s.stop_xlib = [] { xlib.stop(); };
//
// start() installs the object as the library's services, points the image folder at the toolkit's resource root
// and runs x_init; stop() runs x_uninit and puts the defaults back. UI thread.
#include <windows.h>

#include <string>
#include <vector>

#include "xlib/xservices.h"

class xruntime : public Ixservices {
 public:
  xruntime() = default;
  ~xruntime() override;
  xruntime(const xruntime&) = delete;
  xruntime& operator=(const xruntime&) = delete;

  void start();
  void stop();
  bool started() const { return started_; }

  // What the running library sees, one line each, for the program's start-up trace: "xlib.started 1" (or 0),
  // "xlib.text STRID_DESK_CLOSE <the close button's tip in the current language>" and, while started,
  // "xlib.image close2.png <width>x<height>" (the close button's picture as the library loads it at 100 percent;
  // 0x0 when it cannot).
  std::vector<std::wstring> report() const;

  // Ixservices.
  std::wstring text(const std::wstring& key) override;
  int dpi_percent() override;
  bool d2d_ready() override;
  ID2D1Factory* d2d_factory() override;
  IWICImagingFactory* wic_factory() override;
  bool read_resource(const std::wstring& path, std::string& bytes) override;
  // The window theme follows dark mode (frame::dark_mode): dark while the user has chosen dark apps, once the
  // start-up has set dark mode up; otherwise windows keep the system's theme.
  void apply_theme(HWND hwnd) override;
  void shutdown_dialog() override;
  bool listview_shadow() override;

 private:
  bool started_ = false;
};
