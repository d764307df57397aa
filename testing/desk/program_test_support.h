#pragma once
// Test aids for starting the real tessarine.exe under Wine: its path, a started copy, and finding or ending the
// copies a test left behind.
#include <windows.h>

#include <string>

namespace program_test {

// The build passes a path of the build machine; under Wine it lies on drive Z:.
inline std::wstring program_path() {
  std::string unix_path = TESSARINE_PROGRAM_EXE;
  std::wstring path = L"Z:";
  for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

inline DWORD owner(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

// Ends every copy of the program found by its message window: a copy left behind would hold the
// single-instance mutex for the next test, and the output pipes of this test.
inline void end_leftover_copies() {
  while (HWND msg = FindWindowW(L"_cls_msg_", nullptr)) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, owner(msg));
    if (!p) break;
    TerminateProcess(p, 99);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
  }
}

// Ends leftover copies when made and when it goes.
struct leftover_guard {
  leftover_guard() { end_leftover_copies(); }
  ~leftover_guard() { end_leftover_copies(); }
  leftover_guard(const leftover_guard&) = delete;
  leftover_guard& operator=(const leftover_guard&) = delete;
};

// The desktop window of process `pid` inside any top-level window (the shell's desktop), once it is there.
inline HWND wait_for_desk_window(DWORD pid, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 100) {
    for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
      HWND desk = FindWindowExW(top, nullptr, L"_cls_desk_", L"_name_desk_");
      if (desk && owner(desk) == pid) return desk;
    }
    Sleep(100);
  }
  return nullptr;
}

// One started copy of the program; ended when the object goes.
class program {
 public:
  program() = default;
  program(const program&) = delete;
  program& operator=(const program&) = delete;
  ~program() { kill(); }

  bool start(const std::wstring& arguments) {
    std::wstring line = L"\"" + program_path() + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != FALSE;
  }
  // The exit code once it ended within the time; STILL_ACTIVE otherwise.
  DWORD wait(DWORD ms) const {
    DWORD code = STILL_ACTIVE;
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  bool running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  void kill() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    pi_ = {};
  }
  DWORD id() const { return pi_.dwProcessId; }

 private:
  PROCESS_INFORMATION pi_{};
};

}  // namespace program_test
