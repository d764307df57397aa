/*
 * Runs the application module from start to exit code inside the test process and checks which
 * steps it took, in what order and with what result. recording_run wires a module to hooks that
 * log their calls, to plain test windows and to a simulated relaunch; its flags make single steps
 * fail. Two records are compared: the module's own trace, which also holds steps without a hook,
 * and the log of the hooks in calls. The desktop window hook asks for the quit in advance, so a
 * normal run ends by itself. The last test covers the icon size read from the registry.
 */
#include "frame/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "frame/app_paths.h"
#include "frame/startup_trace.h"
#include "win/outside_messages.h"
#include "win/registry.h"
#include "testing/test_support.h"
#include "testing/test_window.h"

namespace {

using frame::startup_step;
using S = startup_step;

// A name no other test process uses.
std::wstring unique(const wchar_t* stem) {
  // The process identifier keeps test processes running side by side apart. Calls within the same
  // clock tick differ only by their stem.
  return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
}

// A popup is a top-level window, which is what FindWindowW searches; a message-only window would
// not be found by the check in create_msg_wnd.
HWND make_window(const std::wstring& cls) {
  return test_support::make_plain_window(cls.c_str(), DefWindowProcW, WS_POPUP, nullptr, L"", 10);
}

// A module whose services all record themselves; the windows are plain test windows and the desktop window
// ends the loop with `quit_code` as soon as the loop runs.
struct recording_run {
  // The hooks and options stored in m capture the address of this struct, so it has to stay where
  // it was built; a copy's hooks would still write to the first object.
  frame::module m;
  std::vector<std::wstring> calls;  // the services' own log, with arguments
  std::wstring msg_class = unique(L"test_msg_");
  int quit_code = 0;
  int toggles = 0;
  // The flags from here on are read when a hook runs, not when it is made, so a test can set them
  // after construction and before run.
  bool command_succeeds = true;
  bool desk_fails = false;
  bool msg_fails = false;
  frame::token_kind token = frame::token_kind::limited;
  bool relaunch_start_succeeds = false;
  bool data_folder = true;

  // Set by its initialiser before the constructor body runs, so the options below already get the
  // final name.
  std::wstring mutex_name = unique(L"Local\\tessarine_test_");

  // get_message and hand_over stay empty: the loop reads the thread's real message queue.
  explicit recording_run(std::vector<std::wstring> args) {
    frame::module_options o;
    o.arguments = std::move(args);
    o.mutex_name = mutex_name;
    o.msg_window_class = msg_class;
    // Replaces the facts of the real process, so the outcome does not depend on how the tests were
    // started. The start function launches nothing; it just answers with the flag.
    o.relaunch = [this] {
      frame::relaunch_env env;
      env.token = token;
      env.exe_path = L"C:\\t.exe";
      env.start = [this](const std::wstring&, const std::wstring&) { return relaunch_start_succeeds; };
      return env;
    };
    o.toggle_desktop = [this] { ++toggles; };
    m.set_options(std::move(o));
    m.set_services(all_services());
  }

  // Keeps the pointer, not the text, so the name has to outlive the hook, as the string literals
  // below do.
  std::function<void()> log(const wchar_t* name) {
    return [this, name] { calls.push_back(name); };
  }

