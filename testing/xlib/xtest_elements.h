#pragma once
// Test helpers of the element core: an element that records what reaches it, and a host window on the screen.
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "win/com.h"
#include "xlib/xhost.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"
#include "xlib/xwnd.h"

namespace xtest {

struct seen {
  int id;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// What every probe saw, in order, across elements.
inline std::vector<seen>& journal() {
  static std::vector<seen> log;
  return log;
}

// Messages a probe notes (mouse, focus, capture, timers, drags, life cycle); paint and layout traffic is left out
// unless asked for.
inline bool noted(UINT msg) {
  switch (msg) {
    case WM_CREATE: case WM_DESTROY: case WM_SIZE: case WM_MOVE: case WM_SHOWWINDOW: case WM_SETFOCUS:
    case WM_KILLFOCUS: case WM_CAPTURECHANGED: case WM_TIMER: case WM_KEYDOWN: case WM_CHAR:
    case WM_SETCURSOR: case WM_MOUSELEAVE: case WM_NCMOUSELEAVE: case WM_APP:
      return true;
    default:
      return (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEHWHEEL) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK) ||
             (msg >= XM_DRAG_ENTER && msg <= XM_DROP) || msg == XM_FIRST_PAINT;
  }
}

// An element that notes what reaches it and can run a hook on a message.
class probe : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(probe)
    WIN_MESSAGE_RANGE_HANDLER(0, 0xFFFF, on_any)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  std::function<LRESULT(UINT, WPARAM, LPARAM, bool&)> hook;
  std::vector<seen> own;
  // A rectangle of this ARGB colour is painted over the whole content when not 0.
  uint32_t fill = 0;

 private:
  LRESULT on_any(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    if (noted(msg)) {
      journal().push_back({get_id(), msg, wparam, lparam});
      own.push_back({get_id(), msg, wparam, lparam});
    }
    if (msg == WM_PAINT && fill) {
      paint_fill(reinterpret_cast<HDC>(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    }
    handled = false;
    if (hook) {
      bool taken = true;
      LRESULT r = hook(msg, wparam, lparam, taken);
      if (taken) {
        handled = true;
        return r;
      }
    }
    return 0;
  }

  // Premultiplied colour through a one-pixel DIB, so the alpha reaches the surface.
  void paint_fill(HDC dc, const RECT& rc) {
    void* bits = nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB};
    HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    uint32_t a = fill >> 24;
    uint32_t r = ((fill >> 16) & 0xFF) * a / 255, g = ((fill >> 8) & 0xFF) * a / 255, b = (fill & 0xFF) * a / 255;
    *static_cast<uint32_t*>(bits) = (a << 24) | (r << 16) | (g << 8) | b;
    HDC mem = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, 1, 1, bf);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::DeleteObject(bmp);
  }
};

inline std::shared_ptr<probe> make_probe() { return std::make_shared<probe>(); }

// The messages of one element (by id) in the journal, only those of the given kinds when any are named.
inline std::vector<UINT> messages_of(int id, std::initializer_list<UINT> kinds = {}) {
  std::vector<UINT> out;
  for (const seen& s : journal()) {
    if (s.id != id) continue;
    if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), s.msg) != kinds.end()) out.push_back(s.msg);
  }
  return out;
}

// A top-level host window at a fixed place on the screen.
class test_host : public xhost {
 public:
  explicit test_host(const wchar_t* class_name = L"_cls_xtest_host_") { set_class_name(class_name); }
  HWND open(const RECT& rc = {100, 100, 500, 400}, DWORD ex_style = WS_EX_TOOLWINDOW) {
    return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, ex_style);
  }
};

// Dispatches everything that is queued for this thread.
inline void pump() {
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

}  // namespace xtest
