// The program entry of tessarine.exe: sets up COM and the common controls, hands the module the services of
// the higher layers, and runs it; the run's result is the process exit code.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "desk/desk_wnd.h"
#include "desk/msg_wnd.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/startup.h"
#include "frame/ui_start.h"
#include "xlib/xruntime.h"

namespace {

// The desktop window library with the program's answers (texts, scale, factories and pictures of the toolkit).
xruntime g_xlib;

// What each step of the start-up and shut-down calls. An entry left empty is a service this program does not
// carry yet; its step does nothing (the module's trace shows it as absent).
frame::startup_services program_services() {
  frame::startup_services s;
  s.create_msg_wnd = [] { return desk::msg_wnd::create_instance(); };
  s.create_desk_wnd = [] { return desk::desk_wnd::create_instance(); };
  s.init_ui = [] { frame::init_ui(frame::scenter::instance().lang()); };
  s.stop_ui = [] { frame::uninit_ui(); };
  s.init_xlib = [] { g_xlib.start(); };
  s.stop_xlib = [] { g_xlib.stop(); };
  s.load_settings = [] { frame::scenter::instance().startup(); };
  s.save_settings = [] { frame::scenter::instance().shutdown(); };
  s.report = [] { return g_xlib.report(); };

  // Not part of the program yet (each comes with its own part of the program):
  s.install_crash_handler = nullptr;  // crash dumps
  s.run_command = nullptr;            // -p commands: service and scheduled task (the run ends with exit code 3)
  s.make_device_id = nullptr;         // device identifier
  s.init_http = nullptr;              // HTTP library
  s.start_analytics = nullptr;        // analytics sender
  s.send_event = nullptr;
  s.report_exception = nullptr;
  s.stop_analytics = nullptr;
  s.cleanup_http = nullptr;
  s.set_crash_texts = nullptr;
  s.init_dark_mode = nullptr;         // dark mode
  return s;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ::DefWindowProcW(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_COOL_CLASSES};
  ::InitCommonControlsEx(&icc);

  frame::module& module = frame::app_module();
  module.init(instance);
  module.set_services(program_services());
  const int code = module.run(show);
  module.term();

  if (SUCCEEDED(com)) ::CoUninitialize();
  return code;
}
