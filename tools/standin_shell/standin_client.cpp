#include "tools/standin_shell/standin_client.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace standin {
namespace {

const wchar_t kDesktopMutex[] = L"Local\\tessarine-standin-shell-desktop";
const wchar_t kExeName[] = L"standin_shell.exe";
// How long the helpers wait for the stand-in to do what it is bound to do (a busy machine is slow).
constexpr DWORD kWaitLimitMs = 60000;

// Under ctest the tests that use the desktop run one at a time and say so (TESSARINE_DESKTOP_TURN=1, see
// cmake/testing.cmake); any other test (0) may not take the desktop, or it would wait for it inside its own
// time limit while others hold it. Outside ctest (no variable) the desktop's mutex alone orders the takers.
bool desktop_turn_refused() {
  // A missing variable gives n = 0, and a value too long for the buffer gives n of 8 or more;
  // neither refuses. Only the exact text "0" does.
  wchar_t turn[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"TESSARINE_DESKTOP_TURN", turn, 8);
  return n > 0 && n < 8 && std::wcscmp(turn, L"0") == 0;
}

std::wstring class_of(HWND w) {
  wchar_t name[256] = {};
  GetClassNameW(w, name, 256);
  return name;
}

bool is_desktop_host(HWND w) {
  std::wstring cls = class_of(w);
  return cls == L"Progman" || cls == L"WorkerW";
}

DWORD process_of(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid;
}

bool file_exists(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The build passes the stand-in's path as the build machine sees it (a Unix path under Wine).
std::wstring windows_path_of_build_path(const char* path) {
  if (!path || !*path) return {};
  if (path[0] != '/') {
    // With length -1 the count includes the terminating null: "C:\a" gives n = 5, so the string
    // gets 4 characters and the second call writes the null over the string's own terminator.
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, path, -1, out.data(), n);
    return out;
  }
  using dos_name_fn = WCHAR*(CDECL*)(const char*);
  // Wine's kernel32 exports this function and Windows' does not, so it is looked up at run time
  // and may be null.
  auto to_dos = reinterpret_cast<dos_name_fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos) {
    if (WCHAR* dos = to_dos(path)) {
      std::wstring out = dos;
      // Wine allocates the returned name on the process heap and leaves freeing it to the caller.
      HeapFree(GetProcessHeap(), 0, dos);
      return out;
    }
  }
  // Wine's default drive for the Unix root.
  std::wstring out = L"Z:";
  // "/opt/x" becomes "Z:\opt\x".
  for (const char* p = path; *p; ++p) out.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return out;
}

std::wstring module_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A truncated path returns the full buffer size, so only n below the size proves the path is
    // whole; otherwise the buffer doubles (260, 520, ...) and the call is repeated.
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      size_t slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    buf.resize(buf.size() * 2);
  }
}

bool image_is_standin(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return false;
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  bool ok = QueryFullProcessImageNameW(h, 0, path, &size) != 0;
  CloseHandle(h);
  if (!ok) return false;
  const wchar_t* name = std::wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  return _wcsicmp(name, kExeName) == 0;
}

// A stand-in left running by a test that died: ask it to close, end it when it does not.
void close_leftover_standin() {
  for (int round = 0; round < 4; ++round) {
    HWND progman = FindWindowW(L"Progman", nullptr);
    if (!progman) return;
    DWORD pid = process_of(progman);
    if (!image_is_standin(pid)) return;  // a real shell is not ours to close
    // Opened before WM_CLOSE is posted: once the process is gone, its id could no longer be
    // opened, or could name another process.
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageW(progman, WM_CLOSE, 0, 0);
    if (h) {
      // TerminateProcess returns before the process is gone, hence the second wait.
      if (WaitForSingleObject(h, kWaitLimitMs) != WAIT_OBJECT_0) TerminateProcess(h, 1), WaitForSingleObject(h, 5000);
      CloseHandle(h);
    } else {
      Sleep(200);
    }
  }
}

// The process id separates concurrent test processes, the counter separates starts within one:
// process 1234 gets "...-1234-1", then "...-1234-2".
std::wstring unique_event_name() {
  static std::atomic<unsigned> counter{0};
  return L"Local\\tessarine-standin-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

}  // namespace

