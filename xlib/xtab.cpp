/*
 * Keeps a row or column of tabs, one per page, and turns mouse input on it into messages to the
 * owning box. Tabs are identified by page id, while current_, hover_ and insertion_ are indices
 * that have to be adjusted whenever tabs_ changes. Mouse points are reduced to an offset along the
 * bar, from which the geometry finds a tab or a gap. Changes only invalidate areas; paint() draws
 * later from the stored state. bind() has to name the owner first, as without one nothing is
 * invalidated, painted or reported.
 */
#include "xlib/xtab.h"

#include <algorithm>
#include <cmath>

#include "xlib/xbox.h"
#include "xlib/xpaint.h"
#include "xlib/xpart.h"
#include "xlib/xregistry.h"

// ---- Geometry ----

int xtab_geometry::tab_length() const {
  // n tabs have n + 1 gaps, counting both ends. Length 200, gap 4 and 3 tabs give (200 - 16) / 3 =
  // 61, and the odd pixel stays free at the far end. A bar too short gives 0, which the lookups
  // below treat as no tab at all.
  if (count <= 0) return 0;
  return std::max(0, (length - (count + 1) * gap) / count);
}

// With gap 4 and tabs of 61 the tabs start at 4, 69 and 134.
int xtab_geometry::tab_offset(int index) const { return gap + (gap + tab_length()) * index; }

// Each step is a gap followed by its tab. With a step of 65, offset 70 is 5 into step 1 and hits
// tab 1; offset 66 is only 1 into it and falls in the gap, so -1.
int xtab_geometry::index_at(int offset) const {
  const int step = gap + tab_length();
  if (offset < 0 || step <= 0 || tab_length() <= 0) return -1;
  const int i = offset / step;
  return i < count && offset % step >= gap ? i : -1;
}

// Names the gap where a tab would go, from 0 to count. With a step of 65, offset 32 gives 0 and 33
// gives 1; with 3 tabs, offset 170 is 40 into step 2 and gives 3, behind the last tab.
int xtab_geometry::insertion_at(int offset) const {
  const int step = gap + tab_length();
  if (offset < 0 || step <= 0 || tab_length() <= 0) return -1;
  if (offset / step >= count) return -1;
  return offset / step + (offset % step > step / 2 ? 1 : 0);
}

// ---- The bar ----

xtab::xtab() {
  font_.face.clear();
  // Size 0 makes refresh_font() ask for the default size each time it runs.
  font_.size = 0;
  font_.color = kDefaultColor;
  font_.shadow = 2;
}

void xtab::bind(int owner) {
  owner_ = owner;
  refresh_font();
}

// 0 stands for no page; add() refuses that id, so the answer is unambiguous.
int xtab::page_at(int index) const {
  return index >= 0 && index < count() ? tabs_[static_cast<size_t>(index)]->page_id : 0;
}

int xtab::index_of(int page_id) const {
  for (int i = 0; i < count(); ++i)
    if (tabs_[static_cast<size_t>(i)]->page_id == page_id) return i;
  return -1;
}

// The pointer is borrowed. It survives moves within the bar, because the vector holds shared
// pointers, but not the tab's removal.
const tab_bar_btn* xtab::find(int page_id) const {
  const int i = index_of(page_id);
  return i < 0 ? nullptr : tabs_[static_cast<size_t>(i)].get();
}

namespace {
// A mark on index `mark` after a tab left `from` and came back at `to` (either may be -1: inserted, removed).
int follow(int mark, int from, int to) {
  if (mark < 0) return mark;
  if (mark == from) return to;
  // `to` is counted after the removal, so the shift down has to come first. Moving tab 1 to 3
  // takes mark 3 down to 2, where it stays; moving tab 3 to 0 takes mark 1 up to 2.
  if (from >= 0 && mark > from) --mark;
  if (to >= 0 && mark >= to) ++mark;
  return mark;
}
}  // namespace

