/*
 * Implements the base element of a toolkit whose elements share a real host window instead of
 * owning one each. Elements name each other by id and are looked up through x_find, so a parent or
 * child that has gone is simply skipped. Positions are kept as offsets from the parent's outer
 * corner and turned into screen or client coordinates on demand. Messages, capture, focus and
 * timers go through the host, and most of these calls do nothing unless the element is registered
 * and the host exists. Changes of frame or size recompute margins and parts first, then place
 * anchored children, then invalidate the old and new areas.
 */
#include "xlib/xwnd.h"

#include <algorithm>

#include "xlib/xmove.h"
#include "xlib/xregistry.h"
#include "xlib/xtimer.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace {
constexpr int kMaxDepth = 4096;  // guards walks up the parent chain against a cycle
}

// Each of the four colour states starts with the default border and a background of 0, which is
// fully transparent. The float copies are filled too, because the getters hand them out without
// converting.
xwnd::xwnd() {
  for (int i = 0; i < 4; ++i) {
    border_color_[i] = XW_DEFAULT_BORDER_COLOR;
    border_color_f_[i] = argb_to_float(XW_DEFAULT_BORDER_COLOR);
    background_color_[i] = 0;
    background_color_f_[i] = argb_to_float(0);
  }
}

xwnd::~xwnd() = default;

// Takes over identity, place and style without sending a message or invalidating. The rectangle
// counts from the parent's outer corner, unlike the one set_pos takes. The parent's child list is
// not touched here. The timer list is emptied without stopping anything, so timers of an earlier
// binding have to be stopped while id_ and host_ still name them.
void xwnd::bind(int id, int parent_id, HWND host, const RECT& rc, DWORD style, const std::wstring& name) {
  id_ = id;
  parent_id_ = parent_id;
  host_ = host;
  x_ = rc.left;
  y_ = rc.top;
  cx_ = rc.right - rc.left;
  cy_ = rc.bottom - rc.top;
  style_ = style;
  visible_ = (style & WS_VISIBLE) != 0;
  name_ = name;
  timers_.clear();
}

// Answers the new id, or 0 when the parent is not found or this object has no shared owner. The
// host window is taken from the parent.
int xwnd::create(int parent_id, const RECT& rect, const std::wstring& name, DWORD style) {
  std::shared_ptr<xwnd> parent = x_find(parent_id);
  if (!parent) return 0;
  std::shared_ptr<xwnd> self;
  try {
    // The registry is handed a shared pointer to this object; shared_from_this throws when the
    // object lives on the stack or is held by a plain pointer.
    self = shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return 0;  // not owned by a shared pointer
  }
  return x_create_window(parent_id, rect, style, name, self, parent->get_host());
}

void xwnd::destroy_window() {
  if (id_ != 0) x_destroy_window(id_);
}

// Finding the id is not enough: the object found must be this one, so an element whose id has come
// to name another object counts as unregistered.
bool xwnd::is_registered() const {
  if (id_ == 0) return false;
  std::shared_ptr<xwnd> e = x_find(id_);
  return e.get() == this;
}

// --- Style and visibility ---------------------------------------------------------------------------------------

void xwnd::set_style(DWORD style) {
  bool visible = (style & WS_VISIBLE) != 0;
  style_ = style;
  if (visible != visible_) {
    style_ ^= WS_VISIBLE;  // the element still sees its old state while it is told
    show(visible);
  }
}

// Looks at this element's own flag only; it still answers true when a parent is hidden.
bool xwnd::is_visible() const { return visible_ && is_registered(); }

