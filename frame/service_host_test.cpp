/*
 * Tests the service's decisions with recorded or faked system calls, and one real start of a probe
 * program. service_recorder stands in for what service_runner reaches: the tests run main() on a
 * second thread, act as the service manager by calling control() themselves, and compare the
 * recorded statuses, events and started sessions. session_fake plays the calls of
 * start_program_in_session, fails at a chosen step and hands out named events as handles, so that
 * leaks can be seen.
 */
#include "frame/service_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "testing/test_support.h"

namespace {

using frame::session_entry;

// Waits for `done` with a generous limit; true as soon as it holds.
template <class Pred>
bool wait_until(Pred done, DWORD ms = 60000) {
  // The condition is tried before the clock is looked at, so one that already holds succeeds
  // whatever the limit.
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(10);
  }
  return true;
}

// The control masks are 0x80 for SESSIONCHANGE alone and 0x81 with STOP added. The check points 1,
// 2, 0, 3, 4, 0 show that running reports 0 but does not restart the count.
TEST(ServiceStatus, ReportsControlsCheckPointsAndWaitHints) {
  struct report {
    DWORD state, wait_hint;
    DWORD controls, check_point;
  };
  const report sequence[] = {
      {SERVICE_START_PENDING, 3000, 0x80, 1},
      {SERVICE_START_PENDING, 3000, 0x80, 2},
      {SERVICE_RUNNING, 0, 0x81, 0},
      {SERVICE_STOP_PENDING, 0, 0x81, 3},
      {SERVICE_STOP_PENDING, 0, 0x81, 4},
      {SERVICE_STOPPED, 0, 0x81, 0},
  };
  frame::service_status status;
  for (const report& r : sequence) {
    SCOPED_TRACE(r.state);
    const SERVICE_STATUS s = status.next(r.state, r.wait_hint);
    EXPECT_EQ(s.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(s.dwCurrentState, r.state);
    EXPECT_EQ(s.dwControlsAccepted, r.controls);
    EXPECT_EQ(s.dwCheckPoint, r.check_point);
    EXPECT_EQ(s.dwWaitHint, r.wait_hint);
    EXPECT_EQ(s.dwWin32ExitCode, 0u);
    EXPECT_EQ(s.dwServiceSpecificExitCode, 0u);
  }
}

// A session without a readable state must be skipped rather than end the search, and the order of
// the list decides, not the lowest id.
TEST(ServiceSessions, TheFirstActiveSessionWhoseStateWasRead) {
  struct session_case {
    const char* name;
    std::vector<session_entry> sessions;
    std::optional<DWORD> chosen;
  };
  const session_case cases[] = {
      {"none", {}, std::nullopt},
      {"only the services' session", {{0, WTSDisconnected}}, std::nullopt},
      {"first active", {{0, WTSDisconnected}, {1, WTSActive}, {2, WTSActive}}, 1},
      {"unreadable skipped", {{3, std::nullopt}, {4, WTSConnected}, {5, WTSActive}}, 5},
      {"listed order, not ids", {{9, WTSActive}, {2, WTSActive}}, 9},
  };
  for (const session_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame::first_active_session(c.sessions), c.chosen);
  }
}

TEST(ServiceEvents, ErrorsNameTheStepAndTheCodeInEightHexDigits) {
  EXPECT_EQ(frame::service_event_message(L"StartServiceCtrlDispatcher", 1063),
            L"StartServiceCtrlDispatcher failed w/err 0x00000427");
  // A code with its top bit set has to print as eight digits, neither negative nor sign-extended.
  EXPECT_EQ(frame::service_event_message(L"WTSQueryUserToken", 0x80004005),
            L"WTSQueryUserToken failed w/err 0x80004005");
  EXPECT_EQ(frame::service_event_message(L"Enter SvcMain", 0), L"Enter SvcMain");
}

