/*
 * Runs the program as a Windows service that starts the desktop program in a user's session.
 * run_service hands the process to the service control manager, which calls service_main on a
 * thread of its own; that enters service_runner::main, which registers the control handler,
 * reports its states, starts the program in the active session and waits on the stop event.
 * Controls arrive meanwhile through control_handler and either start the program for a new logon
 * or set that event. Both sides report through one service_status under status_lock_, and the
 * system is reached through injected functions.
 */
#include "frame/service_host.h"

#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <cwchar>
#include <memory>
#include <utility>

#include "frame/app_paths.h"

namespace frame {

namespace {

// The service process's one runner, for the callbacks of the service control manager.
service_runner* the_runner = nullptr;

// The manager passes no context pointer to a service's main function, so the runner is found
// through the_runner; the control handler gets it as its context instead.
void WINAPI service_main(DWORD, wchar_t**) {
  if (the_runner) the_runner->main();
}

DWORD WINAPI control_handler(DWORD control, DWORD event_type, void* event_data, void* context) {
  return static_cast<service_runner*>(context)->control(control, event_type, event_data);
}

// The local machine's sessions and the states that could be read.
bool list_sessions(std::vector<session_entry>& sessions, DWORD& error) {
  WTS_SESSION_INFOW* list = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count)) {
    error = ::GetLastError();
    return false;
  }
  // A session whose state cannot be read is still listed, with an empty state, so one failed query
  // does not hide the others; first_active_session passes over it.
  for (DWORD i = 0; i < count; ++i) {
    session_entry entry;
    entry.id = list[i].SessionId;
    wchar_t* data = nullptr;
    DWORD bytes = 0;
    if (::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, entry.id, WTSConnectState, &data, &bytes) && data &&
        bytes >= sizeof(WTS_CONNECTSTATE_CLASS)) {
      entry.state = *reinterpret_cast<WTS_CONNECTSTATE_CLASS*>(data);
    }
    if (data) ::WTSFreeMemory(data);
    sessions.push_back(entry);
  }
  ::WTSFreeMemory(list);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Command lines and events

std::wstring quoted_command_line(const std::wstring& program, const wchar_t* switch_text) {
  if (program.empty()) return {};
  std::wstring line = L"\"" + program + L"\" " + switch_text;
  // The terminating null counts too: with "-fservice" a 247-character path gives 247 + 2 quotes +
  // 1 blank + 9 = 259 characters, 260 with the null, and is the longest accepted.
  if (line.size() + 1 > MAX_PATH) return {};
  return line;
}

std::wstring service_event_message(const std::wstring& text, DWORD error) {
  if (error == 0) return text;
  // Needs 11 characters at the most: "0x", eight digits and the null.
  wchar_t code[16];
  swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(error));
  return text + L" failed w/err " + code;
}

void report_service_event(const std::wstring& text, DWORD error) {
  HANDLE source = ::RegisterEventSourceW(nullptr, k_service_event_source);
  if (!source) return;
  const std::wstring message = service_event_message(text, error);
  const wchar_t* strings[2] = {k_service_event_source, message.c_str()};
  ::ReportEventW(source, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, strings,
                 nullptr);
  ::DeregisterEventSource(source);
}

// ---------------------------------------------------------------------------------------------------------------
// Status and sessions

SERVICE_STATUS service_status::next(DWORD state, DWORD wait_hint) {
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status_.dwCurrentState = state;
  status_.dwWin32ExitCode = NO_ERROR;
  status_.dwServiceSpecificExitCode = 0;
  status_.dwWaitHint = wait_hint;
  // STOP is left out while start-pending, because the stop event may not exist yet; main creates
  // it before it reports running.
  status_.dwControlsAccepted = state == SERVICE_START_PENDING
                                   ? SERVICE_ACCEPT_SESSIONCHANGE
                                   : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE;
  // The counter is not reset by running or stopped: a start-pending report takes 1, running shows
  // 0, and the next two stop-pending reports take 2 and 3.
  status_.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : check_point_++;
  return status_;
}

