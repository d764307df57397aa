#pragma once
// Global hot keys held elsewhere, for tests of what is refused: a thread of its own that registers a combination
// and keeps it until the holder goes, and a look whether a combination is held by anybody on the desktop.
#include <windows.h>

#include <atomic>
#include <thread>

namespace test_support {

// True when some window or thread on this desktop holds the combination (a registration of it is refused).
inline bool hotkey_taken(UINT modifiers, UINT vk) {
  constexpr int kProbeId = 0xBFF0;
  if (!::RegisterHotKey(nullptr, kProbeId, modifiers, vk)) return true;
  ::UnregisterHotKey(nullptr, kProbeId);
  return false;
}

class hotkey_holder {
 public:
  hotkey_holder(UINT modifiers, UINT vk) {
    thread_ = std::thread([this, modifiers, vk] {
      MSG msg;
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the quit message
      thread_id_ = ::GetCurrentThreadId();
      holds_ = ::RegisterHotKey(nullptr, 1, modifiers, vk) != FALSE;
      ready_ = true;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      }
      if (holds_) ::UnregisterHotKey(nullptr, 1);
    });
    while (!ready_) std::this_thread::yield();
  }
  ~hotkey_holder() {
    ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  hotkey_holder(const hotkey_holder&) = delete;
  hotkey_holder& operator=(const hotkey_holder&) = delete;

  bool holds() const { return holds_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> holds_{false};
  std::atomic<bool> ready_{false};
};

}  // namespace test_support