  // Builds a fresh set tied to this run. Tests change single hooks in it and pass it to
  // set_services before they call run.
  frame::startup_services all_services() {
    frame::startup_services s;
    // The folder goes into the log, so a test can check that the cache path was passed on.
    s.install_crash_handler = [this](const std::wstring& folder) { calls.push_back(L"crash:" + folder); };
    s.run_command = [this](frame::command c) {
      calls.push_back(std::wstring(L"command:") + frame::command_name(c));
      return command_succeeds ? frame::exit_ok : frame::exit_command_failed;
    };
    s.make_device_id = [this] {
      calls.push_back(L"device_id");
      return std::wstring(L"0123456789abcdef0123456789abcdef");
    };
    s.init_http = log(L"init_http");
    s.start_analytics = log(L"start_analytics");
    s.init_ui = log(L"init_ui");
    s.init_xlib = log(L"init_xlib");
    s.set_crash_texts = log(L"set_crash_texts");
    s.check_data_folder = [this] {
      calls.push_back(L"check_data_folder");
      return data_folder;
    };
    s.create_msg_wnd = [this] {
      calls.push_back(L"create_msg_wnd");
      if (msg_fails) return false;
      // The module looks at its own handle after the hook returns, so true without this call would
      // count as a failure.
      m.set_msg_hwnd(make_window(msg_class));
      return true;
    };
    s.load_settings = log(L"load_settings");
    s.init_dark_mode = log(L"init_dark_mode");
    s.create_desk_wnd = [this]() -> HWND {
      calls.push_back(L"create_desk_wnd");
      if (desk_fails) return nullptr;
      HWND desk = make_window(unique(L"test_desk_"));
      m.set_desk_hwnd(desk);
      // Asked for before the loop has started; the loop then finds it and returns quit_code. A
      // failing desktop window returns earlier and asks for no quit.
      win::post_quit(quit_code);
      return desk;
    };
    s.send_event = [this](const std::wstring& c, const std::wstring& a, const std::wstring& l, int v) {
      calls.push_back(L"event:" + c + L"/" + a + L"/" + l + L"/" + std::to_wstring(v));
    };
    s.report_exception = [this](const std::wstring& d) { calls.push_back(L"exception:" + d); };
    s.save_settings = log(L"save_settings");
    s.stop_xlib = log(L"stop_xlib");
    s.stop_analytics = log(L"stop_analytics");
    s.cleanup_http = log(L"cleanup_http");
    s.stop_ui = log(L"stop_ui");
    return s;
  }