std::optional<DWORD> first_active_session(const std::vector<session_entry>& sessions) {
  for (const session_entry& s : sessions) {
    if (s.state && *s.state == WTSActive) return s.id;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Starting the program in a session

session_calls session_calls::system() {
  // Thin wrappers that add no error handling, so the thread's last error is still that of the
  // system call when the caller reads it.
  session_calls c;
  c.query_user_token = [](ULONG session, HANDLE* token) { return ::WTSQueryUserToken(session, token); };
  c.duplicate_token = [](HANDLE token, HANDLE* primary) {
    return ::DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, primary);
  };
  c.create_environment = [](void** block, HANDLE token, BOOL inherit) {
    return ::CreateEnvironmentBlock(block, token, inherit);
  };
  c.destroy_environment = [](void* block) { return ::DestroyEnvironmentBlock(block); };
  c.create_process = [](HANDLE token, wchar_t* command_line, DWORD flags, void* environment, STARTUPINFOW* startup,
                        PROCESS_INFORMATION* process) {
    return ::CreateProcessAsUserW(token, nullptr, command_line, nullptr, nullptr, FALSE, flags, environment,
                                  nullptr, startup, process);
  };
  return c;
}

bool start_program_in_session(DWORD session, const std::wstring& program, const session_calls& calls,
                              const service_event_writer& event) {
  // Called inside the return statement of the failed step, so the last error is read before the
  // destructors of the handles run and could change it.
  const auto fail = [&event](const wchar_t* step) {
    event(step, ::GetLastError());
    return false;
  };
  win::unique_handle user;
  if (!calls.query_user_token(session, user.put())) return fail(L"WTSQueryUserToken");
  win::unique_handle primary;
  if (!calls.duplicate_token(user.get(), primary.put())) return fail(L"DuplicateTokenEx");

  // A writable array, since lpDesktop is not a pointer to const. It names the interactive desktop;
  // a service's own window station is not visible to the user.
  wchar_t desktop[] = L"winsta0\\default";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop;

  // The user's own variables only: the program must not inherit the service's (LocalSystem's).
  void* environment = nullptr;
  if (!calls.create_environment(&environment, primary.get(), FALSE)) return fail(L"CreateEnvironmentBlock");
  // Made only once the block exists, so a failed creation destroys nothing. From here each return
  // frees the block, including the refusal of a command line that is too long.
  struct environment_owner {
    const session_calls& calls;
    void* block;
    ~environment_owner() { calls.destroy_environment(block); }
  } environment_guard{calls, environment};

  std::wstring command_line = quoted_command_line(program, k_service_start_switch);
  if (command_line.empty()) {
    event(L"Building the command line", ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  PROCESS_INFORMATION process{};
  // The system may write into the command line, hence data() of a local string. The flag is
  // required because CreateEnvironmentBlock makes a Unicode block, which would otherwise be read
  // as ANSI.
  if (!calls.create_process(primary.get(), command_line.data(), CREATE_UNICODE_ENVIRONMENT, environment, &startup,
                            &process)) {
    return fail(L"CreateProcessAsUser");
  }
  // Owned only to be closed on return; closing these handles does not end the started process.
  win::unique_handle process_handle(process.hProcess);
  win::unique_handle thread_handle(process.hThread);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The run

service_runner::service_runner(system_calls calls) : calls_(std::move(calls)) {}

// The record is made under the lock, but reported outside it: the service manager may hold a report back until
// the control handler has answered, and a handler waiting for that lock would never answer.
void service_runner::report(DWORD state, DWORD wait_hint) {
  SERVICE_STATUS record;
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    record = status_.next(state, wait_hint);
  }
  calls_.set_status(record);
}

void service_runner::report_current() {
  SERVICE_STATUS record;
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    // Repeats the present state as a new record: a pending state gets the next check point, and
    // the wait hint becomes 0. Reading the state and making the record under one lock keeps
    // another thread's report from coming between.
    record = status_.next(status_.state(), 0);
  }
  calls_.set_status(record);
}

void service_runner::main() {
  calls_.event(L"Enter SvcMain", 0);
  // Must come before the first report, since the status handle that set_status needs is obtained
  // by registering.
  if (!calls_.register_handler(*this)) {
    calls_.event(L"RegisterServiceCtrlHandler", ::GetLastError());
    return;
  }
  report(SERVICE_START_PENDING, 3000);
  calls_.event(L"Enter SvcInit", 0);
  // Manual-reset and initially unset: a stop that arrives while main is still starting the program
  // stays signalled, and the wait below returns at once.
  stop_event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event_) {
    report(SERVICE_STOPPED, 0);
    return;
  }
  // Published before running is reported, which is when STOP becomes accepted; atomic because the
  // control handler reads it on another thread.
  stop_signal_.store(stop_event_.get());
  report(SERVICE_RUNNING, 0);

  calls_.event(L"SvcInit RunTessarine", 0);
  std::vector<session_entry> sessions;
  DWORD error = 0;
  // Neither a failed listing nor the absence of an active session ends the service; it goes on to
  // wait for logons.
  if (!calls_.sessions(sessions, error)) {
    calls_.event(L"WTSEnumerateSessionsW", error);
  } else if (std::optional<DWORD> session = first_active_session(sessions)) {
    calls_.start_program(*session);
  }
  // Later logons arrive as controls.
  ::WaitForSingleObject(stop_event_.get(), INFINITE);
  report(SERVICE_STOPPED, 0);
}

DWORD service_runner::control(DWORD control, DWORD event_type, void* event_data) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      report(SERVICE_STOP_PENDING, 0);
      calls_.event(L"Enter SvcStop", 0);
      // The state once more, before the stop is signalled: after it, the main function reports stopped, and no
      // report may follow that one (the process ends with it).
      report_current();
      if (HANDLE stop = stop_signal_.load()) ::SetEvent(stop);
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      // Other session changes, such as logoff or unlock, are acknowledged without starting
      // anything.
      if (event_type == WTS_SESSION_LOGON && event_data) {
        calls_.event(L"SERVICE_CONTROL_SESSIONCHANGE RunTessarine", 0);
        calls_.start_program(static_cast<const WTSSESSION_NOTIFICATION*>(event_data)->dwSessionId);
      }
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

service_runner::system_calls service_system_calls(const service_event_writer& event) {
  struct shared {
    SERVICE_STATUS_HANDLE handle = nullptr;
  };
  // Shared by the two lambdas below, so the handle stored by register_handler is seen by
  // set_status even after the functions are copied or moved into the runner.
  auto status = std::make_shared<shared>();
  service_runner::system_calls c;
  c.register_handler = [status](service_runner& runner) {
    // The runner's address comes back as the handler's context, so the runner must outlive the
    // service.
    status->handle = ::RegisterServiceCtrlHandlerExW(k_service_name, control_handler, &runner);
    return status->handle != nullptr;
  };
  c.set_status = [status](const SERVICE_STATUS& record) {
    SERVICE_STATUS copy = record;
    if (status->handle) ::SetServiceStatus(status->handle, &copy);
  };
  c.sessions = list_sessions;
  c.start_program = [event](DWORD session) {
    // The result is dropped because a failure has already been written as an event.
    start_program_in_session(session, module_path(), session_calls::system(), event);
  };
  c.event = event;
  return c;
}

bool run_service(const service_event_writer& event) {
  // Static, so the runner outlives this call and callbacks never meet a destroyed one. It is built
  // once, with the event writer of the first call.
  static service_runner runner(service_system_calls(event));
  the_runner = &runner;
  wchar_t name[] = L"Tessarine";
  SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
  // Blocks until the service has stopped, so the_runner has to be set before it.
  if (!::StartServiceCtrlDispatcherW(table)) {
    event(L"StartServiceCtrlDispatcher", ::GetLastError());
    return false;
  }
  return true;
}

}  // namespace frame
