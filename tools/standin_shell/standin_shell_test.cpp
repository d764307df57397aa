#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/pump.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"

namespace {

constexpr DWORD kTransparentBackground = 0x00400000;  // LVS_EX_TRANSPARENTBKGND

std::wstring class_of(HWND w) {
  wchar_t name[256] = {};
  GetClassNameW(w, name, 256);
  return name;
}

std::wstring title_of(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The top-level windows of every process, front first (handle, class, process, shown), for a failure's message.
std::string desktop_windows() {
  std::string out;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char line[400];
    std::snprintf(line, sizeof(line), "\n  %p %s pid=%lu%s", static_cast<void*>(w), narrow(class_of(w)).c_str(),
                  static_cast<unsigned long>(pid), IsWindowVisible(w) ? " shown" : "");
    out += line;
  }
  return out;
}

bool is_top_level(HWND w) { return GetAncestor(w, GA_PARENT) == GetDesktopWindow(); }

RECT virtual_screen() {
  RECT r;
  r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return r;
}

bool covers_screen(HWND w) {
  RECT r, s = virtual_screen();
  return GetWindowRect(w, &r) && EqualRect(&r, &s);
}

// Visible top-level windows of one process in Z order (front first), as EnumWindows reports them (hidden ones,
// such as the input method's, are left out).
std::vector<HWND> top_level_windows_of(DWORD pid) {
  struct search {
    DWORD pid;
    std::vector<HWND> found;
  } s{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == s->pid && IsWindowVisible(w)) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Runs standin_shell.exe with the given arguments and returns its exit code (STILL_ACTIVE when it did not end).
DWORD run_standin(const std::wstring& args, HANDLE* keep_process = nullptr) {
  std::wstring exe = standin::standin_shell_path();
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFF;
  CloseHandle(pi.hThread);
  if (keep_process) {
    *keep_process = pi.hProcess;
    return STILL_ACTIVE;
  }
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(pi.hProcess, test_support::kWaitLimitMs) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

class StandinShellTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(standin::standin_shell_path().empty()) << "standin_shell.exe was not found";
    ASSERT_TRUE(shell_.start()) << narrow(shell_.error());
  }
  void TearDown() override { shell_.stop(); }

  standin::shell_process shell_;
};

TEST_F(StandinShellTest, MakesProgmanWithTheDefViewAndItsListView) {
  standin::shell_windows w = shell_.windows();
  ASSERT_NE(w.progman, nullptr);
  EXPECT_EQ(class_of(w.progman), L"Progman");
  EXPECT_EQ(title_of(w.progman), L"Program Manager");
  EXPECT_TRUE(is_top_level(w.progman));
  EXPECT_TRUE(IsWindowVisible(w.progman));
  EXPECT_TRUE(covers_screen(w.progman));
  // The product looks Progman up by class alone.
  EXPECT_EQ(FindWindowW(L"Progman", nullptr), w.progman);
  EXPECT_EQ(GetShellWindow(), w.progman);

  // Before 0x052C the view lies in Progman and there is no WorkerW.
  ASSERT_NE(w.defview, nullptr);
  EXPECT_EQ(w.defview_host, w.progman);
  EXPECT_EQ(GetParent(w.defview), w.progman);
  EXPECT_EQ(class_of(w.defview), L"SHELLDLL_DefView");
  EXPECT_EQ(w.empty_worker, nullptr);
  for (HWND top : top_level_windows_of(shell_.process_id())) EXPECT_NE(class_of(top), L"WorkerW");

  ASSERT_NE(w.listview, nullptr);
  EXPECT_EQ(class_of(w.listview), L"SysListView32");
  EXPECT_EQ(title_of(w.listview), L"FolderView");
  EXPECT_EQ(GetParent(w.listview), w.defview);
  EXPECT_TRUE(IsWindowVisible(w.listview));
  auto ex_style = static_cast<DWORD>(SendMessageW(w.listview, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  EXPECT_EQ(ex_style & kTransparentBackground, kTransparentBackground);
  RECT host, view;
  GetClientRect(w.progman, &host);
  GetWindowRect(w.defview, &view);
  EXPECT_EQ(view.right - view.left, host.right);
  EXPECT_EQ(view.bottom - view.top, host.bottom);
}

// The shell's windows once the view WorkerW and the empty one behind it are both in place. The stand-in restacks
// them before it answers, but another process's view of a restack under Wine may come a moment later (seen with
// Wine's own desktop process running beside the stand-in).
standin::shell_windows settled(const std::function<standin::shell_windows()>& find) {
  standin::shell_windows w = find();
  test_support::wait_until([&] {
    w = find();
    return w.defview_host && w.empty_worker;
  });
  return w;
}

TEST_F(StandinShellTest, SpawnWorkerMovesTheViewIntoAWorkerWOnce) {
  standin::shell_windows before = shell_.windows();
  ASSERT_TRUE(shell_.spawn_workerw());

  standin::shell_windows w = settled([&] { return shell_.windows(); });
  ASSERT_NE(w.defview_host, nullptr) << desktop_windows();
  EXPECT_EQ(class_of(w.defview_host), L"WorkerW") << desktop_windows();
  EXPECT_TRUE(is_top_level(w.defview_host));
  EXPECT_TRUE(IsWindowVisible(w.defview_host));
  EXPECT_TRUE(covers_screen(w.defview_host));
  // The same view and list view, moved.
  EXPECT_EQ(w.defview, before.defview);
  EXPECT_EQ(w.listview, before.listview);
  EXPECT_EQ(GetParent(w.defview), w.defview_host);
  EXPECT_EQ(FindWindowExW(w.progman, nullptr, L"SHELLDLL_DefView", nullptr), nullptr);

  // Windows 10's shape: view WorkerW, then an empty WorkerW right behind it, Progman last; in place when the
  // answer comes.
  ASSERT_NE(w.empty_worker, nullptr) << desktop_windows();
  EXPECT_EQ(GetWindow(w.empty_worker, GW_CHILD), nullptr);
  EXPECT_TRUE(covers_screen(w.empty_worker));
  const std::vector<HWND> expected{w.defview_host, w.empty_worker, w.progman};
  EXPECT_EQ(top_level_windows_of(shell_.process_id()), expected);
  EXPECT_EQ(GetWindow(w.progman, GW_HWNDNEXT), nullptr);

  // Found the way the product searches (any process, first host with a view).
  standin::shell_windows any = settled([] { return standin::find_shell_windows(); });
  EXPECT_EQ(any.defview_host, w.defview_host) << desktop_windows();
  EXPECT_EQ(any.listview, w.listview);

  // Asking again changes nothing.
  ASSERT_TRUE(shell_.spawn_workerw());
  ASSERT_TRUE(shell_.spawn_workerw());
  standin::shell_windows again = settled([&] { return shell_.windows(); });
  EXPECT_EQ(again.defview_host, w.defview_host);
  EXPECT_EQ(again.empty_worker, w.empty_worker) << desktop_windows();
  EXPECT_EQ(top_level_windows_of(shell_.process_id()).size(), 3u);
}

TEST_F(StandinShellTest, ClosingProgmanEndsTheProcessWithItsWindows) {
  ASSERT_TRUE(shell_.spawn_workerw());
  standin::shell_windows w = settled([&] { return shell_.windows(); });
  ASSERT_NE(w.empty_worker, nullptr) << "view host " << narrow(class_of(w.defview_host)) << desktop_windows();
  // WorkerW windows do not end the shell.
  SendMessageW(w.defview_host, WM_CLOSE, 0, 0);
  EXPECT_TRUE(shell_.running());
  EXPECT_TRUE(IsWindow(w.defview_host));

  PostMessageW(w.progman, WM_CLOSE, 0, 0);
  ASSERT_TRUE(shell_.wait_for_exit(test_support::kWaitLimitMs));
  EXPECT_EQ(shell_.exit_code(), 0u);
  for (HWND gone : {w.progman, w.defview_host, w.empty_worker, w.defview, w.listview}) EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(shell_.stop());
}

TEST_F(StandinShellTest, RefusesASecondDesktop) {
  EXPECT_EQ(run_standin(L"--exit-after 5"), 3u);
  EXPECT_EQ(top_level_windows_of(shell_.process_id()).size(), 1u);
  EXPECT_EQ(shell_.windows().progman, FindWindowW(L"Progman", nullptr));
}

TEST(StandinShell, EndsByItselfAfterExitAfter) {
  standin::shell_process shell;
  standin::start_options options;
  options.exit_after_seconds = 1;
  ASSERT_TRUE(shell.start(options)) << narrow(shell.error());
  ASSERT_TRUE(shell.wait_for_exit(test_support::kWaitLimitMs));
  EXPECT_EQ(shell.exit_code(), 0u);
}

TEST(StandinShell, RejectsABadCommandLine) {
  for (const wchar_t* args : {L"--exit-after", L"--exit-after x", L"--exit-after -1", L"--ready-event", L"--frobnicate",
                              L"--exit-after 5 extra", L"--message 3077", L"--post-to-class X",
                              L"--post-to-class X --message 70000", L"--title T --exit-after 5",
                              L"--post-to-class X --message 1 --exit-after 5", L"--wparam 5",
                              L"--post-to-class X --message 1 --wparam x"}) {
    EXPECT_EQ(run_standin(args), 2u) << narrow(args);
  }
}

// Poster mode. The target plays the program's desktop window: on the message it leaves its parent, as peek does.
constexpr UINT kLiftMessage = 3077;
const wchar_t kPosterTarget[] = L"StandinPosterTarget";

WPARAM g_command = 0;  // the last WM_COMMAND a target got

LRESULT CALLBACK poster_target_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) g_command = wp;
  if (msg == kLiftMessage) {
    SetParent(hwnd, nullptr);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

using test_support::pump_until;

TEST_F(StandinShellTest, PosterKeepsAChildWindowAtTheTopLevelWhileTheDesktopLasts) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = poster_target_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kPosterTarget;
  RegisterClassExW(&wc);
  HWND holder = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"holder", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(holder, nullptr);
  // A window of the same class with another title must be left alone.
  HWND other = CreateWindowExW(0, kPosterTarget, L"other", WS_CHILD, 0, 0, 10, 10, holder, nullptr, nullptr, nullptr);
  HWND target = CreateWindowExW(0, kPosterTarget, L"target", WS_CHILD, 0, 0, 10, 10, holder, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(target, nullptr);

  HANDLE poster = nullptr;
  run_standin(L"--post-to-class StandinPosterTarget --title target --message 3077 --wait 30 --keep-top-level",
              &poster);
  ASSERT_NE(poster, nullptr);
  EXPECT_TRUE(pump_until([&] { return is_top_level(target); }));
  // Put back into a window (peek ending): lifted again.
  SetParent(target, holder);
  ASSERT_FALSE(is_top_level(target));
  EXPECT_TRUE(pump_until([&] { return is_top_level(target); }));
  EXPECT_FALSE(is_top_level(other));

  // The poster goes with the desktop.
  shell_.stop();
  EXPECT_EQ(WaitForSingleObject(poster, test_support::kWaitLimitMs), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(poster, &code);
  EXPECT_EQ(code, 0u);
  if (code == STILL_ACTIVE) TerminateProcess(poster, 1);
  CloseHandle(poster);
  DestroyWindow(holder);
  if (IsWindow(target)) DestroyWindow(target);
}

// A menu command for a window (the settings command of the program's desktop window, in `make run`).
TEST(StandinShell, PosterPostsTheGivenWParam) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = poster_target_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kPosterTarget;
  RegisterClassExW(&wc);
  HWND target = CreateWindowExW(WS_EX_TOOLWINDOW, kPosterTarget, L"command", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  HANDLE poster = nullptr;
  run_standin(L"--post-to-class StandinPosterTarget --title command --message 273 --wparam 10026 --wait 30", &poster);
  ASSERT_NE(poster, nullptr);
  EXPECT_TRUE(pump_until([&] { return g_command == 10026; }));
  EXPECT_EQ(WaitForSingleObject(poster, test_support::kWaitLimitMs), WAIT_OBJECT_0);
  CloseHandle(poster);
  DestroyWindow(target);
}

TEST(StandinShell, PosterEndsWithFourWhenNoWindowAppears) {
  EXPECT_EQ(run_standin(L"--post-to-class StandinNoSuchWindowClass --message 3077 --wait 1"), 4u);
}

TEST(StandinShell, StartClosesAStandinLeftBehindByADeadTest) {
  HANDLE leftover = nullptr;
  {
    standin::desktop_lock lock;
    ASSERT_TRUE(lock.acquire());
    run_standin(L"--exit-after 120", &leftover);
    ASSERT_NE(leftover, nullptr);
    // Wait until the leftover has its windows (or has ended).
    test_support::wait_until([&] {
      return FindWindowW(L"Progman", nullptr) || WaitForSingleObject(leftover, 0) == WAIT_OBJECT_0;
    });
    ASSERT_NE(FindWindowW(L"Progman", nullptr), nullptr);
  }
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << narrow(shell.error());
  EXPECT_EQ(WaitForSingleObject(leftover, 0), WAIT_OBJECT_0);
  EXPECT_EQ(FindWindowW(L"Progman", nullptr), shell.windows().progman);
  CloseHandle(leftover);
  EXPECT_TRUE(shell.stop());
}

// Run only as the child of StandinShell.EndsWithATestProcessThatDies: starts a stand-in, writes its process id
// to the file named by the environment, and dies without stopping it.
TEST(StandinShell, DISABLED_ChildThatDiesWithItsStandin) {
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetEnvironmentVariableW(L"TESSARINE_STANDIN_PID_FILE", path, MAX_PATH), 0u);
  auto* shell = new standin::shell_process;  // never destroyed: this process dies with it running
  ASSERT_TRUE(shell->start());
  std::string pid = std::to_string(shell->process_id());
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  CloseHandle(f);
  test_support::end_isolation();  // what the test main would do at exit
  TerminateProcess(GetCurrentProcess(), 7);
}

TEST(StandinShell, EndsWithATestProcessThatDies) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring pid_file = test_support::scratch_dir() + L"\\standin.pid";
  SetEnvironmentVariableW(L"TESSARINE_STANDIN_PID_FILE", pid_file.c_str());
  std::wstring cmd = std::wstring(L"\"") + self + L"\" --gtest_also_run_disabled_tests" +
                    L" --gtest_filter=StandinShell.DISABLED_ChildThatDiesWithItsStandin";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, test_support::kWaitLimitMs), WAIT_OBJECT_0);
  DWORD child_code = 0;
  GetExitCodeProcess(pi.hProcess, &child_code);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(child_code, 7u) << "the child did not get as far as starting its stand-in";

  std::string pid_text;
  ASSERT_TRUE(test_support::read_file(pid_file, pid_text));
  DWORD standin_pid = std::stoul(pid_text);
  if (HANDLE standin = OpenProcess(SYNCHRONIZE, FALSE, standin_pid)) {
    EXPECT_EQ(WaitForSingleObject(standin, test_support::kWaitLimitMs), WAIT_OBJECT_0)
        << "the stand-in outlived its test process";
    CloseHandle(standin);
  }
  // And the desktop is free for the next test.
  standin::desktop_lock lock;
  ASSERT_TRUE(lock.acquire(test_support::kWaitLimitMs));
  EXPECT_EQ(FindWindowW(L"Progman", nullptr), nullptr);
}

}  // namespace
