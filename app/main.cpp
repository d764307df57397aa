// The program entry of tessarine.exe: sets up COM and the common controls, hands the module the services of
// the higher layers, and runs it; the run's result is the process exit code.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desk/bench_probe.h"
#include "desk/cache_preload.h"
#include "desk/desk_wnd.h"
#include "desk/msg_wnd.h"
#include "frame/admin_commands.h"
#include "frame/app_paths.h"
#include "frame/crash_handler.h"
#include "frame/dark_mode.h"
#include "frame/device_id.h"
#include "frame/http_library.h"
#include "frame/module.h"
#include "frame/msgbox.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/sgeneral.h"
#include "frame/startup.h"
#include "frame/tracker.h"
#include "frame/ui_start.h"
#include "items/category_data.h"
#include "items/listing_ahead.h"
#include "settings/setting_wnd.h"
#include "settings/update_wnd.h"
#include "win/posted_guard.h"
#include "win/wait_guard.h"
#include "xlib/xruntime.h"

namespace {

// The desktop window library with the program's answers (texts, scale, factories and pictures of the toolkit).
xruntime g_xlib;

// What each step of the start-up and shut-down calls. An entry left empty is a service this program does not
// carry yet; its step does nothing (the module's trace shows it as absent).
// Each start-up service marks its end for the benchmark's breakdown (nothing outside a benchmark run).
template <typename Fn>
void trace_end(Fn& fn, const char* point) {
  if (!fn) return;
  fn = [inner = std::move(fn), point](auto&&... args) {
    auto done = [point](void*) { bench_probe::mark(point); };
    std::unique_ptr<void, decltype(done)> mark_at_end(reinterpret_cast<void*>(1), done);
    return inner(std::forward<decltype(args)>(args)...);
  };
}

frame::startup_services traced(frame::startup_services s) {
  trace_end(s.init_http, "http library started");
  trace_end(s.start_analytics, "analytics started");
  trace_end(s.init_ui, "toolkit started");
  trace_end(s.init_xlib, "desktop window library started");
  trace_end(s.create_msg_wnd, "message window made");
  trace_end(s.load_settings, "settings loaded");
  trace_end(s.init_dark_mode, "dark mode read");
  trace_end(s.create_desk_wnd, "desktop window made");
  return s;
}

frame::startup_services program_services() {
  frame::startup_services s;
  s.create_msg_wnd = [] {
    desk::msg_wnd_hooks hooks = desk::program_msg_wnd_hooks();
    hooks.start_update_check = [] { settings::open_update_wnd(nullptr, false); };
    return desk::msg_wnd::create_instance(desk::k_msg_wnd_class, std::move(hooks));
  };
  s.create_desk_wnd = [] {
    desk::container_seams seams;
    // The desktop menu's settings command: the settings window, owned by the desk window, centred on the work
    // area of the monitor where the menu was.
    seams.open_settings = [](desk::desk_container& container, POINT at) {
      settings::open_setting_wnd(container.get_host(), &at);
    };
    HWND desk = desk::desk_wnd::create_instance(std::move(seams));
    // Mostly a shell that never showed its desktop: the program ends, and says why.
    if (!desk) {
      ::MessageBoxW(nullptr, frame::lang_string(L"STRID_DESK_NO_SHELL_DESKTOP").c_str(),
                    frame::lang_string(L"STRID_DESK_DESKTOP_TITLE").c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    return desk;
  };
  s.init_ui = [] {
    frame::init_ui(frame::scenter::instance().lang());
    // The frame's own texts and links: the default category titles in the UI language (the rules are loaded
    // after this), and the product's page behind the message box's feedback link.
    frame::scategory::set_text_source(&frame::lang_string);
    frame::msgbox::set_site_link([] { return frame::make_site_url(); });
  };
  s.stop_ui = [] { frame::uninit_ui(); };
  s.init_xlib = [] { g_xlib.start(); };
  s.stop_xlib = [] { g_xlib.stop(); };
  s.load_settings = [] { frame::scenter::instance().startup(); };
  s.save_settings = [] {
    // An open settings window stores what its category page kept back before the settings are written.
    settings::close_setting_wnd();
    frame::scenter::instance().shutdown();
  };
  s.report = [] {
    std::vector<std::wstring> lines = g_xlib.report();
    lines.push_back(L"msgbox.feedback " + frame::msgbox::site_link());
    return lines;
  };
  s.install_crash_handler = [](const std::wstring& folder) { frame::install_crash_handler(folder.c_str(), false); };
  s.run_command = [](frame::command cmd) { return frame::admin_command_exit_code(cmd); };
  // Kept in the module only (the usage hits' client id); never written to a file or a log.
  s.make_device_id = [] { return frame::make_device_id(); };
  s.set_crash_texts = [] {
    frame::set_crash_texts(frame::lang_string(L"STRID_DESK_CRASH_TEXT").c_str(),
                           frame::lang_string(L"STRID_DESK_CRASH_CAPTION").c_str(),
                           frame::lang_string(L"STRID_DESK_CRASH_NO_DUMP").c_str());
  };
  s.check_data_folder = [] {
    if (!frame::app_cache_path().empty()) return true;
    ::MessageBoxW(nullptr, frame::lang_string(L"STRID_DESK_DATA_FOLDER_MISSING").c_str(),
                  frame::lang_string(L"STRID_DESK_DESKTOP_TITLE").c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return false;
  };
  // The library's window theme (xruntime) follows it.
  s.init_dark_mode = [] { frame::dark_mode::instance().init(); };

  // The desk caches are read on a thread of their own from the first step after the one-copy check, while the
  // toolkit, the library and the windows start; the container takes them when it is made.
  s.init_http = [] {
    // Without a cache folder nothing is read ahead; the start ends at check_data_folder.
    const std::wstring folder = frame::app_cache_path();
    if (!folder.empty()) desk::cache_preload::program().start(folder, {}, &desktop_folders_now);
    // So is the desktop when there are no boxes to fill from a cache first (its listing would slow them down, and
    // the jobs start after them): the first listing takes this one when the desktop did not change meanwhile.
    if (!desk::has_desk_cache(folder)) listing_ahead::program().start(enum_folder::kDesktopTask);
    // The shell's wallpaper window, which the desktop window asks for when it is made.
    frame::spawn_workerw_ahead();
    frame::init_http();
  };
  s.start_analytics = [] { frame::tracker::instance().start(); };
  s.send_event = [](const std::wstring& category, const std::wstring& action, const std::wstring& label,
                    int value) { frame::tracker::instance().event(category, action, label, value); };
  s.report_exception = [](const std::wstring& description) { frame::tracker::instance().exception(description, 0); };
  s.stop_analytics = [] { frame::tracker::instance().stop(); };
  s.cleanup_http = [] {
    settings::close_update_wnd();  // its requests end before the library does
    frame::cleanup_http();
  };

  return traced(std::move(s));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  bench_probe::mark("main entered");
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Every window of the program lives on this thread: system messages that other programs post to them with
  // addresses are defused in whatever loop takes them out of the queue.
  win::posted_message_guard posted_guard;
  // This is the desktop's thread, and the quick box's: nothing on it may wait on a path (win/wait_guard.h).
  win::ui_thread_mark ui_mark(win::ui_thread::desktop);
  ::DefWindowProcW(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_COOL_CLASSES};
  ::InitCommonControlsEx(&icc);

  // The general settings report the removal of the automatic start as analytics events.
  frame::general_hooks general;
  general.track_event = [](const std::wstring& category, const std::wstring& action, const std::wstring& label,
                           int value) { frame::tracker::instance().event(category, action, label, value); };
  frame::sgeneral::set_hooks(std::move(general));

  frame::module& module = frame::app_module();
  module.init(instance);
  module.set_services(program_services());
  const int code = module.run(show);
  module.term();

  if (SUCCEEDED(com)) ::CoUninitialize();
  return code;
}