// Refuses page 0 and a page already present; a position outside the bar means the end. The new tab
// is not selected: current_ goes on naming the same tab, or none.
bool xtab::add(int page_id, const std::wstring& text, const std::wstring& tip, int position) {
  if (page_id == 0 || index_of(page_id) >= 0) return false;
  auto b = std::make_shared<tab_bar_btn>();
  b->page_id = page_id;
  b->text = text;
  b->tip = tip;
  if (position < 0 || position > count()) position = count();
  tabs_.insert(tabs_.begin() + position, b);
  current_ = follow(current_, -1, position);
  hover_ = follow(hover_, -1, position);
  // The insertion mark names a gap, not a tab: one at the end stays at the end.
  if (insertion_ >= 0 && insertion_ >= position) ++insertion_;
  repaint_bar();
  return true;
}

bool xtab::remove(int page_id) {
  const int i = index_of(page_id);
  if (i < 0) return false;
  // The drag is ended first, while the page still has its tab.
  if (drag_page_ == page_id && drag_.active()) page_gone(page_id);
  tabs_.erase(tabs_.begin() + i);
  current_ = current_ == i ? -1 : follow(current_, i, -1);
  hover_ = hover_ == i ? -1 : follow(hover_, i, -1);
  if (insertion_ > i) --insertion_;
  if (insertion_ > count()) insertion_ = count();
  // Whichever tab went, the last one becomes current. The owner hears of it unless that tab was
  // current already.
  if (!tabs_.empty()) select(tabs_.back()->page_id);
  repaint_bar();
  return true;
}

// `position` is the tab's final index, so count() itself is out of range. Staying in place returns
// false.
bool xtab::move(int page_id, int position) {
  const int from = index_of(page_id);
  if (from < 0 || position < 0 || position >= count() || position == from) return false;
  auto b = tabs_[static_cast<size_t>(from)];
  tabs_.erase(tabs_.begin() + from);
  tabs_.insert(tabs_.begin() + position, b);
  current_ = follow(current_, from, position);
  hover_ = follow(hover_, from, position);
  repaint_bar();
  return true;
}

bool xtab::select(int page_id) {
  const int i = index_of(page_id);
  if (i < 0) return false;
  if (i == current_) return true;
  repaint(current_);
  current_ = i;
  repaint(i);
  // Sent after current_ has changed, so a handler that asks the bar sees the new tab.
  if (owner_) x_part_owner().send(owner_, XM_SELECT_TAB, static_cast<WPARAM>(page_id), 0);
  return true;
}

// Like select(), but the owner gets no message.
void xtab::mark_current(int page_id) {
  const int i = index_of(page_id);
  if (i < 0 || i == current_) return;
  repaint(current_);
  current_ = i;
  repaint(i);
}

// Without a current tab page_at() gives 0, which set_text() finds nowhere and ignores.
void xtab::set_current_text(const std::wstring& text) { set_text(page_at(current_), text); }

void xtab::set_text(int page_id, const std::wstring& text) {
  const int i = index_of(page_id);
  if (text.empty() || i < 0) return;
  tabs_[static_cast<size_t>(i)]->text = text;
  tabs_[static_cast<size_t>(i)]->tip = text;
  repaint(i);
}

// ---- Geometry of this bar ----

xtab_geometry xtab::geometry() const {
  // Built afresh on each call, so it can't lag behind the rectangle, the scale or the number of
  // tabs.
  xtab_geometry g;
  g.length = is_vertical() ? rect_.bottom - rect_.top : rect_.right - rect_.left;
  g.count = count();
  g.gap = gap_;
  return g;
}

RECT xtab::tab_rect(int index) const {
  if (index < 0 || index >= count()) return RECT{};
  const xtab_geometry g = geometry();
  const int lo = bar_start() + g.tab_offset(index);
  const int hi = lo + g.tab_length();
  return is_vertical() ? RECT{rect_.left, lo, rect_.right, hi} : RECT{lo, rect_.top, hi, rect_.bottom};
}

// A single tab needs no bar: below two tabs nothing is painted and no point hits.
bool xtab::is_active() const { return count() >= 2 && shown_ && !::IsRectEmpty(&rect_); }

bool xtab::contains(POINT outer) const { return is_active() && ::PtInRect(&rect_, outer); }