// The service's system as the runner sees it, recording every call.
struct service_recorder {
  // The runner reports from the thread in main() and from the test's thread inside control(), so
  // the recording functions take this lock before they append.
  std::mutex lock;
  std::vector<SERVICE_STATUS> statuses;
  std::vector<std::wstring> events;
  std::vector<DWORD> started;
  bool register_ok = true;
  bool sessions_ok = true;
  std::vector<session_entry> sessions{{0, WTSDisconnected}, {1, WTSActive}};

  // The functions hold a pointer to this recorder, so it must outlive the runner; the tests
  // declare it first.
  frame::service_runner::system_calls calls() {
    frame::service_runner::system_calls c;
    c.register_handler = [this](frame::service_runner&) {
      // main() takes the code of its event from the thread's last error, so the fake sets it as
      // the real call would: ERROR_INVALID_NAME is 123, 0x7b in the event.
      if (!register_ok) SetLastError(ERROR_INVALID_NAME);
      return register_ok;
    };
    c.set_status = [this](const SERVICE_STATUS& s) {
      std::lock_guard<std::mutex> l(lock);
      statuses.push_back(s);
    };
    c.sessions = [this](std::vector<session_entry>& out, DWORD& error) {
      if (!sessions_ok) {
        error = RPC_S_SERVER_UNAVAILABLE;
        return false;
      }
      out = sessions;
      return true;
    };
    c.start_program = [this](DWORD session) {
      std::lock_guard<std::mutex> l(lock);
      started.push_back(session);
    };
    c.event = [this](const std::wstring& text, DWORD error) {
      std::lock_guard<std::mutex> l(lock);
      // Stored in the final log form, so the tests compare text and error code in one string.
      events.push_back(frame::service_event_message(text, error));
    };
    return c;
  }
  std::vector<DWORD> states() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<DWORD> out;
    for (const SERVICE_STATUS& s : statuses) out.push_back(s.dwCurrentState);
    return out;
  }
  size_t start_count() {
    std::lock_guard<std::mutex> l(lock);
    return started.size();
  }
  bool has_state(DWORD state) {
    // Takes no lock of its own: states() locks and returns a copy, and locking the same std::mutex
    // twice on one thread is not allowed.
    const std::vector<DWORD> s = states();
    return std::find(s.begin(), s.end(), state) != s.end();
  }
};

