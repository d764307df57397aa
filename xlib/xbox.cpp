#include "xlib/xbox.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "frame/picture_path.h"
#include "ui/animation_player.h"
#include "xlib/xmsg.h"
#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "xlib/xservices.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace {
bool is_move_code(int code) { return code == HTCAPTION || code == XTHIT_TEXT; }
bool is_resize_code(int code) { return code >= HTLEFT && code <= HTBOTTOMRIGHT; }
POINT point_of(LPARAM lparam) { return x_unpack_point(lparam); }
}  // namespace

xbox::xbox() = default;

xbox::~xbox() = default;

std::shared_ptr<xbox> x_find_box(int id) { return std::dynamic_pointer_cast<xbox>(x_find(id)); }

// ---- Parts ----

bool xbox::add_title_button(int id, const std::wstring& tip, const std::wstring& text, const std::wstring& icon,
                            int group) {
  return title_.add_button(id, text, tip, icon, group, 3);
}

void xbox::add_menu_button(int group) {
  std::wstring t = lang_text(L"STRID_DESK_MENU");
  add_title_button(XTITLE_BTN_MENU, t, t, L"menu.png", group);
}

void xbox::add_close_button(int group) {
  std::wstring t = lang_text(L"STRID_DESK_CLOSE");
  add_title_button(XTITLE_BTN_CLOSE, t, t, L"close2.png", group);
}

void xbox::add_lock_button(int group) {
  std::wstring t = lang_text(is_locked() ? L"STRID_DESK_LOCK" : L"STRID_DESK_UNLOCK");
  add_title_button(XTITLE_BTN_LOCK, t, t, is_locked() ? L"lock.png" : L"unlock.png", group);
}

void xbox::update_lock_button() {
  std::wstring t = lang_text(is_locked() ? L"STRID_DESK_LOCK" : L"STRID_DESK_UNLOCK");
  std::wstring icon = is_locked() ? L"lock.png" : L"unlock.png";
  title_.update_button(XTITLE_BTN_LOCK, &t, &t, &icon, 3);
}

// One read of a background picture, shared by the box and the thread that reads it.
struct xbox::picture_read {
  std::wstring path;
  int percent = 100;
  // Written by the reading thread before `done`.
  std::string bytes;
  bool found = false;
  std::shared_ptr<Gdiplus::Image> image;  // the bytes decoded; null when they are no picture
  std::atomic<bool> done{false};
};

namespace {

// The background pictures boxes show, one per file and scale: boxes with the same picture share its bytes and its
// decoded copies. UI thread.
std::map<std::pair<std::wstring, int>, std::weak_ptr<xbitmap>>& shown_pictures() {
  static std::map<std::pair<std::wstring, int>, std::weak_ptr<xbitmap>> pictures;
  return pictures;
}

std::shared_ptr<xbitmap> shown_picture(const std::wstring& path, int percent) {
  auto& pictures = shown_pictures();
  auto it = pictures.find({path, percent});
  if (it == pictures.end()) return nullptr;
  std::shared_ptr<xbitmap> picture = it->second.lock();
  if (!picture) pictures.erase(it);
  return picture;
}

// The picture files that were read but are no picture, one per file and scale, for as long as a box names one:
// neither read nor decoded again, and the user is told once. UI thread.
std::map<std::pair<std::wstring, int>, std::weak_ptr<const bool>>& refused_pictures() {
  static std::map<std::pair<std::wstring, int>, std::weak_ptr<const bool>> pictures;
  return pictures;
}

std::shared_ptr<const bool> refused_picture(const std::wstring& path, int percent) {
  auto& pictures = refused_pictures();
  auto it = pictures.find({path, percent});
  if (it == pictures.end()) return nullptr;
  std::shared_ptr<const bool> refused = it->second.lock();
  if (!refused) pictures.erase(it);
  return refused;
}

}  // namespace

