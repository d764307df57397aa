#pragma once
// Test aid: the shell's desktop window hung. A top-level window of the shell's class ("Progman") on a thread of its
// own that takes no message until answer(), or at the latest after `limit_ms` (its own limit: a call that came back
// by it means the caller waited for the shell). A test that makes one holds the desktop (standin::desktop_lock,
// and ctest's resource lock "desktop"): other tests look for the shell's windows.
#include <windows.h>

#include <thread>

#include "win/handle.h"

namespace desk_test {

class hung_shell_window {
 public:
  explicit hung_shell_window(DWORD limit_ms) {
    win::unique_handle made(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, limit_ms, made = made.get()] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Progman";
      ::RegisterClassW(&wc);
      HWND w = ::CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Program Manager", WS_POPUP, 0, 0, 64, 64,
                                 nullptr, nullptr, wc.hInstance, nullptr);
      window_ = w;
      ::SetEvent(made);
      ::WaitForSingleObject(answered_.get(), limit_ms);  // hung: nothing sent to it is answered meanwhile
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      ::DestroyWindow(w);
    });
    ::WaitForSingleObject(made.get(), INFINITE);
  }
  ~hung_shell_window() {
    answer();
    thread_.join();
  }
  hung_shell_window(const hung_shell_window&) = delete;
  hung_shell_window& operator=(const hung_shell_window&) = delete;

  HWND window() const { return window_; }
  void answer() { ::SetEvent(answered_.get()); }

 private:
  win::unique_handle answered_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace desk_test
