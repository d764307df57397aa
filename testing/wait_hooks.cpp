#include "testing/wait_hooks.h"

#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <pthread.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "win/wait_guard.h"

namespace test_support::wait_hooks {
namespace {

// ---- Where a path lies -----------------------------------------------------------------------------------------

// Set while a hook judges on this thread: the calls the judge makes itself go straight to the system.
DWORD g_inside_slot = TLS_OUT_OF_INDEXES;
struct inside_hook {
  inside_hook() : outer(::TlsGetValue(g_inside_slot) != nullptr) { ::TlsSetValue(g_inside_slot, this); }
  ~inside_hook() {
    if (!outer) ::TlsSetValue(g_inside_slot, nullptr);
  }
  const bool outer;
};

struct stand_in_record {
  std::mutex lock;
  std::vector<std::pair<std::wstring, void*>> folders;  // folder, the stand_in_share holding it
};
stand_in_record& stand_ins() {
  static auto* r = new stand_in_record;  // outlives every thread that calls at the process's end
  return *r;
}

bool inside_folder(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (_wcsnicmp(path.c_str(), folder.c_str(), folder.size()) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

// The program's own folders on this machine: its data folder, its executable's folder, the system's folders.
const std::vector<std::wstring>& own_folders() {
  static const std::vector<std::wstring> folders = [] {
    std::vector<std::wstring> out;
    wchar_t buf[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                                     buf))) {
      out.push_back(std::wstring(buf) + L"\\Tessarine");
    }
    if (::GetModuleFileNameW(nullptr, buf, MAX_PATH)) {
      std::wstring exe = buf;
      out.push_back(exe.substr(0, exe.find_last_of(L'\\')));
    }
    if (::GetWindowsDirectoryW(buf, MAX_PATH)) out.push_back(buf);
    return out;
  }();
  return folders;
}

enum class place { none, own, user, share, removable, stand_in, namespace_item, pipe };

std::atomic<int> g_stand_in_folders{0};
bool any_stand_in() { return g_stand_in_folders.load(std::memory_order_relaxed) > 0; }

// The stand-in share that holds `path`, if any.
void* stand_in_of(const std::wstring& path) {
  if (!any_stand_in()) return nullptr;
  stand_in_record& r = stand_ins();
  std::lock_guard<std::mutex> l(r.lock);
  for (const auto& [folder, share] : r.folders) {
    if (inside_folder(path, folder)) return share;
  }
  return nullptr;
}

place place_of(const wchar_t* raw) {
  if (!raw || !*raw) return place::none;
  std::wstring path = raw;
  if (path.starts_with(L"\\\\?\\UNC\\")) return place::share;
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
    if (_wcsnicmp(path.c_str() + 4, L"pipe\\", 5) == 0) return place::pipe;
    path.erase(0, 4);
  }
  if (path.starts_with(L"\\\\")) return place::share;
  if (path.starts_with(L"::") || _wcsnicmp(path.c_str(), L"shell:", 6) == 0) return place::namespace_item;
  if (stand_in_of(path)) return place::stand_in;
  if (path.size() >= 2 && path[1] == L':' && iswalpha(path[0])) {
    const wchar_t root[] = {path[0], L':', L'\\', 0};
    switch (::GetDriveTypeW(root)) {
      case DRIVE_FIXED:
      case DRIVE_RAMDISK: break;
      case DRIVE_REMOTE: return place::share;
      default: return place::removable;  // removable, optical, no such drive
    }
  }
  if (win::in_own_folder(path)) return place::own;
  for (const std::wstring& folder : own_folders()) {
    if (inside_folder(path, folder)) return place::own;
  }
  return place::user;
}

// ---- Notes and the stand-in share's hold -----------------------------------------------------------------------

bool guard_watches() { return win::wait_guard::is_on() && win::current_ui_thread() != win::ui_thread::none; }

// The note names the code that made the call: the frames of the judge and of the hook are left out.
bool is_a_hook(DWORD64 function);
void note(const char* what, const std::wstring& path) {
  void* frames[16] = {};
  const USHORT n = ::RtlCaptureStackBackTrace(0, 16, frames, nullptr);
  unsigned skip = 0;
  for (USHORT i = 0; i < n; ++i) {
    DWORD64 image = 0;
    const RUNTIME_FUNCTION* f = ::RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(frames[i]), &image, nullptr);
    if (f && is_a_hook(image + f->BeginAddress)) {
      skip = i + 1;
      break;
    }
  }
  win::note_wait(what, path, skip);
}