int xtab::index_at(POINT outer) const {
  if (!contains(outer)) return -1;
  return geometry().index_at(along(outer) - bar_start());
}

int xtab::hit_test(POINT outer) const {
  const int i = index_at(outer);
  // The code carries the page id and not the index, so it still names the right tab after a
  // reorder between hit test and click.
  return i < 0 ? -1 : XTAB_HIT_BASE + page_at(i);
}

// Moves the visible insertion mark along with the point; insertion_at() answers the same question
// without changing anything. Outside the rectangle the mark is removed.
int xtab::insertion_index(POINT outer) {
  if (!is_active()) return -1;
  if (!::PtInRect(&rect_, outer)) return clear_insertion();
  const int f = geometry().insertion_at(along(outer) - bar_start());
  if (f < 0) return -1;
  if (f != insertion_) {
    // A mark at count() is drawn on the last tab, hence the min(). If there was no mark, repaint()
    // ignores the -1.
    repaint(std::min(insertion_, count() - 1));
    insertion_ = f;
    repaint(std::min(f, count() - 1));
  }
  return f;
}

int xtab::insertion_at(POINT outer) const {
  if (!contains(outer)) return -1;
  return geometry().insertion_at(along(outer) - bar_start());
}

int xtab::clear_insertion() {
  if (insertion_ >= 0) repaint(std::min(insertion_, count() - 1));
  insertion_ = -1;
  return -1;
}

// ---- Settings ----

void xtab::set_side(int side) {
  const int s = side == 1 || side == 2 || side == 3 ? side : 0;
  if (s == side_) return;
  const bool was_vertical = is_vertical();
  side_ = s;
  // The font is made for one orientation, so it is fetched again only when the bar turns.
  if (was_vertical != is_vertical()) refresh_font();
}

void xtab::set_font(const font_info& font) {
  font_ = font;
  repaint_bar();
}

void xtab::refresh_font() {
  const int size = font_.size > 0 ? font_.size : get_default_font_size();
  font_handle_ = get_font_by_face(font_.face, size, percent_, false, is_vertical());
}

void xtab::set_scale(int percent) {
  percent_ = percent > 0 ? percent : 100;
  gap_ = ::MulDiv(XTAB_GAP, percent_, 100);
  refresh_font();
}

// ---- Painting ----

void xtab::repaint(int index) {
  // Ignores an index out of range, so callers can pass current_ or hover_ while they are -1.
  if (owner_ && index >= 0 && index < count()) x_part_owner().invalidate_frame(owner_, tab_rect(index));
}

void xtab::repaint_bar() {
  if (owner_ && !::IsRectEmpty(&rect_)) x_part_owner().invalidate_frame(owner_, rect_);
}

namespace {

// Runs `draw` with the target turned 90 degrees clockwise about the origin and moved by (dx, 0), the way the
// title strip turns its side text.
template <class Draw>
void turned(HDC dc, ID2D1RenderTarget* rt, float dx, Draw&& draw) {
  if (rt) {
    D2D1_MATRIX_3X2_F saved{};
    rt->GetTransform(&saved);
    D2D1_MATRIX_3X2_F m{};
    if (!rotate_matrix(90.f, D2D1_POINT_2F{0.f, 0.f}, m)) return;
    m.dx += dx;
    // The turn comes first and then the transform already set, so the bar stays where the caller's
    // transform puts it.
    D2D1_MATRIX_3X2_F full{m._11 * saved._11 + m._12 * saved._21, m._11 * saved._12 + m._12 * saved._22,
                           m._21 * saved._11 + m._22 * saved._21, m._21 * saved._12 + m._22 * saved._22,
                           m.dx * saved._11 + m.dy * saved._21 + saved.dx, m.dx * saved._12 + m.dy * saved._22 + saved.dy};
    rt->SetTransform(&full);
    draw();
    rt->SetTransform(&saved);
    return;
  }
  // World transforms need the advanced mode, and the old mode can be set again only once the
  // transform is back to identity; the order at the end matters.
  const int old_mode = ::SetGraphicsMode(dc, GM_ADVANCED);
  const float c = std::cos(1.5708f), s = std::sin(1.5708f);
  XFORM x{c, s, -s, c, dx, 0.f};
  ::SetWorldTransform(dc, &x);
  draw();
  ::ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  ::SetGraphicsMode(dc, old_mode);
}

RECT swap_axes(const RECT& r) { return RECT{r.top, r.left, r.bottom, r.right}; }

}  // namespace

