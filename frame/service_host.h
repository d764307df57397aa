#pragma once
// The program as its own Windows service "Tessarine" (started by the service control manager with "-pservice"):
// it starts the desktop program in the user's session when the service starts and at every logon, and writes
// what goes wrong to the event log. The service process holds no window.
//
// The decisions are plain code over injected system calls: the status reports (service_status), the run and the
// controls (service_runner), the choice of the session to start in (first_active_session), and the start of
// the program as the session's user (start_program_in_session).
#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/handle.h"

namespace frame {

inline constexpr wchar_t k_service_name[] = L"Tessarine";
// The event-log source of the service's entries.
inline constexpr wchar_t k_service_event_source[] = L"Tessarine";
// The switch the service's program is started with, and the one it starts the desktop program with.
inline constexpr wchar_t k_service_switch[] = L"-pservice";
inline constexpr wchar_t k_service_start_switch[] = L"-fservice";

// "\"<program>\" <switch>", as the service and the program it starts are run; empty when the program path is
// empty or the line would not fit a 260-character buffer (it is refused, never cut short).
std::wstring quoted_command_line(const std::wstring& program, const wchar_t* switch_text);

// The text of one event-log entry: "<text> failed w/err 0x%08lx" for an error, the text itself for error 0.
std::wstring service_event_message(const std::wstring& text, DWORD error);
// Writes one entry under the source "Tessarine": an error entry for a non-zero error, an information entry
// otherwise. Does nothing when the source cannot be registered.
void report_service_event(const std::wstring& text, DWORD error);
using service_event_writer = std::function<void(const std::wstring& text, DWORD error)>;

// The status record of each report: own process, exit codes 0; STOP and SESSIONCHANGE accepted (only
// SESSIONCHANGE while start-pending); check point 0 for running and stopped, otherwise 1, 2, … counting every
// pending report.
class service_status {
 public:
  SERVICE_STATUS next(DWORD state, DWORD wait_hint);
  DWORD state() const { return status_.dwCurrentState; }

 private:
  SERVICE_STATUS status_{SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
  DWORD check_point_ = 1;
};

// One session of the local machine as the service sees it.
struct session_entry {
  DWORD id = 0;
  std::optional<WTS_CONNECTSTATE_CLASS> state;  // empty when it could not be read
};
// The first session, in the listed order, whose state was read and is active.
std::optional<DWORD> first_active_session(const std::vector<session_entry>& sessions);

// The system calls of start_program_in_session; system() is the real ones. Each answers FALSE with the thread's
// last error set when it fails.
struct session_calls {
  std::function<BOOL(ULONG session, HANDLE* token)> query_user_token;                 // WTSQueryUserToken
  std::function<BOOL(HANDLE token, HANDLE* primary)> duplicate_token;                 // DuplicateTokenEx
  std::function<BOOL(void** block, HANDLE token, BOOL inherit)> create_environment;   // CreateEnvironmentBlock
  std::function<BOOL(void* block)> destroy_environment;                               // DestroyEnvironmentBlock
  // CreateProcessAsUserW with no application name, no security attributes, no inherited handles, no folder.
  std::function<BOOL(HANDLE token, wchar_t* command_line, DWORD flags, void* environment, STARTUPINFOW* startup,
                     PROCESS_INFORMATION* process)>
      create_process;
  static session_calls system();
};

// Starts `program` with "-fservice" as the user of `session`, on "winsta0\default", with the user's own
// environment (not the service's). Every failure writes its event with the last error and ends the attempt;
// whatever was obtained is released on every path. True when the program was started.
bool start_program_in_session(DWORD session, const std::wstring& program, const session_calls& calls,
                              const service_event_writer& event);

// The service's run and its control handler.
class service_runner {
 public:
  // What the run reaches of the system.
  struct system_calls {
    // Registers the control handler (which calls control()); false with the last error set when it fails.
    std::function<bool(service_runner& runner)> register_handler;
    std::function<void(const SERVICE_STATUS& status)> set_status;
    // The local machine's sessions; false with `error` set when they cannot be listed.
    std::function<bool(std::vector<session_entry>& sessions, DWORD& error)> sessions;
    std::function<void(DWORD session)> start_program;
    service_event_writer event;
  };

  explicit service_runner(system_calls calls);
  service_runner(const service_runner&) = delete;
  service_runner& operator=(const service_runner&) = delete;

  // The service's main function: reports start-pending and running, starts the program in the active session,
  // then waits for the stop and reports stopped.
  void main();
  // The control handler; NO_ERROR for the controls the service handles.
  DWORD control(DWORD control, DWORD event_type, void* event_data);

 private:
  void report(DWORD state, DWORD wait_hint);
  void report_current();

  system_calls calls_;
  std::mutex status_lock_;  // guards status_: the handler's thread reports too
  service_status status_;
  win::unique_handle stop_event_;
  std::atomic<HANDLE> stop_signal_{nullptr};
};

// The real system calls of the service process, with the program started being this executable.
service_runner::system_calls service_system_calls(const service_event_writer& event);

// Hands the process to the service control manager as the service "Tessarine"; returns when the service has
// stopped (true), or at once when the dispatcher cannot start, for example in a process the manager did not start
// (event "StartServiceCtrlDispatcher", false).
bool run_service(const service_event_writer& event = report_service_event);

}  // namespace frame
