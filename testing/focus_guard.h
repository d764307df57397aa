#pragma once
// Keeps a test's window deaf to focus moves that other processes cause.
//
// Tests run in parallel on one Wine desktop: whenever another test process shows a window, Wine makes it the
// foreground window, and the window under test hears WM_KILLFOCUS (and WM_SETFOCUS when the foreground comes
// back) although nothing in the test moved the focus. A window that commits an edit or closes a drop-down list
// when it loses the focus then does so in the middle of the test. The guard drops exactly these two messages
// while the other side of the move is no window of this process (or none at all, as Wine reports a change of
// the foreground), and a deactivation in favour of such a window (a popup list closes on it); focus moves
// inside the process, and everything else, reach the window as before. When the foreground comes back, Wine
// activates a window of this process and moves the focus to it: a guarded window activated so makes that move
// foreign too for the other guarded windows (guard both the window with the focus and its top-level window).
//
// It also drops WM_CANCELMODE. Under Wine on a display without a window manager, a window of any process that
// takes the focus (even one in the background) takes the display's input focus, and Wine then tells the
// foreground window to cancel its modes: its menu closes and its capture ends in the middle of the test. Nothing
// in the tests sends WM_CANCELMODE (closing a menu on purpose, EndMenu, posts it to the menu's own loop).
// Only the tests' drivers, which send their keys and clicks straight to the window, use it. Guards stack: each has
// its own hook on the window.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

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
    if (!hwnd || !::SetWindowSubclass(hwnd, &proc, id(), reinterpret_cast<DWORD_PTR>(this))) return false;
    hwnd_ = hwnd;
    return true;
  }
  void detach() {
    if (hwnd_ && ::IsWindow(hwnd_)) ::RemoveWindowSubclass(hwnd_, &proc, id());
    hwnd_ = nullptr;
    lost_outside_ = false;
  }
  // How many focus moves of other processes were kept from the window.
  int dropped() const { return dropped_; }
  // The focus, activation and click messages the window saw (the latest ones), for a test's failure message.
  const std::string& seen() const { return seen_; }

 private:
  UINT_PTR id() const { return reinterpret_cast<UINT_PTR>(this); }

  static bool outside(HWND other) {
    DWORD pid = 0;
    return !other || !::GetWindowThreadProcessId(other, &pid) || pid != ::GetCurrentProcessId();
  }

  void note(const char* what, HWND other, bool dropped) {
    DWORD pid = 0;
    if (other) ::GetWindowThreadProcessId(other, &pid);
    char line[160];
    std::snprintf(line, sizeof line, "%s(%p of process %lu%s)%s ", what, static_cast<void*>(other),
                  static_cast<unsigned long>(pid), pid == ::GetCurrentProcessId() ? ", this one" : "",
                  dropped ? " dropped" : "");
    seen_ += line;
    if (seen_.size() > 4000) seen_.erase(0, seen_.size() - 4000);
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<focus_guard*>(data);
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
        self->note(msg == WM_RBUTTONDOWN ? "right click" : "click", hwnd, false);
        break;
      case WM_CANCELMODE:
        self->note("cancel mode", nullptr, true);
        ++self->dropped_;
        return 0;
      case WM_CAPTURECHANGED:
        self->note("capture to", reinterpret_cast<HWND>(lparam), false);
        break;
      case WM_KILLFOCUS: {
        // The focus leaving for another process, or for a window of this one that the system activates as the
        // foreground comes back from another process (the focus goes with the activation).
        const HWND to = reinterpret_cast<HWND>(wparam);
        const bool foreign = outside(to) || (to && to == returning_);
        self->note("focus to", to, foreign);
        if (foreign) {
          self->lost_outside_ = true;
          ++self->dropped_;
          return 0;
        }
        self->lost_outside_ = false;
        break;
      }
      case WM_SETFOCUS:
        if (hwnd == returning_) returning_ = nullptr;
        self->note("focus from", reinterpret_cast<HWND>(wparam),
                   self->lost_outside_ && outside(reinterpret_cast<HWND>(wparam)));
        // The focus coming back from where it went unheard: the window never heard that it left.
        if (self->lost_outside_ && outside(reinterpret_cast<HWND>(wparam))) {
          self->lost_outside_ = false;
          ++self->dropped_;
          return 0;
        }
        self->lost_outside_ = false;
        break;
      case WM_ACTIVATE:
        self->note(LOWORD(wparam) == WA_INACTIVE ? "deactivated for" : "activated from", reinterpret_cast<HWND>(lparam),
                   LOWORD(wparam) == WA_INACTIVE && outside(reinterpret_cast<HWND>(lparam)));
        // A window of another process activated: popups that close when they lose the activation stay open.
        if (LOWORD(wparam) == WA_INACTIVE && outside(reinterpret_cast<HWND>(lparam))) {
          ++self->dropped_;
          return 0;
        }
        // The foreground coming back from another process to this window: the focus follows it here, which the
        // window the focus was on must not hear either.
        if (LOWORD(wparam) != WA_INACTIVE) returning_ = outside(reinterpret_cast<HWND>(lparam)) ? hwnd : nullptr;
        break;
      case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, &proc, self->id());
        self->hwnd_ = nullptr;
        break;
      default:
        break;
    }
    return ::DefSubclassProc(hwnd, msg, wparam, lparam);
  }

  // The guarded window of this thread that the system is activating as the foreground comes back from another
  // process, until it has the focus.
  static inline thread_local HWND returning_ = nullptr;
  HWND hwnd_ = nullptr;
  bool lost_outside_ = false;
  int dropped_ = 0;
  std::string seen_;
};

}  // namespace test_support
