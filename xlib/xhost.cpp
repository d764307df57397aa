#include "xlib/xhost.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <map>

#include "win/gdi.h"
#include "win/own_messages.h"
#include "xlib/xregistry.h"
#include "xlib/xservices.h"
#include "xlib/xtimer.h"
#include "xlib/xutil.h"
#include "xlib/xwnd.h"

namespace {

std::map<HWND, xhost*>& host_map() {
  static std::map<HWND, xhost*> map;
  return map;
}

constexpr DWORD kRootStyle = WS_POPUP | WS_VISIBLE;  // 0x90000000
constexpr UINT kReflectedCommand = 0x2000 + WM_COMMAND;

bool is_button_down(UINT msg) { return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN; }
bool is_screen_point_message(UINT msg) { return msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL; }

// An element that takes part in mouse routing: live, visible and not mouse-transparent.
std::shared_ptr<xwnd> routable(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  return e && e->is_visible() && !e->is_mouse_transparent() ? e : nullptr;
}

// Where a point (element client coordinates) lies: in the client area (of no height while the box is rolled
// up), in the frame (borders, title strip, tab bar, scroll bar) or outside the element.
enum class spot { client, frame, outside };
spot spot_of(const xwnd& e, POINT p) {
  RECT client = e.get_client_size();
  if (!e.is_expanded()) client.bottom = client.top;
  if (::PtInRect(&client, p)) return spot::client;
  RECT outer = e.get_frame_rect();
  return ::PtInRect(&outer, p) ? spot::frame : spot::outside;
}

// Offers a routing step to the children of an expanded element, the last (topmost) first; true when one took it.
template <class Route>
bool children_take(const xwnd& e, Route&& route) {
  if (!e.is_expanded()) return false;
  std::vector<int> children = e.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (*it != e.get_id() && route(*it)) return true;
  }
  return false;
}

// Whether a visible element of this subtree draws the blurred picture under it behind its frame (it reads the
// whole box out of the back buffer, so its paint must find the box there in one piece).
bool subtree_blurs(const xwnd& e) {
  if (!e.is_visible()) return false;
  if (x_blur_wanted(e.get_effect_type(), e.has_caption(), is_blur_enabled() != 0)) return true;
  for (int id : e.children()) {
    if (id == e.get_id()) continue;
    std::shared_ptr<xwnd> child = x_find(id);
    if (child && subtree_blurs(*child)) return true;
  }
  return false;
}

}  // namespace

xhost::xhost() = default;

xhost::~xhost() {
  // A window that outlives its object would keep elements, timers and posted records that nobody frees:
  // destroy it while the host part of the object is still there.
  if (hwnd() && ::IsWindow(hwnd())) ::DestroyWindow(hwnd());
  for (auto it = host_map().begin(); it != host_map().end();) {
    it = it->second == this ? host_map().erase(it) : std::next(it);
  }
}

xhost* xhost::from_hwnd(HWND hwnd) {
  auto it = host_map().find(hwnd);
  return it == host_map().end() ? nullptr : it->second;
}

win::outside_table xhost::outside_messages() const {
  static const auto rows = win::rows_with_input({
      {XM_ELEMENT, XM_ELEMENT, win::from::posted},
      {WM_DPICHANGED, WM_DPICHANGED, win::from::sent},
  });
  return rows;
}

win::window_class xhost::get_window_class() const {
  win::window_class wc;
  wc.name = class_name_;
  wc.style = CS_DBLCLKS;
  wc.background = nullptr;
  return wc;
}

// --- Root, back end ---------------------------------------------------------------------------------------------

bool xhost::create_root(std::shared_ptr<xwnd> element, const std::wstring& name, DWORD style) {
  if (root_created_ || !element) return false;
  RECT rc{};
  ::GetClientRect(hwnd(), &rc);
  int id = x_create_window(0, rc, style, name, element, hwnd());
  if (id == 0) return false;
  root_ = element;
  root_->send_message(WM_DPICHANGED, static_cast<WPARAM>(dpi_percent()), 0);
  root_created_ = true;
  return true;
}