// A path given to a call on a marked thread: noted when it can wait, held while a stand-in share holds it (the
// figures of a road are its UI threads'; what the share does to other threads the tests' look seams play).
void look_at(const char* what, const wchar_t* path);

// ---- The judges: one for each kind of argument -------------------------------------------------------------------

// The path in argument I.
template <std::size_t I>
struct path_at {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    look_at(what, reinterpret_cast<const wchar_t*>(std::get<I>(std::tie(a...))));
  }
};
// The paths in arguments I and J (a move or a copy).
template <std::size_t I, std::size_t J>
struct paths_at {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    look_at(what, reinterpret_cast<const wchar_t*>(std::get<I>(std::tie(a...))));
    look_at(what, reinterpret_cast<const wchar_t*>(std::get<J>(std::tie(a...))));
  }
};

using source_and_target = paths_at<0, 1>;

// Any call on a marked thread (the shell starting another program, its file operations; the clipboard opened:
// what is read or put there next is another program's).
struct always {
  template <typename... A>
  void operator()(const char* what, const A&...) const {
    if (guard_watches()) note(what, {});
  }
};

// A known folder asked with its verify: a look at the folder, wherever it was redirected (a local one too: the
// user's folder). The folder is named as its path, held while a stand-in share holds it.
void look_at_known_folder(const char* what, const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && stand_in_of(folder)) {
    look_at(what, folder.c_str());
  } else {
    note(what, folder.empty() ? name : folder);
  }
}
void look_at_csidl(const char* what, int csidl) {
  if (!guard_watches()) return;
  wchar_t path[MAX_PATH] = {};
  const int folder = (csidl & ~CSIDL_FLAG_MASK) | CSIDL_FLAG_DONT_VERIFY;
  if (FAILED(::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) path[0] = 0;
  look_at_known_folder(what, path, L"CSIDL " + std::to_wstring(csidl & ~CSIDL_FLAG_MASK));
}
struct csidl_at_1 {  // SHGetFolderPathW, SHGetFolderLocation
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const int csidl = static_cast<int>(std::get<1>(std::tie(a...)));
    if (!(csidl & CSIDL_FLAG_DONT_VERIFY)) look_at_csidl(what, csidl);
  }
};
struct csidl_always {  // SHGetSpecialFolderPathW, SHGetSpecialFolderLocation: no way to ask without a verify
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    int csidl = 0;
    if constexpr (sizeof...(A) == 4) csidl = static_cast<int>(std::get<2>(std::tie(a...)));
    if constexpr (sizeof...(A) == 3) csidl = static_cast<int>(std::get<1>(std::tie(a...)));
    look_at_csidl(what, csidl);
  }
};
struct known_folder_flags {  // SHGetKnownFolderPath(id, flags, token, out)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const auto& [id, flags, token, out] = std::tie(a...);
    (void)out;
    if ((flags & KF_FLAG_DONT_VERIFY) || !guard_watches()) return;
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, flags | KF_FLAG_DONT_VERIFY, token, &path)) && path) folder = path;
    ::CoTaskMemFree(path);
    look_at_known_folder(what, folder, L"known folder");
  }
};

