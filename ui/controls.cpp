/*
 * Gives labels, buttons, check boxes, options and progress bars their behaviour and their own
 * painting. Activation runs down the class chain: the button step raises the click, and only if no
 * handler ends it does a check box flip or an option select itself. Selection changes pass through
 * the virtual Selected, which an option extends to unselect its group, kept by the window, and to
 * switch a tab page. Painting then reads the stored state, drawing either images or a built-in
 * glyph.
 */
#include "ui/controls.h"

#include <algorithm>

#include "ui/attributes.h"
#include "ui/box.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "ui/window.h"

namespace ui {

// Label

Label::Label() { mouse_enabled_ = true; }

// Button

Button::Button() {
  text_style_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
}

// The result is that of the click event, so a handler answering false also stops the state change
// in CheckBox::Activate and Option::Activate.
bool Button::Activate() {
  if (!enabled_ || !visible_) return false;
  return FireEvent(kEventClick);
}

// CheckBox

CheckBox::CheckBox() {
  // Button's constructor has already centred the text, so the left alignment has to be set again
  // here.
  text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
}

void CheckBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  bool b = false;
  uint32_t color = 0;
  if (name == L"selected") {
    // Silent, and virtual: on an Option this reaches Option::Selected. A value that does not parse
    // leaves the state as it was.
    if (ParseBool(value, b)) Selected(b, false);
  } else if (name == L"selectednormalimage") {
    selected_images_[0] = value;
  } else if (name == L"selectedhotimage") {
    selected_images_[1] = value;
  } else if (name == L"selectedpushedimage") {
    selected_images_[2] = value;
  } else if (name == L"selecteddisabledimage") {
    selected_images_[3] = value;
  } else if (name == L"selectedtextcolor") {
    if (ParseColor(value, color)) selected_text_color_ = color;
  } else if (name == L"glyphcolor") {
    if (ParseColor(value, color)) glyph_color_ = color;
  } else if (name == L"glyph") {
    if (ParseBool(value, b)) glyph_ = b;
  } else if (name == L"selectedcolor") {
    if (ParseColor(value, color)) selected_color_ = color;
  } else {
    Button::SetAttribute(name, value);
  }
}

void CheckBox::PaintBkColor(Render& render) {
  Button::PaintBkColor(render);
  // Painted over the ordinary background; 0 means no selected colour.
  if (selected_ && selected_color_) render.FillRect(rect_, selected_color_, border_round_);
}

void CheckBox::Selected(bool selected, bool trigger_event) {
  if (selected_ == selected) return;
  // Set before the event is raised, so handlers already see the new state.
  selected_ = selected;
  Invalidate();
  if (trigger_event) FireEvent(selected ? kEventSelect : kEventUnSelect);
}

bool CheckBox::Activate() {
  if (!Button::Activate()) return false;
  Selected(!selected_, true);
  return true;
}

// Of the selected images only the normal one counts here, as it is the fallback for the other
// states.
bool CheckBox::UsesGlyph() const { return glyph_ && state_images_.empty() && selected_images_[0].empty(); }

void CheckBox::PaintGlyph(Render& render, const RECT& glyph) {
  const int line = std::max(1, GlobalManager::ScaleInt(1));
  const SIZE round{GlobalManager::ScaleInt(4), GlobalManager::ScaleInt(4)};
  const bool disabled = state_ == ControlState::kDisabled;
  const uint32_t accent = disabled ? 0xFFB8BCC4 : glyph_color_;
  if (selected_) {
    render.FillRect(glyph, accent, round);
    RECT mark = glyph;
    ::InflateRect(&mark, -GlobalManager::ScaleInt(2), -GlobalManager::ScaleInt(2));
    render.DrawCheckMark(mark, std::max(2, GlobalManager::ScaleInt(2)), 0xFFFFFFFF);
  } else {
    render.FillRect(glyph, 0xFFFFFFFF, round);
    const uint32_t edge = disabled ? 0xFFD0D3D9 : (state_ == ControlState::kHot ? accent : 0xFF9AA0A8);
    render.DrawBorder(glyph, line, edge, round);
  }
}