void xwnd::show(bool visible) {
  if (visible == visible_) return;
  // Sent before visible_ and the style bit change, so a handler that asks sees the state being
  // left. An unchanged state returned above without a message.
  send_message(WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  visible_ = visible;
  if (visible)
    style_ |= WS_VISIBLE;
  else
    style_ &= ~WS_VISIBLE;
  frame_dirty_ = content_dirty_ = true;
  invalidate(nullptr, XPART_BOTH);
  // A hidden element and its subtree are repainted whole when shown again: their surfaces go meanwhile (the
  // pages of a box that are not shown hold none).
  if (!visible) send_message(XM_RELEASE_CACHE, 0, 0);
}

// --- Properties -------------------------------------------------------------------------------------------------

RECT xwnd::get_client_size() const {
  // Client coordinates start at 0, 0 inside the margins. With cx_ 200 and margins of 2 left and 12
  // right, the client area is 186 wide.
  return {0, 0, cx_ - margins_.left - margins_.right, cy_ - margins_.top - margins_.bottom};
}

RECT xwnd::get_client_rect() const {
  // Padding lies inside the client area, whereas margins lie outside it; this is the area in which
  // on_layout places anchored children.
  RECT c = get_client_size();
  return {padding_.left, padding_.top, c.right - padding_.right, c.bottom - padding_.bottom};
}

void xwnd::set_title_position(int side) {
  title_side_ = side;
  // A side that is not in use is only remembered; the margins need no new calculation until the
  // title is shown.
  if (has_caption() && title_shown_) update_margins();
}

void xwnd::set_tab_position(int side) {
  tab_side_ = side;
  if (tab_shown_) update_margins();
}

// A state outside 0 to 3 answers the colour of state 0 instead of reading past the array; the
// other three getters do the same.
uint32_t xwnd::get_border_color(int state) const { return border_color_[state >= 0 && state < 4 ? state : 0]; }
uint32_t xwnd::get_background_color(int state) const {
  return background_color_[state >= 0 && state < 4 ? state : 0];
}
xcolor_f xwnd::get_border_color_f(int state) const { return border_color_f_[state >= 0 && state < 4 ? state : 0]; }
xcolor_f xwnd::get_background_color_f(int state) const {
  return background_color_f_[state >= 0 && state < 4 ? state : 0];
}

namespace {
// Colour state 0 to 3, or 4 for all four; other states are ignored. The float copy follows.
void set_state_color(uint32_t (&argbs)[4], xcolor_f (&floats)[4], int state, uint32_t argb) {
  if (state < 0 || state > 4) return;
  for (int i = 0; i < 4; ++i) {
    if (state == 4 || state == i) {
      argbs[i] = argb;
      floats[i] = argb_to_float(argb);
    }
  }
}
}  // namespace

void xwnd::set_border_color(int state, uint32_t argb) { set_state_color(border_color_, border_color_f_, state, argb); }

void xwnd::set_background_color(int state, uint32_t argb) {
  set_state_color(background_color_, background_color_f_, state, argb);
}

// The flag changes even when nothing can be repainted. The area has to be measured before the
// change, because get_window_rect answers only the title strip of a rolled-up box. Invalidating
// both areas covers what a collapse uncovers as well as what an expansion newly fills.
void xwnd::set_expanded(bool expanded, bool repaint) {
  if (expanded == expanded_) return;
  RECT before{};
  const bool live = repaint && ::IsWindow(host_) && get_window_rect(before, false);
  expanded_ = expanded;
  if (!live) return;
  frame_dirty_ = content_dirty_ = true;
  RECT after{};
  invalidate_screen_area(host_, before);
  if (get_window_rect(after, false)) invalidate_screen_area(host_, after);
}

// Passes the setting down the tree. A child that already has the value returns at once, so the
// walk does not go below it.
void xwnd::set_auto_expand(bool on) {
  if (auto_expand_ == on) return;
  auto_expand_ = on;
  // The loop runs over a copy so that a change to children_ during the calls cannot invalidate its
  // iterators; the shared pointer keeps each child alive during its call.
  std::vector<int> children = children_;
  for (int id : children) {
    std::shared_ptr<xwnd> child = x_find(id);
    if (child && child.get() != this) child->set_auto_expand(on);
  }
}

// Walks the tree in the same way as set_auto_expand, with the same stop at a child that already
// has the value.
void xwnd::set_auto_tab(bool on) {
  if (auto_tab_ == on) return;
  auto_tab_ = on;
  std::vector<int> children = children_;
  for (int id : children) {
    std::shared_ptr<xwnd> child = x_find(id);
    if (child && child.get() != this) child->set_auto_tab(on);
  }
}

// The request climbs from parent to parent and ends at the first element that is held or has a
// caption. Nothing is collapsed here.
void xwnd::hover_collapse() {
  if (hold_ || has_caption()) return;
  std::shared_ptr<xwnd> parent = x_find(parent_id_);
  if (parent && parent.get() != this) parent->hover_collapse();
}

// The lock is a property of the enclosing captioned box, so any element inside it can ask. On that
// box lock_exempt_ outweighs locked_.
bool xwnd::is_box_locked() const {
  std::shared_ptr<xwnd> box = x_find(get_top_level_id());
  return box && !box->lock_exempt_ && box->locked_;
}

// --- Children ---------------------------------------------------------------------------------------------------

int xwnd::child_at(int index) const {
  // 0 stands for no child, which is unambiguous because add_child refuses that id.
  return index >= 0 && index < static_cast<int>(children_.size()) ? children_[index] : 0;
}

int xwnd::child_index(int id) const {
  auto it = std::find(children_.begin(), children_.end(), id);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

// A new child goes to the end of the list, which is the top: hit_test asks from the end backwards.
// Id 0, the element's own id and duplicates are refused. Only the list changes; set_parent keeps
// the child's parent_id_ in step with it.
bool xwnd::add_child(int id) {
  if (id == 0 || id == id_ || child_index(id) >= 0) return false;
  children_.push_back(id);
  return true;
}

bool xwnd::remove_child(int id) {
  auto it = std::find(children_.begin(), children_.end(), id);
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

// The index is the place in the finished list. Moving 5 to index 2 in 5, 6, 7 first leaves 6, 7
// and then gives 6, 7, 5. Since an index equal to the size is refused, the insertion after the
// erase can reach the end but not pass it.
bool xwnd::move_child(int id, int index) {
  int from = child_index(id);
  if (from < 0 || index < 0 || index >= static_cast<int>(children_.size())) return false;
  children_.erase(children_.begin() + from);
  children_.insert(children_.begin() + index, id);
  return true;
}

// Moves the element from one owner's list to the other's, leaving the old one while parent_id_
// still names it. x_ and y_ stay as they are, so they now count from the new parent.
void xwnd::set_parent(int id) {
  if (id == id_) return;
  // A popup is placed against the host and not its parent, so the parent is only recorded and no
  // child list changes.
  if (is_popup()) {
    parent_id_ = id;
    return;
  }
  std::shared_ptr<xwnd> old_parent = x_find(parent_id_);
  bool registered = is_registered();
  if (old_parent) {
    old_parent->remove_child(id_);
  } else if (registered && ::IsWindow(host_)) {
    // Without a parent element it is the host that lists this one, so the host is told; XM_ADD_TOP
    // below is the counterpart.
    win::send_own(host_, XM_REMOVE_TOP, 0, id_);
  }
  parent_id_ = id;
  std::shared_ptr<xwnd> new_parent = x_find(id);
  if (new_parent) {
    new_parent->add_child(id_);
  } else if (registered && ::IsWindow(host_)) {
    win::send_own(host_, XM_ADD_TOP, 0, id_);
  }
}

// Answers the nearest element with a caption, starting with this one, so a captioned box inside
// another answers itself. 0 means that none was found within the depth limit.
int xwnd::get_top_level_id() const {
  const xwnd* e = this;
  // Keeps the element behind the plain pointer alive while it is read. The next parent is looked
  // up before the assignment lets go of the current one.
  std::shared_ptr<xwnd> hold;
  for (int depth = 0; e && depth < kMaxDepth; ++depth) {
    if (e->has_caption()) return e->id_;
    hold = x_find(e->parent_id_);
    e = hold.get();
  }
  return 0;
}

// --- Coordinates ------------------------------------------------------------------------------------------------

bool xwnd::get_window_rect(RECT& rc, bool full) const {
  // Works up the parents recursively; a failure at any level fails the whole call and leaves the
  // caller's rectangle unchanged.
  if (!is_registered() || !::IsWindow(host_)) return false;
  std::shared_ptr<xwnd> parent = is_popup() ? nullptr : x_find(parent_id_);
  POINT origin{0, 0};
  if (parent && parent.get() != this) {
    RECT p;
    // Asks for the full rectangle even of a rolled-up parent, since child offsets count from its
    // outer corner and not from its title strip.
    if (!parent->get_window_rect(p, true)) return false;
    origin = {p.left, p.top - parent->scroll_pos_.y};
  } else {
    ::ClientToScreen(host_, &origin);
  }
  rc = {origin.x + x_, origin.y + y_, origin.x + x_ + cx_, origin.y + y_ + cy_};
  // A rolled-up box occupies only its title on screen. At 100, 200 with size 300 by 400 and a
  // title of 0, 0, 300, 24, the answer is 100, 200, 400, 224; with `full` set it would end at 400,
  // 600.
  if (!full && has_caption() && !expanded_) {
    RECT t = parts_.title;
    ::OffsetRect(&t, rc.left, rc.top);
    rc = t;
  }
  return true;
}

// An element without a caption succeeds with an empty rectangle; false means only that the element
// has no place on screen.
bool xwnd::get_title_rect(RECT& rc) const {
  RECT w;
  if (!get_window_rect(w, true)) return false;
  if (!has_caption()) {
    rc = {0, 0, 0, 0};
    return true;
  }
  rc = parts_.title;
  ::OffsetRect(&rc, w.left, w.top);
  return true;
}

// Answers the visible outline in client coordinates, so the outer corner is negative wherever
// there is a margin. With margins of 4 left and 28 top, a box of 300 by 200 gives -4, -28, 296,
// 172.
RECT xwnd::get_frame_rect() const {
  RECT f;
  if (expanded_) {
    f = {0, 0, cx_, cy_};
  } else {
    f = parts_.title;
  }
  ::OffsetRect(&f, -margins_.left, -margins_.top);
  return f;
}

// The element's own scroll position is not included, so the result counts from the visible client
// corner. The point is unchanged when the call fails.
bool xwnd::screen_to_client(POINT& pt) const {
  RECT w;
  if (!get_window_rect(w, true)) return false;
  pt.x -= w.left + margins_.left;
  pt.y -= w.top + margins_.top;
  return true;
}

bool xwnd::screen_rect_to_client(RECT& rc) const {
  RECT w;
  if (!get_window_rect(w, true)) return false;
  ::OffsetRect(&rc, -(w.left + margins_.left), -(w.top + margins_.top));
  return true;
}

bool xwnd::client_to_screen(POINT& pt) const {
  RECT w;
  if (!get_window_rect(w, true)) return false;
  pt.x += w.left + margins_.left;
  pt.y += w.top + margins_.top;
  return true;
}

void xwnd::nc_to_client(POINT& pt) const {
  pt.x -= margins_.left;
  pt.y -= margins_.top;
}

// Cuts the title strip off one side of a rectangle. With thickness 24 on the left, 0, 0, 300, 200
// becomes the strip 0, 0, 24, 200 and the rest 24, 0, 300, 200, and near_offsets->x grows by 24.
// Offsets are added to, so the caller sets their starting values. Without a caption the strip is
// empty and the rest stays untouched.
void xwnd::split_title_rect(RECT& strip, RECT* rc, POINT* near_offsets, POINT* far_offsets) const {
  if (!has_caption()) {
    strip = {0, 0, 0, 0};
    return;
  }
  RECT outer{0, 0, cx_, cy_};
  // Without a rectangle from the caller the cut is made in a local one of the element's full size,
  // and just the strip and the offsets come out.
  RECT& r = rc ? *rc : outer;
  int t = xl_title_thickness(frame_spec());
  // Copied before the cut, so that each case has to correct only one edge of the strip.
  strip = r;
  switch (title_side_) {
    case XSIDE_LEFT:
      strip.right = r.left + t;
      r.left += t;
      if (near_offsets) near_offsets->x += t;
      break;
    case XSIDE_RIGHT:
      strip.left = r.right - t;
      r.right -= t;
      if (far_offsets) far_offsets->x += t;
      break;
    case XSIDE_BOTTOM:
      strip.top = r.bottom - t;
      r.bottom -= t;
      if (far_offsets) far_offsets->y += t;
      break;
    default:
      strip.bottom = r.top + t;
      r.top += t;
      if (near_offsets) near_offsets->y += t;
      break;
  }
}

// --- Layout -----------------------------------------------------------------------------------------------------

xframe xwnd::frame_spec() const {
  // Margins, parts and title thickness are all calculated from this one snapshot, which keeps them
  // in agreement. A field that changes the frame takes effect when update_margins runs next.
  xframe f;
  f.style = style_;
  f.title_shown = title_shown_;
  f.title_side = title_side_;
  f.tab_shown = tab_shown_;
  f.tab_side = tab_side_;
  f.percent = percent_;
  f.vscroll_thickness = scroll_thickness_.cx;
  f.hscroll_thickness = scroll_thickness_.cy;
  return f;
}

// Undoes the shift that set_pos applies, so handing this rectangle to set_pos leaves the element
// where it is. on_layout relies on that.
RECT xwnd::rect_in_parent() const {
  std::shared_ptr<xwnd> parent = is_popup() ? nullptr : x_find(parent_id_);
  int dx = 0, dy = 0;
  if (parent && parent.get() != this) {
    dx = parent->margins_.left + parent->scroll_pos_.x;
    dy = parent->margins_.top + parent->scroll_pos_.y;
  }
  return {x_ - dx, y_ - dy, x_ - dx + cx_, y_ - dy + cy_};
}

// Gives the full rectangle in the host's client coordinates, also for a rolled-up box.
bool xwnd::host_rect(RECT& rc) const {
  RECT w;
  if (!get_window_rect(w, true)) return false;
  POINT tl{w.left, w.top};
  ::ScreenToClient(host_, &tl);
  rc = {tl.x, tl.y, tl.x + cx_, tl.y + cy_};
  return true;
}

// Stores the offsets raw: no shift by the parent's margins, no message, no repaint, and parts_
// keeps its old layout. set_pos does all of this.
void xwnd::set_rect(const RECT& rc) {
  x_ = rc.left;
  y_ = rc.top;
  cx_ = rc.right - rc.left;
  cy_ = rc.bottom - rc.top;
}

// Invalidates a screen area in the host; a visible layered host also gets a WM_PAINT of its own.
void xwnd::invalidate_screen_area(HWND host, RECT area) {
  if (!::IsWindow(host)) return;
  // Only the corner is converted; shifting the whole area by the difference keeps its size.
  POINT tl{area.left, area.top};
  ::ScreenToClient(host, &tl);
  ::OffsetRect(&area, tl.x - area.left, tl.y - area.top);
  x_invalidate_host(host, &area);
}

// Takes a rectangle in the parent's client coordinates and stores it as an offset from the
// parent's outer corner. With a top margin of 20 and a vertical scroll of 50, top 10 is stored as
// 80; get_window_rect takes the 50 off again, leaving 30 below the parent's top edge, which is 10
// below its client top.
void xwnd::set_pos(const RECT& rc, UINT flags) {
  std::shared_ptr<xwnd> parent = is_popup() ? nullptr : x_find(parent_id_);
  int nx = x_, ny = y_, ncx = cx_, ncy = cy_;
  if (!(flags & XPOS_NOMOVE)) {
    nx = rc.left;
    ny = rc.top;
    if (parent && parent.get() != this) {
      nx += parent->margins_.left + parent->scroll_pos_.x;
      ny += parent->margins_.top + parent->scroll_pos_.y;
    }
  }
  if (!(flags & XPOS_NOSIZE)) {
    ncx = rc.right - rc.left;
    ncy = rc.bottom - rc.top;
  }
  RECT old_area{};
  // Taken before the fields change; afterwards the place to be uncovered could no longer be
  // calculated.
  bool had_old = get_window_rect(old_area, false);
  bool moved = nx != x_ || ny != y_;
  bool sized = ncx != cx_ || ncy != cy_;
  x_ = nx;
  y_ = ny;
  cx_ = ncx;
  cy_ = ncy;
  // Sent after all four fields are set, because on_size lays out from the new cx_ and cy_.
  if (moved) send_message(WM_MOVE, 0, 0);
  if (sized) send_message(WM_SIZE, 0, 0);
  if (!(flags & XPOS_NOREDRAW) && is_visible() && (moved || sized)) {
    // A mere move leaves the drawn surfaces valid, so only a new size marks them dirty.
    if (sized) frame_dirty_ = content_dirty_ = true;
    if (had_old) invalidate_screen_area(host_, old_area);
    RECT new_area;
    // Measured after WM_SIZE, since the title strip of a rolled-up box comes from the parts that
    // on_size has just laid out.
    if (get_window_rect(new_area, false)) invalidate_screen_area(host_, new_area);
  }
}

// Needed whenever style, title, tab or scale change. Margins do not depend on the size, which is
// why on_size gets by with layout_parts alone.
void xwnd::update_margins() {
  margins_ = xl_margins(frame_spec());
  layout_parts();
}

void xwnd::layout_parts() { parts_ = xl_layout_parts(frame_spec(), cx_, cy_); }

// An element without a caption passes the request up, so it is the enclosing captioned box that
// rises. The last place in the parent's list is the top one.
void xwnd::bring_to_top() {
  std::shared_ptr<xwnd> parent = is_popup() ? nullptr : x_find(parent_id_);
  if (has_caption()) {
    if (parent && parent.get() != this) parent->move_child(id_, parent->child_count() - 1);
    invalidate(nullptr, 0);
  } else if (parent && parent.get() != this) {
    parent->bring_to_top();
  }
}

// --- Hit testing ------------------------------------------------------------------------------------------------

int xwnd::hit_test(POINT screen_pt) const {
  // A hidden or mouse-transparent element takes its whole subtree out of the search.
  if (!is_registered() || !visible_ || mouse_transparent_) return 0;
  POINT p = screen_pt;
  if (!screen_to_client(p)) return 0;
  RECT f = get_frame_rect();
  // A rolled-up box has no client area; the empty rectangle contains no point, so only its title
  // can be hit.
  RECT c = expanded_ ? get_client_size() : RECT{0, 0, 0, 0};
  bool in_client = ::PtInRect(&c, p) != FALSE;
  // The frame wins over children that reach under it, because it is tested before they are asked.
  if (!in_client && ::PtInRect(&f, p)) return id_;
  if (expanded_) {
    // Backwards, so that the topmost child answers first. Children are asked even when the point
    // lies outside this client area.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      std::shared_ptr<xwnd> child = x_find(*it);
      if (!child || child.get() == this) continue;
      int hit = child->hit_test(screen_pt);
      if (hit) return hit;
    }
  }
  return in_client ? id_ : 0;
}

int xwnd::frame_hit_test(POINT p) const {
  RECT c = get_client_size();
  // Makes the client rectangle empty, so a rolled-up box does not answer HTCLIENT.
  if (!expanded_) c.bottom = c.top;
  if (::PtInRect(&c, p)) return HTCLIENT;
  const bool thin_title = has_caption() && !title_shown_;
  return x_resize_zone(get_frame_rect(), p, grip_, expanded_, is_box_locked(), thin_title);
}

// Takes a point in client coordinates. Client area and resize zones come before the caption, so
// the grip along the edge of a title still resizes. -2 means that nothing matched.
int xwnd::nc_hit_test(POINT p) const {
  int code = frame_hit_test(p);
  if (code != 0) return code;
  // The title rectangle counts from the outer corner, so the margins are added back: y -20 with a
  // top margin of 28 is 8, inside a title 24 high.
  POINT outer{p.x + margins_.left, p.y + margins_.top};
  if (has_caption() && ::PtInRect(&parts_.title, outer)) return HTCAPTION;
  return -2;
}

// --- Messages, capture, focus, tips ---------------------------------------------------------------------------

LRESULT xwnd::send_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!is_registered() || !::IsWindow(host_)) return 0;
  // The record lives in this stack frame and is passed by address, so it is valid only until the
  // send comes back. lparam travels beside it, not in it.
  xmsg rec;
  rec.owned = 0;
  rec.msg = msg;
  rec.wParam = wparam;
  rec.id = id_;
  return xmsg_send_trusted(host_, XM_ELEMENT, reinterpret_cast<WPARAM>(&rec), lparam, &rec);
}