// SHGetFileInfoW(path or item, attributes, info, size, flags): nothing is looked at with
// SHGFI_USEFILEATTRIBUTES; an item's path is judged as a path, any other item of the namespace waits.
struct file_info {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const auto& [item, attributes, info, size, flags] = std::tie(a...);
    (void)attributes, (void)info, (void)size;
    if (flags & SHGFI_USEFILEATTRIBUTES) return;
    if (!(flags & SHGFI_PIDL)) return look_at(what, item);
    wchar_t path[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path)) return look_at(what, path);
    if (guard_watches()) note(what, L"a namespace item");
  }
};

// LoadImageW(module, name, type, cx, cy, flags): a file only with LR_LOADFROMFILE.
struct image_file {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const auto& [module, name, type, cx, cy, flags] = std::tie(a...);
    (void)module, (void)type, (void)cx, (void)cy;
    if ((flags & LR_LOADFROMFILE) && !IS_INTRESOURCE(name)) look_at(what, name);
  }
};

// CreateProcessW(application, command line, ...): the program's file, wherever it lies.
struct process_file {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const wchar_t* application = std::get<0>(std::tie(a...));
    const wchar_t* line = std::get<1>(std::tie(a...));
    if (application) return look_at(what, application);
    if (!line) return;
    std::wstring first = line;
    if (first.starts_with(L'"')) {
      first = first.substr(1, first.find(L'"', 1) - 1);
    } else {
      first = first.substr(0, first.find(L' '));
    }
    look_at(what, first.c_str());
  }
};

// A window another thread answers: another program's (or all top-level windows), or a thread of this process
// that plays one in a test. The program's own windows all live on its UI thread.
bool another_threads_window(HWND window) {
  if (window == HWND_BROADCAST) return true;
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  return thread != 0 && thread != ::GetCurrentThreadId();
}
std::wstring window_text(HWND window) {
  wchar_t name[128] = {};
  if (window != HWND_BROADCAST) ::GetClassNameW(window, name, 128);
  return window == HWND_BROADCAST ? L"all windows" : std::wstring(L"window of class ") + name;
}
struct window_at_0 {  // SendMessageW, PrintWindow
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const HWND window = std::get<0>(std::tie(a...));
    if (guard_watches() && another_threads_window(window)) note(what, window_text(window));
  }
};
struct window_with_timeout {  // SendMessageTimeoutW(window, message, w, l, flags, timeout, result)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const HWND window = std::get<0>(std::tie(a...));
    const UINT timeout = std::get<5>(std::tie(a...));
    if (timeout > win::wait_guard::kMessageBudgetMs && guard_watches() && another_threads_window(window)) {
      note(what, window_text(window) + L", " + std::to_wstring(timeout) + L" ms");
    }
  }
};

// The clipboard: its data is another program's while another program owns it (rendered when asked).
bool another_program_owns_the_clipboard() {
  const HWND owner = ::GetClipboardOwner();
  return owner && another_threads_window(owner);
}
struct clipboard_data {  // GetClipboardData, OleGetClipboard
  template <typename... A>
  void operator()(const char* what, const A&...) const {
    if (guard_watches() && another_program_owns_the_clipboard()) note(what, L"another program's clipboard");
  }
};

// CoCreateInstance(class, outer, context, interface, out): a server out of process (the only context asked, or
// a class with no server in process).
bool in_process_server(REFCLSID cls) {
  wchar_t text[64] = {};
  if (!::StringFromGUID2(cls, text, 64)) return false;
  HKEY key = nullptr;
  const std::wstring sub = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}
struct com_server {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const auto& [cls, outer, context, iid, out] = std::tie(a...);
    (void)outer, (void)iid, (void)out;
    if (!guard_watches()) return;
    const DWORD away = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    const bool out_of_process = (context & away) && (!(context & CLSCTX_INPROC_SERVER) || !in_process_server(cls));
    if (out_of_process) {
      wchar_t text[64] = {};
      ::StringFromGUID2(cls, text, 64);
      note(what, std::wstring(L"server out of process ") + text);
    }
  }
};

// ---- Waits ------------------------------------------------------------------------------------------------------

using query_object_fn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
query_object_fn g_query_object = nullptr;

