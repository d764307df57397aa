/*
 * Lays out, draws and handles the mouse for a title strip with a text and three groups of buttons.
 * Group 1 sits at the far end, group 0 at the near end and group 2 just before the text. Their
 * rectangles are worked out on each call from the strip, the padding, the button size and the
 * measured text, for a horizontal or a vertical strip. The mouse handlers take a point and a code
 * of the kind hit_test returns, track the hovered and the pressed button, and post commands to the
 * owner. Without an owner nothing is hit, painted or renamed.
 */
#include "xlib/xtitle.h"

#include <gdiplus.h>

#include <algorithm>
#include <cmath>

#include "xlib/xedit.h"
#include "xlib/xmsg.h"
#include "xlib/xpaint.h"
#include "xlib/xpart.h"

namespace {
std::function<bool(const xedit_request&)>& title_editor() {
  static std::function<bool(const xedit_request&)> editor;
  return editor;
}
}  // namespace

void x_set_title_editor(std::function<bool(const xedit_request&)> editor) { title_editor() = std::move(editor); }

bool x_open_title_editor(const xedit_request& request) {
  // An installed editor decides alone: when it returns false the built-in one is not tried.
  if (title_editor()) return title_editor()(request);
  return get_xedit().create(request);
}

xtitle::xtitle() {
  font_.face.clear();
  // 0 stands for the default size, which refresh_font looks up.
  font_.size = 0;
  font_.color = kDefaultColor;
  font_.shadow = 2;
}

void xtitle::bind(int owner, const std::wstring& text) {
  owner_ = owner;
  text_ = text;
  refresh_font();
}

std::vector<std::shared_ptr<title_btn>>& xtitle::group_of(int group) {
  // Any number but 0 and 1 means group 2; add_button stores the group by the same rule.
  return group == 1 ? group1_ : group == 0 ? group0_ : group2_;
}
const std::vector<std::shared_ptr<title_btn>>& xtitle::group_of(int group) const {
  return group == 1 ? group1_ : group == 0 ? group0_ : group2_;
}

bool xtitle::add_button(int id, const std::wstring& text, const std::wstring& tip, const std::wstring& icon, int group,
                        int frames) {
  // hit_test returns button ids and XTHIT_ codes through the same int, and button_at tells them
  // apart by this range.
  if (id < XTITLE_ID_FIRST || id > XTITLE_ID_LAST) return false;
  auto& g = group_of(group);
  auto b = std::make_shared<title_btn>();
  b->id = id;
  // The index is the button's place in its group. It stays right because buttons are added at the
  // end and removed only with the whole group.
  b->index = static_cast<int>(g.size());
  b->text = text;
  b->tip = tip;
  b->group = group == 1 ? 1 : group == 0 ? 0 : 2;
  b->icon.load(icon, percent_, frames);
  g.push_back(b);
  return true;
}

bool xtitle::update_button(int id, const std::wstring* text, const std::wstring* tip, const std::wstring* icon,
                           int frames) {
  auto b = find_button(id);
  if (!b) return false;
  if (text) b->text = *text;
  if (tip) b->tip = *tip;
  if (icon) b->icon.load(*icon, percent_, frames);
  repaint(button_rect(b->index, b->group));
  return true;
}

void xtitle::clear_group(int group) {
  auto& g = group_of(group);
  for (const auto& b : g) {
    // The shared pointers would otherwise keep a removed button hovered or pressed, with an index
    // that no longer fits the group.
    if (b == hovered_) hovered_.reset();
    if (b == pressed_) pressed_.reset();
  }
  g.clear();
}

std::shared_ptr<title_btn> xtitle::find_button(int id) const {
  // Duplicate ids are not refused when added; the first match in this order of groups wins.
  for (int group : {1, 0, 2})
    for (const auto& b : group_of(group))
      if (b->id == id) return b;
  return nullptr;
}

std::shared_ptr<title_btn> xtitle::button_at(int code) const {
  if (code < XTITLE_ID_FIRST || code > XTITLE_ID_LAST) return nullptr;
  return find_button(code);
}

// ---- Geometry ----

RECT xtitle::inner_rect() const {
  return RECT{rect_.left + pad_.left, rect_.top + pad_.top, rect_.right - pad_.right, rect_.bottom - pad_.bottom};
}

RECT xtitle::span(int from, int to) const { return span(from, to, rect_); }