void xtab::paint_mark(HDC dc, ID2D1RenderTarget* rt, const RECT& tab, bool after) {
  RECT r = tab;
  const int one = std::max(1, ::MulDiv(1, percent_, 100));
  ::InflateRect(&r, -one, -one);
  const int s = one;
  const int m = static_cast<int>(s * 1.5);
  // The mark is 3 * s wide at its ends and narrows to s in between, like an I-beam. At 200 percent
  // s is 2 and m is 3, so it is 6 wide and the slopes are 3 high.
  const int x0 = after ? r.right - 3 * s : r.left;
  const float a = float(x0), b = float(x0 + s), c = float(x0 + 2 * s), d = float(x0 + 3 * s);
  const float top = float(r.top), bottom = float(r.bottom), in_top = float(r.top + m), in_bottom = float(r.bottom - m);
  const D2D1_POINT_2F pts[8] = {{a, top}, {b, in_top}, {b, in_bottom}, {a, bottom},
                                {d, bottom}, {c, in_bottom}, {c, in_top}, {d, top}};
  x_fill_polygon(dc, rt, pts, 8, 0xFFFFFFFFu);
}

void xtab::paint_tab(HDC dc, ID2D1RenderTarget* rt, int i, const RECT& tab) {
  const tab_bar_btn& b = *tabs_[static_cast<size_t>(i)];
  // The current tab's line wins over the hover line; 0 has no alpha and means no line.
  const uint32_t line = i == current_ ? kCurrentLine : i == hover_ ? kHoverLine : 0;
  if (line >> 24) {
    // The indicator runs along the tab's edge that faces the box's content.
    RECT l = tab;
    const bool bottom = side_ == 0 || side_ == 3;
    if (bottom) {
      // The line is one unit thick either way, but Direct2D gets it one unit higher: with a bottom
      // of 30 it covers 28 to 29, under GDI 29 to 30.
      l.top = l.bottom - (rt ? 2 : 1);
      l.bottom = l.top + 1;
    } else {
      l.top = l.top + 1;
      l.bottom = l.top + 1;
    }
    x_fill_rect(dc, rt, l, line);
  }
  const uint32_t color = font_.color ? font_.color : kDefaultColor;
  // Only text in the default colour gets a shadow.
  const int shadow = color == kDefaultColor ? font_.shadow : 0;
  x_draw_text(dc, rt, b.text, font_handle_.get(), tab, kDrawFlags, argb_swap_rb(color), shadow ? argb_swap_rb(kShadowColor) : 0,
              shadow, shadow);
  // A mark at count() has no tab of its own, so the last tab draws it at its far end.
  if (insertion_ == i || (insertion_ == count() && i == count() - 1)) paint_mark(dc, rt, tab, insertion_ == count());
}

void xtab::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  RECT meet;
  if (!owner_ || !is_active() || (!dc && !rt) || !::IntersectRect(&meet, &rc, &rect_)) return;
  auto all = [&] {
    for (int i = 0; i < count(); ++i) {
      // A side bar is drawn turned: each tab's rectangle goes in with x and y exchanged.
      const RECT t = is_vertical() ? swap_axes(tab_rect(i)) : tab_rect(i);
      paint_tab(dc, rt, i, t);
    }
  };
  if (is_vertical()) {
    // The turn maps (x, y) to (dx - y, x), so dx has to be left + right for the column to land on
    // itself. With left 10 and right 30, dx is 40: y 10 goes to x 30 and y 30 to x 10.
    turned(dc, rt, float(rect_.right - rect_.left + 2 * rect_.left), all);
  } else {
    all();
  }
}

// ---- Mouse ----

