#pragma once
// Test helper: runs the stand-in shell (standin_shell.exe) so that a test finds the desktop's shell windows
// ("Progman", "WorkerW", "SHELLDLL_DefView", the "FolderView" list view) as on Windows.
//
//   standin::shell_process shell;
//   ASSERT_TRUE(shell.start());                  // returns once the windows exist
//   standin::shell_windows w = shell.windows();  // w.progman, w.defview, w.listview, w.defview_host
//   shell.spawn_workerw();                       // 0x052C to Progman, as the desktop's clients send it
//   shell.stop();                                // WM_CLOSE to Progman; the destructor does it too
//
// All test processes share one Wine desktop, so only one stand-in may run at a time: start() waits for the
// named mutex of the desktop and holds it until stop(). A test that needs a desktop with no shell windows at
// all holds a desktop_lock for as long as it looks. Both must be used on one thread (mutexes belong to threads).
// Under ctest, a test that uses either holds the resource lock "desktop" (cmake/testing.cmake): ctest
// then runs those tests one at a time, and the lock refuses any other test.
// The stand-in is tied to the test process (a job object): it ends when the test process dies.
#include <windows.h>

#include <string>

namespace standin {

// The message that asks the shell for its wallpaper WorkerW.
constexpr UINT spawn_worker_message = 0x052C;

// The stand-in's windows as they are now; null members are windows that do not exist (yet).
struct shell_windows {
  HWND progman = nullptr;       // top-level "Progman", title "Program Manager"
  HWND defview = nullptr;       // "SHELLDLL_DefView"
  HWND listview = nullptr;      // "SysListView32" titled "FolderView", child of defview
  HWND defview_host = nullptr;  // the top-level window holding defview: progman, or a WorkerW after 0x052C
  HWND empty_worker = nullptr;  // the empty top-level "WorkerW" right behind defview_host (after 0x052C)
};

// Looks the shell windows up among the top-level windows, as the product does (Z order, first match).
// process_id 0: windows of any process; otherwise only that process's.
shell_windows find_shell_windows(DWORD process_id = 0);

// Full Windows path of standin_shell.exe: beside the running executable when it is there, otherwise the path
// the build passed in; empty when neither exists.
std::wstring standin_shell_path();

// The right to have (or not have) shell windows on the desktop, shared by all processes of the Wine server.
class desktop_lock {
 public:
  desktop_lock() = default;
  ~desktop_lock();
  desktop_lock(const desktop_lock&) = delete;
  desktop_lock& operator=(const desktop_lock&) = delete;

  // Waits up to timeout_ms; true when held (also when a dead holder left it abandoned).
  bool acquire(DWORD timeout_ms = 100000);
  void release();
  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

struct start_options {
  // The stand-in ends by itself after this many seconds (0: never), a safety net for a test that hangs.
  unsigned exit_after_seconds = 300;
  // Empty: standin_shell_path().
  std::wstring exe_path;
  // How long start() waits for the desktop lock and then for the windows. Under ctest the tests that use the
  // desktop run one at a time, so the lock is free at once.
  DWORD lock_timeout_ms = 100000;
  DWORD ready_timeout_ms = 60000;
};

class shell_process {
 public:
  shell_process() = default;
  ~shell_process();
  shell_process(const shell_process&) = delete;
  shell_process& operator=(const shell_process&) = delete;

  // Takes the desktop lock, closes a stand-in left behind by a dead test, starts standin_shell.exe and waits
  // until its windows exist. False (with the lock released) when any step fails; error() says which.
  bool start(const start_options& options = {});

  // True while the process runs.
  bool running() const;
  DWORD process_id() const { return process_id_; }
  HANDLE process() const { return process_; }

  // The stand-in's windows now (only those of this process).
  shell_windows windows() const;

  // Sends 0x052C (wParam 0, lParam 0) to Progman with SendMessageTimeout (SMTO_NORMAL); true when answered.
  // Answered once the WorkerW windows exist in their final stacking; making them takes more than a second on a
  // busy machine, so the limit is generous.
  bool spawn_workerw(DWORD timeout_ms = 60000) const;

  // Posts WM_CLOSE to Progman and waits up to timeout_ms for the process to end; terminates it otherwise.
  // Releases the lock. True when the process ended by itself with exit code 0 (also when it was not running).
  bool stop(DWORD timeout_ms = 60000);

  // Waits for the process to end by itself (e.g. --exit-after); true when it did within timeout_ms.
  bool wait_for_exit(DWORD timeout_ms);
  // The exit code once the process has ended (kept after stop()); STILL_ACTIVE before.
  DWORD exit_code() const;

  // Why the last start() failed.
  const std::wstring& error() const { return error_; }

 private:
  void close_handles();

  desktop_lock lock_;
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  DWORD process_id_ = 0;
  DWORD exit_code_ = STILL_ACTIVE;
  std::wstring error_;
};

}  // namespace standin
