#pragma once
// The seam between the program's start-up (module::run) and the services it drives that live in higher layers
// or in later parts of the program: the message and desktop windows, the settings centre, the UI toolkit, the
// crash handler, the device identifier, the HTTP library and the analytics sender.
//
// The program fills a startup_services table (app/main.cpp); module::run calls each entry at its place in the
// start-up and shut-down order. An empty entry is a service the program does not carry (yet): its step is a
// no-op, and the module's trace records it as absent rather than run.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/cmdline.h"

namespace frame {

// Exit codes of the program. Only a normal end and the quiet ends (a second copy, a hand-over to the
// un-elevated copy, a restart) give 0; every failure has its own code.
enum exit_code : int {
  exit_ok = 0,
  exit_command_failed = 2,         // a -p command ran and failed
  exit_command_unavailable = 3,    // a -p command this program does not carry
  exit_relaunch_failed = 4,        // "-fschedule" start whose un-elevated copy could not be started
  exit_message_window_failed = 5,  // the message window could not be created
  exit_desktop_window_failed = 6,  // the desktop window could not be created (no desktop shell)
  exit_message_loop_failed = 7,    // GetMessageW failed
  exit_restart_failed = 8,         // restart could not start the new copy
  exit_no_data_folder = 9,         // no folder for the caches (the application-data path is missing or too long)
  // Why a service command failed (the settings page tells the user from these).
  exit_service_outside_program_files = 20,  // the service may run only a program under Program Files
  exit_service_path_too_long = 21,          // the program's command line would not fit
  exit_service_denied = 22,                 // the service manager refused the rights
  exit_service_failed = 23,                 // the service could not be made, changed, started, stopped or removed
  exit_service_unprotected = 24,            // others than administrators may change the program or its folders
};

// The steps of a run, in their order.
enum class startup_step {
  install_crash_handler,
  parse_command_line,
  run_command,
  relaunch,
  create_mutex,
  init_app_info,
  make_device_id,
  init_http,
  start_analytics,
  init_ole,
  init_ui,
  init_xlib,
  set_crash_texts,
  check_data_folder,
  create_msg_wnd,
  load_settings,
  read_icon_size,
  init_dark_mode,
  create_desk_wnd,
  toggle_desktop,
  report_exception,
  send_run_event,
  message_loop,
  close_mutex,
  destroy_desk_wnd,
  destroy_msg_wnd,
  save_settings,
  stop_xlib,
  stop_analytics,
  cleanup_http,
  stop_ui,
  uninit_ole,
};
const wchar_t* step_name(startup_step step);

// One step as it happened: `ran` is false for a service the program does not carry.
struct step_record {
  startup_step step;
  bool ran;
  bool operator==(const step_record& o) const { return step == o.step && ran == o.ran; }
};

// The services of the higher layers and later parts, one entry per step.
struct startup_services {
  // Crash dumps into the given folder; armed before anything else.
  std::function<void(const std::wstring& dump_folder)> install_crash_handler;
  // Runs a -p command; its exit code (exit_ok when it succeeded).
  std::function<int(command cmd)> run_command;
  // The device identifier (32 lower-case hexadecimal digits).
  std::function<std::wstring()> make_device_id;
  std::function<void()> init_http;
  std::function<void()> start_analytics;
  // The UI toolkit with the program's resources, language and theme.
  std::function<void()> init_ui;
  // The desktop window library (tooltips, element timers).
  std::function<void()> init_xlib;
  // Hands the crash handler its texts in the UI language.
  std::function<void()> set_crash_texts;
  // Whether the caches have their folder; false ends the start (the service has told the user) before any
  // window is made, so that nothing is read from or written to another place.
  std::function<bool()> check_data_folder;
  // Creates the message window; it records itself with module::set_msg_hwnd. True on success.
  std::function<bool()> create_msg_wnd;
  // Loads every settings group.
  std::function<void()> load_settings;
  std::function<void()> init_dark_mode;
  // Creates the desktop window inside the shell's desktop; it records itself with module::set_desk_hwnd.
  // Null when it could not be made.
  std::function<HWND()> create_desk_wnd;
  // Analytics: an event (category, action, label, value) and an exception report ("cmsg", "cdesk").
  std::function<void(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                     int value)>
      send_event;
  std::function<void(const std::wstring& description)> report_exception;
  // Shut-down.
  std::function<void()> save_settings;
  std::function<void()> stop_xlib;
  std::function<void()> stop_analytics;
  std::function<void()> cleanup_http;
  std::function<void()> stop_ui;
  // What the services report of themselves for the start-up trace (startup_trace.h), one line each; asked only
  // when a trace is written.
  std::function<std::vector<std::wstring>()> report;
};

}  // namespace frame
