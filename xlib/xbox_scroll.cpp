// Content scrolling of a box: the offset along the axis of its scroll style, kept on whole line steps and
// clamped to the content (x_scroll_metrics: the largest offset shows the end of the content and never goes a
// whole step past it), the overlay scroll bar in step with it, the scroll bar's messages and the smooth wheel.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "ui/animation_player.h"
#include "xlib/xbox.h"

namespace {
// Scroll bar lines and pages, in bar positions (line steps): a line is a tenth of the page.
int line_positions(int page) { return std::max(1, page / 10); }
}  // namespace

int xbox::visible_extent() const {
  const RECT c = get_client_rect();
  return std::max<int>(0, scrolls_vertically() ? c.bottom - c.top : c.right - c.left);
}

int xbox::line_step() const {
  const SIZE line = get_scroll_line();
  return std::max<int>(1, scrolls_vertically() ? line.cy : line.cx);
}

int xbox::max_offset() const {
  const SIZE content = get_scroll_size();
  const int extent = scrolls_vertically() ? content.cy : content.cx;
  return x_scroll_metrics(extent, visible_extent(), line_step(), 0).max_pos * line_step();
}

void xbox::set_scroll_direction(DWORD style) {
  const DWORD bits = (style & WS_VSCROLL) ? WS_VSCROLL : WS_HSCROLL;
  set_style((get_style() & ~(WS_VSCROLL | WS_HSCROLL)) | bits);
  scroll_.bind(get_id(), get_style());
  update_margins();
  sync_parts();
  update_scroll_bar();
}

void xbox::set_scroll_size(int cx, int cy) {
  const SIZE now = get_scroll_size();
  if (now.cx == cx && now.cy == cy) return;
  store_scroll_size(SIZE{cx, cy});
  update_scroll_bar();
}

void xbox::update_scroll_bar() {
  if (!scrolls()) return;
  const SIZE content = get_scroll_size();
  POINT pos = get_scroll_pos();
  LONG& offset = scrolls_vertically() ? pos.y : pos.x;
  const xscroll_metrics m =
      scroll_.set_content(scrolls_vertically() ? content.cy : content.cx, visible_extent(), line_step(), offset, true);
  if (m.offset == offset) return;
  offset = m.offset;
  store_scroll_pos(pos);
  invalidate(nullptr, XPART_CONTENT);
}

void xbox::set_scroll_pos(int x, int y) {
  const POINT now = get_scroll_pos();
  if (now.x == x && now.y == y) return;
  POINT pos{x, y};
  if (!scrolls()) {
    store_scroll_pos(pos);  // kept, nothing to show
    return;
  }
  const SIZE content = get_scroll_size();
  LONG& offset = scrolls_vertically() ? pos.y : pos.x;
  const int extent = scrolls_vertically() ? content.cy : content.cx;
  offset = scroll_.set_content(extent, visible_extent(), line_step(), std::max<LONG>(0, offset), true).offset;
  store_scroll_pos(pos);
  invalidate(nullptr, XPART_CONTENT);
}

void xbox::set_axis_offset(int offset) {
  POINT pos = get_scroll_pos();
  (scrolls_vertically() ? pos.y : pos.x) = offset;
  set_scroll_pos(pos.x, pos.y);
}

void xbox::set_content_extent(int extent) {
  const SIZE now = get_scroll_size();
  if (scrolls_vertically()) {
    set_scroll_size(now.cx, extent);
  } else {
    set_scroll_size(extent, now.cy);
  }
}

int xbox::content_offset() const {
  const POINT pos = get_scroll_pos();
  return scrolls_vertically() ? pos.y : pos.x;
}

bool xbox::is_scroll_animating() const { return scroll_player_ && scroll_player_->IsPlaying(); }

void xbox::smooth_scroll(int delta) {
  if (!scrolls() || delta == 0) return;
  const int d = content_offset();
  if (!is_animation_enabled()) {
    set_axis_offset(d - delta);
    return;
  }
  const int m = max_offset();
  if ((delta > 0 && d <= 0) || (delta < 0 && d >= m)) return;
  if (!scroll_player_) scroll_player_ = std::make_unique<ui::AnimationPlayer>(x_make_animation_clock());
  ui::AnimationPlayer& p = *scroll_player_;
  int64_t e = d;
  // Notches in a row add up; a notch the other way starts from where the content is now.
  const int64_t running = p.GetEndValue() - p.GetStartValue();
  if (p.IsPlaying() && ((running > 0 && delta < 0) || (running < 0 && delta > 0))) e = p.GetEndValue();
  p.SetSpeedUpRatio(0);
  p.SetSpeedDownfactorA(-0.006);
  p.SetSpeedDownRatio(0.5);
  std::weak_ptr<xwnd> weak = weak_from_this();
  p.SetCallback([weak](int64_t value) {
    if (auto self = std::static_pointer_cast<xbox>(weak.lock())) self->on_scroll_step(value);
  });
  p.SetStartValue(d);
  p.SetEndValue(e - delta);
  p.Start();
}

void xbox::on_scroll_step(int64_t value) {
  set_axis_offset(static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
  // Run into either end, there is nothing more to show.
  if (!scroll_player_) return;
  const bool down = scroll_player_->GetEndValue() > scroll_player_->GetStartValue();
  if ((down && value >= max_offset()) || (!down && value <= 0)) scroll_player_->Stop();
}

LRESULT xbox::on_scroll(UINT msg, WPARAM wparam, LPARAM, bool&) {
  if (wparam > SB_BOTTOM || !scrolls()) return 0;
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  scroll_.get_info(&si);
  int pos = si.nPos;
  const int page = std::max<int>(1, static_cast<int>(si.nPage));
  switch (static_cast<int>(wparam)) {
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = si.nMax; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      if (si.nTrackPos == si.nPos) return 0;
      pos = si.nTrackPos;
      break;
    case SB_LINEUP: pos -= line_positions(page); break;
    case SB_LINEDOWN: pos += line_positions(page); break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    default: return 0;
  }
  pos = scroll_.set_pos(std::max(0, pos), false);
  POINT p = get_scroll_pos();
  const SIZE line = get_scroll_line();
  if (msg == WM_VSCROLL) {
    p.y = pos * std::max<LONG>(1, line.cy);
  } else {
    p.x = pos * std::max<LONG>(1, line.cx);
  }
  store_scroll_pos(p);
  mark_dirty(XPART_BOTH);
  invalidate(nullptr, XPART_BOTH);
  return 0;
}