  std::vector<startup_step> steps() const {
    std::vector<startup_step> out;
    for (const auto& r : m.trace()) out.push_back(r.step);
    return out;
  }
  // Tells whether the step was recorded at all. A step whose hook is missing counts too, because
  // the record's own ran flag is not looked at.
  bool ran(startup_step s) const {
    for (const auto& r : m.trace()) {
      if (r.step == s) return true;
    }
    return false;
  }
};

// Turns steps into text, so that a failed comparison prints readable names instead of numbers.
std::wstring names(const std::vector<startup_step>& steps) {
  std::wstring out;
  for (auto s : steps) out += std::wstring(frame::step_name(s)) + L" ";
  return out;
}

TEST(Startup, AFullRunCallsEveryStepInOrder) {
  recording_run r({L"t.exe", L"-fboot", L"-tlimited"});
  // With a full token and no marker, the relaunch step would try to start another copy.
  r.token = frame::token_kind::full;  // the -t marker keeps this process
  r.quit_code = 0;
  EXPECT_EQ(r.m.run(SW_SHOW), 0);

  // run_command, toggle_desktop and report_exception are missing on purpose: there is no -p value,
  // the reason is "boot" and nothing fails. close_mutex has to stay the last entry.
  const std::vector<startup_step> expected = {
      S::install_crash_handler, S::parse_command_line, S::relaunch,       S::create_mutex,    S::init_app_info,
      S::make_device_id,        S::init_http,          S::start_analytics, S::init_ole,       S::init_ui,
      S::init_xlib,             S::set_crash_texts,    S::check_data_folder, S::create_msg_wnd, S::load_settings,
      S::read_icon_size,        S::init_dark_mode,     S::create_desk_wnd, S::send_run_event,  S::message_loop,
      S::destroy_desk_wnd,      S::destroy_msg_wnd,    S::save_settings,   S::stop_xlib,      S::stop_analytics,
      S::cleanup_http,          S::stop_ui,            S::uninit_ole,      S::close_mutex,
  };
  EXPECT_EQ(names(r.steps()), names(expected));
  // Every hook is present here, so no step may be marked as absent.
  for (const auto& rec : r.m.trace()) EXPECT_TRUE(rec.ran) << frame::step_name(rec.step);

  // Steps the module does itself, such as create_mutex or init_ole, leave no entry here. The event
  // line is made of category, action, the -f value and 0.
  const std::vector<std::wstring> calls = {
      L"crash:" + frame::app_cache_path(), L"device_id", L"init_http", L"start_analytics", L"init_ui",
      L"init_xlib", L"set_crash_texts", L"check_data_folder", L"create_msg_wnd", L"load_settings", L"init_dark_mode",
      L"create_desk_wnd", L"event:active/run/boot/0", L"save_settings", L"stop_xlib", L"stop_analytics",
      L"cleanup_http", L"stop_ui",
  };
  EXPECT_EQ(r.calls, calls);
  EXPECT_EQ(r.m.device_id, L"0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.m.start_reason(), L"boot");
  EXPECT_EQ(r.m.desk_hwnd(), nullptr);
  // The module clears the desktop handle but keeps the message window's value, so this one is
  // tested for a live window instead of for null.
  EXPECT_FALSE(IsWindow(r.m.msg_hwnd()));
}

TEST(Startup, ServicesTheProgramDoesNotCarryAreRecordedAsAbsent) {
  recording_run r({L"t.exe", L"-tlimited"});
  frame::startup_services only_windows;
  // The set returned here is a temporary, but the copied hook refers to r and stays valid.
  only_windows.create_msg_wnd = r.all_services().create_msg_wnd;
  only_windows.create_desk_wnd = r.all_services().create_desk_wnd;
  r.m.set_services(only_windows);
  EXPECT_EQ(r.m.run(SW_SHOW), 0);
  std::vector<std::wstring> absent, present;
  for (const auto& rec : r.m.trace()) (rec.ran ? present : absent).push_back(frame::step_name(rec.step));
  // The order is that of the run. check_data_folder and make_device_id are among them: a missing
  // hook does not stop the start, and the loop is still reached.
  const std::vector<std::wstring> expected_absent = {
      L"install_crash_handler", L"make_device_id", L"init_http", L"start_analytics", L"init_ui",
      L"init_xlib", L"set_crash_texts", L"check_data_folder", L"load_settings", L"init_dark_mode", L"send_run_event",
      L"save_settings", L"stop_xlib", L"stop_analytics", L"cleanup_http", L"stop_ui",
  };
  EXPECT_EQ(absent, expected_absent);
  EXPECT_EQ(r.calls, (std::vector<std::wstring>{L"create_msg_wnd", L"create_desk_wnd"}));
}

TEST(Startup, TheLoopEndsWithTheQuitCode) {
  recording_run r({L"t.exe", L"-tlimited"});
  // Any value other than 0 will do; it shows that the code travels from the quit message through
  // the loop to the result of run.
  r.quit_code = 3;
  EXPECT_EQ(r.m.run(SW_SHOW), 3);
  EXPECT_TRUE(r.ran(S::save_settings));
}

TEST(Startup, AFailingGetMessageEndsTheLoopInsteadOfSpinning) {
  recording_run r({L"t.exe", L"-tlimited"});
  // set_options replaces the whole set, so the simulated relaunch of recording_run is gone. The
  // -tlimited argument keeps the run in this process whatever its token is.
  frame::module_options o;
  o.arguments = std::vector<std::wstring>{L"t.exe", L"-tlimited"};
  o.mutex_name = unique(L"Local\\tessarine_test_");
  o.msg_window_class = r.msg_class;
  int calls = 0;
  o.get_message = [&calls](MSG*) {
    ++calls;
    return -1;
  };
  r.m.set_options(o);
  EXPECT_EQ(r.m.run(SW_SHOW), frame::exit_message_loop_failed);
  // One call proves that the loop gave up at the first -1. The checks after it show that the
  // shut-down still ran.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r.ran(S::save_settings));
  EXPECT_TRUE(r.ran(S::uninit_ole));
}

TEST(Startup, ASecondCopyEndsQuietlyWhileTheFirstHoldsTheMutex) {
  recording_run first({L"t.exe", L"-tlimited"});
  recording_run second({L"t.exe", L"-tlimited"});
  frame::module_options o;
  o.arguments = std::vector<std::wstring>{L"t.exe", L"-tlimited"};
  o.mutex_name = unique(L"Local\\tessarine_shared_");
  o.msg_window_class = second.msg_class;
  second.m.set_options(o);
  // The test plays the first copy itself. The name counts as taken even for a second handle within
  // the same process.
  HANDLE held = CreateMutexW(nullptr, TRUE, o.mutex_name.c_str());  // the first copy's mutex
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(second.m.run(SW_SHOW), 0);
  CloseHandle(held);
  EXPECT_FALSE(second.ran(S::create_msg_wnd));
  // The mutex is tested ahead of everything else in init_instance, so not even the version is
  // read.
  EXPECT_FALSE(second.ran(S::init_app_info));
  // Its shut-down runs, and saves settings it never loaded: the settings centre must cope (nothing loaded,
  // nothing written).
  EXPECT_TRUE(second.ran(S::save_settings));
  // The crash handler is installed before the mutex is looked at, so its entry comes first in the
  // log.
  EXPECT_TRUE(second.calls.size() >= 1 && second.calls.front().rfind(L"crash:", 0) == 0);
  EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), L"create_msg_wnd"), 0);
}