BOOL xwnd::post_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!is_registered()) return FALSE;
  return xmsg_post(host_, id_, msg, wparam, lparam) ? TRUE : FALSE;
}

// The host keeps the capture for its elements and is told the id; mode 0 gives it up, as
// release_capture does.
void xwnd::set_capture(UINT mode) {
  if (is_registered() && ::IsWindow(host_)) win::send_own(host_, XM_CAPTURE, mode, id_);
}

void xwnd::release_capture() { set_capture(0); }

bool xwnd::has_capture() const {
  if (!is_registered() || !::IsWindow(host_)) return false;
  // The host writes the id of the holder through the pointer. Without an answer it stays 0, which
  // cannot equal the id of a registered element. has_focus works the same way.
  int result = 0;
  xmsg_send_trusted(host_, XM_GET_CAPTURE, 0, reinterpret_cast<LPARAM>(&result), &result);
  return result == id_;
}

void xwnd::set_focus() {
  if (is_registered() && ::IsWindow(host_)) win::send_own(host_, XM_SET_FOCUS, 0, id_);
}

bool xwnd::has_focus() const {
  if (!is_registered() || !::IsWindow(host_)) return false;
  int result = 0;
  xmsg_send_trusted(host_, XM_GET_FOCUS, 0, reinterpret_cast<LPARAM>(&result), &result);
  return result == id_;
}