bool xhost::create_d2d_target() {
  if (!d2d_ready()) return false;  // the host keeps drawing as before
  win::com_ptr<ID2D1Factory> factory(d2d_factory());  // referenced for the call
  if (!factory || !d2d_.create(factory.Get())) return false;  // without a target the host draws with GDI
  drop_buffers();
  if (::IsWindow(hwnd())) {
    // Redrawn at once, except from inside a paint: a paint never paints again from within itself.
    if (in_paint_) {
      x_invalidate_host(hwnd(), nullptr);
    } else {
      ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      if (::IsWindowVisible(hwnd()) && host_is_layered(hwnd())) x_post_host_paint(hwnd());
    }
  }
  return true;
}

void xhost::release_d2d_target() {
  if (!d2d_) return;
  d2d_.release();
  // The caches hold Direct2D surfaces now, and the GDI ones, if any, older pictures: all are made anew.
  drop_buffers();
  if (::IsWindow(hwnd())) x_invalidate_host(hwnd(), nullptr);
}

void xhost::forget_element(int id) {
  if (id == 0) return;
  if (focus_id_ == id) {
    focus_ = false;
    focus_id_ = 0;
  }
  if (capture_id_ == id) {
    bool had = captured_;
    captured_ = false;
    nc_capture_ = false;
    capture_id_ = 0;
    if (had && ::GetCapture() == hwnd()) ::ReleaseCapture();
  }
  if (hovered_id_ == id) {
    hovered_id_ = 0;
    nc_hit_ = 0;
  }
  if (drag_id_ == id) drag_id_ = 0;
  top_.erase(std::remove(top_.begin(), top_.end(), id), top_.end());
}

// --- Private host messages --------------------------------------------------------------------------------------

LRESULT xhost::on_element_message(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const void* p = reinterpret_cast<const void*>(wparam);
  std::unique_ptr<xmsg> posted;
  const xmsg* rec = nullptr;
  if (xmsg_is_passed(p)) {
    rec = static_cast<const xmsg*>(p);
  } else {
    posted = xmsg_claim_posted(hwnd(), p);
    rec = posted.get();
  }
  if (!rec) return 0;  // not a record of this program's UI thread: nothing is read or freed
  std::shared_ptr<xwnd> element = x_find(rec->id);  // kept alive while its handler runs
  if (!element) return 0;
  LRESULT result = 0;
  if (!element->process_window_message(hwnd(), rec->msg, rec->wParam, lparam, result, 0)) result = 0;
  return result;
}

LRESULT xhost::on_add_top(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!win::is_own_message(hwnd(), msg, wparam, lparam)) return 0;
  int id = static_cast<int>(lparam);
  if (x_is_window(id)) top_.push_back(id);
  return 0;
}

LRESULT xhost::on_remove_top(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!win::is_own_message(hwnd(), msg, wparam, lparam)) return 0;
  auto it = std::find(top_.begin(), top_.end(), static_cast<int>(lparam));
  if (it != top_.end()) top_.erase(it);
  return 0;
}

LRESULT xhost::on_set_focus_request(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!win::is_own_message(hwnd(), msg, wparam, lparam)) return 0;
  set_focus_element(static_cast<int>(lparam));
  return 0;
}

LRESULT xhost::on_capture_request(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!win::is_own_message(hwnd(), msg, wparam, lparam)) return 0;
  int id = static_cast<int>(lparam);
  nc_capture_ = false;
  if (wparam != 0) {
    if (wparam != 1) {
      nc_capture_ = true;
      nc_hit_ = static_cast<int>(wparam);
    }
    if (!captured_) {
      captured_ = true;
    } else if (capture_id_ != id && x_is_window(capture_id_)) {
      x_send_message(capture_id_, WM_CAPTURECHANGED, 0, id);
    }
    capture_id_ = id;
    ::SetCapture(hwnd());
  } else if (captured_ && id == capture_id_) {
    captured_ = false;
    capture_id_ = 0;
    if (::GetCapture() == hwnd()) ::ReleaseCapture();
  }
  return 0;
}

