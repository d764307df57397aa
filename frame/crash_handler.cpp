#include "frame/crash_handler.h"

#include <windows.h>
#include <dbghelp.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

namespace frame {

namespace {

using write_dump_fn = decltype(&::MiniDumpWriteDump);

// Dump kinds: scan memory and what it references; the full kind adds data segments, handles and private memory.
constexpr MINIDUMP_TYPE k_mini_dump = static_cast<MINIDUMP_TYPE>(MiniDumpScanMemory |
                                                                 MiniDumpWithIndirectlyReferencedMemory);
constexpr MINIDUMP_TYPE k_full_dump = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithDataSegs | MiniDumpWithHandleData | MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory |
    MiniDumpWithPrivateReadWriteMemory);

// How long the crashed thread waits for the box's thread to start before it shows the box itself.
constexpr DWORD kBoxThreadStartMs = 2000;
// How long it waits, once that thread started, for its box to come up, and, once the box went, for the thread to
// show the dump and end; how often it looks meanwhile.
constexpr DWORD kBoxComeUpMs = 10000;
constexpr DWORD kBoxThreadLimitMs = 10000;
constexpr DWORD kBoxThreadPollMs = 50;

// The handler's state, set on the UI thread before any crash can use it.
struct crash_state {
  write_dump_fn write_dump = nullptr;
  std::wstring folder;
  bool full_dump = false;
  std::wstring text;
  std::wstring no_dump_text;
  std::wstring caption;
  crash_show_file_fn show_file = nullptr;
  crash_box_thread_fn box_thread_starts = nullptr;
  volatile LONG service = 0;
  volatile LONG entered = 0;
};

crash_state& state() {
  static crash_state s;
  return s;
}

// Creates `folder` and the folders above it that are missing; no heap is used (this runs inside a crash).
void make_folders(const std::wstring& folder) {
  wchar_t path[MAX_PATH];
  const size_t length = folder.size();
  if (length == 0 || length >= MAX_PATH) return;
  wmemcpy(path, folder.c_str(), length + 1);
  // Past the root ("C:\" or "\\server\share\"), each separator ends a folder to create.
  size_t start = 3;
  if (length > 2 && path[0] == L'\\' && path[1] == L'\\') {
    int separators = 0;
    for (start = 2; start < length && separators < 2; ++start) separators += path[start] == L'\\';
  }
  for (size_t i = start; i <= length; ++i) {
    if (i < length && path[i] != L'\\' && path[i] != L'/') continue;
    const wchar_t kept = path[i];
    path[i] = L'\0';
    ::CreateDirectoryW(path, nullptr);  // an existing folder answers ERROR_ALREADY_EXISTS
    path[i] = kept;
  }
}

// Starts Explorer itself on the dump's folder with the file selected; no heap is used.
bool start_explorer_selecting(const wchar_t* file) {
  wchar_t explorer[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(explorer, MAX_PATH);
  if (n == 0 || n + 14 >= MAX_PATH) return false;
  wmemcpy(explorer + n, L"\\explorer.exe", 14);
  wchar_t command[2 * MAX_PATH + 32];
  const int length = _snwprintf(command, sizeof(command) / sizeof(command[0]), L"\"%ls\" /select,\"%ls\"", explorer,
                                file);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(command) / sizeof(command[0])) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(explorer, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// Explorer opened on the dump's folder with the file selected, through shell32's item-list calls (by ordinal).
// Those go through the running Explorer's windows service; when no Explorer answers (another shell, or Explorer
// itself gone), a new Explorer is started on the file instead.
void show_in_explorer(const wchar_t* file) {
  HMODULE shell32 = ::GetModuleHandleW(L"shell32.dll");
  if (!shell32) shell32 = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using from_path_fn = PIDLIST_ABSOLUTE(WINAPI*)(PCWSTR);
  using free_fn = void(WINAPI*)(PIDLIST_ABSOLUTE);
  const auto from_path = shell32 ? reinterpret_cast<from_path_fn>(reinterpret_cast<void*>(
                                       ::GetProcAddress(shell32, MAKEINTRESOURCEA(190))))
                                 : nullptr;
  const auto free_list = shell32 ? reinterpret_cast<free_fn>(reinterpret_cast<void*>(
                                       ::GetProcAddress(shell32, MAKEINTRESOURCEA(155))))
                                 : nullptr;
  PIDLIST_ABSOLUTE list = from_path && free_list ? from_path(file) : nullptr;
  HRESULT shown = E_FAIL;
  if (list) {
    // The crashing thread may be any thread, with or without COM.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    shown = ::SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
    if (SUCCEEDED(com)) ::CoUninitialize();
    free_list(list);
  }
  if (FAILED(shown)) start_explorer_selecting(file);
}

// True when the process's window station is visible (an interactive desktop that can show a box).
bool visible_window_station() {
  HWINSTA station = ::GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  return station && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// What the box shows: the text, the caption, and the dump to show afterwards (null: none was written). Whichever
// thread takes `shown` first shows it: the box's own thread, or the crashed thread once it waited long enough.
struct crash_box {
  const wchar_t* text;
  const wchar_t* caption;
  const wchar_t* dump;
  volatile LONG shown;
  HANDLE started;        // set by the box's thread once it runs
  volatile LONG closed;  // the box was shown and closed (the dump is next)
};

// `anyway`: also when the box's thread took it (and is held before its box came up).
void show_box(crash_box& box, bool anyway = false) {
  if (::InterlockedExchange(&box.shown, 1) != 0 && !anyway) return;
  ::MessageBoxW(nullptr, box.text, box.caption, MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  ::InterlockedExchange(&box.closed, 1);
  if (box.dump) state().show_file(box.dump);
}

DWORD WINAPI crash_box_thread(void* parameter) {
  auto* box = static_cast<crash_box*>(parameter);
  if (box->started) ::SetEvent(box->started);
  if (state().box_thread_starts) state().box_thread_starts();
  show_box(*box);
  return 0;
}

BOOL CALLBACK note_visible_window(HWND window, LPARAM found) {
  if (!::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<BOOL*>(found) = TRUE;
  return FALSE;
}

// Whether a thread shows a window (the box's thread its box).
bool shows_a_window(DWORD thread_id) {
  BOOL found = FALSE;
  ::EnumThreadWindows(thread_id, note_visible_window, reinterpret_cast<LPARAM>(&found));
  return found != FALSE;
}

// The crashed thread waits for the box's thread that started: without a limit while its box is up (the user reads
// it), no longer than kBoxComeUpMs for the box to come up, and no longer than kBoxThreadLimitMs, once the box went,
// for the thread to end (a thread that started may still be held: by the heap's lock the crash holds, or by the
// shell while it shows the dump). A box closed between two looks counts as seen. False when the box never came up.
bool wait_for_box_thread(HANDLE thread, DWORD thread_id, const crash_box& box) {
  bool seen = false;
  const DWORD since_start = ::GetTickCount();
  DWORD since_box = 0;
  for (;;) {
    if (::WaitForSingleObject(thread, kBoxThreadPollMs) == WAIT_OBJECT_0) return true;
    if (shows_a_window(thread_id) || (!seen && box.closed)) {
      seen = true;
      since_box = ::GetTickCount();
    } else if (seen ? ::GetTickCount() - since_box >= kBoxThreadLimitMs
                    : ::GetTickCount() - since_start >= kBoxComeUpMs) {
      return seen;
    }
  }
}

// While the crashed thread shows the box itself, its timers and posted messages are not run: the box's own
// messages and the input go on.
LRESULT CALLBACK hold_crashed_threads_messages(int code, WPARAM wparam, LPARAM lparam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lparam);
  if (code >= 0 && msg && (msg->message == WM_TIMER || !msg->hwnd)) return 1;
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

bool crash_dump_name(const std::wstring& folder, const SYSTEMTIME& t, wchar_t (&out)[MAX_PATH]) {
  // "\tessarine_" + 14 digits + ".dmp" is 29 characters, and the NUL.
  constexpr size_t k_name_chars = 29;
  if (folder.empty()) return false;  // no folder: never the root of the current drive
  if (folder.size() + k_name_chars + 1 > MAX_PATH) return false;
  const int n = _snwprintf(out, MAX_PATH, L"%ls\\tessarine_%04d%02d%02d%02d%02d%02d.dmp", folder.c_str(), t.wYear,
                           t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  if (n < 0 || n >= MAX_PATH) {
    out[0] = L'\0';
    return false;
  }
  return true;
}

bool install_crash_handler(const wchar_t* folder, bool full_dump, const crash_handler_options& options) {
  crash_state& s = state();
  wchar_t path[MAX_PATH] = {};
  if (options.dbghelp_folder.empty()) {
    const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 1) path[0] = L'\0';
  } else if (options.dbghelp_folder.size() < MAX_PATH) {
    wcscpy(path, options.dbghelp_folder.c_str());
  }
  if (path[0] && ::PathAppendW(path, L"dbghelp.dll")) {
    // A full path: the loader looks nowhere else.
    if (HMODULE dbghelp = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      s.write_dump = reinterpret_cast<write_dump_fn>(
          reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
      // A dump needs no symbols. Without deferred loading, some dbghelp versions (Wine's) read every module's
      // debug information before they write, which takes minutes for a program of this size.
      using get_options_fn = DWORD(WINAPI*)();
      using set_options_fn = DWORD(WINAPI*)(DWORD);
      const auto get_options = reinterpret_cast<get_options_fn>(
          reinterpret_cast<void*>(::GetProcAddress(dbghelp, "SymGetOptions")));
      const auto set_options = reinterpret_cast<set_options_fn>(
          reinterpret_cast<void*>(::GetProcAddress(dbghelp, "SymSetOptions")));
      if (get_options && set_options) set_options(get_options() | SYMOPT_DEFERRED_LOADS);
    }
  }
  if (folder) s.folder = folder;
  s.full_dump = full_dump;
  s.show_file = options.show_file ? options.show_file : show_in_explorer;
  s.box_thread_starts = options.box_thread_starts;
  if (!s.write_dump) return false;
  ::SetUnhandledExceptionFilter(crash_filter);
  return true;
}

void set_crash_texts(const wchar_t* text, const wchar_t* caption, const wchar_t* no_dump_text) {
  crash_state& s = state();
  if (text) s.text = text;
  if (caption) s.caption = caption;
  if (no_dump_text) s.no_dump_text = no_dump_text;
}

void set_crash_service_mode(bool service) { ::InterlockedExchange(&state().service, service ? 1 : 0); }

LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers) {
  crash_state& s = state();
  if (!s.write_dump) return EXCEPTION_CONTINUE_SEARCH;
  // Once per process: a crash inside this filter, or on another thread meanwhile, goes on to the system at once.
  if (::InterlockedExchange(&s.entered, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  wchar_t file[MAX_PATH];
  bool written = false;
  if (!s.folder.empty() && crash_dump_name(s.folder, now, file)) {
    make_folders(s.folder);
    HANDLE h = ::CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION info{};
      info.ThreadId = ::GetCurrentThreadId();
      info.ExceptionPointers = pointers;
      info.ClientPointers = FALSE;
      written = s.write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), h,
                             s.full_dump ? k_full_dump : k_mini_dump, pointers ? &info : nullptr, nullptr,
                             nullptr) != FALSE;
      ::CloseHandle(h);
      if (!written) ::DeleteFileW(file);  // a broken report is no report
    }
  }
  if (s.service == 0 && visible_window_station()) {
    // The box says whether the report was written. It runs its message loop on a thread of its own while this
    // one waits: the crashed thread's windows take no message meanwhile, so none of their timers (the desktop's
    // delayed save) acts on the state the crash left. Shown here, a filter holds those back.
    // Kept past this call: a box thread that starts late still finds it (the handler runs once per process).
    static crash_box box;
    static wchar_t shown_file[MAX_PATH];
    if (written) wmemcpy(shown_file, file, MAX_PATH);
    box = {written ? s.text.c_str() : s.no_dump_text.c_str(), s.caption.c_str(), written ? shown_file : nullptr, 0,
           ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD thread_id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, crash_box_thread, &box, 0, &thread_id);
    // A new thread starts only once the loader's lock is free, and the crash may hold it (or the heap's): the box
    // then never came and the program hung for good, its single-instance lock held. After a short wait the box is
    // shown here; a box thread that starts later finds it taken and leaves. One that started and whose box never
    // came up is held as well: the box is shown here all the same.
    const bool started =
        thread && box.started && ::WaitForSingleObject(box.started, kBoxThreadStartMs) == WAIT_OBJECT_0;
    if (!started || !wait_for_box_thread(thread, thread_id, box)) {
      HHOOK hold = ::SetWindowsHookExW(WH_MSGFILTER, hold_crashed_threads_messages, nullptr, ::GetCurrentThreadId());
      show_box(box, started);
      if (hold) ::UnhookWindowsHookEx(hold);
    }
    if (thread) ::CloseHandle(thread);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace frame
