#pragma once
// The clipboard is one for every test process of a run (one Wine server): a test that puts something there and
// reads it back holds this lock meanwhile, so another test's clipboard cannot slip in between.
#include <windows.h>

namespace test_support {

class clipboard_lock {
 public:
  clipboard_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\tessarine-tests-clipboard")) {
    // An abandoned mutex (a test process that died holding it) is held all the same.
    const DWORD r = mutex_ ? WaitForSingleObject(mutex_, 120000) : WAIT_FAILED;
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  ~clipboard_lock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  clipboard_lock(const clipboard_lock&) = delete;
  clipboard_lock& operator=(const clipboard_lock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// Puts raw blocks on the clipboard (format -> bytes), replacing what was there; false when the clipboard could
// not be opened or a block not placed.
template <class Blocks>
bool put_raw_clipboard(const Blocks& blocks) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool ok = true;
  for (const auto& [format, bytes] : blocks) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    void* p = g ? GlobalLock(g) : nullptr;
    if (!p) {
      if (g) GlobalFree(g);
      ok = false;
      continue;
    }
    memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(g);
    if (!SetClipboardData(format, g)) {
      GlobalFree(g);
      ok = false;
    }
  }
  CloseClipboard();
  return ok;
}

}  // namespace test_support
