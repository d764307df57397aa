/*
 * Turns keys and mouse points into values on a grid of steps and draws the result. Most input
 * passes through Snap, directly or by way of ValueAt, before SetValue; Home and End hand over the
 * ends of the range as they are. Hit testing and painting share TrackRect, so the thumb is drawn
 * where the mouse would pick the same value.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "ui/attributes.h"
#include "ui/global_manager.h"
#include "ui/render.h"

namespace ui {

Slider::Slider() {
  mouse_enabled_ = true;
  thumb_ = SIZE{GlobalManager::ScaleInt(14), GlobalManager::ScaleInt(14)};
}

void Slider::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  SIZE sz{};
  uint32_t color = 0;
  if (name == L"step") {
    // Text that does not parse leaves the setting as it was.
    if (ParseInt(value, n)) SetStep(n);
  } else if (name == L"thumbsize") {
    if (ParseSize(value, sz)) thumb_ = SIZE{GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy)};
  } else if (name == L"trackcolor") {
    if (ParseColor(value, color)) track_color_ = color;
  } else {
    Progress::SetAttribute(name, value);
  }
}

// At least 1, because Snap divides by the step.
void Slider::SetStep(int step) { step_ = std::max(1, step); }

int Slider::Snap(double v) const {
  v = std::clamp(v, static_cast<double>(min_), static_cast<double>(max_));
  // Halves round up: from 0 with step 5, 12.5 gives floor(2.5 + 0.5) = 3 steps, so 15. Rounding
  // can pass the end, hence the second clamp: 0 to 100 with step 40 turns 100 into 120 and back
  // into 100.
  const double steps = std::floor((v - min_) / step_ + 0.5);
  return std::clamp(static_cast<int>(min_ + steps * step_), min_, max_);
}

// Half a thumb is cut off each end, which keeps the thumb inside the control at both extremes.
RECT Slider::TrackRect() const {
  RECT r = rect_;
  if (horizontal_) ::InflateRect(&r, -thumb_.cx / 2, 0);
  else ::InflateRect(&r, 0, -thumb_.cy / 2);
  return r;
}

int Slider::ValueAt(POINT pt) const {
  const RECT t = TrackRect();
  const double length = horizontal_ ? t.right - t.left : t.bottom - t.top;
  if (length <= 0 || max_ <= min_) return min_;
  // A vertical slider has its minimum at the bottom. Dragging past an end gives a share outside 0
  // to 1, which Snap clamps.
  const double share = horizontal_ ? (pt.x - t.left) / length : (t.bottom - pt.y) / length;
  return Snap(min_ + share * (max_ - min_));
}

RECT Slider::GetThumbRect() const {
  const RECT t = TrackRect();
  const double share = max_ > min_ ? (value_ - min_) / static_cast<double>(max_ - min_) : 0.0;
  if (horizontal_) {
    const int x = t.left + static_cast<int>((t.right - t.left) * share + 0.5);
    const int y = (rect_.top + rect_.bottom) / 2;
    // Adding the full size to the near edge keeps the pixel that halving an odd size drops: 15
    // wide runs from x - 7 to x + 8.
    return RECT{x - thumb_.cx / 2, y - thumb_.cy / 2, x - thumb_.cx / 2 + thumb_.cx, y - thumb_.cy / 2 + thumb_.cy};
  }
  const int y = t.bottom - static_cast<int>((t.bottom - t.top) * share + 0.5);
  const int x = (rect_.left + rect_.right) / 2;
  return RECT{x - thumb_.cx / 2, y - thumb_.cy / 2, x - thumb_.cx / 2 + thumb_.cx, y - thumb_.cy / 2 + thumb_.cy};
}

bool Slider::OnKey(UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_KEYDOWN) return false;
  // Never less than a step, or Snap could round the move away.
  const int page = std::max(step_, (max_ - min_) / 10);
  const int value = static_cast<int>(value_);
  switch (wparam) {
    case VK_LEFT:
    case VK_DOWN: SetValue(Snap(value - step_)); return true;
    case VK_RIGHT:
    case VK_UP: SetValue(Snap(value + step_)); return true;
    case VK_PRIOR: SetValue(Snap(value + page)); return true;
    case VK_NEXT: SetValue(Snap(value - page)); return true;
    case VK_HOME: SetValue(min_); return true;
    case VK_END: SetValue(max_); return true;
    default: return false;
  }
}

void Slider::DoEvent(const EventArgs& args) {
  switch (args.type) {
    case kEventMouseButtonDown:
      dragging_ = true;
      SetValue(ValueAt(args.mouse));
      break;
    case kEventMouseMove:
      if (dragging_) SetValue(ValueAt(args.mouse));
      break;
    case kEventMouseButtonUp:
      dragging_ = false;
      break;
    default:
      break;
  }
}

void Slider::PaintStatusImage(Render& render) {
  const RECT t = TrackRect();
  const int thickness = std::max(2, GlobalManager::ScaleInt(4));
  const RECT thumb = GetThumbRect();
  const SIZE round{thickness, thickness};
  if (horizontal_) {
    const int y = (rect_.top + rect_.bottom - thickness) / 2;
    render.FillRect(RECT{t.left, y, t.right, y + thickness}, track_color_, round);
    // Ends under the thumb's centre; the thumb is painted later and covers that end.
    render.FillRect(RECT{t.left, y, (thumb.left + thumb.right) / 2, y + thickness}, progress_color_, round);
  } else {
    const int x = (rect_.left + rect_.right - thickness) / 2;
    render.FillRect(RECT{x, t.top, x + thickness, t.bottom}, track_color_, round);
    render.FillRect(RECT{x, (thumb.top + thumb.bottom) / 2, x + thickness, t.bottom}, progress_color_, round);
  }
  render.FillEllipse(thumb, 0xFFFFFFFF);
  render.DrawEllipse(thumb, std::max(1, GlobalManager::ScaleInt(2)),
                     state_ == ControlState::kDisabled ? 0xFFB8BCC4 : progress_color_);
}

}  // namespace ui