// Whether a copy starting now would find the single-instance mutex taken.
bool mutex_taken(const std::wstring& name) {
  // Opens the name without asking for ownership. The handle is closed at once, since an open probe
  // would itself keep the name alive and make the next check report it as taken. The error is read
  // before CloseHandle can change it.
  HANDLE probe = CreateMutexW(nullptr, FALSE, name.c_str());
  const bool taken = probe && GetLastError() == ERROR_ALREADY_EXISTS;
  if (probe) CloseHandle(probe);
  return taken;
}

// A window procedure cannot capture anything, so the probe is passed through this variable.
std::function<void()> on_desk_destroyed;
LRESULT CALLBACK probing_desk_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY && on_desk_destroyed) on_desk_destroyed();
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A copy started while the first one ends must not read the settings and caches that are being written: the
// mutex is held until everything is saved and stopped.
TEST(Startup, TheMutexIsHeldUntilEverythingIsSaved) {
  recording_run r({L"t.exe", L"-tlimited"});
  frame::startup_services s = r.all_services();
  std::vector<std::wstring> taken_at;
  // Wraps a hook so that it first notes whether the mutex is taken and then does the old work.
  // inner and name are captured by copy because they are parameters and end with this call; the
  // rest is captured by reference and must outlive the run.
  auto probing = [&](std::function<void()> inner, const wchar_t* name) {
    return [&, inner, name] {
      if (mutex_taken(r.mutex_name)) taken_at.push_back(name);
      inner();
    };
  };
  s.save_settings = probing(s.save_settings, L"save_settings");
  s.stop_ui = probing(s.stop_ui, L"stop_ui");
  // The desktop window writes the caches when it is destroyed.
  on_desk_destroyed = probing([] {}, L"destroy_desk_wnd");
  // The old hook is copied into the lambda before the assignment replaces it, so the new hook
  // calls the old one and not itself.
  s.create_desk_wnd = [create = s.create_desk_wnd]() -> HWND {
    HWND desk = create();
    // Swaps the procedure after creation, so that WM_DESTROY passes through the probe when
    // shutdown destroys the window.
    SetWindowLongPtrW(desk, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&probing_desk_proc));
    return desk;
  };
  r.m.set_services(s);
  EXPECT_EQ(r.m.run(SW_SHOW), 0);
  // The probe refers to locals of this test and must not be left behind for a later window.
  on_desk_destroyed = nullptr;
  // A name is added only if the mutex was taken at that moment, so a mutex released too early
  // would leave gaps in this list.
  EXPECT_EQ(taken_at, (std::vector<std::wstring>{L"destroy_desk_wnd", L"save_settings", L"stop_ui"}));
  EXPECT_FALSE(mutex_taken(r.mutex_name)) << "released at the end";
}

// Without a folder for the caches they would go wherever an empty path leads: the start ends before any window
// is made (the service told the user), with its own exit code.
TEST(Startup, WithoutADataFolderTheStartEndsBeforeAnyWindow) {
  recording_run r({L"t.exe", L"-tlimited"});
  // Makes the hook answer false; the check comes after the UI and xlib hooks and before the
  // message window.
  r.data_folder = false;
  EXPECT_EQ(r.m.run(SW_SHOW), frame::exit_no_data_folder);
  EXPECT_TRUE(r.ran(S::check_data_folder));
  EXPECT_FALSE(r.ran(S::create_msg_wnd));
  EXPECT_FALSE(r.ran(S::load_settings));
  EXPECT_FALSE(r.ran(S::create_desk_wnd));
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"create_msg_wnd"), 0);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"create_desk_wnd"), 0);
  EXPECT_TRUE(r.ran(S::stop_ui));  // the shut-down still stops what was started
}