void xwnd::set_tooltip_text(const std::wstring& text) {
  if (!is_registered() || !::IsWindow(host_)) return;
  // The text is borrowed from the caller for the length of the call. update_tooltip_text differs
  // only in sending 1 instead of 0.
  xmsg_send_trusted(host_, XM_SET_TIP, 0, reinterpret_cast<LPARAM>(text.c_str()), text.c_str());
}

void xwnd::update_tooltip_text(const std::wstring& text) {
  if (!is_registered() || !::IsWindow(host_)) return;
  xmsg_send_trusted(host_, XM_SET_TIP, 1, reinterpret_cast<LPARAM>(text.c_str()), text.c_str());
}

// --- Timers -----------------------------------------------------------------------------------------------------

UINT_PTR xwnd::set_timer(UINT timer, UINT ms) {
  // -1 tells an element without a host apart from a timer that failed to start, which gives 0 and
  // is not noted.
  if (!is_registered() || !::IsWindow(host_)) return static_cast<UINT_PTR>(-1);
  // The host's timer id is built from the element's id and the timer number; timers_ notes only
  // the low 16 bits of the number, so 0x10005 and 5 share one entry.
  UINT_PTR r = win::start_timer(host_, x_host_timer_id(id_, timer), ms);
  if (r) timers_.insert(timer & 0xFFFF);
  return r;
}

