/*
 * Measures, places and shows a one-line notice in a pop-up window that does not take the focus.
 * xtips::show works in a fixed order: make the window if none is alive, give it the current owner,
 * size it from the measured text, place it on a monitor, then set the text, start the timer and
 * show it. The element draws the panel and the text, and its timer tick hides the window, which
 * stays for the next notice. The placing and sizing functions work on their arguments alone and
 * need no window.
 */
#include "xlib/xtip.h"

#include <algorithm>

#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

POINT x_tip_place(SIZE size, const RECT& centre_on, const RECT& work) {
  POINT p{centre_on.left + (centre_on.right - centre_on.left - size.cx) / 2,
          centre_on.top + (centre_on.bottom - centre_on.top - size.cy) / 2};
  // The left and top checks come after the right and bottom ones, so a tip larger than the work
  // area keeps its start in view. A tip 300 wide centred on 900..1100 starts at 850; with the work
  // area ending at 1024 it moves to 724.
  if (p.x + size.cx > work.right) p.x = work.right - size.cx;
  if (p.x < work.left) p.x = work.left;
  if (p.y + size.cy > work.bottom) p.y = work.bottom - size.cy;
  if (p.y < work.top) p.y = work.top;
  return p;
}

POINT x_tip_place_under(SIZE size, const RECT& below, const RECT& work) {
  // The row is exactly as high as the tip, so centring leaves y at the row's top. A tip 38 high
  // under a field at 710..726 would end at 764; with the work area ending at 738 the row becomes
  // 672..710.
  RECT row{below.left, below.bottom, below.right, below.bottom + size.cy};
  if (row.bottom > work.bottom) row = RECT{below.left, below.top - size.cy, below.right, below.top};
  return x_tip_place(size, row, work);
}

SIZE x_tip_size(int text_width, int percent) {
  // The padding counts on both sides: at 100 percent a text of 400 gives 440, while one of 40
  // gives 80 and is raised to 300.
  int w = text_width + 2 * scale_by_dpi(XTIP_PADDING, percent);
  w = std::max(w, scale_by_dpi(XTIP_MIN_WIDTH, percent));
  w = std::min(w, scale_by_dpi(XTIP_MAX_WIDTH, percent));
  return SIZE{w, scale_by_dpi(XTIP_HEIGHT, percent)};
}

// ---- xtipsr ----

LRESULT xtipsr::on_tip_create(UINT, WPARAM, LPARAM, bool& handled) {
  set_paint_parts(XPART_CONTENT);
  set_locked(true);
  handled = false;  // the element's own creation follows
  return 0;
}

LRESULT xtipsr::on_tip_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  HDC dc = msg == WM_PAINT ? reinterpret_cast<HDC>(wparam) : nullptr;
  ID2D1RenderTarget* rt = msg == WM_PAINT ? nullptr : reinterpret_cast<ID2D1RenderTarget*>(wparam);
  // The message decides which of the two targets is set. Without a target, or without the
  // rectangle in lparam, nothing is drawn.
  if ((!dc && !rt) || !lparam) return 0;
  const RECT rc = *reinterpret_cast<const RECT*>(lparam);
  const RECT area = get_client_size();
  x_draw_panel(dc, rt, area, 0x50000000, 0x32FFFFFF);
  if (background_.has_image()) background_.draw(dc, rt, 0, area, 255, 0, nullptr);
  HFONT font = get_font(XTIP_FONT_SIZE, get_dpi());
  const bool shadow = default_shadow() != 0;
  x_draw_text(dc, rt, get_name(), font, area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS, 0xFEFEFEFE,
              shadow ? 0xFE333333 : 0, shadow ? 2 : 0, shadow ? 2 : 0);
  (void)rc;
  return 0;
}

LRESULT xtipsr::on_tip_timer(UINT, WPARAM wparam, LPARAM, bool&) {
  if (wparam == XTIP_TIMER) {
    ::ShowWindow(get_host(), SW_HIDE);
    // The timer would tick again every three seconds; killing it here makes it fire once per
    // notice.
    kill_timer(XTIP_TIMER);
  }
  return 0;
}

// ---- xtips_window ----

xtips_window::xtips_window() { set_class_name(L"_cls_xtips_"); }

LRESULT xtips_window::on_tips_create(UINT, WPARAM, LPARAM, bool& handled) {
  auto element = std::make_shared<xtipsr>();
  // When this fails element_ stays null, and xtips::show gives up before it shows the window.
  if (create_root(element, L"_name_xtipsr_", WS_POPUP | WS_VISIBLE)) element_ = element;
  handled = false;  // then the host's own creation
  return 0;
}