// The kind of a handle's object ("Thread", "Event", ...).
std::wstring object_kind(HANDLE h) {
  if (!g_query_object || !h || h == INVALID_HANDLE_VALUE) return L"?";
  alignas(8) unsigned char buf[512];
  ULONG got = 0;
  if (g_query_object(h, 2 /* ObjectTypeInformation */, buf, sizeof buf, &got) < 0) return L"?";
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buf);
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// Whether the calling thread waits for a lock: a mutex of the threads library (std::mutex) or a mutex object,
// which the program takes only around work that never waits (the lock's holder is never inside a system call
// that can wait). Its holder, not the lock, is what the guard watches.
bool waits_for_a_lock(std::initializer_list<HANDLE> handles) {
  bool all_mutants = handles.size() > 0;
  for (HANDLE h : handles) all_mutants = all_mutants && object_kind(h) == L"Mutant";
  if (all_mutants) return true;
  void* frames[16] = {};
  const USHORT n = ::RtlCaptureStackBackTrace(1, 16, frames, nullptr);
  const DWORD64 locks[] = {reinterpret_cast<DWORD64>(&pthread_mutex_lock),
                           reinterpret_cast<DWORD64>(&pthread_mutex_timedlock)};
  for (USHORT i = 0; i < n; ++i) {
    DWORD64 image = 0;
    const RUNTIME_FUNCTION* f = ::RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(frames[i]), &image, nullptr);
    if (!f) continue;
    const DWORD64 begins = image + f->BeginAddress;
    for (DWORD64 lock : locks) {
      if (begins == lock) return true;
    }
  }
  return false;
}

void judge_wait(const char* what, std::initializer_list<HANDLE> handles, DWORD timeout) {
  if (timeout <= win::wait_guard::kMessageBudgetMs || !guard_watches()) return;
  if (waits_for_a_lock(handles)) return;
  std::wstring text;
  for (HANDLE h : handles) text += object_kind(h) + L" ";
  text += timeout == INFINITE ? std::wstring(L"without end") : std::to_wstring(timeout) + L" ms";
  note(what, text);
}

struct wait_one {  // WaitForSingleObject(Ex)(handle, timeout, ...)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    judge_wait(what, {std::get<0>(std::tie(a...))}, std::get<1>(std::tie(a...)));
  }
};
struct wait_many {  // WaitForMultipleObjects(Ex)(count, handles, all, timeout, ...)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const DWORD count = std::get<0>(std::tie(a...));
    const HANDLE* handles = std::get<1>(std::tie(a...));
    judge_wait(what, {count > 0 ? handles[0] : nullptr}, std::get<3>(std::tie(a...)));
  }
};
// MsgWaitForMultipleObjects(count, handles, all, timeout, mask) and its Ex(count, handles, timeout, mask, flags):
// a wait that answers the messages other threads and programs send meanwhile is timed by its stretches (the
// longest message), not noted.
struct message_wait {
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    const DWORD count = std::get<0>(std::tie(a...));
    const HANDLE* handles = std::get<1>(std::tie(a...));
    DWORD timeout = 0, mask = 0;
    if constexpr (std::is_same_v<std::tuple_element_t<2, std::tuple<A...>>, BOOL>) {  // the plain one
      timeout = std::get<3>(std::tie(a...));
      mask = std::get<4>(std::tie(a...));
    } else {
      timeout = std::get<2>(std::tie(a...));
      mask = std::get<3>(std::tie(a...));
    }
    if (mask & QS_SENDMESSAGE) return;
    judge_wait(what, {count > 0 ? handles[0] : nullptr}, timeout);
  }
};
struct signal_and_wait {  // SignalObjectAndWait(signalled, waited, timeout, alertable)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    judge_wait(what, {std::get<1>(std::tie(a...))}, std::get<2>(std::tie(a...)));
  }
};
struct sleep_for {  // Sleep(ms), SleepEx(ms, alertable)
  template <typename... A>
  void operator()(const char* what, const A&... a) const {
    judge_wait(what, {}, std::get<0>(std::tie(a...)));
  }
};