bool xtab::on_button_down(POINT outer, int code) {
  if (!contains(outer) || code < XTAB_HIT_BASE) return false;
  const int page = code - XTAB_HIT_BASE;
  const int i = index_of(page);
  if (i < 0) return false;
  repaint(current_);
  // The tab only looks selected for now; the owner is told by on_button_up(), when the button is
  // released over it.
  current_ = i;
  repaint(i);
  std::shared_ptr<xwnd> box = x_find(owner_);
  // The drag is armed at the press already, but on_mouse_move() moves nothing until x_drag_moves()
  // accepts the distance. A locked box allows no drag.
  if (box && !box->is_box_locked() && !drag_.active()) {
    RECT confine{};
    ::GetWindowRect(box->get_host(), &confine);
    drag_.begin(outer, code, confine);
    drag_page_ = page;
    box->set_capture(static_cast<UINT>(code));
  }
  return true;
}

bool xtab::on_mouse_move(POINT outer, POINT client, int code) {
  if (!is_active() || !x_part_owner().is_live(owner_)) return false;
  if (drag_.active()) {
    if (!x_drag_moves(drag_.start(), outer, percent_)) return true;
    std::shared_ptr<xwnd> page = x_find(drag_page_);
    std::shared_ptr<xwnd> box = x_find(owner_);
    if (!page || !box) return true;
    const LPARAM at = x_pack_point(client.x, client.y);
    // The owner is asked on each move; with XM_VETO the page stays where it is, yet the move
    // counts as handled.
    if (x_part_owner().send(owner_, XM_TAB_DRAG, static_cast<WPARAM>(drag_page_), at) == XM_VETO) return true;
    // The page follows the cursor as if held by the middle of its title strip.
    RECT w{};
    POINT cursor = client;
    if (!page->get_window_rect(w, true) || !box->client_to_screen(cursor)) return true;
    const int width = w.right - w.left, height = w.bottom - w.top;
    // The cursor is put at half the width and 15 scaled pixels below the top: at 200 percent a
    // page 300 wide with the cursor at (500, 400) goes to (350, 370).
    RECT moved{cursor.x - width / 2, cursor.y - ::MulDiv(15, percent_, 100), 0, 0};
    moved.right = moved.left + width;
    moved.bottom = moved.top + height;
    std::shared_ptr<xwnd> parent = x_find(page->get_parent_id());
    if (parent) {
      parent->screen_rect_to_client(moved);
    } else {
      // Without a parent the rectangle is shifted by the difference between the converted and the
      // original corner, which keeps its size.
      POINT tl{moved.left, moved.top};
      ::ScreenToClient(page->get_host(), &tl);
      ::OffsetRect(&moved, tl.x - moved.left, tl.y - moved.top);
    }
    page->set_pos(moved, XPOS_NOSIZE);
    if (auto b = std::dynamic_pointer_cast<xbox>(page)) b->snap(XEDGE_ALL, true);
    return true;
  }
  const int i = code >= XTAB_HIT_BASE && contains(outer) ? index_of(code - XTAB_HIT_BASE) : -1;
  if (i >= 0) {
    // The tooltip, the repaints and the automatic selection happen only when another tab is
    // entered, not on each move within one.
    if (i != hover_) {
      x_part_owner().set_tooltip(owner_, std::wstring());
      repaint(hover_);
      hover_ = i;
      x_part_owner().set_tooltip(owner_, tabs_[static_cast<size_t>(i)]->tip);
      repaint(i);
      // With the box's auto-tab switch on, hovering a tab selects it unless the box is held.
      std::shared_ptr<xwnd> box = x_find(owner_);
      if (box && box->is_auto_tab()) {
        const LRESULT held = x_part_owner().send(owner_, XM_HOLD, 1, 0);
        if (static_cast<HRESULT>(held) != E_ABORT) select(tabs_[static_cast<size_t>(i)]->page_id);
      }
    }
    return true;
  }
  if (hover_ >= 0) {
    x_part_owner().set_tooltip(owner_, std::wstring());
    repaint(hover_);
    hover_ = -1;
  }
  return false;
}

