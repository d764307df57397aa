#pragma once
// Test aids for starting the real tessarine.exe under Wine: its path, a started copy, and finding or ending the
// copies a test left behind.
#include <windows.h>
#include <sddl.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/pump.h"
#include "tools/standin_shell/standin_client.h"

namespace program_test {

// The build passes a path of the build machine; under Wine it lies on drive Z:.
inline std::wstring build_path(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* c = unix_path; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return path;
}
inline std::wstring program_path() { return build_path(TESSARINE_PROGRAM_EXE); }
#ifdef TESSARINE_GUARDED_PROGRAM_EXE
// The program as the tests build it with the wait guard on (testing/guarded_program.cpp).
inline std::wstring guarded_program_path() { return build_path(TESSARINE_GUARDED_PROGRAM_EXE); }
#endif

// A copy of the program under "C:\Program Files\<folder of this test>\", removed again with its folder.
class program_files_copy {
 public:
  program_files_copy() {
    wchar_t folder[MAX_PATH] = {};
    ExpandEnvironmentStringsW(L"%ProgramFiles%", folder, MAX_PATH);
    folder_ = std::wstring(folder) + L"\\TessarineTest" + std::to_wstring(GetCurrentProcessId());
    exe_ = folder_ + L"\\tessarine.exe";
    CreateDirectoryW(folder_.c_str(), nullptr);
    copied_ = CopyFileW(program_test::program_path().c_str(), exe_.c_str(), FALSE) != FALSE;
  }
  ~program_files_copy() {
    // A process of the copy may be ending still; Wine lets its file go.
    for (int i = 0; i < 100 && GetFileAttributesW(exe_.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) {
      if (DeleteFileW(exe_.c_str())) break;
      Sleep(100);
    }
    RemoveDirectoryW(folder_.c_str());
  }
  bool ok() const { return copied_; }
  const std::wstring& exe() const { return exe_; }

 private:
  std::wstring folder_, exe_;
  bool copied_ = false;
};

// The program's desktop window inside the shell's desktop host, once it is there (any process).
inline HWND wait_for_desk_window(const standin::shell_process& shell, DWORD ms = test_support::kWaitLimitMs) {
  HWND desk = nullptr;
  test_support::wait_until(
      [&] {
        const standin::shell_windows w = shell.windows();
        for (HWND host : {w.defview_host, w.progman, w.empty_worker}) {
          if (host && (desk = FindWindowExW(host, nullptr, L"_cls_desk_", L"_name_desk_"))) return true;
        }
        return false;
      },
      ms);
  return desk;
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
    WaitForSingleObject(p, test_support::kWaitLimitMs);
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

// The desktop window of process `pid` (0: any process) inside any top-level window (the shell's desktop), once it
// is there.
inline HWND wait_for_desk_window(DWORD pid, DWORD ms = test_support::kWaitLimitMs) {
  HWND found = nullptr;
  test_support::wait_until(
      [&] {
        for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
          HWND desk = FindWindowExW(top, nullptr, L"_cls_desk_", L"_name_desk_");
          if (desk && (pid == 0 || owner(desk) == pid)) {
            found = desk;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

// The programs started here use the prefix's real user key, not the test's private one: the path of `sub_key`
// of the real user below HKEY_USERS.
inline std::wstring real_user_key(const std::wstring& sub_key) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[256] = {};
  DWORD size = 0;
  std::wstring sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid.empty() ? std::wstring() : sid + L"\\" + sub_key;
}

// One started copy of the program; ended when the object goes.
class program {
 public:
  program() = default;
  program(const program&) = delete;
  program& operator=(const program&) = delete;
  ~program() { kill(); }

  bool start(const std::wstring& arguments, const std::wstring& exe = program_path()) {
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi_)) {
      if (job_) CloseHandle(job_);
      job_ = nullptr;
      return false;
    }
    if (job_) AssignProcessToJobObject(job_, pi_.hProcess);
    ResumeThread(pi_.hThread);
    return true;
  }
  // The exit code once it ended within the time; STILL_ACTIVE otherwise.
  DWORD wait(DWORD ms = test_support::kWaitLimitMs) const {
    DWORD code = STILL_ACTIVE;
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  bool running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  void kill() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, test_support::kWaitLimitMs);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    if (job_) CloseHandle(job_);
    pi_ = {};
    job_ = nullptr;
  }
  DWORD id() const { return pi_.dwProcessId; }

 private:
  PROCESS_INFORMATION pi_{};
  HANDLE job_ = nullptr;
};

// Whether the system holds the key down now (asked on a thread of its own: a thread answers from what it read
// last for a moment).
inline bool key_down_now(WORD vk) {
  bool down = false;
  std::thread([&] { down = (::GetAsyncKeyState(vk) & 0x8000) != 0; }).join();
  return down;
}

// Presses a hot key as the user does, through the system's input: the modifiers down, the key down and up, the
// modifiers up again. True once a press counted, false when none did within the limit.
//
// Under Wine, a window that takes the X focus or the pointer sets the keys' state to what the X server holds, where
// none of the keys put in here is down. Such a reset between the modifiers and the key (on a busy machine the
// program may handle its focus change seconds late) lets the key go down alone, and no hot key fires. A reset takes
// every key up at once, and nothing but this input takes one down, so the state right after the key went down
// tells: a modifier still down, the press counted; the modifiers up but the key down, the reset came before the
// key, and the press is made again; both up, the reset came after the key, which went down with its modifiers.
inline bool press_hotkey(std::initializer_list<WORD> modifiers, WORD vk) {
  auto key = [](WORD k, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &in, sizeof(in));
  };
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    for (WORD m : modifiers) key(m, false);
    key(vk, false);
    const bool counted = modifiers.size() == 0 || key_down_now(*modifiers.begin()) || !key_down_now(vk);
    key(vk, true);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) key(*it, true);
    if (counted) return true;
    if (::GetTickCount64() - start > test_support::kWaitLimitMs) return false;
  }
}

// Every value under the program's key of the real user, by "sub key\value", as raw bytes.
inline std::map<std::wstring, std::vector<BYTE>> program_settings() {
  std::map<std::wstring, std::vector<BYTE>> out;
  std::function<void(HKEY, const std::wstring&)> walk = [&](HKEY key, const std::wstring& path) {
    wchar_t name[256];
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
      DWORD name_len = 256, size = static_cast<DWORD>(data.size()), type = 0;
      if (RegEnumValueW(key, i, name, &name_len, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
      out[path + L"\\" + name] = std::vector<BYTE>(data.begin(), data.begin() + size);
    }
    for (DWORD i = 0;; ++i) {
      DWORD name_len = 256;
      if (RegEnumKeyExW(key, i, name, &name_len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      HKEY sub = nullptr;
      if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
      walk(sub, path + L"\\" + name);
      RegCloseKey(sub);
    }
  };
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, real_user_key(L"Software\\Tessarine").c_str(), 0, KEY_READ, &root) == ERROR_SUCCESS) {
    walk(root, L"");
    RegCloseKey(root);
  }
  return out;
}

// The names of the values that differ between two readings (added, removed or changed).
inline std::vector<std::wstring> settings_changed(const std::map<std::wstring, std::vector<BYTE>>& before,
                                                  const std::map<std::wstring, std::vector<BYTE>>& after) {
  std::vector<std::wstring> out;
  for (const auto& [name, value] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != value) out.push_back(name);
  }
  for (const auto& [name, value] : after) {
    if (!before.count(name)) out.push_back(name);
  }
  return out;
}

}  // namespace program_test
