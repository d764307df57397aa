/*
 * Keeps one window handle and checks it again through window() before use, so a window destroyed
 * elsewhere reads as absent and the next open() makes a new one.
 */
#include "desk/quick_box_host.h"

#include "desk/desk_util.h"
#include "desk/private_messages.h"
#include "frame/tracker.h"
#include "win/own_messages.h"

namespace desk {

HWND quick_box_host::window() const { return window_ && ::IsWindow(window_) ? window_ : nullptr; }

bool quick_box_host::open(int mode) {
  if (window()) return true;
  window_ = make_ ? make_(mode) : nullptr;
  if (!window_) frame::tracker::instance().exception(L"cquick", 0);
  return window_ != nullptr;
}

void quick_box_host::close(HWND heir) {
  if (HWND w = window()) {
    // Must come before DestroyWindow: Windows destroys owned windows together with their owner.
    if (heir) hand_over_owned_windows(w, heir);
    ::DestroyWindow(w);
  }
  window_ = nullptr;
}

LRESULT quick_box_host::send(UINT msg, WPARAM wparam, LPARAM lparam) const {
  HWND w = window();
  // A 0 can mean that no window exists or that the window itself answered 0.
  return w ? ::SendMessageW(w, msg, wparam, lparam) : 0;
}

void quick_box_host::post(UINT msg, WPARAM wparam, LPARAM lparam) const {
  if (HWND w = window()) win::post_own(w, msg, wparam, lparam);
}

void quick_box_host::send_pointer(UINT msg, WPARAM wparam, const void* pointer) const {
  if (HWND w = window()) send_with_pointer(w, msg, wparam, pointer);
}

}  // namespace desk
