/*
 * Takes one run of the program from the command line to its exit code. run drives the path: a
 * single command or a relaunch may end it early, otherwise init_instance starts things up in a
 * fixed order, message_loop serves the UI thread and shutdown takes things down. Work of the
 * higher layers comes in as hooks in services_, which may be missing, and trace_ notes the steps
 * as they are reached. A failing start-up step leaves its exit code in end_code_ for run to
 * return. The named mutex and the message window's class are what a second copy looks for.
 */
#include "frame/module.h"

#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "frame/app_paths.h"
#include "frame/shell_settings.h"
#include "frame/startup_trace.h"
#include "frame/system_info.h"
#include "frame/work_before_end.h"
#include "win/registry.h"

namespace frame {

// There is no default label, so a compiler with that warning switched on can point out an
// enumerator that has no name here; a value outside the list gives "?".
const wchar_t* step_name(startup_step step) {
  switch (step) {
    case startup_step::install_crash_handler: return L"install_crash_handler";
    case startup_step::parse_command_line: return L"parse_command_line";
    case startup_step::run_command: return L"run_command";
    case startup_step::relaunch: return L"relaunch";
    case startup_step::create_mutex: return L"create_mutex";
    case startup_step::init_app_info: return L"init_app_info";
    case startup_step::make_device_id: return L"make_device_id";
    case startup_step::init_http: return L"init_http";
    case startup_step::start_analytics: return L"start_analytics";
    case startup_step::init_ole: return L"init_ole";
    case startup_step::init_ui: return L"init_ui";
    case startup_step::init_xlib: return L"init_xlib";
    case startup_step::set_crash_texts: return L"set_crash_texts";
    case startup_step::check_data_folder: return L"check_data_folder";
    case startup_step::create_msg_wnd: return L"create_msg_wnd";
    case startup_step::load_settings: return L"load_settings";
    case startup_step::read_icon_size: return L"read_icon_size";
    case startup_step::init_dark_mode: return L"init_dark_mode";
    case startup_step::create_desk_wnd: return L"create_desk_wnd";
    case startup_step::toggle_desktop: return L"toggle_desktop";
    case startup_step::report_exception: return L"report_exception";
    case startup_step::send_run_event: return L"send_run_event";
    case startup_step::message_loop: return L"message_loop";
    case startup_step::close_mutex: return L"close_mutex";
    case startup_step::destroy_desk_wnd: return L"destroy_desk_wnd";
    case startup_step::destroy_msg_wnd: return L"destroy_msg_wnd";
    case startup_step::save_settings: return L"save_settings";
    case startup_step::stop_xlib: return L"stop_xlib";
    case startup_step::stop_analytics: return L"stop_analytics";
    case startup_step::cleanup_http: return L"cleanup_http";
    case startup_step::stop_ui: return L"stop_ui";
    case startup_step::uninit_ole: return L"uninit_ole";
  }
  return L"?";
}

module::module() = default;

module::~module() {
  // Reached with a handle when init_instance ran without a following shutdown. shutdown and
  // restart set the member to null after closing, so the handle is not closed twice.
  if (instance_mutex_) ::CloseHandle(instance_mutex_);
}

module& app_module() {
  static module the_module;
  return the_module;
}

// The frame:: qualifier picks the free function; without it the member would call itself without
// end.
bool module::is_chinese_ui() const { return frame::is_chinese_ui(); }

SIZE read_desktop_icon_size(bool windows_xp) {
  int size = 0;
  win::reg_key key;
  if (windows_xp) {
    std::wstring text;
    if (key.open(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics", KEY_READ) &&
        key.query_string(L"Shell Icon Size", text)) {
      // Text that is not a number gives 0 here and so falls to the default below, just like a
      // missing value.
      size = _wtoi(text.c_str());
    }
  } else {
    DWORD value = 0;
    // The upper bound keeps the cast from turning negative: 0xFFFFFFFF is refused, size stays 0
    // and the result is 48.
    if (key.open(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\Shell\\Bags\\1\\Desktop", KEY_READ) &&
        key.query_dword(L"IconSize", value) && value <= 0x7FFFFFFF) {
      size = static_cast<int>(value);
    }
  }
  // Must come before the clamp. A size of 0 means "nothing usable" and becomes 48 (16 on XP),
  // while a real but small 8 passes this line and is raised to 16 by the clamp.
  if (size < 1) size = windows_xp ? 16 : 48;
  // The sizes the boxes can draw, as for the icon sizes the caches hold.
  size = std::clamp(size, k_min_icon_size, k_max_icon_size);
  return SIZE{size, size};
}

void module::parse_command_line() {
  if (options_.arguments) {
    arguments_ = *options_.arguments;
  } else if (!split_command_line(::GetCommandLineW(), arguments_)) {
    arguments_.clear();  // no options are read; start-up goes on with empty switches
  }
  // Both forms are kept, because run hands the raw arguments and the parsed switches to the
  // relaunch step.
  switches_ = parse_switches(arguments_);
}

std::optional<int> module::run_command() {
  // Without a command nothing is recorded, so run_command appears in the trace only for a run that
  // ends with it.
  const command cmd = parse_command(switches_.p);
  if (cmd == command::none) return std::nullopt;
  record(startup_step::run_command, static_cast<bool>(services_.run_command));
  // A command that was asked for but has no hook still gives an exit code. An empty result would
  // make run go on and start the whole desktop instead.
  if (!services_.run_command) return exit_command_unavailable;
  return services_.run_command(cmd);
}

// The result is true in every case. It runs early in init_instance so that the version, locale and
// device identifier are filled before the later hooks are called.
bool module::init_app_info() {
  record(startup_step::init_app_info, true);
  version = file_version(module_path());
  locale_name = user_locale_name();
  record(startup_step::make_device_id, static_cast<bool>(services_.make_device_id));
  if (services_.make_device_id) device_id = services_.make_device_id();
  return true;
}

bool module::create_msg_wnd() {
  // Another copy on this desktop: end quietly.
  if (::FindWindowW(options_.msg_window_class.c_str(), nullptr)) {
    end_code_ = exit_ok;
    return false;
  }
  if (msg_hwnd_ && ::IsWindow(msg_hwnd_)) return true;
  record(startup_step::create_msg_wnd, static_cast<bool>(services_.create_msg_wnd));
  // A true result of the hook is not enough: it must also have stored a live window through
  // set_msg_hwnd. If not, the failure is reported as "cmsg" and the start ends.
  if (services_.create_msg_wnd && services_.create_msg_wnd() && msg_hwnd_ && ::IsWindow(msg_hwnd_)) return true;
  call(startup_step::report_exception, services_.report_exception, std::wstring(L"cmsg"));
  end_code_ = exit_message_window_failed;
  return false;
}

bool module::create_desk_wnd(int) {
  if (desk_hwnd_ && ::IsWindow(desk_hwnd_)) return true;
  // A handle of a window that is gone is dropped first. The hook's result is only tested for null
  // below; the hook itself has to store the window through set_desk_hwnd, or shutdown finds
  // nothing to destroy.
  desk_hwnd_ = nullptr;
  record(startup_step::create_desk_wnd, static_cast<bool>(services_.create_desk_wnd));
  HWND desk = services_.create_desk_wnd ? services_.create_desk_wnd() : nullptr;
  if (!desk) {
    call(startup_step::report_exception, services_.report_exception, std::wstring(L"cdesk"));
    end_code_ = exit_desktop_window_failed;
    return false;
  }
  // Comes after the window exists, and only for the exact reason "setup".
  if (switches_.f == start_reason::setup) {
    record(startup_step::toggle_desktop, true);
    if (options_.toggle_desktop) {
      options_.toggle_desktop();
    } else {
      toggle_desktop();
    }
  }
  return true;
}

bool module::init_instance(int show) {
  // 1. One copy per logon session.
  record(startup_step::create_mutex, true);
  // When the name is already taken the call still returns a valid handle. It is kept in the
  // member, and the shutdown that run calls after a failed start closes it. GetLastError has to be
  // read before another API call can change it.
  instance_mutex_ = ::CreateMutexW(nullptr, TRUE, options_.mutex_name.c_str());
  if (instance_mutex_ && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    end_code_ = exit_ok;
    return false;
  }
  // 2. - 4.
  init_app_info();
  call(startup_step::init_http, services_.init_http);
  call(startup_step::start_analytics, services_.start_analytics);
  // 5. OLE for drag and drop and the clipboard.
  record(startup_step::init_ole, true);
  // S_FALSE (already initialised on this thread) counts as success too, and also needs its
  // matching OleUninitialize. A failure does not stop the start; it only keeps shutdown from
  // releasing OLE.
  ole_initialized_ = SUCCEEDED(::OleInitialize(nullptr));
  // 6. - 8.
  call(startup_step::init_ui, services_.init_ui);
  call(startup_step::init_xlib, services_.init_xlib);
  call(startup_step::set_crash_texts, services_.set_crash_texts);
  // Without a folder for the caches they would be read from and written to wherever an empty path leads.
  record(startup_step::check_data_folder, static_cast<bool>(services_.check_data_folder));
  // Without the hook the check counts as passed.
  if (services_.check_data_folder && !services_.check_data_folder()) {
    end_code_ = exit_no_data_folder;
    return false;
  }
  // 9.
  if (!create_msg_wnd()) return false;
  // 10. - 12.
  call(startup_step::load_settings, services_.load_settings);
  record(startup_step::read_icon_size, true);
  // Read before the desktop window is created, so that its hook can already ask icon_size().
  const SIZE icon = read_desktop_icon_size(is_windows_xp());
  icon_cx_ = icon.cx;
  icon_cy_ = icon.cy;
  call(startup_step::init_dark_mode, services_.init_dark_mode);
  // 13.
  return create_desk_wnd(show);
}

int module::message_loop() {
  record(startup_step::message_loop, true);
  win::message_loop loop;
  // loop lives on this stack frame, so it has to be unregistered before the function returns.
  const bool registered = add_message_loop(&loop);
  int code = exit_ok;
  MSG msg{};
  for (;;) {
    // GetMessageW has three outcomes despite its BOOL type: -1 for an error, 0 for WM_QUIT,
    // anything else for a message.
    const BOOL got = options_.get_message ? options_.get_message(&msg) : ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) {
      // An error of the call itself (not of a message): it would fail again at once, so end instead of spinning.
      code = exit_message_loop_failed;
      break;
    }
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    // True means that the message has been dealt with, so it is neither translated nor dispatched.
    if (!loop.pre_translate_message(msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (registered) remove_message_loop();
  return code;
}

// Also runs after a failed init_instance, so windows, OLE and mutex are each tested first. The
// hooks are not: save_settings is called even when load_settings was never reached, and has to
// cope with that.
void module::shutdown() {
  if (desk_hwnd_ && ::IsWindow(desk_hwnd_)) {
    record(startup_step::destroy_desk_wnd, true);
    ::DestroyWindow(desk_hwnd_);
    desk_hwnd_ = nullptr;
  }
  if (msg_hwnd_ && ::IsWindow(msg_hwnd_)) {
    record(startup_step::destroy_msg_wnd, true);
    ::DestroyWindow(msg_hwnd_);
  }
  call(startup_step::save_settings, services_.save_settings);
  call(startup_step::stop_xlib, services_.stop_xlib);
  call(startup_step::stop_analytics, services_.stop_analytics);
  call(startup_step::cleanup_http, services_.cleanup_http);
  call(startup_step::stop_ui, services_.stop_ui);
  if (ole_initialized_) {
    record(startup_step::uninit_ole, true);
    ::OleUninitialize();
    ole_initialized_ = false;
  }
  // Last: a copy started while this one ends waits for nothing but must not read the settings and caches while
  // they are being written, nor save over them afterwards; until here it finds the mutex taken and ends.
  if (instance_mutex_) {
    record(startup_step::close_mutex, true);
    ::CloseHandle(instance_mutex_);
    instance_mutex_ = nullptr;
  }
}

int module::run(int show) {
  // Lets the same module run twice without the steps of the first run showing up in the second.
  trace_.clear();
  // 1. Crash dumps cover everything that follows, the commands too.
  call(startup_step::install_crash_handler, services_.install_crash_handler, app_cache_path());
  // 2.
  record(startup_step::parse_command_line, true);
  parse_command_line();
  // 3.
  if (std::optional<int> code = run_command()) return *code;
  // 4.
  record(startup_step::relaunch, true);
  const relaunch_env env = options_.relaunch ? options_.relaunch() : relaunch_env::system();
  // Decided before the mutex is created, so a copy started here does not find it taken by this
  // process. The two early returns skip shutdown, since init_instance has not run yet.
  switch (relaunch_unelevated(arguments_, switches_, env)) {
    case relaunch_result::handed_over: return exit_ok;
    case relaunch_result::failed_and_end: return exit_relaunch_failed;
    case relaunch_result::go_on: break;
  }
  // 5. - 7.
  int code = exit_ok;
  end_code_ = exit_ok;
  if (init_instance(show)) {
    call(startup_step::send_run_event, services_.send_event, std::wstring(L"active"), std::wstring(L"run"),
         switches_.f, 0);
    // Written once before the loop, so the trace can be read while the program is running, and
    // again after shutdown with the steps added since.
    write_trace();
    code = message_loop();
  } else {
    code = end_code_;
  }
  // 8.
  shutdown();
  write_trace();
  return code;
}

void module::write_trace() {
  // The report hook is asked only when a trace is wanted.
  const std::optional<std::wstring> file = startup_trace_file();
  if (!file) return;
  write_startup_trace(*file, trace_, services_.report ? services_.report() : std::vector<std::wstring>());
}

void module::restart(const std::wstring& parameters) {
  // Nothing of the shut-down runs: work a sudden end would cut short (a move onto another drive) ends first.
  finish_work_before_end();
  // The mutex and the message window must both be gone before the new copy starts; it would take
  // either as a sign of a running copy and end with exit_ok. DestroyWindow works only on the
  // thread that created the window, so restart belongs on that thread.
  if (instance_mutex_) {
    ::CloseHandle(instance_mutex_);
    instance_mutex_ = nullptr;
  }
  if (msg_hwnd_ && ::IsWindow(msg_hwnd_)) ::DestroyWindow(msg_hwnd_);
  if (options_.hand_over) {
    options_.hand_over(parameters);
    return;
  }
  const std::wstring exe = module_path();
  bool started = false;
  if (!exe.empty() && exe.size() + parameters.size() + 3 <= k_max_command_line) {
    const HINSTANCE r = ::ShellExecuteW(nullptr, nullptr, exe.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; smaller values are error codes.
    started = reinterpret_cast<INT_PTR>(r) > 32;
  }
  ::TerminateProcess(::GetCurrentProcess(), started ? exit_ok : exit_restart_failed);
  ::ExitProcess(started ? exit_ok : exit_restart_failed);
}

}  // namespace frame