RECT xtitle::span(int from, int to, const RECT& across) const {
  return is_vertical() ? RECT{across.left, from, across.right, to} : RECT{from, across.top, to, across.bottom};
}

RECT xtitle::place_button(int lo) const {
  const int w = btn_size_.cx, h = btn_size_.cy;
  if (is_vertical()) {
    int left = rect_.left + (rect_.right - rect_.left - w) / 2;
    return RECT{left, lo, left + w, lo + h};
  }
  int top = rect_.top + (rect_.bottom - rect_.top - h) / 2;
  return RECT{lo, top, lo + w, top + h};
}

RECT xtitle::text_rect(bool centred) const {
  const RECT inner = inner_rect();
  const int s = btn_len();
  const int pad_near = is_vertical() ? pad_.top : pad_.left;
  const int pad_far = is_vertical() ? pad_.bottom : pad_.right;
  // The larger of the two sides' needs is kept free at both ends, so the text stays centred on the
  // strip. With buttons 24 long, padding 2, one button in group 0 and three in group 1, that is
  // max(26, 74) = 74.
  const int m = std::max(group_size(0) * s + pad_near, group_size(1) * s + pad_far);
  int start = near_of(inner) + m, end = far_of(inner) - m;
  if (centred) {
    const int g2 = group_size(2) * s;
    const int len = end - start;
    const int text_len = measured_.cx;
    const int t = (len - g2 - text_len) / 2;
    // Group 2 and the text are centred as one block. In a strip 0..300 with the 74 from above the
    // room is 76..224; one button of 24 and a text of 60 leave t = 32, so the button takes
    // 108..132 and the text 132..192. When there is no room to spare, the text gets all that
    // follows group 2.
    if (t >= 1) {
      start += g2 + t;
      end = start + text_len;
    } else {
      start += g2;
    }
  }
  return span(start, end, inner);
}

RECT xtitle::group_rect(int group) const {
  const RECT inner = inner_rect();
  const int s = btn_len();
  const int n = group_size(group);
  if (group == 1) return span(far_of(inner) - n * s, far_of(inner));
  if (group == 0) return span(near_of(inner), near_of(inner) + n * s);
  RECT t = text_rect(true);
  // In a strip too short for its buttons the text's end can lie before its start; the smaller of
  // the two is then the limit.
  const int end = std::min(near_of(t), far_of(t));
  return span(end - n * s, end);
}

RECT xtitle::button_rect(int index, int group) const {
  const int s = btn_len();
  const RECT area = group_rect(group);
  if (index < 0 || index >= group_size(group)) return RECT{};
  // Group 1 counts from the far end: with that end at 298 and buttons 24 long, index 0 starts at
  // 274 and index 1 at 250.
  if (group == 1) return place_button(far_of(area) - (index + 1) * s);
  if (group == 0) return place_button(near_of(area) + index * s);
  const int lo = near_of(area) + index * s;
  // Group 2 grows towards the near end as the text gets longer. A button that would start before
  // the title's room gets an empty rectangle, which paint_button skips.
  if (lo < near_of(text_rect(false))) return RECT{};  // does not fit before the title
  return place_button(lo);
}

// ---- Text and scale ----

void xtitle::set_text(const std::wstring& text) {
  const bool differs = ::CompareStringOrdinal(text.c_str(), static_cast<int>(text.size()), text_.c_str(),
                                              static_cast<int>(text_.size()), TRUE) != CSTR_EQUAL;
  text_ = text;
  measure();
  if (differs) repaint(rect_);
}

void xtitle::set_font(const font_info& font) {
  font_ = font;
  repaint(rect_);
}

void xtitle::refresh_font() {
  const int size = font_.size > 0 ? font_.size : get_default_font_size();
  hfont_ = get_font_by_face(font_.face, size, percent_, false, is_vertical());
  measure();
}

void xtitle::set_scale(int percent) {
  if (percent <= 0) percent = 100;
  // The icons are loaded for one scale, so they are loaded again under their old name and frame
  // count, but only when the scale really changes.
  if (percent != percent_) {
    for (int group : {1, 0, 2})
      for (const auto& b : group_of(group)) b->icon.load(b->icon.name(), percent, b->icon.frame_count());
  }
  percent_ = percent;
  // At 150 percent the padding is 3 and a button 36 by 36. The font comes last because it is made
  // for the new percent_.
  const int p = ::MulDiv(2, percent_, 100);
  pad_ = RECT{p, p, p, p};
  btn_size_ = SIZE{::MulDiv(24, percent_, 100), ::MulDiv(24, percent_, 100)};
  refresh_font();
}