LRESULT xhost::on_query(UINT msg, WPARAM, LPARAM lparam, bool&) {
  int* result = reinterpret_cast<int*>(lparam);
  if (!xmsg_is_passed(result)) return 0;
  switch (msg) {
    case XM_GET_CAPTURE: *result = captured_ ? capture_id_ : 0; break;
    case XM_GET_BACKEND: *result = d2d_ ? 2 : 1; break;
    case XM_GET_FOCUS: *result = focus_ ? focus_id_ : 0; break;
    case XM_CAN_BUFFER: *result = buffered_paint_.available() ? 1 : 0; break;
    default: break;
  }
  return 0;
}

LRESULT xhost::on_set_tip(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(lparam);
  if (text && !xmsg_is_passed(text)) return 0;
  bool wanted = text && *text;
  if (wparam == 1 && wanted && tip_active_) {
    // The same tip with a text that came later: a tip up now takes it where it is (asks for it again).
    tip_text_ = text;
    if (::IsWindowVisible(tip_)) {
      TOOLINFOW ti{};
      ti.cbSize = TTTOOLINFOW_V2_SIZE;
      ti.hwnd = hwnd();
      ti.uId = reinterpret_cast<UINT_PTR>(hwnd());
      ti.lpszText = LPSTR_TEXTCALLBACKW;
      win::send_own(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    return 0;
  }
  if (tip_) {
    if (wanted && tip_text_ != text) win::send_own(tip_, TTM_ACTIVATE, FALSE, 0);
    win::send_own(tip_, TTM_ACTIVATE, wanted ? TRUE : FALSE, 0);
  }
  tip_active_ = tip_ && wanted;
  tip_text_ = text ? text : L"";
  return 0;
}

LRESULT xhost::on_hit_point(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  int* result = reinterpret_cast<int*>(wparam);
  if (!xmsg_is_passed(result)) return 0;
  POINT pt = x_unpack_point(lparam);
  std::vector<int> top = top_;
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    std::shared_ptr<xwnd> e = x_find(*it);
    if (!e) continue;
    int hit = e->hit_test(pt);
    if (hit) {
      *result = hit;
      break;
    }
  }
  return 0;
}

LRESULT xhost::on_apply_theme(UINT, WPARAM, LPARAM, bool&) {
  x_services().apply_theme(hwnd());
  if (tip_) x_services().apply_theme(tip_);
  return 0;
}

// --- Creation and destruction -----------------------------------------------------------------------------------

void xhost::add_tip_tool(int max_width) {
  if (!tip_) return;
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = 0;
  ti.hwnd = hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd());
  ::GetClientRect(hwnd(), &ti.rect);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  win::send_own(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  win::send_own(tip_, TTM_SETMAXTIPWIDTH, 0, max_width);
}

LRESULT xhost::on_create(UINT, WPARAM, LPARAM, bool&) {
  host_map()[hwnd()] = this;
  xmsg_open_host(hwnd());
  if (!root_created_) {
    default_root_ = std::make_shared<xwnd>();
    create_root(default_root_, L"_win_xwnd_", kRootStyle);
  }

  x_services().apply_theme(hwnd());
  if (!late_services_) make_services();
  return 0;
}

void xhost::make_services() {
  if (services_made_ || !hwnd()) return;
  services_made_ = true;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  tip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, hwnd(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (tip_) {
    tip_guard_.guard(tip_);
    ::SetWindowLongPtrW(tip_, GWL_STYLE, ::GetWindowLongPtrW(tip_, GWL_STYLE) | TTS_ALWAYSTIP);
    win::send_own(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(0xFFFF, 0));
    add_tip_tool(300);
  }

  clear_drag();
  if (SUCCEEDED(::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(drag_source_helper_.ReleaseAndGetAddressOf())))) {
    drag_source_helper_.As(&drop_target_helper_);
    drop_registered_ = SUCCEEDED(::RegisterDragDrop(hwnd(), this));
    Release();  // the host's own first reference
  }
  if (tip_) x_services().apply_theme(tip_);
}

LRESULT xhost::on_destroy(UINT, WPARAM, LPARAM, bool&) {
  x_host_paint_arrived(hwnd());  // what was still to be painted is forgotten
  if (tip_) ::DestroyWindow(tip_);
  tip_ = nullptr;
  x_mm_timer_stop_host(hwnd());
  std::vector<int> top = top_;
  for (int id : top) x_destroy_window(id);
  top_.clear();
  clear_drag();
  if (drop_registered_) ::RevokeDragDrop(hwnd());
  drop_registered_ = false;
  drop_target_helper_.Reset();
  drag_source_helper_.Reset();
  // Posted element messages that can no longer be delivered are freed here, not leaked.
  xmsg_close_host(hwnd());
  host_map().erase(hwnd());
  return 0;
}

// --- Painting ---------------------------------------------------------------------------------------------------

LRESULT xhost::on_erase_background(UINT, WPARAM, LPARAM, bool&) { return 1; }

bool xhost::paint_elements(HDC target, const RECT& rc) { return paint_elements(target, nullptr, rc); }

bool xhost::paint_elements(HDC target, ID2D1RenderTarget* rt, const RECT& rc) {
  if (rt) target = nullptr;
  const bool usable = back_.begin(target, rt, rc, 255, false, 1.f);
  if (usable) paint_tops(rt ? nullptr : back_.dc(), rt ? back_.d2d() : nullptr, rc);
  back_.end(target, rt, rc);
  return usable;
}

bool xhost::paint_layered_in_place(const RECT& rc) {
  const bool usable = layered_.begin_in_place(rc);
  if (usable) paint_tops(layered_.dc(), nullptr, rc);
  layered_.end(nullptr, nullptr, rc);
  return usable;
}

void xhost::paint_tops(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  std::vector<int> top = top_;
  for (int id : top) {
    std::shared_ptr<xwnd> e = x_find(id);
    if (e) e->paint(dc, rt, rc);
  }
}

bool xhost::size_layered_surface(const RECT& client) {
  SIZE s = layered_.bitmap_size();
  if (layered_.is_valid() && s.cx == client.right && s.cy == client.bottom) return false;
  layered_.begin(nullptr, client, 255, true);
  layered_.end(nullptr, client);
  paint_whole_ = true;
  return true;
}

void xhost::update_layered() {
  RECT wr{};
  ::GetWindowRect(hwnd(), &wr);
  POINT dst{wr.left, wr.top};
  SIZE size{wr.right - wr.left, wr.bottom - wr.top};
  POINT src{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(hwnd(), nullptr, &dst, &size, layered_.dc(), &src, 0, &blend, ULW_ALPHA);
}

LRESULT xhost::on_paint(UINT, WPARAM, LPARAM, bool&) {
  // Invalidations from now on post a paint of their own again and are painted by the next paint.
  const std::vector<RECT> invalidated = x_host_paint_arrived(hwnd());
  // The part to paint is what was invalidated, however the system reports it: a window that others cover (or a
  // layered one) may get an empty paint rectangle for a real update region, and painting its whole client area
  // for every batch of changes (each icon answered) would cost a full paint each time. It is painted where it
  // lies: changes far apart (new items across the desktop) repaint their own places, not everything between.
  win::unique_hrgn region(::CreateRectRgn(0, 0, 0, 0));
  const bool reported = region && ::GetUpdateRgn(hwnd(), region.get(), FALSE) > NULLREGION;
  PAINTSTRUCT ps{};
  HDC pdc = ::BeginPaint(hwnd(), &ps);
  in_paint_ = true;
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  std::vector<RECT> parts = reported ? x_region_rects(region.get()) : std::vector<RECT>{};
  if (!reported) parts.push_back(ps.rcPaint);
  parts.insert(parts.end(), invalidated.begin(), invalidated.end());
  win::unique_hrgn area(::CreateRectRgn(0, 0, 0, 0));
  for (const RECT& part : parts) {
    RECT inside;
    if (!area || !::IntersectRect(&inside, &part, &client)) continue;
    win::unique_hrgn piece(::CreateRectRgnIndirect(&inside));
    if (piece) ::CombineRgn(area.get(), area.get(), piece.get(), RGN_OR);
  }
  std::vector<RECT> pieces = x_paint_pieces(x_region_rects(area.get()), kPaintPieces);
  RECT pr{};
  for (const RECT& piece : pieces) ::UnionRect(&pr, &pr, &piece);
  const bool layered = host_is_layered(hwnd());
  const bool layered_whole = layered && size_layered_surface(client);
  if (layered_whole) pr = client;
  if (::IsRectEmpty(&pr) || paint_whole_ || layered_whole) pieces.assign(1, client);
  if (d2d_) {
    // Direct2D draws the bounds of the pieces in one piece.
    if (::IsRectEmpty(&pr) || !back_.d2d()) pr = client;
    HDC bound = layered ? layered_.dc() : pdc;
    // A lost device makes the target anew and asks for one repaint later (never from inside this one).
    if (bound) {
      d2d_.paint(
          hwnd(), bound, client, pr, [&](ID2D1RenderTarget* rt) { return paint_elements(nullptr, rt, pr); },
          [&] { drop_buffers(); });
    }
    if (layered) update_layered();
  } else {
    paint_whole_ = false;
    if (layered) {
      // The layered surface keeps what was painted, so the elements paint straight into it: a second,
      // screen-sized buffer would only hold a copy.
      for (const RECT& piece : pieces) paint_layered_in_place(piece);
      update_layered();
    } else if (pdc) {
      for (const RECT& piece : pieces) paint_piece(pdc, piece, client.right - client.left);
    }
  }
  in_paint_ = false;
  ::EndPaint(hwnd(), &ps);
  return 0;
}

void xhost::paint_piece(HDC pdc, const RECT& pr, int width) {
  // A large paint (the first one covers the whole screen) goes through the buffer a band at a time: the window
  // keeps what each band painted, and the buffer stays the size of one band of the window's width. A narrower
  // piece takes as many more rows a band.
  const int piece_width = std::max<int>(1, pr.right - pr.left);
  const int rows = paint_band_rows_ > 0 && !tops_blur()
                       ? std::max(paint_band_rows_, static_cast<int>(static_cast<long long>(paint_band_rows_) *
                                                                     std::max(width, piece_width) / piece_width))
                       : pr.bottom - pr.top;
  RECT band = pr;
  for (; band.top < pr.bottom; band.top = band.bottom) {
    band.bottom = std::min<LONG>(pr.bottom, band.top + rows);
    if (!paint_buffered(pdc, band)) break;
  }
  if (band.top < pr.bottom) {
    // The back buffer lives through one paint only: the window keeps what was painted, and a screen-sized
    // surface kept between paints would hold a copy of it.
    band.bottom = pr.bottom;
    paint_elements(pdc, band);
    back_.reset();
  }
}

bool xhost::paint_buffered(HDC target, const RECT& rc) {
  // A device-independent buffer: its pixels go back to the system when the paint ends (a compatible bitmap's
  // may stay with the process).
  HDC buffer = buffered_paint_.available() ? buffered_paint_.begin(target, &rc, BPBF_TOPDOWNDIB) : nullptr;
  if (!buffer) return false;
  // The system's buffer is the back buffer: the elements paint straight into it.
  const int saved = ::SaveDC(buffer);
  ::PatBlt(buffer, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, BLACKNESS);
  ::IntersectClipRect(buffer, rc.left, rc.top, rc.right, rc.bottom);
  paint_tops(buffer, nullptr, rc);
  ::RestoreDC(buffer, saved);
  buffered_paint_.end();
  return true;
}

bool xhost::tops_blur() const {
  for (int id : top_) {
    std::shared_ptr<xwnd> e = x_find(id);
    if (e && subtree_blurs(*e)) return true;
  }
  return false;
}

void xhost::drop_buffers() {
  back_.reset();
  paint_whole_ = true;
  std::vector<int> top = top_;
  for (int id : top) x_send_message(id, XM_RELEASE_CACHE, 0, 0);
}

LRESULT xhost::on_size(UINT, WPARAM, LPARAM, bool&) {
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  if (host_is_layered(hwnd())) {
    layered_.begin(nullptr, client, 255, true);
    layered_.end(nullptr, client);
    paint_whole_ = true;
  } else if (!d2d_) {
    SIZE s = back_.bitmap_size();
    if (s.cx != client.right - client.left || s.cy != client.bottom - client.top) drop_buffers();
  }
  if (root_ && root_->is_registered()) root_->set_pos(client, 0);
  if (tip_) {
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = hwnd();
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd());
    win::send_own(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    add_tip_tool(600);
  }
  return 0;
}

// --- Timers -----------------------------------------------------------------------------------------------------

LRESULT xhost::on_timer(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  int id = x_timer_element(wparam);
  UINT timer = x_timer_number(wparam);
  std::shared_ptr<xwnd> e = x_find(id);
  // Only a timer that this very element started reaches it: a stale tick of a destroyed element whose id
  // has been handed out again goes nowhere.
  if (e && e->has_timer(timer)) e->send_message(WM_TIMER, timer, lparam);
  return 0;
}

// --- Mouse ------------------------------------------------------------------------------------------------------

void xhost::leave_hovered() {
  const int old = hovered_id_;
  if (x_is_window(old)) {
    x_send_message(old, WM_NCMOUSELEAVE, 0, 0);
    x_send_message(old, WM_MOUSELEAVE, 0, 0);
  }
  hovered_id_ = 0;
}

void xhost::set_hovered(int id) {
  if (id != hovered_id_) leave_hovered();
  hovered_id_ = id;
}

bool xhost::route_mouse(int id, UINT msg, WPARAM wparam, LPARAM lparam, bool capture_mode) {
  std::shared_ptr<xwnd> e = routable(id);
  if (!e) return false;
  POINT p = x_unpack_point(lparam);
  if (!is_screen_point_message(msg)) ::ClientToScreen(hwnd(), &p);
  if (!e->screen_to_client(p)) return false;
  LPARAM lp = x_pack_point(p.x, p.y);

  if (capture_mode) {
    set_hovered(id);
    if (nc_capture_)
      e->send_message(msg - 0x160, static_cast<WPARAM>(nc_hit_), lp);
    else
      e->send_message(msg, wparam, lp);
    return true;
  }

  const spot where = spot_of(*e, p);
  if (where != spot::frame) {
    if (children_take(*e, [&](int child) { return route_mouse(child, msg, wparam, lparam, false); })) return true;
    if (where == spot::outside) return false;
    set_hovered(id);
    if (nc_hit_ != 0) {
      e->send_message(WM_NCMOUSELEAVE, 0, 0);
      nc_hit_ = 0;
    }
    if (is_button_down(msg)) {
      set_focus_element(id);
      e->bring_to_top();
    }
    e->send_message(msg, wparam, lp);
    return true;
  }

  nc_hit_ = e->nc_hit_test(p);
  set_hovered(id);
  UINT m = is_screen_point_message(msg) ? msg : msg - 0x160;
  WPARAM w = is_screen_point_message(msg) ? wparam : static_cast<WPARAM>(nc_hit_);
  if (m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN) {
    set_focus_element(id);
    e->bring_to_top();
  }
  e->send_message(m, w, lp);
  return true;
}

LRESULT xhost::on_mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (tip_) {
    MSG m{};
    m.hwnd = hwnd();
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = ::GetTickCount();
    m.pt = x_unpack_point(lparam);
    win::send_own(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  if (msg == WM_MOUSEMOVE) {
    TRACKMOUSEEVENT tme{sizeof(tme), track_flags_, hwnd(), HOVER_DEFAULT};
    ::TrackMouseEvent(&tme);
  }
  if (captured_ && x_is_window(capture_id_)) {
    route_mouse(capture_id_, msg, wparam, lparam, true);
    return 0;
  }
  std::vector<int> top = top_;
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    if (route_mouse(*it, msg, wparam, lparam, false)) return 0;
  }
  leave_hovered();
  return 0;
}

LRESULT xhost::on_mouse_leave(UINT, WPARAM, LPARAM, bool&) {
  leave_hovered();
  return 0;
}

bool xhost::route_set_cursor(int id, POINT screen_pt, bool capture_mode) {
  std::shared_ptr<xwnd> e = routable(id);
  if (!e) return false;
  POINT p = screen_pt;
  if (!e->screen_to_client(p)) return false;
  if (!capture_mode) {
    const spot where = spot_of(*e, p);
    if (where != spot::frame) {
      if (children_take(*e, [&](int child) { return route_set_cursor(child, screen_pt, false); })) return true;
      if (where == spot::outside) return false;
    }
  }
  e->send_message(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd()), x_pack_point(p.x, p.y));
  return true;
}

LRESULT xhost::on_set_cursor(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (reinterpret_cast<HWND>(wparam) != hwnd() || LOWORD(lparam) != HTCLIENT) {
    handled = false;
    return 0;
  }
  POINT pt{};
  ::GetCursorPos(&pt);
  bool taken = false;
  if (captured_ && x_is_window(capture_id_)) {
    taken = route_set_cursor(capture_id_, pt, true);
  } else {
    std::vector<int> top = top_;
    for (auto it = top.rbegin(); it != top.rend() && !taken; ++it) taken = route_set_cursor(*it, pt, false);
  }
  if (!taken) handled = false;
  return 0;
}

// --- Focus, keys, capture ---------------------------------------------------------------------------------------

int xhost::set_focus_element(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  if (!e) return 0;
  if (focus_) {
    if (focus_id_ != id && x_is_window(focus_id_)) x_send_message(focus_id_, WM_KILLFOCUS, id, 0);
    focus_id_ = id;
  } else {
    focus_id_ = id;
    focus_ = true;
  }
  e->send_message(WM_SETFOCUS, id, 0);
  if (::GetFocus() != hwnd()) ::SetFocus(hwnd());
  return id;
}

LRESULT xhost::on_key(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!focus_ || focus_id_ == 0) return 0;
  if (msg == WM_KEYDOWN && wparam == VK_TAB) {
    int next = x_next_focusable(focus_id_);
    if (next == 0) return 0;
    set_focus_element(next);
    if (std::shared_ptr<xwnd> e = x_find(next)) e->bring_to_top();
  } else if (msg == WM_SYSKEYDOWN && wparam == VK_F4) {
    x_services().shutdown_dialog();
    return 0;
  }
  x_send_message(focus_id_, msg, wparam, lparam);
  return 0;
}