// ---- The table -------------------------------------------------------------------------------------------------

struct table_entry {
  const char* dll;
  const char* name;
  void* hook;
  std::atomic<void*>* real;
  bool imported = false;
};

template <int Id>
std::atomic<void*> g_real{nullptr};
template <int Id>
const char* g_name = "";

template <int Id, typename Judge, typename R, typename... A>
R WINAPI hooked(A... a) {
  using real_fn = R(WINAPI*)(A...);
  const auto real = reinterpret_cast<real_fn>(g_real<Id>.load(std::memory_order_relaxed));
  if (::TlsGetValue(g_inside_slot) == nullptr) {
    const DWORD error = ::GetLastError();
    {
      inside_hook inside;
      Judge{}(g_name<Id>, a...);
    }
    ::SetLastError(error);
  }
  return real(a...);
}

template <int Id, typename Judge, typename R, typename... A>
table_entry entry_of(const char* dll, const char* name, R(WINAPI*)(A...)) {
  g_name<Id> = name;
  return {dll, name, reinterpret_cast<void*>(&hooked<Id, Judge, R, A...>), &g_real<Id>};
}

// Gdiplus' flat calls and the installer service's shortcut call, as they are declared by their libraries.
using gdip_from_file = int(WINAPI*)(const wchar_t*, void**);
using msi_shortcut_target = UINT(WINAPI*)(LPCWSTR, LPWSTR, LPWSTR, LPWSTR);

#define WAIT_CALL(dll, fn, judge) entry_of<__COUNTER__, judge>(dll, #fn, static_cast<decltype(&::fn)>(nullptr))
#define WAIT_CALL_AS(dll, fn, type, judge) entry_of<__COUNTER__, judge>(dll, #fn, static_cast<type>(nullptr))