bool xwnd::kill_timer(UINT timer) {
  // Forgotten first, so the list is right even when the host has already gone.
  timers_.erase(timer & 0xFFFF);
  if (!::IsWindow(host_) || id_ == 0) return false;
  return win::stop_timer(host_, x_host_timer_id(id_, timer));
}

int xwnd::set_timer_mm(UINT timer, UINT ms) {
  if (!is_registered() || !::IsWindow(host_)) return -1;
  UINT host_id = x_host_timer_id(id_, timer);
  // Noted before it starts: its ticks are sent to the host from the timer's thread.
  win::note_timer(host_, host_id, ms);
  // When the multimedia timer does not start, an ordinary one with the same host id takes its
  // place. The caller gets 0 either way.
  if (!x_mm_timer_start(x_timer_key(host_, host_id), ms)) win::start_timer(host_, host_id, ms);
  timers_.insert(timer & 0xFFFF);
  return 0;
}

bool xwnd::kill_timer_mm(UINT timer) {
  timers_.erase(timer & 0xFFFF);
  if (!::IsWindow(host_) || id_ == 0) return false;
  UINT host_id = x_host_timer_id(id_, timer);
  if (x_mm_timer_stop(x_timer_key(host_, host_id), true)) win::stop_timer(host_, host_id);
  return true;
}