LRESULT xhost::on_kill_focus(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if (focus_ && x_is_window(focus_id_)) x_send_message(focus_id_, WM_KILLFOCUS, focus_id_, lparam);
  focus_ = false;
  focus_id_ = 0;
  if (captured_ && x_is_window(capture_id_)) x_send_message(capture_id_, WM_KILLFOCUS, wparam, lparam);
  forget_capture();
  return 0;
}

void xhost::forget_capture() {
  captured_ = false;
  capture_id_ = 0;
  if (tip_) win::send_own(tip_, TTM_ACTIVATE, FALSE, 0);
  tip_active_ = false;
}

LRESULT xhost::on_capture_changed(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  // The window took the capture again for another request of its own (SetCapture on a window that has it
  // already reports the change too): the capture stays with the elements.
  if (reinterpret_cast<HWND>(lparam) == hwnd()) return 0;
  if (captured_ && x_is_window(capture_id_)) x_send_message(capture_id_, WM_CAPTURECHANGED, wparam, lparam);
  forget_capture();
  return 0;
}

// --- Window messages --------------------------------------------------------------------------------------------

LRESULT xhost::on_swallow(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT xhost::on_notify(UINT, WPARAM, LPARAM lparam, bool& handled) {
  // The tooltip lives on this thread; a notification sent from elsewhere carries a foreign address.
  if (!xmsg_from_own_thread() || lparam == 0) {
    handled = false;
    return 0;
  }
  NMHDR* hdr = reinterpret_cast<NMHDR*>(lparam);
  if (hdr->code == TTN_GETDISPINFOW && tip_ && hdr->hwndFrom == tip_) {
    reinterpret_cast<NMTTDISPINFOW*>(lparam)->lpszText = const_cast<wchar_t*>(tip_text_.c_str());
    return 0;
  }
  handled = false;
  return 0;
}

LRESULT xhost::on_get_min_max_info(UINT, WPARAM, LPARAM lparam, bool&) {
  if (lparam) {
    MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lparam);
    mmi->ptMinTrackSize = {0, 0};
  }
  return 0;
}