TEST(Startup, AnExistingMessageWindowEndsTheStartWithoutAnyWindow) {
  recording_run r({L"t.exe", L"-tlimited"});
  // Has the class the module searches for, so it stands for a copy that is already running.
  HWND other = make_window(r.msg_class);  // another copy's message window
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(r.m.run(SW_SHOW), 0);
  DestroyWindow(other);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"create_msg_wnd"), 0);
  // Another copy is a normal case, not an error: the exit code is 0 and nothing is reported.
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"exception:cmsg"), 0);
  EXPECT_FALSE(r.ran(S::create_desk_wnd));
}

TEST(Startup, WindowFailuresAreReportedAndEndWithTheirOwnCode) {
  {
    recording_run r({L"t.exe", L"-tlimited"});
    r.msg_fails = true;
    EXPECT_EQ(r.m.run(SW_SHOW), frame::exit_message_window_failed);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"exception:cmsg"), 1);
    // Settings are loaded after the message window, so this failure comes too early for them;
    // saving belongs to the shut-down and still happens.
    EXPECT_FALSE(r.ran(S::load_settings));
    EXPECT_TRUE(r.ran(S::save_settings));
  }
  {
    recording_run r({L"t.exe", L"-tlimited"});
    r.desk_fails = true;
    EXPECT_EQ(r.m.run(SW_SHOW), frame::exit_desktop_window_failed);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), L"exception:cdesk"), 1);
    EXPECT_FALSE(r.ran(S::message_loop));
    // The message window already existed when the desktop window failed, so the shut-down has to
    // destroy it.
    EXPECT_TRUE(r.ran(S::destroy_msg_wnd));
  }
}

TEST(Startup, CommandsRunAloneAndFailuresAreNotSuccess) {
  // The mixed spellings show that the case of a command name does not matter. The third row
  // removes the hook: the command is recognised, but the run ends with the "unavailable" code and
  // does not start the desktop.
  const struct {
    const wchar_t* p;
    bool carried;
    bool succeeds;
    int exit;
  } cases[] = {
      {L"-pservice", true, true, 0},
      {L"-pSTARTSERVICE", true, false, frame::exit_command_failed},
      {L"-pinstService", false, true, frame::exit_command_unavailable},
  };
  for (const auto& c : cases) {
    recording_run r({L"t.exe", c.p});
    if (!c.carried) {
      auto s = r.all_services();
      s.run_command = nullptr;
      r.m.set_services(s);
    }
    r.command_succeeds = c.succeeds;
    EXPECT_EQ(r.m.run(SW_SHOW), c.exit) << c.p;
    // The trace stops at run_command: no relaunch, no mutex and no shut-down. That is why these
    // rows need no -tlimited.
    const std::vector<startup_step> expected = {S::install_crash_handler, S::parse_command_line, S::run_command};
    EXPECT_EQ(names(r.steps()), names(expected)) << c.p;
  }
  // An unknown command, or one written as a separate word, is no command: the program starts.
  for (const auto& args : {std::vector<std::wstring>{L"t.exe", L"-pnothing", L"-tlimited"},
                           std::vector<std::wstring>{L"t.exe", L"-p", L"service", L"-tlimited"}}) {
    recording_run r(args);
    EXPECT_EQ(r.m.run(SW_SHOW), 0);
    EXPECT_FALSE(r.ran(S::run_command));
    EXPECT_TRUE(r.ran(S::message_loop));
  }
}