// Every call the guard judges. Each row names the call's library, the call and the judge of its arguments.
std::vector<table_entry>& table() {
  static std::vector<table_entry> rows = [] {
    std::vector<table_entry> t = {
        // Files and folders: the path.
        WAIT_CALL("kernel32.dll", CreateFileW, path_at<0>),
        WAIT_CALL("kernel32.dll", GetFileAttributesW, path_at<0>),
        WAIT_CALL("kernel32.dll", GetFileAttributesExW, path_at<0>),
        WAIT_CALL("kernel32.dll", FindFirstFileW, path_at<0>),
        WAIT_CALL("kernel32.dll", FindFirstFileExW, path_at<0>),
        WAIT_CALL("kernel32.dll", GetLongPathNameW, path_at<0>),
        WAIT_CALL("kernel32.dll", GetFullPathNameW, path_at<0>),
        WAIT_CALL("kernel32.dll", GetVolumeInformationW, path_at<0>),
        WAIT_CALL("kernel32.dll", CreateDirectoryW, path_at<0>),
        WAIT_CALL("kernel32.dll", RemoveDirectoryW, path_at<0>),
        WAIT_CALL("kernel32.dll", DeleteFileW, path_at<0>),
        WAIT_CALL("kernel32.dll", SetFileAttributesW, path_at<0>),
        WAIT_CALL("kernel32.dll", MoveFileExW, source_and_target),
        WAIT_CALL("kernel32.dll", CopyFileW, source_and_target),
        WAIT_CALL("kernel32.dll", CreateProcessW, process_file),
        WAIT_CALL("shlwapi.dll", PathFileExistsW, path_at<0>),
        WAIT_CALL("shlwapi.dll", PathIsDirectoryW, path_at<0>),
        WAIT_CALL("user32.dll", PrivateExtractIconsW, path_at<0>),
        WAIT_CALL("user32.dll", LoadImageW, image_file),
        WAIT_CALL_AS("gdiplus.dll", GdipCreateBitmapFromFile, gdip_from_file, path_at<0>),
        WAIT_CALL_AS("gdiplus.dll", GdipCreateBitmapFromFileICM, gdip_from_file, path_at<0>),
        WAIT_CALL_AS("gdiplus.dll", GdipLoadImageFromFile, gdip_from_file, path_at<0>),
        WAIT_CALL_AS("msi.dll", MsiGetShortcutTargetW, msi_shortcut_target, path_at<0>),
        // The shell: a path or an item of its namespace, the known folders asked with their verify.
        WAIT_CALL("shell32.dll", SHGetFileInfoW, file_info),
        WAIT_CALL("shell32.dll", SHParseDisplayName, path_at<0>),
        WAIT_CALL("shell32.dll", SHCreateItemFromParsingName, path_at<0>),
        WAIT_CALL("shell32.dll", SHGetFolderPathW, csidl_at_1),
        WAIT_CALL("shell32.dll", SHGetFolderLocation, csidl_at_1),
        WAIT_CALL("shell32.dll", SHGetSpecialFolderPathW, csidl_always),
        WAIT_CALL("shell32.dll", SHGetSpecialFolderLocation, csidl_always),
        WAIT_CALL("shell32.dll", SHGetKnownFolderPath, known_folder_flags),
        WAIT_CALL("shell32.dll", ShellExecuteExW, always),
        WAIT_CALL("shell32.dll", ShellExecuteW, always),
        WAIT_CALL("shell32.dll", SHFileOperationW, always),
        // Other programs: the clipboard's owner, their windows, servers out of process.
        WAIT_CALL("user32.dll", OpenClipboard, always),
        WAIT_CALL("user32.dll", GetClipboardData, clipboard_data),
        WAIT_CALL("ole32.dll", OleGetClipboard, clipboard_data),
        WAIT_CALL("user32.dll", PrintWindow, window_at_0),
        WAIT_CALL("user32.dll", SendMessageW, window_at_0),
        WAIT_CALL("user32.dll", SendMessageTimeoutW, window_with_timeout),
        WAIT_CALL("ole32.dll", CoCreateInstance, com_server),
        // Waits longer than a message's budget.
        WAIT_CALL("kernel32.dll", WaitForSingleObject, wait_one),
        WAIT_CALL("kernel32.dll", WaitForSingleObjectEx, wait_one),
        WAIT_CALL("kernel32.dll", WaitForMultipleObjects, wait_many),
        WAIT_CALL("kernel32.dll", WaitForMultipleObjectsEx, wait_many),
        WAIT_CALL("user32.dll", MsgWaitForMultipleObjects, message_wait),
        WAIT_CALL("user32.dll", MsgWaitForMultipleObjectsEx, message_wait),
        WAIT_CALL("kernel32.dll", SignalObjectAndWait, signal_and_wait),
        WAIT_CALL("kernel32.dll", Sleep, sleep_for),
        WAIT_CALL("kernel32.dll", SleepEx, sleep_for),
    };
    return t;
  }();
  return rows;
}


// ---- The stand-in share's hold, and the look at a path ----------------------------------------------------------

}  // namespace

struct stand_in_share::state {
  HANDLE answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held{false}, asked{false};
};

