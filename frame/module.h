#pragma once
// The application module of the main program: the facts of one run (version, locale, device identifier, the
// command-line values, the two main windows, the single-instance mutex), the ordered start-up, the message loop
// of the UI thread and the ordered shut-down.
//
//   frame::module& m = frame::app_module();   // the program's one module
//   m.set_services(services);                  // what the higher layers bring (startup.h)
//   return m.run(show);                        // the exit code of the process
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/cmdline.h"
#include "frame/startup.h"
#include "win/module.h"

namespace frame {

// The single-instance mutex (one per logon session).
inline constexpr wchar_t k_instance_mutex[] = L"Local\\{7ACB02D0-75EA-4DE0-A03B-F8D46C28BC5B}";
// The message window's class: a second copy on the same desktop finds it and ends.
inline constexpr wchar_t k_msg_window_class[] = L"_cls_msg_";

// What a run reads from the process, replaceable for tests.
struct module_options {
  // The argument vector (first element the program); empty: the process's command line.
  std::optional<std::vector<std::wstring>> arguments;
  std::wstring mutex_name = k_instance_mutex;
  std::wstring msg_window_class = k_msg_window_class;
  // The facts and starter of the un-elevated relaunch; empty: relaunch_env::system().
  std::function<relaunch_env()> relaunch;
  // The desktop toggle of a "-fsetup" start; empty: toggle_desktop().
  std::function<void()> toggle_desktop;
  // The message loop's GetMessageW (all windows, all messages); empty: the system's.
  std::function<BOOL(MSG*)> get_message;
  // How a restart hands over once its work before the end is done: starts the program's copy with the parameters
  // and ends this process; empty: the program's file started through the shell, then this process terminated.
  std::function<void(const std::wstring& parameters)> hand_over;
};

class module : public win::app_module {
 public:
  module();
  ~module() override;

  // The facts of the run, filled by init_app_info.
  std::wstring version;      // file version of the executable, "%d.%d.%d.%d"
  std::wstring locale_name;  // "en-US"
  std::wstring device_id;

  void set_services(startup_services services) { services_ = std::move(services); }
  void set_options(module_options options) { options_ = std::move(options); }

  // The whole run: crash handler, options, command, relaunch, start-up, message loop, shut-down. Returns the
  // process exit code (exit_code).
  int run(int show);

  // The start-up steps of run; false ends the program (the shut-down still runs).
  bool init_instance(int show);
  bool init_app_info();
  bool create_msg_wnd();
  bool create_desk_wnd(int show);
  // Runs the -p command; the exit code when there was one (the process must end), empty otherwise.
  std::optional<int> run_command();

  // Replaces the running program with a new copy started with `parameters`: lets the work that an end must not cut
  // short finish first (frame/work_before_end.h), releases the mutex and the message window, starts the program's
  // file, and ends this process at once (exit code 0, or exit_restart_failed when the copy could not be started).
  // Nothing of the shut-down runs. It returns only when module_options::hand_over does.
  void restart(const std::wstring& parameters);

  HWND msg_hwnd() const { return msg_hwnd_; }
  void set_msg_hwnd(HWND hwnd) { msg_hwnd_ = hwnd; }
  HWND desk_hwnd() const { return desk_hwnd_; }
  void set_desk_hwnd(HWND hwnd) { desk_hwnd_ = hwnd; }
  // Width and height of a desktop icon, read once at start-up.
  SIZE icon_size() const { return SIZE{icon_cx_, icon_cy_}; }
  // The -f value.
  std::wstring start_reason() const { return switches_.f; }
  const frame::switches& options() const { return switches_; }
  bool is_chinese_ui() const;

  // The steps as they happened in this run.
  const std::vector<step_record>& trace() const { return trace_; }

 private:
  void parse_command_line();
  int message_loop();
  void shutdown();
  // Writes the start-up trace when the run is asked for one (startup_trace.h).
  void write_trace();
  void record(startup_step step, bool ran) { trace_.push_back({step, ran}); }
  // Runs a service hook, recording whether the program carries it.
  template <class Fn, class... Args>
  void call(startup_step step, const Fn& fn, Args&&... args) {
    record(step, static_cast<bool>(fn));
    if (fn) fn(std::forward<Args>(args)...);
  }

  startup_services services_;
  module_options options_;
  std::vector<std::wstring> arguments_;
  frame::switches switches_;
  HWND msg_hwnd_ = nullptr;
  HWND desk_hwnd_ = nullptr;
  int icon_cx_ = 0;
  int icon_cy_ = 0;
  HANDLE instance_mutex_ = nullptr;
  bool ole_initialized_ = false;
  int end_code_ = exit_ok;  // exit code when init_instance fails
  std::vector<step_record> trace_;
};

// The program's module.
module& app_module();

// The desktop icon sizes the boxes draw.
inline constexpr int k_min_icon_size = 16;
inline constexpr int k_max_icon_size = 256;

// The desktop icon size from the registry: on XP the string "Shell Icon Size" of
// HKCU\Control Panel\Desktop\WindowMetrics, otherwise the DWORD "IconSize" of
// HKCU\SOFTWARE\Microsoft\Windows\Shell\Bags\1\Desktop; 16 (XP) or 48 when missing or below 1, and within
// k_min_icon_size to k_max_icon_size otherwise.
SIZE read_desktop_icon_size(bool windows_xp);

}  // namespace frame
