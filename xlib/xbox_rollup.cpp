// Roll-up and expansion of a box: the expand button, the animated change between the title strip and the full
// box, and the hover rules (an auto-expand box opens while the mouse rests on its title and closes when the
// mouse leaves it; one box at a time is open by hover; dragging over a rolled-up title opens it the same way).
//
// The state changes only when a change completes: during an expansion the box is still rolled up (its frame,
// for hit tests, is the title strip) but painted clipped to the growing extent; during a collapse it is still
// expanded.
#include <algorithm>
#include <memory>

#include "ui/animation_player.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"

namespace {
constexpr double kExpandMs = 260;
}  // namespace

std::wstring xbox::expand_icon() const { return x_expand_icon(get_title_position(), is_expanded()); }

void xbox::add_expand_button(int group) {
  const std::wstring t = lang_text(is_expanded() ? L"STRID_DESK_UNEXPAND" : L"STRID_DESK_EXPAND");
  add_title_button(XTITLE_BTN_EXPAND, t, t, expand_icon(), group);
}

void xbox::update_expand_button(bool hover_open) {
  std::wstring t = lang_text(is_expanded() ? L"STRID_DESK_UNEXPAND" : L"STRID_DESK_EXPAND");
  std::wstring icon = expand_icon();
  if (hover_open) {
    t = lang_text(L"STRID_DESK_VEXPAND");
    const int side = get_title_position();
    icon = side == XSIDE_LEFT || side == XSIDE_RIGHT ? L"vexpand2.png" : L"vexpand.png";
  }
  title_.update_button(XTITLE_BTN_EXPAND, &t, &t, &icon, 3);
}

void xbox::animate_expand(bool expand, int code) {
  if (!is_animation_enabled()) {
    expand_now(code);
    return;
  }
  if (!expand_player_) expand_player_ = std::make_unique<ui::AnimationPlayer>(x_make_animation_clock());
  ui::AnimationPlayer& p = *expand_player_;
  std::weak_ptr<xwnd> weak = weak_from_this();
  p.SetCallback([weak](int64_t value) {
    if (auto self = std::static_pointer_cast<xbox>(weak.lock())) self->on_expand_step(value);
  });
  p.SetCompleteCallback([weak, code] {
    if (auto self = std::static_pointer_cast<xbox>(weak.lock())) self->expand_now(code);
  });
  const xexpand_span span = x_expand_span(get_title_position(), get_size(), xl_title_thickness(frame_spec()));
  const int64_t to = expand ? span.full : span.strip;
  auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
  if (p.IsPlaying()) {
    const bool expanding = magnitude(p.GetEndValue()) > magnitude(p.GetStartValue());
    if (expanding == expand) return;  // the same change goes on; it completes once, with this code
    // Turned round midway: back from the current extent, in the time the way back takes at the same pace.
    const int64_t from = p.GetCurrentValue();
    const double whole = static_cast<double>(magnitude(span.full - span.strip));
    p.Reset();
    p.SetTotalMillSeconds(whole > 0 ? std::max(1.0, kExpandMs * magnitude(to - from) / whole) : kExpandMs);
    p.SetStartValue(from);
  } else {
    set_animation_state(true, 0);
    p.Reset();
    p.SetTotalMillSeconds(kExpandMs);
    p.SetStartValue(expand ? span.strip : span.full);
  }
  // Eased: it speeds up during the first 30 percent of the time and slows down during the rest.
  p.SetSpeedUpfactorA(0.006);
  p.SetSpeedUpRatio(0.3);
  p.SetSpeedDownRatio(0.7);
  p.SetEndValue(to);
  p.Start();
}

void xbox::on_expand_step(int64_t value) {
  const SIZE s = get_size();
  RECT whole{0, 0, s.cx, s.cy};
  invalidate(&whole, XPART_FRAME);
  set_animation_state(true, static_cast<int>(value));
  RECT shown = x_expand_visible(get_title_position(), s, static_cast<int>(value));
  if (shown.right > shown.left && shown.bottom > shown.top) invalidate(&shown, XPART_FRAME);
}

void xbox::expand_now(int code) {
  set_animation_state(false, 0);
  if (code == XEXPAND_HOVER || code == XEXPAND_LEAVE || code == XEXPAND_TOGGLE) {
    const bool expanded = code == XEXPAND_HOVER ? true : code == XEXPAND_LEAVE ? false : !is_expanded();
    set_expanded(expanded, true);
  }
  if (code != XEXPAND_PIN) update_scroll_bar();
  if (is_expanded()) bring_to_top();
  update_expand_button(code == XEXPAND_HOVER && is_auto_expand() && get_hover_expanded() == 1 && is_expanded());
  send_message(XM_EXPAND_CHANGED, 0, 0);
  if (!is_registered()) return;
  bool unused = true;
  on_layout(XM_LAYOUT, 0, 0, unused);
  const SIZE s = get_size();
  RECT whole{0, 0, s.cx, s.cy};
  invalidate(&whole, XPART_FRAME);
  if (code == XEXPAND_HOVER) {
    set_hover_box(get_id());
  } else if (code == XEXPAND_LEAVE) {
    if (hover_box_id() == get_id()) set_hover_box(0);
    set_hover_expanded(0);
  } else if (get_hover_expanded() == 1) {
    set_hover_expanded(2);
  }
  send_message(XM_EXPAND_DONE, 0, 0);
}

void xbox::on_expand_button() {
  if (is_auto_expand() && get_hover_expanded() == 1 && is_expanded()) {
    // Pinning a box that hover opened. A collapse that is running stops here, so that its end can no longer
    // roll the box up and unpin it: the box stays open at its full extent.
    if (is_animating()) {
      if (expand_player_) expand_player_->Reset();
      set_animation_state(false, 0);
      invalidate(nullptr, XPART_BOTH);
    }
    expand_now(XEXPAND_PIN);
    return;
  }
  animate_expand(!is_expanded(), XEXPAND_TOGGLE);
}

void xbox::hover_expand() {
  if (is_held() || !has_caption() || is_expanded() || get_hover_expanded() != 0) return;
  POINT p = x_cursor_pos();
  if (!screen_to_client(p)) return;
  const RECT f = get_frame_rect();
  if (!::PtInRect(&f, p)) return;
  set_hover_expanded(1);
  animate_expand(true, XEXPAND_HOVER);
}

void xbox::hover_collapse() {
  if (is_held()) return;
  if (!has_caption()) {
    xwnd::hover_collapse();
    return;
  }
  if ((is_expanded() || is_animating()) && get_hover_expanded() == 1) {
    POINT p = x_cursor_pos();
    const RECT f = get_frame_rect();
    if (screen_to_client(p) && !::PtInRect(&f, p)) animate_expand(false, XEXPAND_LEAVE);
    return;
  }
  set_hover_expanded(0);  // a pinned box is unpinned and stays open
}

void xbox::collapse_other_hover_box() {
  if (!is_auto_expand()) return;
  const int hover = hover_box_id();
  if (hover != 0 && hover != get_top_level_id()) collapse_hover_box();
}