void xwnd::stop_all_timers() {
  // The list does not tell which kind a timer is, so both kinds are stopped for each number. The
  // multimedia one is stopped even without a host window, as it does not depend on one.
  for (UINT timer : timers_) {
    UINT host_id = x_host_timer_id(id_, timer);
    x_mm_timer_stop(x_timer_key(host_, host_id), true);
    if (::IsWindow(host_)) win::stop_timer(host_, host_id);
  }
  timers_.clear();
}

// --- Default message handling -----------------------------------------------------------------------------------

LRESULT xwnd::on_create(UINT, WPARAM, LPARAM, bool&) {
  // Margins and parts are not calculated by bind, so this is where they first match the element's
  // style and size.
  update_margins();
  return 0;
}

LRESULT xwnd::on_size(UINT, WPARAM, LPARAM, bool& handled) {
  // The parts come before the children are placed, so handlers reached through on_layout find this
  // element's new layout.
  layout_parts();
  bool unused = true;
  on_layout(XM_LAYOUT, 0, 0, unused);
  handled = true;
  return 0;
}

LRESULT xwnd::on_swallow(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT xwnd::on_command(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (LOWORD(wparam) == 1003) {  // the lock button
    locked_ = !locked_;
    return 0;
  }
  // Every other command is reported as not handled.
  handled = false;
  return 0;
}

LRESULT xwnd::on_dpi_changed(UINT, WPARAM wparam, LPARAM, bool& handled) {
  // The low word carries a percentage, not dots per inch. With 0 the present scale stays, but
  // everything below is still calculated again.
  int percent = LOWORD(wparam);
  if (percent > 0) percent_ = percent;
  // Calculated from the unscaled constants each time, so rounding does not add up over several
  // changes of scale.
  min_size_ = {scale(XW_MIN_CX), scale(XW_MIN_CY)};
  grip_ = scale(XW_GRIP);
  line_step_ = {scale(XW_LINE_STEP), scale(XW_LINE_STEP)};
  scroll_thickness_ = {scale(XL_SCROLL_THICKNESS), scale(XL_SCROLL_THICKNESS)};
  // Has to come before on_layout, which places children in a client area that depends on the
  // margins.
  update_margins();
  bool unused = true;
  on_layout(XM_LAYOUT, 0, 0, unused);
  handled = false;
  return 0;
}

LRESULT xwnd::on_set_text(UINT, WPARAM, LPARAM lparam, bool&) {
  // A null text leaves the name as it was.
  if (lparam) name_ = reinterpret_cast<const wchar_t*>(lparam);
  return 0;
}

LRESULT xwnd::on_layout(UINT, WPARAM, LPARAM, bool&) {
  RECT area = get_client_rect();
  std::vector<int> children = children_;
  for (int id : children) {
    std::shared_ptr<xwnd> child = x_find(id);
    // Anchor 0 leaves a child where it is.
    if (!child || child.get() == this || child->anchor_ == 0) continue;
    // A child whose size changes gets WM_SIZE from set_pos and lays out its own children in turn;
    // where sizes stay the same, the chain ends.
    child->set_pos(xl_anchor_rect(area, child->rect_in_parent(), child->anchor_), 0);
  }
  return 0;
}

LRESULT xwnd::on_release_cache(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  frame_cache_.reset();
  content_cache_.reset();
  blur_.release();
  std::vector<int> children = children_;
  for (int id : children) {
    // Passes the message on by id, so the surfaces of the whole subtree are released, not just
    // this element's.
    if (id != id_) x_send_message(id, msg, wparam, lparam);
  }
  return 0;
}

// Dragging over a rolled-up box opens it the way hovering does (any box, auto-expand or not); leaving an open
// one closes it again when the drag opened it.
LRESULT xwnd::on_drag_enter(UINT, WPARAM, LPARAM, bool&) {
  if (has_caption() && !expanded_ && !animating_) {
    // Reached only by a closed box at rest, so a running roll-up or expansion is not started over.
    hover_state_ = 0;
    hover_expand();
  }
  return 0;
}

LRESULT xwnd::on_drag_leave(UINT, WPARAM, LPARAM, bool&) {
  if (expanded_ || animating_) hover_collapse();
  return 0;
}

LRESULT xwnd::on_hold(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  // The hold belongs to the captioned box, so an element without a caption passes the message to
  // its parent, and 0 comes back where there is none.
  if (!has_caption()) {
    if (parent_id_ == 0 || parent_id_ == id_) return 0;
    return x_send_message(parent_id_, msg, wparam, lparam);
  }
  // wparam 1 only asks: E_ABORT while held, otherwise 0. The cast through a signed 32-bit type
  // keeps the code negative in a 64-bit LRESULT. Any other wparam sets the hold from lparam, and
  // hover_collapse stops at a held element.
  if (wparam == 1) return hold_ ? static_cast<LRESULT>(static_cast<int32_t>(E_ABORT)) : 0;
  hold_ = lparam != 0;
  return 0;
}