TEST(ServiceRunner, StartsInTheActiveSessionAtStartAndAtLogonsUntilStopped) {
  service_recorder rec;
  frame::service_runner runner(rec.calls());
  std::thread main([&runner] { runner.main(); });
  // The start in the active session follows the running report in main(), so once one start is
  // counted, running must have been recorded. It also keeps the counts below from being disturbed
  // by that first start.
  ASSERT_TRUE(wait_until([&rec] { return rec.start_count() == 1; }));
  EXPECT_TRUE(rec.has_state(SERVICE_RUNNING));

  // Logons start the program in the notification's session; other session events and controls do nothing.
  struct control_case {
    DWORD control, event_type, session;
    DWORD answer;
    bool starts;
  };
  for (const control_case& c : {control_case{SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, 7, NO_ERROR, true},
                                control_case{SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, 8, NO_ERROR, false},
                                control_case{SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_UNLOCK, 9, NO_ERROR, false},
                                control_case{SERVICE_CONTROL_PAUSE, 0, 0, ERROR_CALL_NOT_IMPLEMENTED, false},
                                control_case{SERVICE_CONTROL_INTERROGATE, 0, 0, NO_ERROR, false}}) {
    SCOPED_TRACE(c.event_type);
    WTSSESSION_NOTIFICATION note{sizeof(note), c.session};
    // control() starts the program before it returns, so the count can be compared directly,
    // without waiting.
    const size_t before = rec.start_count();
    EXPECT_EQ(runner.control(c.control, c.event_type, &note), c.answer);
    EXPECT_EQ(rec.start_count(), before + (c.starts ? 1 : 0));
  }
  // Session 1 comes from the list at service start, session 7 from the logon notification.
  EXPECT_EQ(rec.started, (std::vector<DWORD>{1, 7}));

  EXPECT_EQ(runner.control(SERVICE_CONTROL_STOP, 0, nullptr), static_cast<DWORD>(NO_ERROR));
  main.join();
  // Stopped comes last: nothing is reported after it.
  EXPECT_EQ(rec.states(), (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING,
                                              SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_EQ(rec.statuses[0].dwWaitHint, 3000u);
  // One logon entry only: logoff, unlock, pause and interrogate leave no trace in the log.
  EXPECT_EQ(rec.events, (std::vector<std::wstring>{L"Enter SvcMain", L"Enter SvcInit", L"SvcInit RunTessarine",
                                                    L"SERVICE_CONTROL_SESSIONCHANGE RunTessarine", L"Enter SvcStop"}));
}

TEST(ServiceRunner, FailuresAreEventsAndNeverStopTheService) {
  {
    // No handler: nothing is reported.
    service_recorder rec;
    rec.register_ok = false;
    frame::service_runner runner(rec.calls());
    // Runs on the test's own thread, since main() returns at once when the handler cannot be
    // registered.
    runner.main();
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_EQ(rec.events.back(), L"RegisterServiceCtrlHandler failed w/err 0x0000007b");
  }
  // The first pass fails to list the sessions; the second lists two, one disconnected and one
  // unreadable, so none qualifies.
  for (bool listable : {false, true}) {
    // Sessions that cannot be listed, or none active (no user logged on): nothing starts, the service runs on.
    service_recorder rec;
    rec.sessions_ok = listable;
    rec.sessions = {{0, WTSDisconnected}, {1, std::nullopt}};
    frame::service_runner runner(rec.calls());
    std::thread main([&runner] { runner.main(); });
    // No start will come to wait for here, so the running report is the sign that the stop event
    // exists and a stop will take effect.
    ASSERT_TRUE(wait_until([&rec] { return rec.has_state(SERVICE_RUNNING); }));
    runner.control(SERVICE_CONTROL_STOP, 0, nullptr);
    main.join();
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(rec.states().back(), static_cast<DWORD>(SERVICE_STOPPED));
    const bool logged = std::find(rec.events.begin(), rec.events.end(),
                                  L"WTSEnumerateSessionsW failed w/err 0x000006ba") != rec.events.end();
    // The event belongs to the failed listing alone; having no active session is not an error.
    // RPC_S_SERVER_UNAVAILABLE is 1722, 0x6ba.
    EXPECT_EQ(logged, !listable);
  }
}

// The system calls of start_program_in_session, failing at a chosen step. Tokens and process handles are real
// named events, so the test sees whether each was closed.
struct session_fake {
  int fail_at = 0;  // 1 user token, 2 primary token, 3 environment, 4 process; 0 none
  std::vector<std::wstring> handed;  // the names of the events handed out
  int environments = 0, destroyed = 0;
  // Neither TRUE nor FALSE, so a run that never asked for an environment can be told from one that
  // passed FALSE.
  int inherit = -1;
  std::wstring command_line, desktop;
  DWORD flags = 0;
  void* environment_passed = nullptr;
  int processes = 0;
  int block = 0;  // the fake environment block's address

  // A named event lives exactly as long as a handle to it is open, so whether one was closed is seen by its name:
  // the handle's value may already be another object's, opened meanwhile by any thread of the test.
  HANDLE fresh() {
    // Static, so names stay distinct across all fakes of this process; the process id keeps them
    // apart from those of other test processes.
    static int made = 0;
    handed.push_back(L"tessarine-session-fake-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made));
    return CreateEventW(nullptr, TRUE, FALSE, handed.back().c_str());
  }
  void expect_all_closed() const {
    for (const std::wstring& name : handed) {
      // Opening by name succeeds only while some handle keeps the event alive, so null means that
      // the code under test closed its own.
      HANDLE still = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
      EXPECT_EQ(still, nullptr) << "a handle was left open";
      // Closes the handle this check has just opened, or the check would itself keep the event
      // alive.
      if (still) CloseHandle(still);
    }
  }
  BOOL fail(int step) {
    // Gives each step its own code: step 1 sets 1001, which the event shows as 0x000003e9, and
    // step 4 sets 1004, shown as 0x000003ec.
    SetLastError(1000 + step);
    return FALSE;
  }
  frame::session_calls calls() {
    frame::session_calls c;
    c.query_user_token = [this](ULONG, HANDLE* token) {
      // Fails before an event is made, so a failed step hands out nothing that would have to be
      // closed.
      if (fail_at == 1) return fail(1);
      *token = fresh();
      return TRUE;
    };
    c.duplicate_token = [this](HANDLE, HANDLE* primary) {
      if (fail_at == 2) return fail(2);
      *primary = fresh();
      return TRUE;
    };
    c.create_environment = [this](void** out, HANDLE, BOOL inherit_current) {
      inherit = inherit_current;
      if (fail_at == 3) return fail(3);
      ++environments;
      *out = &block;
      return TRUE;
    };
    c.destroy_environment = [this](void* b) {
      // Counts only the block that was handed out; destroying another pointer leaves the count
      // short and fails the test.
      destroyed += b == &block;
      return TRUE;
    };
    c.create_process = [this](HANDLE, wchar_t* line, DWORD f, void* env, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
      // The arguments are recorded before the chosen failure, so the command line, desktop and
      // flags can be checked at step 4 as well.
      ++processes;
      command_line = line;
      desktop = si->lpDesktop ? si->lpDesktop : L"";
      flags = f;
      environment_passed = env;
      if (fail_at == 4) return fail(4);
      pi->hProcess = fresh();
      pi->hThread = fresh();
      return TRUE;
    };
    return c;
  }
};

TEST(ServiceSessions, AFailureAtEachStepIsItsEventAndEverythingObtainedIsReleased) {
  struct step_case {
    int fail_at;
    const wchar_t* event;  // null: none
    // 0 at step 3, because no block was obtained there; 1 at step 4, where the block exists and
    // must be freed although the process was not started.
    int environments_destroyed;
  };
  const step_case cases[] = {
      {1, L"WTSQueryUserToken failed w/err 0x000003e9", 0},
      {2, L"DuplicateTokenEx failed w/err 0x000003ea", 0},
      {3, L"CreateEnvironmentBlock failed w/err 0x000003eb", 0},
      {4, L"CreateProcessAsUser failed w/err 0x000003ec", 1},
      {0, nullptr, 1},
  };
  const std::wstring program = L"C:\\Program Files\\Tessarine\\tessarine.exe";
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    session_fake fake;
    fake.fail_at = c.fail_at;
    std::vector<std::wstring> events;
    const bool started = frame::start_program_in_session(
        5, program, fake.calls(), [&events](const std::wstring& text, DWORD error) {
          events.push_back(frame::service_event_message(text, error));
        });
    EXPECT_EQ(started, c.fail_at == 0);
    EXPECT_EQ(events, c.event ? std::vector<std::wstring>{c.event} : std::vector<std::wstring>{});
    fake.expect_all_closed();
    EXPECT_EQ(fake.destroyed, c.environments_destroyed);
    // Steps 1 and 2 end before the environment is asked for, so inherit still holds its starting
    // value there.
    if (c.fail_at >= 3 || c.fail_at == 0) {
      EXPECT_EQ(fake.inherit, FALSE) << "the service's variables were inherited";
    }
    if (c.fail_at == 4 || c.fail_at == 0) {
      EXPECT_EQ(fake.command_line, L"\"" + program + L"\" -fservice");
      EXPECT_EQ(fake.desktop, L"winsta0\\default");
      EXPECT_EQ(fake.flags, static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT));
      EXPECT_EQ(fake.environment_passed, &fake.block);
    }
  }

  // A program path whose command line would not fit is refused, not cut short.
  session_fake fake;
  // The path's 253 characters grow by two quotes, a blank and nine for the switch to 265, past the
  // 259 that fit beside the null.
  std::vector<std::wstring> events;
  const std::wstring long_path = L"C:\\" + std::wstring(244, L'a') + L"\\t.exe";  // 253 characters
  EXPECT_FALSE(frame::start_program_in_session(1, long_path, fake.calls(), [&events](const std::wstring& t, DWORD e) {
    events.push_back(frame::service_event_message(t, e));
  }));
  EXPECT_EQ(fake.processes, 0);
  // ERROR_FILENAME_EXCED_RANGE is 206, 0xce; it is passed explicitly, as no system call failed
  // here.
  EXPECT_EQ(events, std::vector<std::wstring>{L"Building the command line failed w/err 0x000000ce"});
  // The line is built after both tokens were obtained, so the refusal has handles to release.
  fake.expect_all_closed();
}

TEST(ServiceSessions, CommandLinesThatWouldNotFitAreRefused) {
  // 247 characters, the longest path that fits with this switch; the next check adds a single
  // character and must get an empty line.
  const std::wstring fits(259 - 2 - 1 - 9, L'p');  // quotes, blank, "-fservice"
  EXPECT_EQ(frame::quoted_command_line(fits, L"-fservice").size(), 259u);
  EXPECT_EQ(frame::quoted_command_line(fits + L"p", L"-fservice"), L"");
  EXPECT_EQ(frame::quoted_command_line(L"", L"-pservice"), L"");
  EXPECT_EQ(frame::quoted_command_line(L"C:\\a b\\t.exe", L"-pservice"), L"\"C:\\a b\\t.exe\" -pservice");
}

// The real start, for this test's own session, of a probe that records how it was started.
TEST(ServiceSessions, StartsTheProgramAsTheSessionsUserWithTheUsersOwnEnvironment) {
  std::wstring probe_source;
  // Turns the path into a Windows one: each slash becomes a backslash, each char is widened
  // singly, and the Z: put in front is the drive on which Wine by default shows the Unix root.
  for (const char* p = TESSARINE_START_PROBE_EXE; *p; ++p) probe_source += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  probe_source = L"Z:" + probe_source;
  const std::wstring probe = test_support::make_scratch_subdir(L"session") + L"\\probe.exe";
  ASSERT_TRUE(CopyFileW(probe_source.c_str(), probe.c_str(), FALSE));
  // A marker in this process's environment: if the start passed on the caller's variables, the
  // probe would report it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TESSARINE_ONLY_IN_THE_TEST", L"1"));

  DWORD session = 0;
  // The test's own session is used, as its user is the one whose token is asked for.
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  std::vector<std::wstring> events;
  EXPECT_TRUE(frame::start_program_in_session(session, probe, frame::session_calls::system(),
                                              [&events](const std::wstring& text, DWORD error) {
                                                events.push_back(frame::service_event_message(text, error));
                                              }));
  EXPECT_TRUE(events.empty()) << (events.empty() ? "" : std::string(events[0].begin(), events[0].end()));

  std::string report;
  // The start returns once the process is created, not when it has finished, so the report file
  // has to be waited for.
  ASSERT_TRUE(wait_until([&] { return test_support::read_file(probe + L".txt", report); }));
  std::vector<std::string> lines;
  for (size_t at = 0; at < report.size();) {
    const size_t end = report.find('\n', at);
    // For a last line without a newline, end is npos: substr then takes all that is left, and the
    // next statement ends the loop.
    lines.push_back(report.substr(at, end - at));
    at = end == std::string::npos ? report.size() : end + 1;
  }
  ASSERT_FALSE(lines.empty());
  const std::string expected_line = "\"" + std::string(probe.begin(), probe.end()) + "\" -fservice";
  EXPECT_EQ(lines[0], expected_line);
  const auto has = [&lines](const char* name) {
    const std::string prefix = std::string(name) + "=";
    for (size_t i = 1; i < lines.size(); ++i) {
      if (_strnicmp(lines[i].c_str(), prefix.c_str(), prefix.size()) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("USERPROFILE")) << report;
  EXPECT_TRUE(has("APPDATA")) << report;
  EXPECT_FALSE(has("TESSARINE_ONLY_IN_THE_TEST")) << "the caller's own variables reached the program";
}

}  // namespace