void xtitle::measure() {
  // Reset first, so that an empty text or a missing font counts as zero length in text_rect.
  measured_ = SIZE{};
  if (text_.empty() || !hfont_) return;
  RECT r{0, 0, 0, 0};
  measure_text(text_, hfont_.get(), kMeasureFlags, r);
  // Measured on one line; a side strip's text runs along its height.
  measured_ = SIZE{r.right - r.left, r.bottom - r.top};
}

// ---- Hit test ----

int xtitle::hit_test(POINT p) const {
  if (!owner_ || !::PtInRect(&rect_, p)) return XTHIT_NONE;
  const int s = btn_len();
  const int a = along(p);
  auto in_area = [&](const RECT& area) { return a >= near_of(area) && a < far_of(area); };
  RECT g1 = group_rect(1);
  if (in_area(g1) && s > 0) {
    // Counted from the far end, like button_rect: with that end at 298 and buttons 24 long, 297
    // down to 274 give index 0 and 273 gives 1. The test of s above keeps the division from a zero
    // length.
    int idx = (far_of(g1) - 1 - a) / s;
    return idx < group_size(1) ? group1_[idx]->id : XTHIT_EMPTY;
  }
  for (int group : {0, 2}) {
    RECT g = group_rect(group);
    if (in_area(g) && s > 0) {
      int idx = (a - near_of(g)) / s;
      return idx < group_size(group) ? group_of(group)[idx]->id : XTHIT_EMPTY;
    }
  }
  RECT t = text_rect(true);
  // Caption and text are told apart because a double click on the text renames, while one beside
  // it asks the owner to expand.
  if (!::PtInRect(&t, p)) return XTHIT_CAPTION;
  // The measured text, centred in the area.
  const int tl = std::min<int>(measured_.cx, far_of(t) - near_of(t));
  const int across = measured_.cy;
  const int tn = near_of(t) + (far_of(t) - near_of(t) - tl) / 2;
  RECT text;
  if (is_vertical()) {
    int left = rect_.left + (rect_.right - rect_.left - across) / 2;
    text = RECT{left, tn, left + across, tn + tl};
  } else {
    int top = rect_.top + (rect_.bottom - rect_.top - across) / 2;
    text = RECT{tn, top, tn + tl, top + across};
  }
  return ::PtInRect(&text, p) ? XTHIT_TEXT : XTHIT_CAPTION;
}

// ---- Painting ----

void xtitle::repaint(const RECT& rc) {
  if (owner_) x_part_owner().invalidate_frame(owner_, rc);
}

void xtitle::paint_button(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const title_btn& b, const RECT& br) {
  RECT meet;
  if (::IsRectEmpty(&br) || !::IntersectRect(&meet, &br, &rc)) return;
  int state = 0;
  // 1 is hovered and 2 is pressed while hovered, so a held button shows as pressed only while it
  // is also the hovered one. An icon with a single frame keeps frame 0, and the panel alone shows
  // the state.
  if (hovered_ && hovered_->id == b.id) state = (pressed_ && pressed_->id == b.id) ? 2 : 1;
  if (state != 0) x_draw_panel(dc, rt, br, kHoverFill, kHoverBorder);
  const_cast<xbitmap&>(b.icon).draw(dc, rt, b.icon.frame_count() >= 2 ? state : 0, br, 255, 0, nullptr);
}