void xbox::set_background_image(const std::wstring& path) {
  background_path_ = path;
  background_.reset();
  refused_.reset();  // chosen again: when no other box names it, the file is tried anew
  read_background_picture();
  invalidate(nullptr, XPART_FRAME);
}

void xbox::read_background_picture() {
  picture_read_.reset();  // a read still under way is forgotten: its result goes nowhere
  const HWND host = get_host();
  if (background_path_.empty() || !host) return;  // a box not made yet reads its picture when it is made
  // Another box shows this picture already: the same copy, nothing read.
  if (std::shared_ptr<xbitmap> shown = shown_picture(background_path_, get_dpi())) {
    background_ = std::move(shown);
    return;
  }
  // The file is known to be no picture: the box goes without it, nothing read.
  if (std::shared_ptr<const bool> refused = refused_picture(background_path_, get_dpi())) {
    background_.reset();
    refused_ = std::move(refused);
    return;
  }
  auto read = std::make_shared<picture_read>();
  read->path = background_path_;
  read->percent = get_dpi();
  picture_read_ = read;
  Ixservices* services = &x_services();  // the services outlive every box
  std::thread([read, host, services, id = get_id()] {
    if (frame::is_local_picture_path(read->path)) {
      // The high-DPI copy above 100 percent when there is one that is a picture, else the plain file. Decoded
      // here, once: a file that is no picture is found out before the box ever paints it.
      auto take = [&](const std::wstring& path) {
        std::string bytes;
        if (!services->read_picture_file(path, bytes)) return false;
        read->found = true;
        read->image = x_decode_picture(bytes);
        read->bytes = std::move(bytes);
        return read->image != nullptr;
      };
      if (!(read->percent > 100 && take(x_dpi_image_path(read->path)))) take(read->path);
    }
    read->done = true;
    xmsg_post(host, id, XM_PICTURE_READ, 0, 0);  // refused when the box or its host is gone
  }).detach();
}

LRESULT xbox::on_picture_read(UINT, WPARAM, LPARAM, bool& handled) {
  handled = true;
  if (!picture_read_ || !picture_read_->done) return 0;  // an older read, or one not finished
  const std::shared_ptr<picture_read> read = std::move(picture_read_);
  if (read->found && read->image) {
    std::shared_ptr<xbitmap> picture = shown_picture(read->path, read->percent);  // another box read it meanwhile
    if (!picture) {
      picture = std::make_shared<xbitmap>();
      picture->load(read->path, read->percent, 1, true);
      picture->set_bytes(std::move(read->bytes), std::move(read->image));
      shown_pictures()[{read->path, read->percent}] = picture;
    }
    background_ = std::move(picture);
    refused_.reset();  // a file at another scale that was no picture
  } else if (read->found) {
    // Read but no picture: the box paints without it, and the user hears of the file once.
    refused_ = refused_picture(read->path, read->percent);
    if (!refused_) {
      refused_ = std::make_shared<const bool>(true);
      refused_pictures()[{read->path, read->percent}] = refused_;
      get_xtips().show_tip(get_host(), nullptr, lang_text(L"STRID_DESK_PICTURE_NOT_DECODED"));
    }
  }
  invalidate(nullptr, XPART_FRAME);
  return 0;
}

void xbox::refresh_title_font() {
  title_.set_font(get_title_font());
  title_.refresh_font();
}

void xbox::sync_parts() {
  const xparts& p = get_parts();
  title_.set_rect(p.title);
  title_.set_side(get_title_position() == XSIDE_LEFT || get_title_position() == XSIDE_RIGHT ||
                          get_title_position() == XSIDE_BOTTOM
                      ? get_title_position()
                      : XSIDE_TOP);
  tab_.set_rect(p.tab);
  tab_.set_side(get_tab_position());
  scroll_.set_rect(p.scroll);
}

POINT xbox::to_outer(POINT client) const {
  RECT m = get_margins();
  return POINT{client.x + m.left, client.y + m.top};
}