shell_windows find_shell_windows(DWORD process_id) {
  struct search {
    DWORD pid;
    shell_windows found;
  } s{process_id, {}};
  // EnumWindows goes from the top of the Z order down, and each field is set only while null, so
  // the frontmost match wins. The callback returns TRUE throughout because Progman and the view's
  // host may be different windows.
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        if (s->pid && process_of(w) != s->pid) return TRUE;
        if (!s->found.progman && class_of(w) == L"Progman") s->found.progman = w;
        if (!s->found.defview_host && is_desktop_host(w)) {
          if (HWND view = FindWindowExW(w, nullptr, L"SHELLDLL_DefView", nullptr)) {
            s->found.defview_host = w;
            s->found.defview = view;
            s->found.listview = FindWindowExW(view, nullptr, L"SysListView32", L"FolderView");
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  shell_windows& f = s.found;
  if (f.defview_host && class_of(f.defview_host) == L"WorkerW") {
    // Wallpaper programs look for the next WorkerW behind the one holding the view.
    for (HWND w = FindWindowExW(nullptr, f.defview_host, L"WorkerW", nullptr); w;
         w = FindWindowExW(nullptr, w, L"WorkerW", nullptr)) {
      // A WorkerW of another process is stepped over, not taken as the end of the search. With
      // Progman as host this loop is not reached and empty_worker stays null.
      if (!process_id || process_of(w) == process_id) {
        f.empty_worker = w;
        break;
      }
    }
  }
  return f;
}

std::wstring standin_shell_path() {
  std::wstring beside = module_dir() + L"\\" + kExeName;
  if (file_exists(beside)) return beside;
#ifdef TESSARINE_STANDIN_SHELL_EXE
  std::wstring built = windows_path_of_build_path(TESSARINE_STANDIN_SHELL_EXE);
  if (file_exists(built)) return built;
#endif
  return {};
}

desktop_lock::~desktop_lock() {
  release();
  if (mutex_) CloseHandle(mutex_);
}

bool desktop_lock::acquire(DWORD timeout_ms) {
  // A Win32 mutex counts repeated waits by its owner, while release() releases once; returning
  // early keeps that count at one.
  if (held_) return true;
  if (desktop_turn_refused()) {
    std::fprintf(stderr, "standin: this test uses the shared desktop but ctest runs it beside others: name it "
                         "in the LOCKED_TESTS of the lock \"desktop\" (cmake/testing.cmake)\n");
    return false;
  }
  if (!mutex_) mutex_ = CreateMutexW(nullptr, FALSE, kDesktopMutex);
  if (!mutex_) return false;
  DWORD r = WaitForSingleObject(mutex_, timeout_ms);
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  return held_;
}

void desktop_lock::release() {
  if (held_) ReleaseMutex(mutex_);
  held_ = false;
}

shell_process::~shell_process() { stop(); }

bool shell_process::start(const start_options& options) {
  error_.clear();
  exit_code_ = STILL_ACTIVE;
  if (process_) {
    error_ = L"already started";
    return false;
  }
  std::wstring exe = options.exe_path.empty() ? standin_shell_path() : options.exe_path;
  if (exe.empty() || !file_exists(exe)) {
    error_ = L"standin_shell.exe not found";
    return false;
  }
  if (!lock_.acquire(options.lock_timeout_ms)) {
    error_ = desktop_turn_refused() ? L"this test does not hold the ctest lock \"desktop\" (cmake/testing.cmake)"
                                    : L"the desktop lock was not free in time";
    return false;
  }
  close_leftover_standin();

  std::wstring event_name = unique_event_name();
  // Created before the process, which then opens the same event by name. Manual reset keeps it
  // signalled however late the wait begins.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  if (!ready) {
    error_ = L"CreateEvent failed";
    lock_.release();
    return false;
  }
  std::wstring cmd = L"\"" + exe + L"\" --ready-event " + event_name;
  if (options.exit_after_seconds) cmd += L" --exit-after " + std::to_wstring(options.exit_after_seconds);

  // The stand-in dies with this process, so a crashed test leaves no desktop behind.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so none of its code runs outside it. CreateProcessW may
  // write to the command line, hence the mutable buffer.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                      &pi)) {
    error_ = L"CreateProcess failed for " + exe;
    CloseHandle(ready);
    close_handles();
    lock_.release();
    return false;
  }
  if (job_) AssignProcessToJobObject(job_, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  process_id_ = pi.dwProcessId;

  HANDLE waits[2] = {ready, process_};
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, options.ready_timeout_ms);
  CloseHandle(ready);
  // The event says its windows exist; a short --exit-after may have ended it since (a busy machine).
  if (r == WAIT_OBJECT_0 && (windows().progman || !running())) return true;
  if (r == WAIT_OBJECT_0 + 1) {
    error_ = L"standin_shell.exe ended with code " + std::to_wstring(exit_code()) + L" before its windows existed";
  } else {
    error_ = L"standin_shell.exe did not report its windows";
  }
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, 5000);
  close_handles();
  lock_.release();
  return false;
}

bool shell_process::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

shell_windows shell_process::windows() const {
  // Id 0 would make find_shell_windows accept any process's windows, so without a process the
  // result is empty.
  return process_id_ ? find_shell_windows(process_id_) : shell_windows{};
}

bool shell_process::spawn_workerw(DWORD timeout_ms) const {
  HWND progman = windows().progman;
  if (!progman) return false;
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(progman, spawn_worker_message, 0, 0, SMTO_NORMAL, timeout_ms, &result) != 0;
}

bool shell_process::wait_for_exit(DWORD timeout_ms) {
  return !process_ || WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
}

DWORD shell_process::exit_code() const {
  DWORD code = exit_code_;
  if (process_) GetExitCodeProcess(process_, &code);
  return code;
}

bool shell_process::stop(DWORD timeout_ms) {
  bool clean = true;
  if (process_) {
    if (running()) {
      if (HWND progman = windows().progman) PostMessageW(progman, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
        clean = false;
      }
    }
    clean = clean && exit_code() == 0;
  }
  close_handles();
  lock_.release();
  return clean;
}

void shell_process::close_handles() {
  if (process_) {
    // Saves the code while the handle is still open; exit_code() answers from it afterwards. On
    // the failed CreateProcess path process_ is null and only the job is closed.
    GetExitCodeProcess(process_, &exit_code_);
    CloseHandle(process_);
  }
  if (job_) CloseHandle(job_);
  process_ = nullptr;
  job_ = nullptr;
  process_id_ = 0;
}

}  // namespace standin