void xtitle::paint_text(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  RECT t = text_rect(true), meet;
  if (!::IntersectRect(&meet, &t, &rc) || text_.empty()) return;
  const uint32_t color = font_.color ? font_.color : kDefaultColor;
  // A text in a colour of its own is drawn without a shadow.
  const int shadow = color == kDefaultColor ? font_.shadow : 0;
  // x_draw_text takes a COLORREF with alpha; the record keeps ARGB.
  const uint32_t cref = argb_swap_rb(color);
  const uint32_t shadow_cref = argb_swap_rb(kShadowColor);
  if (!is_vertical()) {
    x_draw_text(dc, rt, text_, hfont_.get(), t, kDrawFlags, cref, shadow ? shadow_cref : 0, shadow, shadow);
    return;
  }
  // Turned 90 degrees clockwise so that the text runs from top to bottom; the rectangle goes in with x and y
  // exchanged.
  const float dx = float(rect_.right - rect_.left + 2 * rect_.left);
  // A point (x, y) of this rectangle lands at (dx - y, x), where dx is the strip's left plus its
  // right. For a strip at 10..38 dx is 48, so a text area at 12..36 across is mirrored onto itself
  // and the text stays inside the strip.
  RECT swapped{t.top, t.left, t.bottom, t.right};
  if (rt) {
    D2D1_MATRIX_3X2_F saved{};
    rt->GetTransform(&saved);
    D2D1_MATRIX_3X2_F rot{};
    // Without a rotation matrix the text is left out and the target keeps its transform.
    if (rotate_matrix(90.f, D2D1_POINT_2F{0.f, 0.f}, rot)) {
      // rotation, then the translation by (dx, 0), then what was there (the frame's origin).
      D2D1_MATRIX_3X2_F m = rot;
      m.dx += dx;
      D2D1_MATRIX_3X2_F full{m._11 * saved._11 + m._12 * saved._21, m._11 * saved._12 + m._12 * saved._22,
                             m._21 * saved._11 + m._22 * saved._21, m._21 * saved._12 + m._22 * saved._22,
                             m.dx * saved._11 + m.dy * saved._21 + saved.dx, m.dx * saved._12 + m.dy * saved._22 + saved.dy};
      rt->SetTransform(&full);
      x_draw_text(nullptr, rt, text_, hfont_.get(), swapped, kDrawFlags, cref, shadow ? shadow_cref : 0, shadow, shadow);
      // Put back at once, since whatever is drawn next on this target expects the frame's own
      // origin.
      rt->SetTransform(&saved);
    }
    return;
  }
  // SetWorldTransform works only in the advanced graphics mode.
  const int old_mode = ::SetGraphicsMode(dc, GM_ADVANCED);
  XFORM old{};
  ::GetWorldTransform(dc, &old);
  const float c = std::cos(1.5708f), s = std::sin(1.5708f);
  // The same mapping as for the render target: x becomes dx - y, and y becomes x.
  XFORM x{c, s, -s, c, dx, 0.f};
  ::SetWorldTransform(dc, &x);
  x_draw_text(dc, nullptr, text_, hfont_.get(), swapped, kDrawFlags, cref, shadow ? shadow_cref : 0, shadow, shadow);
  ::ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  ::SetGraphicsMode(dc, old_mode);
}

void xtitle::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  RECT meet;
  if (!owner_ || !::IntersectRect(&meet, &rc, &rect_)) return;
  if (join_mark_) x_draw_panel(dc, rt, inner_rect(), kHoverFill, kHoverBorder);
  // Groups 1 and 0 show only while the mouse is over the strip. text_rect keeps their room free
  // all the time, so the text does not move when they appear.
  if (mouse_over_) {
    for (int group : {1, 0}) {
      const auto& g = group_of(group);
      for (size_t i = 0; i < g.size(); ++i) paint_button(dc, rt, rc, *g[i], button_rect(static_cast<int>(i), group));
    }
  }
  // Must come before group 2 is placed, because those buttons sit against the start of the
  // measured text.
  measure();
  for (size_t i = 0; i < group2_.size(); ++i) paint_button(dc, rt, rc, *group2_[i], button_rect(static_cast<int>(i), 2));
  paint_text(dc, rt, rc);
}

void xtitle::set_join_mark(bool on) {
  if (on == join_mark_) return;
  join_mark_ = on;
  repaint(inner_rect());
}

// ---- Mouse ----

bool xtitle::on_mouse_move(POINT p, int code) {
  if (!::PtInRect(&rect_, p)) {
    if (mouse_over_) {
      mouse_over_ = false;
      repaint(inner_rect());
    }
    return false;
  }
  if (!mouse_over_) {
    mouse_over_ = true;
    repaint(inner_rect());
  }
  // An owner that is no longer live gets no tooltip and no new hovered button.
  if (!x_part_owner().is_live(owner_)) return false;
  auto b = button_at(code);
  if (b) {
    if (b != hovered_) {
      x_part_owner().set_tooltip(owner_, std::wstring());
      // The old button's rectangle is asked for while hovered_ still names it; the new one follows
      // after the change.
      if (hovered_) repaint(button_rect(hovered_->index, hovered_->group));
      hovered_ = b;
      x_part_owner().set_tooltip(owner_, b->tip);
      repaint(button_rect(b->index, b->group));
    }
    return true;
  }
  if (hovered_) {
    x_part_owner().set_tooltip(owner_, std::wstring());
    repaint(button_rect(hovered_->index, hovered_->group));
    hovered_.reset();
  }
  return false;
}