// ---- Messages: creation, size, scale, text ----

LRESULT xbox::on_box_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  xwnd::on_create(msg, wparam, lparam, handled);
  title_.set_scale(get_dpi());
  title_.set_font(get_title_font());
  title_.bind(get_id(), get_name());
  scroll_.bind(get_id(), get_style());
  scroll_.set_scale(get_dpi());
  tab_.set_scale(get_dpi());
  tab_.set_font(get_tab_font());
  tab_.bind(get_id());
  sync_parts();
  if (!background_ && !picture_read_) read_background_picture();  // set before the box was made
  handled = true;
  return 0;
}

LRESULT xbox::on_box_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  layout_parts();
  sync_parts();
  update_scroll_bar();
  xwnd::on_size(msg, wparam, lparam, handled);
  handled = true;
  return 0;
}

LRESULT xbox::on_box_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  xwnd::on_dpi_changed(msg, wparam, lparam, handled);
  title_.set_scale(get_dpi());
  scroll_.set_scale(get_dpi());
  tab_.set_scale(get_dpi());
  read_background_picture();  // the picture for the new scale; the old one shows until it is there
  sync_parts();
  update_scroll_bar();
  handled = false;  // reported not handled, as the element's own handling
  return 0;
}

LRESULT xbox::on_box_set_text(UINT, WPARAM, LPARAM lparam, bool& handled) {
  if (lparam) title_.set_text(reinterpret_cast<const wchar_t*>(lparam));
  handled = false;  // xwnd stores the name
  return 0;
}

// ---- Painting ----

void xbox::draw_frame(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  sync_parts();
  const bool rolled_up = !is_expanded() && !is_animating();
  if (has_caption()) {
    SIZE s = get_size();
    RECT area{0, 0, s.cx, s.cy};
    if (rolled_up) area = get_parts().title;
    xframe_look look;
    look.background = get_background_color(0);
    look.border = get_border_color(0);
    look.border_line = (get_style() & WS_BORDER) != 0;
    look.radius = scale(get_corner());
    look.image = background_ ? background_.get() : nullptr;
    if (rt) {
      x_draw_frame_d2d(rt, area, look);
    } else {
      x_draw_frame_gdi(dc, area, look);
    }
    if (is_title_visible()) title_.paint(dc, rt, rc);
  }
  if (rolled_up) return;
  tab_.paint(dc, rt, rc);
  if (get_style() & (WS_VSCROLL | WS_HSCROLL)) scroll_.paint(dc, rt, rc);
}

LRESULT xbox::on_nc_paint(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  SIZE s = get_size();
  RECT rc = lparam ? *reinterpret_cast<const RECT*>(lparam) : RECT{0, 0, s.cx, s.cy};
  if (dc) draw_frame(dc, nullptr, rc);
  return 0;
}

LRESULT xbox::on_nc_paint_d2d(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  auto* rt = reinterpret_cast<ID2D1RenderTarget*>(wparam);
  SIZE s = get_size();
  RECT rc = lparam ? *reinterpret_cast<const RECT*>(lparam) : RECT{0, 0, s.cx, s.cy};
  if (rt) draw_frame(nullptr, rt, rc);
  return 0;
}

// ---- Hit test and cursor ----

int xbox::nc_hit_test(POINT p) const {
  int code = frame_hit_test(p);
  if (code != 0) return code;
  POINT outer = to_outer(p);
  int t = title_.hit_test(outer);
  if (t != XTHIT_NONE) return t;
  if (!is_expanded()) return -2;
  int tab = tab_.hit_test(outer);
  if (tab >= 0) return tab;
  int s = scroll_.hit_test(outer);
  if (s != XSB_NONE) return s;
  return -2;
}