LRESULT xhost::on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  // The system sends this message with a scale it can show; a scale of nothing, or of thousands of percent,
  // would make every box zero or huge.
  if (!dpi_in_range(LOWORD(wparam))) return 0;
  if (root_ && root_->is_registered()) {
    root_->send_message(WM_DPICHANGED, static_cast<WPARAM>(dpi_to_percent(LOWORD(wparam))), 0);
  }
  if (lparam && xmsg_from_own_thread()) {
    const RECT* rc = reinterpret_cast<const RECT*>(lparam);
    ::SetWindowPos(hwnd(), nullptr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  default_window_proc(msg, wparam, lparam);
  return 0;
}

LRESULT xhost::on_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  // Reflected only to a control of this window: a window that a message merely names may belong to another
  // program, and one that hangs would hang the desktop with it.
  HWND control = reinterpret_cast<HWND>(lparam);
  if (control && ::IsChild(hwnd(), control)) return ::SendMessageW(control, kReflectedCommand, wparam, lparam);
  handled = false;
  return 0;
}

// --- Drag and drop ----------------------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE xhost::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *ppv = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE xhost::AddRef() { return ++drop_refs_; }
ULONG STDMETHODCALLTYPE xhost::Release() { return drop_refs_ > 0 ? --drop_refs_ : 0; }