bool xtitle::on_button_down(POINT p, int code) {
  if (!::PtInRect(&rect_, p)) return false;
  auto b = button_at(code);
  if (!b) return false;
  pressed_ = b;
  repaint(button_rect(b->index, b->group));
  return true;
}

bool xtitle::on_button_up(POINT p, int code) {
  std::shared_ptr<title_btn> was = pressed_;
  pressed_.reset();  // the press ends in every case
  if (!::PtInRect(&rect_, p)) return false;
  auto b = button_at(code);
  if (b) {
    // A click counts only when the button is released where it was pressed; a press dragged to
    // another button posts nothing.
    if (was == b) {
      // The command carries the screen position as two 16-bit words. Left of or above the primary
      // monitor it is negative, so the receiver must read the words as signed: -100 travels as
      // 0xFF9C.
      POINT s = x_part_owner().outer_to_screen(owner_, p);
      x_part_owner().post(owner_, WM_COMMAND, static_cast<WPARAM>(b->id) & 0x7FFFFFFF,
                          MAKELPARAM(static_cast<WORD>(s.x), static_cast<WORD>(s.y)));
    }
    repaint(button_rect(b->index, b->group));
    return true;
  }
  if (hovered_) {
    repaint(button_rect(hovered_->index, hovered_->group));
    hovered_.reset();
  }
  return false;
}

bool xtitle::on_double_click(POINT p, int code) {
  if (!::PtInRect(&rect_, p)) return false;
  if (code == XTHIT_TEXT) {
    rename();
  } else if (code == XTHIT_CAPTION) {
    POINT s = x_part_owner().outer_to_screen(owner_, p);
    x_part_owner().post(owner_, WM_COMMAND, XTITLE_BTN_EXPAND, MAKELPARAM(static_cast<WORD>(s.x), static_cast<WORD>(s.y)));
  }
  // Handled for every point in the strip, also over a button, where the double click does nothing
  // more.
  return true;
}

void xtitle::on_mouse_leave() {
  mouse_over_ = false;
  // The whole inner area is repainted because groups 1 and 0 disappear with the mouse. The two
  // buttons are repainted before their pointers are dropped, since their places come from them.
  repaint(inner_rect());
  if (hovered_) repaint(button_rect(hovered_->index, hovered_->group));
  if (pressed_) repaint(button_rect(pressed_->index, pressed_->group));
  hovered_.reset();
  pressed_.reset();
}

RECT xtitle::rename_area() const {
  RECT a = text_rect(false);
  const int min_len = ::MulDiv(20, percent_, 100);
  // Also true when the room is negative. At 100 percent a strip 0..60 with no room left gives an
  // editor at 20..40, around its middle.
  if (far_of(a) - near_of(a) < min_len) {
    const int mid = (near_of(rect_) + far_of(rect_)) / 2;
    a = span(mid - min_len / 2, mid - min_len / 2 + min_len, a);
  }
  return a;
}

bool xtitle::rename() {
  if (!owner_) return false;
  RECT a = rename_area();
  xedit_request req;
  req.host = x_part_owner().host(owner_);
  req.target = owner_;
  req.message = XM_SET_TEXT;
  req.text = text_;
  req.anchor = x_part_owner().outer_to_screen(owner_, POINT{a.left, a.top});
  req.style = XEDIT_STYLE_LINE;
  req.selection = x_select_all(text_);
  req.width = req.min_width = a.right - a.left;
  req.height = a.bottom - a.top;
  req.percent = percent_;
  req.font = hfont_.get();
  // Goes along with the raw handle so that the font outlives a later refresh_font, which replaces
  // hfont_.
  req.font_holder = hfont_;
  req.file_name = false;
  if (!x_open_title_editor(req)) return false;
  // The request has its own copy by now. Emptying the text keeps the strip from drawing it under
  // the editor; when no editor opened, the return above leaves the title as it was.
  text_.clear();
  measure();
  // This rectangle does not depend on the measured length, so it covers the old text although
  // measure() has just set that to zero.
  repaint(text_rect(false));
  return true;
}
