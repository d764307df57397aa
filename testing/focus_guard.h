#pragma once
// Keeps a test's window deaf to focus moves that other processes cause.
//
// Tests run in parallel on one Wine desktop: whenever another test process shows a window, Wine makes it the
// foreground window, and the window under test hears WM_KILLFOCUS (and WM_SETFOCUS when the foreground comes
// back) although nothing in the test moved the focus. A window that commits an edit or closes a drop-down list
// when it loses the focus then does so in the middle of the test. The guard drops exactly these two messages
// while the other side of the move is no window of this process (or none at all, as Wine reports a change of
// the foreground), and a deactivation in favour of such a window (a popup list closes on it); focus moves
// inside the process, and everything else, reach the window as before. Only the
// tests' drivers, which send their keys and clicks straight to the window, use it.
#include <windows.h>
#include <commctrl.h>

namespace test_support {

class focus_guard {
 public:
  focus_guard() = default;
  explicit focus_guard(HWND hwnd) { attach(hwnd); }
  ~focus_guard() { detach(); }
  focus_guard(const focus_guard&) = delete;
  focus_guard& operator=(const focus_guard&) = delete;

  // Guards `hwnd` (a window of this thread) from now on; drops the guard of an earlier window.
  bool attach(HWND hwnd) {
    detach();
    if (!hwnd || !::SetWindowSubclass(hwnd, &proc, kId, reinterpret_cast<DWORD_PTR>(this))) return false;
    hwnd_ = hwnd;
    return true;
  }
  void detach() {
    if (hwnd_ && ::IsWindow(hwnd_)) ::RemoveWindowSubclass(hwnd_, &proc, kId);
    hwnd_ = nullptr;
    lost_outside_ = false;
  }
  // How many focus moves of other processes were kept from the window.
  int dropped() const { return dropped_; }

 private:
  static constexpr UINT_PTR kId = 0x7E57F0C5;

  static bool outside(HWND other) {
    DWORD pid = 0;
    return !other || !::GetWindowThreadProcessId(other, &pid) || pid != ::GetCurrentProcessId();
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<focus_guard*>(data);
    switch (msg) {
      case WM_KILLFOCUS:
        if (outside(reinterpret_cast<HWND>(wparam))) {
          self->lost_outside_ = true;
          ++self->dropped_;
          return 0;
        }
        self->lost_outside_ = false;
        break;
      case WM_SETFOCUS:
        // The focus coming back from where it went unheard: the window never heard that it left.
        if (self->lost_outside_ && outside(reinterpret_cast<HWND>(wparam))) {
          self->lost_outside_ = false;
          ++self->dropped_;
          return 0;
        }
        self->lost_outside_ = false;
        break;
      case WM_ACTIVATE:
        // A window of another process activated: popups that close when they lose the activation stay open.
        if (LOWORD(wparam) == WA_INACTIVE && outside(reinterpret_cast<HWND>(lparam))) {
          ++self->dropped_;
          return 0;
        }
        break;
      case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, &proc, kId);
        self->hwnd_ = nullptr;
        break;
      default:
        break;
    }
    return ::DefSubclassProc(hwnd, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
  bool lost_outside_ = false;
  int dropped_ = 0;
};

}  // namespace test_support