// Can be called at any time and does nothing without a drag. The drag state is cleared before the
// message and the release of the capture, so a call that comes back here through on_capture_lost()
// returns at once.
void xtab::end_drag(POINT client) {
  if (!drag_.active()) return;
  const int page = drag_page_;
  drag_.end();  // the cursor is free before anybody hears of the end
  drag_page_ = 0;
  if (x_part_owner().is_live(owner_)) {
    x_part_owner().send(owner_, XM_TAB_DRAG_END, static_cast<WPARAM>(page), x_pack_point(client.x, client.y));
  }
  if (std::shared_ptr<xwnd> box = x_find(owner_)) box->release_capture();
}

bool xtab::on_button_up(POINT outer, POINT client, int code) {
  if (!is_active()) {
    // The bar may have become inactive during a drag, which must end all the same.
    end_drag(client);
    return false;
  }
  end_drag(client);
  if (!contains(outer)) return false;
  const int i = code >= XTAB_HIT_BASE ? index_of(code - XTAB_HIT_BASE) : -1;
  if (i >= 0) {
    // Posted and not sent, so the owner acts on it after this handler is done. A release over a
    // tab other than the current one selects nothing.
    if (i == current_) x_part_owner().post(owner_, XM_SELECT_TAB, static_cast<WPARAM>(page_at(i)), 0);
    repaint(i);
    return true;
  }
  if (hover_ >= 0) repaint(hover_);
  hover_ = -1;
  return false;
}

bool xtab::on_double_click(POINT outer, int code) {
  if (!contains(outer) || code < XTAB_HIT_BASE) return false;
  return rename(code - XTAB_HIT_BASE);
}

void xtab::on_mouse_leave() {
  if (!is_active() || hover_ < 0) return;
  repaint(hover_);
  hover_ = -1;
}

namespace {
// Losing the capture or the focus brings no point along, so the cursor's present position is used;
// if the box is gone it stays in screen coordinates.
POINT cursor_in(int owner) {
  POINT p = x_cursor_pos();
  if (std::shared_ptr<xwnd> box = x_find(owner)) box->screen_to_client(p);
  return p;
}
}  // namespace

void xtab::on_capture_lost() { end_drag(cursor_in(owner_)); }

void xtab::on_focus_lost() {
  end_drag(cursor_in(owner_));
  if (hover_ >= 0) repaint(hover_);
  hover_ = -1;
}

void xtab::page_gone(int page_id) {
  // Only the dragged page matters; when another page goes, the drag continues.
  if (drag_.active() && drag_page_ == page_id) end_drag(cursor_in(owner_));
}

bool xtab::rename(int page_id) {
  const int i = index_of(page_id);
  if (i < 0 || !x_part_owner().is_live(owner_)) return false;
  RECT t = tab_rect(i);
  const int min_len = ::MulDiv(20, percent_, 100);
  // Narrow tabs still get an editor of usable length: 20 pixels at 100 percent, 30 at 150.
  if (is_vertical() && t.bottom - t.top < min_len) t.bottom = t.top + min_len;
  if (!is_vertical() && t.right - t.left < min_len) t.right = t.left + min_len;
  tab_bar_btn& b = *tabs_[static_cast<size_t>(i)];
  xedit_request r;
  r.host = x_part_owner().host(owner_);
  r.target = owner_;
  r.message = XM_TAB_TEXT;
  r.wparam = static_cast<WPARAM>(page_id);  // the new name is this page's, whichever tab is current by then
  r.text = b.text;
  r.anchor = x_part_owner().outer_to_screen(owner_, POINT{t.left, t.top});
  r.style = XEDIT_STYLE_LINE;
  r.selection = x_select_all(b.text);
  r.width = r.min_width = t.right - t.left;
  r.height = t.bottom - t.top;
  r.percent = percent_;
  r.font = font_handle_.get();
  // Shares ownership of the font, so it stays alive for the request even if refresh_font()
  // replaces the bar's handle meanwhile.
  r.font_holder = font_handle_;
  r.file_name = false;
  if (!x_open_title_editor(r)) return false;
  // Blanked only once the editor is open, so a failure leaves the name in place. The tooltip keeps
  // the old name.
  b.text.clear();
  repaint(i);
  return true;
}