TEST(Startup, RelaunchDecidesWhetherThisProcessGoesOn) {
  // The same failed start has two outcomes: "boot" goes on in this process, "schedule" ends with
  // an error code. With a limited token or the -t marker the process goes on by itself.
  const struct {
    std::vector<std::wstring> args;
    frame::token_kind token;
    bool start_succeeds;
    int exit;
    bool goes_on;
  } cases[] = {
      {{L"t.exe", L"-fboot"}, frame::token_kind::full, true, 0, false},            // handed over
      {{L"t.exe", L"-fboot"}, frame::token_kind::full, false, 0, true},            // Wine: no shell to ask
      {{L"t.exe", L"-fschedule"}, frame::token_kind::full, false, frame::exit_relaunch_failed, false},
      {{L"t.exe", L"-fschedule"}, frame::token_kind::limited, false, 0, true},
      {{L"t.exe", L"-tlimited"}, frame::token_kind::full, true, 0, true},
  };
  for (const auto& c : cases) {
    recording_run r(c.args);
    r.token = c.token;
    r.relaunch_start_succeeds = c.start_succeeds;
    EXPECT_EQ(r.m.run(SW_SHOW), c.exit) << c.args[1];
    // Exit code 0 fits both a hand-over and a full run, so the mutex step, the first of
    // init_instance, tells them apart.
    EXPECT_EQ(r.ran(S::create_mutex), c.goes_on) << c.args[1];
  }
}

TEST(Startup, SetupStartsToggleTheDesktopOnce) {
  const struct {
    const wchar_t* f;
    int toggles;
  } cases[] = {{L"-fsetup", 1}, {L"-fSetup", 0}, {L"-fsetupx", 0}, {L"-fboot", 0}};
  for (const auto& c : cases) {
    recording_run r({L"t.exe", c.f, L"-tlimited"});
    EXPECT_EQ(r.m.run(SW_SHOW), 0);
    EXPECT_EQ(r.toggles, c.toggles) << c.f;
  }
}

TEST(Startup, AskedForATraceTheRunWritesItsStepsAndWhatTheServicesReport) {
  const std::wstring file = test_support::make_scratch_subdir(L"trace") + L"\\startup.txt";
  recording_run r({L"t.exe", L"-tlimited"});
  frame::startup_services s = r.all_services();
  int reports = 0;
  s.report = [&reports] {
    // The count goes into the text, so "probe 1" marks the report written before the loop and
    // "probe 2" the one after the shut-down.
    ++reports;
    return std::vector<std::wstring>{L"probe " + std::to_wstring(reports), L"\u9589\u3058\u308B"};
  };
  // Gives the trace one step without a hook, which must show up as "absent".
  s.init_dark_mode = nullptr;
  r.m.set_services(s);
  frame::module_options o;
  o.arguments = std::vector<std::wstring>{L"t.exe", L"-tlimited"};
  o.mutex_name = unique(L"Local\\tessarine_test_");
  o.msg_window_class = r.msg_class;
  std::string at_loop;
  // Reads the file at the moment the loop asks for its first message, which is after the first
  // writing and before the shut-down.
  o.get_message = [&](MSG* msg) {
    test_support::read_file(file, at_loop);
    msg->wParam = 0;
    return FALSE;  // WM_QUIT
  };
  r.m.set_options(o);

  // Without the variable nothing is written and nobody is asked.
  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_startup_trace_variable, nullptr));
  EXPECT_EQ(r.m.run(SW_SHOW), 0);
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(at_loop.empty());

  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_startup_trace_variable, file.c_str()));
  // The same module runs again. Its trace starts empty and new windows are made, because the first
  // run destroyed the old ones.
  EXPECT_EQ(r.m.run(SW_SHOW), 0);
  SetEnvironmentVariableW(frame::k_startup_trace_variable, nullptr);
  EXPECT_EQ(reports, 2);
  // Once the start-up is done: the steps so far, then the report.
  EXPECT_EQ(at_loop.rfind("step install_crash_handler ran\r\nstep parse_command_line ran\r\n", 0), 0u) << at_loop;
  EXPECT_NE(at_loop.find("step init_xlib ran\r\n"), std::string::npos);
  EXPECT_NE(at_loop.find("step init_dark_mode absent\r\n"), std::string::npos);
  // The shut-down has not begun at this point, so none of its steps may be in the file yet.
  EXPECT_EQ(at_loop.find("step stop_xlib"), std::string::npos);
  // The report follows send_run_event directly, since message_loop is recorded only after this
  // first writing. The bytes are the UTF-8 form of the reported text: U+9589 becomes E9 96 89.
  EXPECT_NE(at_loop.find("step send_run_event ran\r\nprobe 1\r\n\xE9\x96\x89\xE3\x81\x98\xE3\x82\x8B\r\n"),
            std::string::npos);
  // After the shut-down: the whole run.
  std::string at_end;
  ASSERT_TRUE(test_support::read_file(file, at_end));
  EXPECT_NE(at_end.find("step stop_xlib ran\r\n"), std::string::npos);
  // Checked at the very end of the file, so nothing may be recorded after close_mutex.
  const std::string tail = "step uninit_ole ran\r\nstep close_mutex ran\r\nprobe 2\r\n\xE9\x96\x89\xE3\x81\x98\xE3\x82\x8B\r\n";
  ASSERT_GE(at_end.size(), tail.size());
  EXPECT_EQ(at_end.substr(at_end.size() - tail.size()), tail);
}

