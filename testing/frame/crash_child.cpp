// A program that crashes under the program's crash handler, for the crash handler's tests:
//   crash_child <dump folder> [--text T] [--no-dump-text T] [--caption C] [--service] [--fault-when-shown]
//               [--timer-file F] [--hold-loader-lock] [--showing-hangs] [--box-held]
//               [--box-closes-at-once]
// It installs the handler with the folder (mini dump), sets the texts that are given, marks itself as the service
// with --service, and writes through a null pointer. In place of Explorer, showing the dump creates the empty file
// "<dump>.shown" beside it, or, with --fault-when-shown, crashes again inside the handler. With --timer-file, a
// timer of the crashing thread that is due at once creates the file F (as a delayed save would write). With
// --hold-loader-lock it crashes holding the loader's lock (as a crash inside a library's start does): no thread
// can start until the process ends. With --showing-hangs, showing the dump never comes back (as a shell that does not
// answer). With --box-held, the box's thread is held before its box (as by the heap's lock the crash holds). With
// --box-closes-at-once, the box's thread closes its box as soon as it comes up (before anyone may see it).
#include <windows.h>

#include <string>

#include "frame/crash_handler.h"

namespace {

void mark_shown(const wchar_t* dump_file) {
  const std::wstring marker = std::wstring(dump_file) + L".shown";
  HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void fault(const wchar_t*) { *static_cast<volatile int*>(nullptr) = 2; }

void held() {
  for (;;) Sleep(INFINITE);
}

LRESULT CALLBACK close_when_active(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) PostMessageW(reinterpret_cast<HWND>(wparam), WM_COMMAND, IDOK, 0);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void close_box_at_once() { SetWindowsHookExW(WH_CBT, close_when_active, nullptr, GetCurrentThreadId()); }

void hang(const wchar_t*) {
  for (;;) Sleep(INFINITE);
}

std::wstring g_timer_file;

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
  HANDLE h = CreateFileW(g_timer_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  frame::crash_handler_options options;
  options.show_file = mark_shown;
  const wchar_t* text = nullptr;
  const wchar_t* caption = nullptr;
  const wchar_t* no_dump_text = nullptr;
  bool service = false;
  bool hold_loader_lock = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--text" && i + 1 < argc) {
      text = argv[++i];
    } else if (a == L"--no-dump-text" && i + 1 < argc) {
      no_dump_text = argv[++i];
    } else if (a == L"--timer-file" && i + 1 < argc) {
      g_timer_file = argv[++i];
    } else if (a == L"--caption" && i + 1 < argc) {
      caption = argv[++i];
    } else if (a == L"--service") {
      service = true;
    } else if (a == L"--fault-when-shown") {
      options.show_file = fault;
    } else if (a == L"--hold-loader-lock") {
      hold_loader_lock = true;
    } else if (a == L"--showing-hangs") {
      options.show_file = hang;
    } else if (a == L"--box-held") {
      options.box_thread_starts = held;
    } else if (a == L"--box-closes-at-once") {
      options.box_thread_starts = close_box_at_once;
    }
  }
  if (!frame::install_crash_handler(argv[1], false, options)) return 10;  // no dbghelp: no handler
  frame::set_crash_texts(text, caption, no_dump_text);
  frame::set_crash_service_mode(service);
  if (!g_timer_file.empty()) SetTimer(nullptr, 0, 0, on_timer);
  if (hold_loader_lock) {
    using lock_fn = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
    const auto lock = reinterpret_cast<lock_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
    ULONG_PTR cookie = 0;
    if (!lock || lock(0, nullptr, &cookie) != 0) return 11;
  }
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}