LRESULT xtips_window::on_tips_close(UINT, WPARAM, LPARAM, bool&) {
  ::ShowWindow(hwnd(), SW_HIDE);
  destroy_window();
  return 0;
}

// Keeps the window inactive but lets the click message through, which on_click then swallows.
LRESULT xtips_window::on_mouse_activate(UINT, WPARAM, LPARAM, bool&) { return MA_NOACTIVATE; }
LRESULT xtips_window::on_click(UINT, WPARAM, LPARAM, bool&) { return 0; }

// ---- xtips ----

HWND xtips::hwnd() const { return window_ && window_->is_window() ? window_->hwnd() : nullptr; }

std::shared_ptr<xtipsr> xtips::element() const {
  return window_ && window_->is_window() ? window_->element() : nullptr;
}

void xtips::hide_tip() {
  if (!window_ || !window_->is_window()) return;
  if (std::shared_ptr<xtipsr> tip = window_->element()) tip->kill_timer(XTIP_TIMER);
  ::ShowWindow(window_->hwnd(), SW_HIDE);
}

void xtips::destroy_tip() {
  if (window_ && window_->is_window()) window_->destroy_window();
  window_.reset();
}

void xtips::show_tip(HWND owner, const POINT* anchor, const std::wstring& text) { show(owner, anchor, false, text); }

void xtips::show_tip_under(HWND owner, const std::wstring& text) { show(owner, nullptr, true, text); }

void xtips::show(HWND owner, const POINT* anchor, bool under_owner, const std::wstring& text) {
  if (text.empty()) return;
  // A window that was closed, or destroyed with its owner, is replaced by a new one (the old host object
  // cannot take a second root element).
  if (!window_ || !window_->is_window()) {
    window_ = std::make_unique<xtips_window>();
    RECT none{0, 0, 0, 0};
    // Made hidden and shown without activation below: a notice never takes the focus.
    if (!window_->create(::IsWindow(owner) ? owner : nullptr, &none, L"_name_xtips_",
                         WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
      window_.reset();
      return;
    }
  }
  std::shared_ptr<xtipsr> tip = window_->element();
  if (!tip) return;
  // The window may have been made for another owner. The system destroys it together with the one
  // set here.
  HWND wnd = window_->hwnd();
  ::SetWindowLongPtrW(wnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(::IsWindow(owner) ? owner : nullptr));

  RECT measured{0, 0, 0, 0};
  measure_text(text, get_font(XTIP_FONT_SIZE, tip->get_dpi()), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EDITCONTROL,
               measured);
  const SIZE size = x_tip_size(measured.right - measured.left, tip->get_dpi());
  ::SetWindowPos(wnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SendMessageW(wnd, WM_SIZE, 0, 0);

  MONITORINFO mi{sizeof(mi)};
  RECT owner_rect{};
  // A minimised owner's rectangle lies off the desktop, so such an owner counts as not showing.
  const bool owner_shows = ::IsWindow(owner) && ::IsWindowVisible(owner) && !::IsIconic(owner) &&
                           ::GetWindowRect(owner, &owner_rect);
  POINT at{};
  if (anchor) {
    ::GetMonitorInfoW(::MonitorFromPoint(*anchor, MONITOR_DEFAULTTONEAREST), &mi);
    // The anchor only picks the monitor; the tip is centred in that monitor's work area, not at
    // the point.
    at = x_tip_place(size, mi.rcWork, mi.rcWork);
  } else if (owner_shows) {
    ::GetMonitorInfoW(::MonitorFromRect(&owner_rect, MONITOR_DEFAULTTONEAREST), &mi);
    at = under_owner ? x_tip_place_under(size, owner_rect, mi.rcWork) : x_tip_place(size, owner_rect, mi.rcWork);
  } else {
    ::GetMonitorInfoW(::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &mi);
    at = x_tip_place(size, mi.rcWork, mi.rcWork);
  }
  ::SetWindowPos(wnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  tip->set_name(text);
  tip->set_timer(XTIP_TIMER, XTIP_SHOW_MS);
  tip->invalidate(nullptr, XPART_CONTENT);
  ::ShowWindow(wnd, SW_SHOWNA);  // a notice never takes the focus
  ::InvalidateRect(wnd, nullptr, FALSE);
}

xtips& get_xtips() {
  static xtips tips;  // made once, thread-safe
  return tips;
}