TEST(Startup, OleIsReleasedOnlyWhenItWasInitialised) {
  // A thread of the multi-threaded apartment cannot initialise OLE; the shut-down must not release it then.
  std::vector<frame::step_record> trace;
  int code = -1;
  // The apartment belongs to a thread, so the test uses one of its own and leaves the main test
  // thread as it is.
  std::thread t([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    recording_run r({L"t.exe", L"-tlimited"});
    code = r.m.run(SW_SHOW);
    // The run ends with this thread's function, so its trace is copied out for the checks below.
    trace = r.m.trace();
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(code, 0);
  auto has = [&trace](startup_step s) {
    return std::any_of(trace.begin(), trace.end(), [s](const frame::step_record& r) { return r.step == s; });
  };
  // init_ole is recorded as reached whether it succeeds or not; only the missing uninit_ole shows
  // that it failed.
  EXPECT_TRUE(has(S::init_ole));
  EXPECT_FALSE(has(S::uninit_ole));
  EXPECT_TRUE(has(S::stop_ui));
}

TEST(Startup, DesktopIconSizeFromTheRegistry) {
  const wchar_t* bags = L"SOFTWARE\\Microsoft\\Windows\\Shell\\Bags\\1\\Desktop";
  const wchar_t* metrics = L"Control Panel\\Desktop\\WindowMetrics";
  // Needs both values to be missing, so it comes before anything is written below.
  EXPECT_EQ(frame::read_desktop_icon_size(false).cx, 48);  // missing
  EXPECT_EQ(frame::read_desktop_icon_size(true).cy, 16);
  win::reg_key b, m;
  ASSERT_TRUE(b.create(HKEY_CURRENT_USER, bags));
  ASSERT_TRUE(m.create(HKEY_CURRENT_USER, metrics));
  // Some rows traced: 0xFFFFFFFF is above the accepted range, so the size stays 0 and gives 48;
  // "-5" is below 1 and gives 16; 257 and 300 are cut to 256.
  const struct {
    DWORD dword;
    bool as_string;  // "IconSize" stored with the wrong type
    const wchar_t* shell_size;
    int modern, xp;
  } cases[] = {
      {0, false, L"0", 48, 16},
      {32, false, L"24", 32, 24},
      {64, true, L"abc", 48, 16},
      {0xFFFFFFFF, false, L"-5", 48, 16},
      {8, false, L"8", 16, 16},  // taken up to the smallest size the boxes draw
      {257, false, L"300", 256, 256},
      {0x7FFFFFFF, false, L"2147483647", 256, 256},
  };
  for (const auto& c : cases) {
    if (c.as_string) {
      // Stores "64" as text. Reading it as a DWORD has to fail, so the expected size is the
      // default 48 and not 64.
      b.set_string(L"IconSize", std::to_wstring(c.dword));
    } else {
      b.set_dword(L"IconSize", c.dword);
    }
    m.set_string(L"Shell Icon Size", c.shell_size);
    const SIZE modern = frame::read_desktop_icon_size(false);
    const SIZE xp = frame::read_desktop_icon_size(true);
    EXPECT_EQ(modern.cx, c.modern) << c.dword;
    EXPECT_EQ(modern.cy, c.modern) << c.dword;
    EXPECT_EQ(xp.cx, c.xp) << c.shell_size;
    EXPECT_EQ(xp.cy, c.xp) << c.shell_size;
  }
}

}  // namespace