void CheckBox::PaintStatusImage(Render& render) {
  if (UsesGlyph()) {
    const int size = GlobalManager::ScaleInt(16);
    // Centres the square vertically: in a control 30 high, a size of 16 leaves 14, so it starts 7
    // below the top.
    const int top = rect_.top + (rect_.bottom - rect_.top - size) / 2;
    RECT glyph{rect_.left, top, rect_.left + size, top + size};
    PaintGlyph(render, glyph);
    return;
  }
  if (selected_) {
    // The ControlState order matches the array: normal 0, hot 1, pushed 2, disabled 3. A pushed
    // box without image 2 uses image 0, and without either falls through to the button's state
    // image.
    const int index = static_cast<int>(state_);
    const std::wstring& image = !selected_images_[index].empty() ? selected_images_[index] : selected_images_[0];
    if (!image.empty() && DrawImage(render, image)) return;
  }
  Button::PaintStatusImage(render);
}

void CheckBox::PaintText(Render& render) {
  if (text_.empty()) return;
  RECT r = GetTextRect();
  // Makes room for the 16 wide glyph and a gap of 8. EstimateSize adds the same amount under the
  // same condition, so change both together. A text padding set explicitly replaces this shift.
  if (UsesGlyph() && !text_padding_set_) r.left += GlobalManager::ScaleInt(16 + 8);
  uint32_t color = CurrentTextColor();
  if (selected_ && selected_text_color_ != 0 && state_ != ControlState::kDisabled) color = selected_text_color_;
  render.DrawText(r, text_, color, GetHFont(), text_style_);
}

SIZE CheckBox::EstimateSize(SIZE available) {
  SIZE size = Button::EstimateSize(available);
  // The glyph's room is added after the base class has measured, so the width is clamped again.
  if (fixed_width_ == kAuto && UsesGlyph() && !text_padding_set_) size.cx = ClampWidth(size.cx + GlobalManager::ScaleInt(16 + 8));
  if (fixed_height_ == kAuto) size.cy = ClampHeight(std::max<LONG>(size.cy, GlobalManager::ScaleInt(18)));
  return size;
}

// Option

Option::~Option() {
  if (window_ && !group_.empty()) window_->RemoveOptionGroup(group_, this);
}

void Option::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  if (name == L"group") {
    SetGroup(value);
  } else if (name == L"tabbox") {
    tab_box_ = value;
  } else if (name == L"tabindex") {
    if (ParseInt(value, n)) tab_index_ = n;
  } else {
    CheckBox::SetAttribute(name, value);
  }
}

void Option::SetWindow(Window* window, Box* parent) {
  // Has to come before the base call, while window_ still names the window whose group holds this
  // option.
  if (window_ && window_ != window && !group_.empty()) window_->RemoveOptionGroup(group_, this);
  const bool joined = window && window != window_;
  CheckBox::SetWindow(window, parent);
  if (joined && !group_.empty()) {
    window->AddOptionGroup(group_, this);
    if (selected_) {
      // Without this reset Selected would return at once, since the flag is already true. When
      // several options of a group arrive selected, the last to join keeps the selection.
      selected_ = false;  // take the group's selection now that the group is known
      Selected(true, false);
    }
  }
}

// Before the option has a window only the name is stored; SetWindow registers it on joining.
void Option::SetGroup(const std::wstring& group) {
  if (group_ == group) return;
  if (window_ && !group_.empty()) window_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (window_ && !group_.empty()) window_->AddOptionGroup(group_, this);
}

void Option::Selected(bool selected, bool trigger_event) {
  if (selected_ == selected) return;
  if (selected && window_ && !group_.empty()) {
    // The others are unselected first, so their kEventUnSelect comes before this option's
    // kEventSelect. The nested calls pass false and so never enter this loop. The cast relies on
    // groups holding nothing but Options.
    for (Control* other : window_->GetOptionGroup(group_)) {
      if (other != this) static_cast<Option*>(other)->Selected(false, trigger_event);
    }
  }
  CheckBox::Selected(selected, trigger_event);
  if (selected && window_ && !tab_box_.empty() && tab_index_ >= 0) {
    // Runs after the select event; a name that is not found or is not a TabBox is ignored.
    if (auto* tabs = dynamic_cast<TabBox*>(window_->FindControl(tab_box_))) tabs->SelectItem(tab_index_);
  }
}

bool Option::Activate() {
  // Skips CheckBox::Activate, which would toggle: clicking a selected option raises the click but
  // leaves it selected.
  if (!Button::Activate()) return false;
  Selected(true, true);
  return true;
}