void xhost::clear_drag() {
  drag_data_ = nullptr;
  drag_id_ = 0;
}

xdrag_info xhost::drag_info(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) const {
  xdrag_info info;
  info.data = data;
  info.key_state = key_state;
  info.effect = effect;
  info.source_id = x_get_drag_source();
  info.point = pt;
  return info;
}

HRESULT STDMETHODCALLTYPE xhost::DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) {
  drag_data_ = data;
  if (drop_target_helper_ && effect) {
    POINT p{pt.x, pt.y};
    drop_target_helper_->DragEnter(hwnd(), data, &p, *effect);
  }
  OnDragEnter(data, key_state, pt, effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE xhost::DragOver(DWORD key_state, POINTL pt, DWORD* effect) {
  int id = x_element_from_point(hwnd(), POINT{pt.x, pt.y});
  if (x_is_window(id)) {
    xdrag_info info = drag_info(drag_data_, key_state, pt, effect);
    LPARAM lp = x_pack_point(pt.x, pt.y);
    if (id != drag_id_) {
      if (x_is_window(drag_id_)) x_send_message(drag_id_, XM_DRAG_LEAVE, 0, 0);
      x_send_message(id, XM_DRAG_ENTER, reinterpret_cast<WPARAM>(&info), lp);
      drag_id_ = id;
    }
    x_send_message(id, XM_DRAG_OVER, reinterpret_cast<WPARAM>(&info), lp);
  }
  if (drop_target_helper_ && effect) {
    POINT p{pt.x, pt.y};
    drop_target_helper_->DragOver(&p, *effect);
  }
  OnDragOver(key_state, pt, effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE xhost::DragLeave() {
  if (drop_target_helper_) drop_target_helper_->DragLeave();
  if (x_is_window(drag_id_)) x_send_message(drag_id_, XM_DRAG_LEAVE, 0, 0);
  clear_drag();
  OnDragLeave();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE xhost::Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) {
  if (drop_target_helper_ && effect) {
    POINT p{pt.x, pt.y};
    drop_target_helper_->Drop(data, &p, *effect);
  }
  int id = x_element_from_point(hwnd(), POINT{pt.x, pt.y});
  if (x_is_window(id)) {
    xdrag_info info = drag_info(data, key_state, pt, effect);
    x_send_message(id, XM_DROP, reinterpret_cast<WPARAM>(&info), x_pack_point(pt.x, pt.y));
  }
  ::SetFocus(hwnd());
  clear_drag();
  OnDrop(data, key_state, pt, effect);
  return S_OK;
}

HRESULT xhost::OnDragEnter(IDataObject*, DWORD, POINTL, DWORD*) { return 0; }
HRESULT xhost::OnDragOver(DWORD, POINTL, DWORD*) { return 0; }
HRESULT xhost::OnDragLeave() { return 0; }
HRESULT xhost::OnDrop(IDataObject*, DWORD, POINTL, DWORD*) { return 0; }