LRESULT xbox::on_set_cursor(UINT, WPARAM, LPARAM lparam, bool&) {
  const wchar_t* shape = IDC_ARROW;
  switch (nc_hit_test(point_of(lparam))) {
    case HTLEFT:
    case HTRIGHT: shape = IDC_SIZEWE; break;
    case HTTOP:
    case HTBOTTOM: shape = IDC_SIZENS; break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
    case HTCAPTION: break;
    default:
      if (get_cursor()) {
        ::SetCursor(get_cursor());
        return 0;
      }
  }
  ::SetCursor(::LoadCursorW(nullptr, shape));
  return 0;
}

// ---- Mouse ----

LRESULT xbox::on_nc_lbutton_down(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const int code = static_cast<int>(wparam);
  const POINT p = point_of(lparam);
  const POINT outer = to_outer(p);
  collapse_other_hover_box();
  if (title_.on_button_down(outer, code)) {
    set_capture(static_cast<UINT>(code));
    return 0;
  }
  if (tab_.on_button_down(outer, code)) return 0;  // the bar captures for a tab drag itself
  if (scroll_.on_button_down(outer, code)) {
    set_capture(static_cast<UINT>(code));
    return 0;
  }
  if (drag_.active() || is_box_locked() || !(is_move_code(code) || is_resize_code(code))) return 0;
  RECT confine{};
  ::GetWindowRect(get_host(), &confine);
  drag_.begin(p, code, confine);
  set_dragging(true);
  set_capture(static_cast<UINT>(code));
  return 0;
}

RECT xbox::full_screen_rect() const {
  RECT w{};
  get_window_rect(w, true);
  return w;
}

RECT xbox::screen_to_parent(const RECT& screen) const {
  RECT r = screen;
  auto parent = is_popup() ? nullptr : x_find(get_parent_id());
  if (parent && parent.get() != this) {
    parent->screen_rect_to_client(r);
  } else {
    POINT tl{r.left, r.top};
    ::ScreenToClient(get_host(), &tl);
    ::OffsetRect(&r, tl.x - r.left, tl.y - r.top);
  }
  return r;
}

POINT xbox::cursor_client() const {
  POINT pt{};
  ::GetCursorPos(&pt);
  screen_to_client(pt);
  return pt;
}

bool xbox::drag_anchor(POINT& screen) const {
  if (!drag_.active() || !in_move_step_) return false;
  screen = drag_anchor_;
  return true;
}

void xbox::rebase_drag() {
  if (drag_.active() && in_move_step_) drag_rebased_ = true;
}

void xbox::drag_step(int code, POINT p, LPARAM lparam) {
  if (is_move_code(code)) {
    POINT start = drag_.start();
    if (!x_drag_moves(start, p, get_dpi())) return;
    POINT cursor = p;
    client_to_screen(cursor);
    drag_anchor_ = start;
    client_to_screen(drag_anchor_);
    drag_rebased_ = false;
    in_move_step_ = true;
    const LRESULT answer = send_message(XM_DRAG_STEP, static_cast<WPARAM>(code), lparam);
    in_move_step_ = false;
    if (answer == XM_VETO) return;
    if (drag_rebased_) {
      // The box changed its scale around the point the cursor holds: the step goes on from there. Both points
      // are taken into client coordinates only now, when the whole scale change is done: the title strip (the
      // client's offset in the box) took the new scale after the box's rectangle did.
      start = drag_anchor_;
      p = cursor;
      if (screen_to_client(start) && screen_to_client(p)) {
        drag_.rebase(start);
      } else {
        start = p;  // the box is gone from its parent: it stays where it was placed
      }
    }
    RECT w = screen_to_parent(full_screen_rect());
    ::OffsetRect(&w, p.x - start.x, p.y - start.y);
    set_pos(w, XPOS_NOSIZE);
    snap(XEDGE_ALL, true);
    return;
  }
  if (!is_resize_code(code)) return;
  RECT w = screen_to_parent(full_screen_rect());
  POINT screen = p;
  client_to_screen(screen);
  RECT pr{screen.x, screen.y, screen.x, screen.y};
  pr = screen_to_parent(pr);
  xresize_step step = x_resize(w, POINT{pr.left, pr.top}, code, get_min_size());
  if (!step.valid) return;
  set_pos(step.rect, step.keep_position ? XPOS_NOMOVE : 0);
  snap(step.edges, false);
  clamp_to_parent();
}

