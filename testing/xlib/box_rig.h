#pragma once
// A box on a real host window for the tests of roll-up, tab pages, scrolling and renaming: the box notes the
// messages its behaviour sends it, the mouse position the hover rules read is the test's, and the cursor
// confinement of drags is watched instead of done.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "xlib/xbox.h"
#include "xlib/xhost.h"
#include "xlib/xmove.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace test_support {

struct noted_message {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// A box that notes what its behaviour tells it (and then lets its own handling run).
class noting_box : public xbox {
 public:
  WIN_BEGIN_MSG_MAP(noting_box)
    WIN_MESSAGE_HANDLER(XM_EXPAND_CHANGED, on_noted)
    WIN_MESSAGE_HANDLER(XM_EXPAND_DONE, on_noted)
    WIN_MESSAGE_HANDLER(XM_SELECT_TAB, on_noted)
    WIN_MESSAGE_HANDLER(XM_TAB_DRAG, on_noted)
    WIN_MESSAGE_HANDLER(XM_TAB_DRAG_END, on_noted)
    WIN_MESSAGE_HANDLER(XM_SET_TEXT, on_noted)
    WIN_MESSAGE_HANDLER(XM_TAB_TEXT, on_noted)
    WIN_MESSAGE_HANDLER(XM_SET_CURRENT_TAB_TEXT, on_noted)
    WIN_MESSAGE_HANDLER(XM_HOLD, on_noted)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_noted)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()

  std::vector<noted_message> noted;
  // The answer to a tab drag step (XM_VETO refuses moving the page).
  LRESULT tab_drag_answer = 0;

  int count(UINT msg) const {
    return static_cast<int>(std::count_if(noted.begin(), noted.end(), [&](const noted_message& m) { return m.msg == msg; }));
  }
  void forget() { noted.clear(); }

 private:
  LRESULT on_noted(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    noted.push_back({msg, wparam, lparam});
    if (msg == XM_TAB_DRAG && tab_drag_answer != 0) return tab_drag_answer;
    handled = false;
    return 0;
  }
};

class box_host : public xhost {
 public:
  box_host() { set_class_name(L"_cls_test_box_host_"); }
  HWND open(const RECT& rc, DWORD ex_style = WS_EX_TOOLWINDOW | WS_EX_LAYERED) {
    return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, ex_style);
  }
};

// The mouse where the test puts it, for as long as the object lives.
class cursor_at {
 public:
  explicit cursor_at(POINT p = POINT{-5000, -5000}) {
    where() = p;
    x_set_cursor_source([](POINT* out) {
      *out = where();
      return true;
    });
  }
  ~cursor_at() { x_set_cursor_source(nullptr); }
  cursor_at(const cursor_at&) = delete;
  cursor_at& operator=(const cursor_at&) = delete;
  void move(POINT p) { where() = p; }
  // Over a point of an element's client area, or far away.
  void over(const xwnd& e, POINT client) {
    POINT p = client;
    e.client_to_screen(p);
    where() = p;
  }
  void away() { where() = POINT{-5000, -5000}; }

 private:
  static POINT& where() {
    static POINT p{};
    return p;
  }
};

// Drags confine nothing; whether the cursor is confined is noted.
class watched_clip {
 public:
  watched_clip() {
    confined() = false;
    xdrag::set_clip_function([](const RECT* rc) -> BOOL {
      confined() = rc != nullptr;
      return TRUE;
    });
  }
  ~watched_clip() { xdrag::set_clip_function(nullptr); }
  watched_clip(const watched_clip&) = delete;
  watched_clip& operator=(const watched_clip&) = delete;
  static bool& confined() {
    static bool on = false;
    return on;
  }
};

inline void pump_messages() {
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

}  // namespace test_support