namespace {

void hold_at(void* share) {
  auto* s = static_cast<stand_in_share::state*>(share);
  if (!s->held) return;
  s->asked = true;
  ::WaitForSingleObject(s->answered, stand_in_share::kHoldLimitMs);
}

void look_at(const char* what, const wchar_t* path) {
  if (!path || !*path || !guard_watches()) return;
  const std::wstring p = path;
  const place where = place_of(path);
  if (where == place::none || where == place::own) return;
  note(what, p);
  if (where == place::stand_in) {
    if (void* share = stand_in_of(p)) hold_at(share);
  }
}

// ---- The import table -------------------------------------------------------------------------------------------

using get_proc_address_fn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
get_proc_address_fn g_get_proc_address = nullptr;

bool module_is(HMODULE module, const char* dll) {
  wchar_t path[MAX_PATH] = {};
  if (!::GetModuleFileNameW(module, path, MAX_PATH)) return false;
  const wchar_t* name = wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  std::wstring wide(dll, dll + strlen(dll));
  return _wcsicmp(name, wide.c_str()) == 0;
}

// An address asked for a call of the table is its judged one.
FARPROC WINAPI hooked_get_proc_address(HMODULE module, LPCSTR name) {
  const FARPROC got = g_get_proc_address(module, name);
  if (!got || IS_INTRESOURCE(name)) return got;
  for (table_entry& e : table()) {
    if (std::strcmp(e.name, name) != 0 || !module_is(module, e.dll)) continue;
    void* none = nullptr;
    e.real->compare_exchange_strong(none, reinterpret_cast<void*>(got));
    return reinterpret_cast<FARPROC>(e.hook);
  }
  return got;
}

void patch(ULONG_PTR* slot, void* to) {
  DWORD was = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return;
  *slot = reinterpret_cast<ULONG_PTR>(to);
  ::VirtualProtect(slot, sizeof *slot, was, &was);
}

bool g_installed = false;

bool is_a_hook(DWORD64 function) {
  for (const table_entry& e : table()) {
    if (reinterpret_cast<DWORD64>(e.hook) == function) return true;
  }
  return false;
}

}  // namespace

bool install() {
  if (g_installed) return true;
  g_inside_slot = ::TlsAlloc();
  if (g_inside_slot == TLS_OUT_OF_INDEXES) return false;
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    void* query = reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject"));
    g_query_object = reinterpret_cast<query_object_fn>(query);
  }
  own_folders();
  // The places where the program's own looks meet judge their paths as the hooked calls do.
  win::wait_guard::set_path_judge([](const std::wstring& path) {
    const inside_hook inside;
    const place where = place_of(path.c_str());
    return where != place::none && where != place::own;
  });
  std::vector<table_entry>& rows = table();
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool any = false;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); dir.Size && d->Name;
       ++d) {
    const char* dll = reinterpret_cast<const char*>(base + d->Name);
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      if (_stricmp(dll, "kernel32.dll") == 0 && std::strcmp(name, "GetProcAddress") == 0) {
        g_get_proc_address = reinterpret_cast<get_proc_address_fn>(slots->u1.Function);
        patch(&slots->u1.Function, reinterpret_cast<void*>(&hooked_get_proc_address));
        continue;
      }
      for (table_entry& e : rows) {
        if (std::strcmp(e.name, name) != 0 || _stricmp(e.dll, dll) != 0) continue;
        e.real->store(reinterpret_cast<void*>(slots->u1.Function));
        e.imported = true;
        patch(&slots->u1.Function, e.hook);
        any = true;
      }
    }
  }
  if (!g_get_proc_address) g_get_proc_address = &::GetProcAddress;
  g_installed = true;
  return any;
}

std::vector<call_row> calls() {
  std::vector<call_row> out;
  for (const table_entry& e : table()) out.push_back({e.dll, e.name, e.imported});
  return out;
}

stand_in_share::stand_in_share() : state_(new state) {}

stand_in_share::~stand_in_share() {
  answer();
  {
    stand_in_record& r = stand_ins();
    std::lock_guard<std::mutex> l(r.lock);
    std::erase_if(r.folders, [this](const auto& f) { return f.second == state_; });
    g_stand_in_folders = static_cast<int>(r.folders.size());
  }
  // A call still held on another thread comes back to a live state: the state is kept for the process.
}

void stand_in_share::add(const std::wstring& folder) {
  stand_in_record& r = stand_ins();
  std::lock_guard<std::mutex> l(r.lock);
  r.folders.emplace_back(folder, state_);
  g_stand_in_folders = static_cast<int>(r.folders.size());
}

void stand_in_share::hold() { state_->held = true; }

void stand_in_share::answer() { ::SetEvent(state_->answered); }

bool stand_in_share::asked() const { return state_->asked; }

}  // namespace test_support::wait_hooks