// While a title button is pressed the host hands every mouse message over with the button's code, wherever the
// mouse is: the title strip answers for the spot under the mouse.
int xbox::title_code(WPARAM wparam, POINT p) const {
  return title_.pressed() ? nc_hit_test(p) : static_cast<int>(wparam);
}

LRESULT xbox::on_nc_mouse_move(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const POINT p = point_of(lparam);
  const int code = title_code(wparam, p);
  const POINT outer = to_outer(p);
  if (is_auto_expand()) hover_expand();
  if (tab_.is_dragging()) {
    tab_.on_mouse_move(outer, p, code);
    return 0;
  }
  if (title_.on_mouse_move(outer, code)) return 0;
  if (tab_.on_mouse_move(outer, p, code)) return 0;
  if (scroll_.on_mouse_move(outer, code)) return 0;
  if (!drag_.active()) return 0;
  drag_step(code, p, lparam);
  return 0;
}

LRESULT xbox::on_nc_lbutton_up(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const POINT p = point_of(lparam);
  const int code = title_code(wparam, p);
  const POINT outer = to_outer(p);
  if (tab_.is_dragging()) {
    tab_.on_button_up(outer, p, code);  // ends the drag and releases the capture
    return 0;
  }
  bool taken = title_.on_button_up(outer, code);
  if (!taken) taken = tab_.on_button_up(outer, p, code);
  if (!taken) taken = scroll_.on_button_up(outer, code);
  if (!taken && drag_.active()) end_drag(wparam, lparam);
  release_capture();
  return 0;
}

LRESULT xbox::on_nc_lbutton_dblclk(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const POINT outer = to_outer(point_of(lparam));
  if (!title_.on_double_click(outer, static_cast<int>(wparam))) tab_.on_double_click(outer, static_cast<int>(wparam));
  return 0;
}

LRESULT xbox::on_nc_mouse_leave(UINT, WPARAM, LPARAM, bool& handled) {
  title_.on_mouse_leave();
  scroll_.on_mouse_leave();
  tab_.on_mouse_leave();
  if (is_auto_expand()) hover_collapse();
  handled = false;
  return 0;
}

// While a drag runs the host normally turns the mouse into non-client messages with the drag's hit code. When
// another element gives up a capture it never had, the host stops doing so and the box gets the plain
// messages: the drag goes on with them, and the plain button release ends it like the non-client one.
LRESULT xbox::on_mouse_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (drag_.active()) {
    bool h = true;
    return on_nc_mouse_move(WM_NCMOUSEMOVE, static_cast<WPARAM>(drag_.code()), lparam, h);
  }
  if (is_auto_expand()) hover_expand();
  scroll_.set_hot(true);
  (void)msg;
  (void)wparam;
  handled = false;
  return 0;
}

LRESULT xbox::on_lbutton_up(UINT, WPARAM, LPARAM lparam, bool& handled) {
  if (drag_.active()) {
    bool h = true;
    return on_nc_lbutton_up(WM_NCLBUTTONUP, static_cast<WPARAM>(drag_.code()), lparam, h);
  }
  handled = false;
  return 0;
}

LRESULT xbox::on_lbutton_down(UINT, WPARAM, LPARAM, bool& handled) {
  collapse_other_hover_box();
  handled = false;
  return 0;
}

LRESULT xbox::on_mouse_leave(UINT, WPARAM, LPARAM, bool& handled) {
  scroll_.set_hot(false);
  if (is_auto_expand()) hover_collapse();
  handled = false;
  return 0;
}