void Option::PaintGlyph(Render& render, const RECT& glyph) {
  const bool disabled = state_ == ControlState::kDisabled;
  const uint32_t accent = disabled ? 0xFFB8BCC4 : glyph_color_;
  if (selected_) {
    render.FillEllipse(glyph, accent);
    RECT dot = glyph;
    // A circle 16 wide gives an inset of 4, leaving a dot 8 wide.
    const int inset = (glyph.right - glyph.left) * 3 / 10;
    ::InflateRect(&dot, -inset, -inset);
    render.FillEllipse(dot, 0xFFFFFFFF);
  } else {
    render.FillEllipse(glyph, 0xFFFFFFFF);
    render.DrawEllipse(glyph, std::max(1, GlobalManager::ScaleInt(1)),
                       state_ == ControlState::kHot ? accent : 0xFF9AA0A8);
  }
}

// Progress

Progress::Progress() {
  text_style_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  mouse_enabled_ = false;
}

void Progress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  double d = 0;
  bool b = false;
  uint32_t color = 0;
  if (name == L"min") {
    if (ParseInt(value, n)) SetMinValue(n);
  } else if (name == L"max") {
    if (ParseInt(value, n)) SetMaxValue(n);
  } else if (name == L"value") {
    // Clamped to the range known at this moment: with the default maximum of 100, a value of 150
    // given before a max of 200 ends as 100.
    if (ParseDouble(value, d)) SetValue(d);
  } else if (name == L"horizontal") {
    if (ParseBool(value, b)) SetHorizontal(b);
  } else if (name == L"progresscolor") {
    if (ParseColor(value, color)) SetProgressColor(color);
  } else if (name == L"progressimage") {
    progress_image_ = value;
  } else {
    Label::SetAttribute(name, value);
  }
}

void Progress::SetMinValue(int v) {
  min_ = v;
  // Keeps min_ <= max_, which std::clamp in SetValue requires.
  if (max_ < min_) max_ = min_;
  SetValue(value_);
  Invalidate();
}

void Progress::SetMaxValue(int v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  // Clamps the value again and may raise the change event: lowering the maximum from 100 to 40
  // with the value at 50 reports 40, old 50. The Invalidate below is still needed, as an unchanged
  // value now fills a different share.
  SetValue(value_);
  Invalidate();
}

void Progress::SetValue(double v, bool fire) {
  v = std::clamp(v, static_cast<double>(min_), static_cast<double>(max_));
  if (v == value_) return;
  const double old = value_;
  value_ = v;
  Invalidate();
  // The event carries whole numbers, so 12.7 arrives as 12; GetValue has the exact value.
  if (fire) FireEvent(kEventValueChange, static_cast<WPARAM>(v), static_cast<LPARAM>(old));
}

void Progress::SetHorizontal(bool h) {
  horizontal_ = h;
  Invalidate();
}

void Progress::SetProgressColor(uint32_t argb) {
  progress_color_ = argb;
  Invalidate();
}

RECT Progress::ProgressRect() const {
  RECT r = rect_;
  // An empty range gives an empty rectangle and avoids dividing by zero.
  if (max_ <= min_) return RECT{r.left, r.top, r.left, r.top};
  const double share = (value_ - min_) / static_cast<double>(max_ - min_);
  // Adding 0.5 rounds to the nearest pixel: 33 of 0 to 100 in a width of 50 is 16.5, drawn as 17.
  // A vertical bar grows from the bottom.
  if (horizontal_) r.right = r.left + static_cast<LONG>((r.right - r.left) * share + 0.5);
  else r.top = r.bottom - static_cast<LONG>((r.bottom - r.top) * share + 0.5);
  return r;
}

void Progress::PaintStatusImage(Render& render) {
  const RECT filled = ProgressRect();
  if (filled.right <= filled.left || filled.bottom <= filled.top) return;
  // Image and colour are drawn at the bar's full size and cut to the filled part, so progress
  // uncovers the image instead of squeezing it.
  Render::ClipScope clip(render, filled);
  if (!progress_image_.empty() && DrawImage(render, progress_image_)) return;
  render.FillRect(rect_, progress_color_, border_round_);
}

}  // namespace ui