void xbox::end_drag(WPARAM wparam, LPARAM lparam) {
  if (!drag_.active()) return;
  send_message(XM_DRAG_END, wparam, lparam);
  drag_.end();
  set_dragging(false);
  release_capture();
}

LRESULT xbox::on_capture_changed(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if (reinterpret_cast<HWND>(lparam) == get_host()) return 0;
  tab_.on_capture_lost();
  if (drag_.active()) {
    POINT p = cursor_client();
    end_drag(wparam, x_pack_point(p.x, p.y));
  }
  return 0;
}

LRESULT xbox::on_kill_focus(UINT, WPARAM wparam, LPARAM, bool&) {
  if (reinterpret_cast<HWND>(wparam) == get_host()) return 0;
  tab_.on_focus_lost();
  if (drag_.active()) {
    POINT p = cursor_client();
    end_drag(wparam, x_pack_point(p.x, p.y));
  }
  return 0;
}

// The expand button rolls the box up or out; the lock button toggles its lock and shows the new state.
LRESULT xbox::on_box_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (LOWORD(wparam) == XTITLE_BTN_EXPAND) {
    on_expand_button();
    return 0;
  }
  if (LOWORD(wparam) != XTITLE_BTN_LOCK) {
    handled = false;
    return 0;
  }
  LRESULT r = xwnd::on_command(msg, wparam, lparam, handled);
  update_lock_button();
  return r;
}

LRESULT xbox::on_box_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  drag_.end();  // never leave the cursor confined
  set_dragging(false);
  tab_.on_capture_lost();
  // A page dragged by its tab that goes away ends the drag of the box that holds it.
  if (auto parent = x_find_box(get_parent_id())) parent->tab_bar().page_gone(get_id());
  if (expand_player_) expand_player_->Reset();
  if (scroll_player_) scroll_player_->Reset();
  handled = false;
  return 0;
}

LRESULT xbox::on_title_rename(UINT, WPARAM, LPARAM, bool&) {
  title_.rename();
  return 0;
}

// ---- Snapping and corrections ----

bool xbox::snap(unsigned edges, bool moving) {
  auto parent = x_find(get_parent_id());
  if (!parent || parent.get() == this) return false;
  RECT m{}, w{};
  if (!get_window_rect(m, false) || !get_window_rect(w, true)) return false;
  std::vector<int> same, adjoin;
  if (moving) {
    parent->send_message(XM_SNAP_QUERY, reinterpret_cast<WPARAM>(&same), reinterpret_cast<LPARAM>(&adjoin));
  } else {
    parent->copy_children(adjoin);
  }
  auto rects = [&](const std::vector<int>& ids) {
    std::vector<RECT> out;
    for (int id : ids) {
      if (id == get_id()) continue;
      auto e = x_find(id);
      if (!e || !e->is_visible()) continue;
      RECT o{};
      if (e->get_window_rect(o, false)) out.push_back(o);
    }
    return out;
  };
  xsnap s = x_snap(m, moving, edges, rects(same), rects(adjoin), scale(10));
  if (!x_apply_snap(w, s, moving, edges)) return false;
  set_pos(screen_to_parent(w), 0);
  return true;
}

void xbox::clamp_to_parent() {
  auto parent = x_find(get_parent_id());
  if (!parent || parent.get() == this || is_popup()) return;
  RECT p{}, w{};
  if (!parent->get_window_rect(p, false) || !get_window_rect(w, true)) return;
  if (x_clamp_into(w, p)) set_pos(screen_to_parent(w), XPOS_NOREDRAW);
}

void xbox::keep_in_parent() {
  auto parent = x_find(get_parent_id());
  if (!parent || parent.get() == this) return;
  RECT b{}, t{};
  if (!get_window_rect(b, true) || !get_title_rect(t)) return;
  b = screen_to_parent(b);
  t = screen_to_parent(t);
  SIZE ps = parent->get_size();
  if (x_keep_title_inside(b, t, ps.cx, ps.cy)) set_pos(b, XPOS_NOSIZE);
}
