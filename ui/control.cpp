/*
 * Gives the elements of a window's layout tree their common behaviour: attributes from the layout,
 * size rules, look, state, painting and events. Layout text passes through SetAttribute, which
 * parses and scales values and hands them to the setters. A setter stores its value and asks the
 * window for a repaint through Invalidate, or for a new layout through Arrange; both do nothing
 * while the control is in no window. EstimateSize answers with the wanted size, SetPos stores the
 * rectangle given, and Paint draws inside it. Input enters at HandleEvent, which runs the attached
 * handlers before the control's own reaction. Handlers may delete controls, so the event code
 * checks alive_ after each of them.
 */
#include "ui/control.h"

#include <algorithm>

#include "ui/attributes.h"
#include "ui/box.h"
#include "ui/global_manager.h"
#include "ui/image.h"
#include "ui/render.h"
#include "ui/res_path.h"
#include "ui/window.h"

namespace ui {

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A size rule from a layout: a number (scaled), "auto" or "stretch".
bool ParseSizeRule(const std::wstring& value, int& out) {
  if (value == L"auto") {
    out = kAuto;
    return true;
  }
  if (value == L"stretch") {
    out = kStretch;
    return true;
  }
  int v = 0;
  // A refused value leaves out untouched, and SetAttribute then keeps the size rule the control
  // had.
  if (!ParseInt(value, v) || v < 0) return false;
  out = GlobalManager::ScaleInt(v);
  return true;
}

RECT ScaleRect(const RECT& r) {
  return RECT{GlobalManager::ScaleInt(r.left), GlobalManager::ScaleInt(r.top), GlobalManager::ScaleInt(r.right),
              GlobalManager::ScaleInt(r.bottom)};
}

bool ParseStateName(const std::wstring& prefix, ControlState& state) {
  if (prefix == L"normal") state = ControlState::kNormal;
  else if (prefix == L"hot") state = ControlState::kHot;
  else if (prefix == L"pushed") state = ControlState::kPushed;
  else if (prefix == L"disabled") state = ControlState::kDisabled;
  else return false;
  return true;
}

}  // namespace

// The flag is there for weak pointers to watch: they expire when the control is destroyed, which
// lets FireEvent and HandleEvent notice that a handler deleted it.
Control::Control() : alive_(std::make_shared<bool>(true)) {}

Control::~Control() {
  if (window_) window_->ReapControl(this);
}

void Control::SetText(const std::wstring& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
  // Only an auto size depends on the text. With a fixed or stretched size the repaint above is
  // enough, and the window is spared a layout.
  if (fixed_width_ == kAuto || fixed_height_ == kAuto) Arrange();
}

void Control::SetTextId(const std::wstring& id) {
  text_id_ = id;
  SetText(GlobalManager::GetLangText(id));
}

// Lengths are scaled here, while the setters take them as already scaled, so code calling a setter
// directly must scale first. A value that fails to parse changes nothing, and an unknown name is
// ignored without a report. Attributes take effect in the order they arrive: one that follows
// "class" overrides what the class set, one before it can be overridden by the class.
void Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  bool b = false;
  uint32_t color = 0;
  RECT rc{};
  SIZE sz{};
  if (name == L"name") {
    SetName(value);
  } else if (name == L"text") {
    SetText(value);
  } else if (name == L"textid") {
    SetTextId(value);
  } else if (name == L"tooltiptext") {
    SetToolTipText(value);
  } else if (name == L"tooltiptextid") {
    SetToolTipText(GlobalManager::GetLangText(value));
  } else if (name == L"dataid") {
    SetDataID(value);
  } else if (name == L"class") {
    SetClass(value);
  } else if (name == L"width") {
    if (ParseSizeRule(value, n)) SetFixedWidth(n);
  } else if (name == L"height") {
    if (ParseSizeRule(value, n)) SetFixedHeight(n);
  } else if (name == L"minwidth") {
    if (ParseInt(value, n)) SetMinWidth(GlobalManager::ScaleInt(n));
  } else if (name == L"maxwidth") {
    if (ParseInt(value, n)) SetMaxWidth(GlobalManager::ScaleInt(n));
  } else if (name == L"minheight") {
    if (ParseInt(value, n)) SetMinHeight(GlobalManager::ScaleInt(n));
  } else if (name == L"maxheight") {
    if (ParseInt(value, n)) SetMaxHeight(GlobalManager::ScaleInt(n));
  } else if (name == L"margin") {
    if (ParseRect(value, rc)) SetMargin(ScaleRect(rc));
  } else if (name == L"textpadding") {
    if (ParseRect(value, rc)) SetTextPadding(ScaleRect(rc));
  } else if (name == L"halign") {
    if (value == L"left") halign_ = HAlign::kLeft;
    else if (value == L"center") halign_ = HAlign::kCenter;
    else if (value == L"right") halign_ = HAlign::kRight;
  } else if (name == L"valign") {
    if (value == L"top") valign_ = VAlign::kTop;
    else if (value == L"center") valign_ = VAlign::kCenter;
    else if (value == L"bottom") valign_ = VAlign::kBottom;
  } else if (name == L"float") {
    if (ParseBool(value, b)) SetFloat(b);
  } else if (name == L"visible") {
    if (ParseBool(value, b)) SetVisible(b);
  } else if (name == L"enabled") {
    if (ParseBool(value, b)) SetEnabled(b);
  } else if (name == L"mouse") {
    if (ParseBool(value, b)) SetMouseEnabled(b);
  } else if (name == L"keyboard") {
    if (ParseBool(value, b)) SetKeyboardEnabled(b);
  } else if (name == L"bkcolor") {
    SetBkColor(value);
  } else if (name == L"bordercolor") {
    if (ParseColor(value, color)) SetBorderColor(color);
  } else if (name == L"bordersize") {
    if (ParseInt(value, n)) SetBorderSize(GlobalManager::ScaleInt(n));
  } else if (name == L"borderround") {
    if (ParseSize(value, sz)) SetBorderRound(SIZE{GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy)});
  } else if (name == L"bkimage") {
    SetBkImage(value);
  } else if (name == L"textcolor") {
    if (ParseColor(value, color)) SetTextColor(color);
  } else if (name == L"font") {
    SetFont(value);
  } else if (name == L"textalign") {
    // Comma-separated: left, center, right, top, vcenter, bottom.
    UINT style = text_style_ & ~(DT_LEFT | DT_CENTER | DT_RIGHT | DT_TOP | DT_VCENTER | DT_BOTTOM);
    // The words left and top need no branch: DT_LEFT and DT_TOP are zero, so clearing the other
    // bits already selects them. For "center,vcenter" (14 characters) the tokens start at 0 and 7,
    // then i becomes 15 and the loop ends. Words must match exactly; one with a space beside the
    // comma is skipped.
    size_t i = 0;
    while (i <= value.size()) {
      size_t j = value.find(L',', i);
      if (j == std::wstring::npos) j = value.size();
      const std::wstring token = value.substr(i, j - i);
      if (token == L"center") style |= DT_CENTER;
      else if (token == L"right") style |= DT_RIGHT;
      else if (token == L"vcenter") style |= DT_VCENTER;
      else if (token == L"bottom") style |= DT_BOTTOM;
      i = j + 1;
    }
    SetTextStyle(style);
  } else if (name == L"singleline") {
    // DT_SINGLELINE and DT_WORDBREAK are switched as a pair, so that one replaces the other.
    // EstimateSize takes the absence of DT_SINGLELINE as the sign that text wraps.
    if (ParseBool(value, b))
      SetTextStyle(b ? ((text_style_ | DT_SINGLELINE) & ~DT_WORDBREAK) : ((text_style_ & ~DT_SINGLELINE) | DT_WORDBREAK));
  } else if (name == L"endellipsis") {
    if (ParseBool(value, b)) SetTextStyle(b ? (text_style_ | DT_END_ELLIPSIS) : (text_style_ & ~DT_END_ELLIPSIS));
  } else if (name == L"cursortype") {
    SetCursorHand(value == L"hand");
  } else {
    // Per-state colours and images: normalcolor, hotimage, pushedtextcolor, disabledcolor ...
    static const wchar_t* kStates[] = {L"normal", L"hot", L"pushed", L"disabled"};
    for (const wchar_t* prefix : kStates) {
      const std::wstring p(prefix);
      if (name.compare(0, p.size(), p) != 0) continue;
      ControlState state = ControlState::kNormal;
      ParseStateName(p, state);
      // For "pushedtextcolor" the prefixes normal and hot do not match, pushed does, and
      // "textcolor" is left to choose the setter. No prefix begins another one, so the first match
      // is the right one and the loop can stop.
      const std::wstring rest = name.substr(p.size());
      if (rest == L"color" && ParseColor(value, color)) SetStateColor(state, color);
      else if (rest == L"textcolor" && ParseColor(value, color)) SetStateTextColor(state, color);
      else if (rest == L"image") SetStateImage(state, value);
      break;
    }
  }
}

void Control::ApplyAttributeList(const std::wstring& list) {
  for (const auto& [name, value] : ParseAttributeList(list)) SetAttribute(name, value);
}

void Control::SetClass(const std::wstring& classes) {
  for (const std::wstring& one : SplitClassNames(classes)) {
    // The source depends on whether the control is in a window at this moment. The attributes are
    // applied once and the class is not remembered here, so a later change of window does not
    // apply them again.
    std::wstring attrs = window_ ? window_->GetClassAttributes(one) : GlobalManager::GetClassAttributes(one);
    if (!attrs.empty()) ApplyAttributeList(attrs);
  }
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // The window is told after the flag has changed, so IsReallyVisible already answers false if it
  // is asked during this call.
  if (!visible && window_) window_->OnControlHidden(this);
  // Invalidate does not look at visible_, so hiding also repaints the area the control leaves
  // behind.
  Invalidate();
  Arrange();
}

bool Control::IsReallyVisible() const {
  if (!visible_) return false;
  for (const Control* p = parent_; p; p = p->parent_)
    if (!p->visible_) return false;
  return true;
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Enabling starts again from the normal state; a hot or pushed state from before the disabling
  // is not restored.
  state_ = enabled ? ControlState::kNormal : ControlState::kDisabled;
  if (!enabled && window_) window_->OnControlHidden(this);
  Invalidate();
}

void Control::SetState(ControlState state) {
  // A disabled control turns any requested state into kDisabled, so callers may report hot or
  // pushed without checking first.
  if (!enabled_) state = ControlState::kDisabled;
  if (state_ == state) return;
  state_ = state;
  Invalidate();
}

bool Control::IsFocused() const { return window_ && window_->GetFocusControl() == this; }

void Control::SetFocus() {
  if (window_) window_->SetFocusControl(this);
}

// Only handlers attached to the control itself count. HasEventHandler does not look at the bubbled
// ones, so a box listening for clicks of its children does not become interactive by that.
bool Control::IsInteractive() const {
  return HasEventHandler(kEventClick) || HasEventHandler(kEventMouseButtonDown) ||
         HasEventHandler(kEventMouseButtonUp) || HasEventHandler(kEventMouseDoubleClick);
}

void Control::SetPos(const RECT& rect) {
  if (SameRect(rect, rect_)) return;
  // The first call covers the old rectangle and the second the new one; without the first, a moved
  // control would leave its old picture behind.
  Invalidate();
  rect_ = rect;
  Invalidate();
  // Fires for a plain move as well as for a change of size. It stays the last step, because a
  // handler may delete the control.
  FireEvent(kEventResize);
}

void Control::SetFixedWidth(int width) {
  if (fixed_width_ == width) return;
  fixed_width_ = width;
  Arrange();
}

void Control::SetFixedHeight(int height) {
  if (fixed_height_ == height) return;
  fixed_height_ = height;
  Arrange();
}

void Control::SetMargin(const RECT& margin) {
  margin_ = margin;
  Arrange();
}

// std::clamp requires the lower bound not to exceed the upper, so the minimum wins over a smaller
// maximum: with minimum 100 and maximum 50, a width of 80 becomes 100.
int Control::ClampWidth(int w) const { return std::clamp(w, min_width_, std::max(min_width_, max_width_)); }
int Control::ClampHeight(int h) const { return std::clamp(h, min_height_, std::max(min_height_, max_height_)); }

// Width is settled before height, because the height of wrapped text depends on it. With a width
// of 200 and side paddings of 6 and 22, wrapped text is measured at 172, and the vertical padding
// is added to the result.
SIZE Control::EstimateSize(SIZE available) {
  SIZE size{fixed_width_, fixed_height_};
  const int pad_w = text_padding_.left + text_padding_.right;
  const int pad_h = text_padding_.top + text_padding_.bottom;
  if (size.cx == kAuto) {
    // An auto width is that of the text on one line, even for a control that wraps.
    const SIZE text = Render::MeasureText(text_, GetHFont(), text_style_ | DT_SINGLELINE, 0);
    size.cx = text.cx + pad_w;
  }
  if (size.cy == kAuto) {
    int width = size.cx >= 0 ? size.cx : available.cx;
    const bool wrap = !(text_style_ & DT_SINGLELINE);
    // Zero is what unwrapped text passes, so a wrapping width is kept at 1 or more: 20 available
    // with 28 of padding would otherwise give -8.
    const SIZE text = Render::MeasureText(text_, GetHFont(), text_style_, wrap ? std::max(1, width - pad_w) : 0);
    size.cy = text.cy + pad_h;
  }
  // Negative values are left alone, since clamping would turn them into the minimum size and hide
  // the rule from the caller.
  if (size.cx >= 0) size.cx = ClampWidth(size.cx);
  if (size.cy >= 0) size.cy = ClampHeight(size.cy);
  return size;
}

void Control::SetBkColor(uint32_t argb) {
  bk_color_ = argb;
  bk_color_name_.clear();
  Invalidate();
}

bool Control::SetBkColor(const std::wstring& name_or_value) {
  uint32_t argb = 0;
  if (!ParseColor(name_or_value, argb)) return false;
  // This overload clears bk_color_name_, so the name has to be stored after the call.
  SetBkColor(argb);
  bk_color_name_ = name_or_value;
  return true;
}

void Control::SetStateColor(ControlState state, uint32_t argb) {
  state_colors_[state] = argb;
  Invalidate();
}

void Control::SetBorderColor(uint32_t argb) {
  border_color_ = argb;
  Invalidate();
}

void Control::SetBorderSize(int size) {
  border_size_ = size;
  Invalidate();
}

void Control::SetBorderRound(SIZE round) {
  border_round_ = round;
  Invalidate();
}

void Control::SetBkImage(const std::wstring& image) {
  bk_image_ = image;
  Invalidate();
}

void Control::SetStateImage(ControlState state, const std::wstring& image) {
  state_images_[state] = image;
  Invalidate();
}

void Control::SetTextColor(uint32_t argb) {
  text_color_ = argb;
  Invalidate();
}

void Control::SetStateTextColor(ControlState state, uint32_t argb) {
  state_text_colors_[state] = argb;
  Invalidate();
}

void Control::SetFont(const std::wstring& font_id) {
  font_ = font_id;
  Invalidate();
  if (fixed_width_ == kAuto || fixed_height_ == kAuto) Arrange();
}

void Control::SetTextStyle(UINT style) {
  text_style_ = style;
  Invalidate();
}

void Control::SetTextPadding(const RECT& padding) {
  text_padding_ = padding;
  text_padding_set_ = true;
  Invalidate();
  Arrange();
}

void Control::SetWindow(Window* window, Box* parent) {
  // The old window is told while window_ and parent_ still hold their old values. A new parent
  // within the same window skips this step.
  if (window_ && window_ != window) window_->ReapControl(this);
  window_ = window;
  parent_ = parent;
}

// An empty name finds nothing, otherwise a search for it would return the first unnamed control.
Control* Control::FindControl(const std::wstring& name) { return !name.empty() && name_ == name ? this : nullptr; }

Control* Control::FindControlAt(POINT pt) {
  // PtInRect leaves out the right and bottom edges, so a point on the border between two adjoining
  // controls belongs to just one.
  if (!visible_ || !::PtInRect(&rect_, pt)) return nullptr;
  return mouse_enabled_ ? this : nullptr;
}

void Control::Invalidate() {
  if (window_ && rect_.right > rect_.left && rect_.bottom > rect_.top) window_->Invalidate(rect_);
}

void Control::Arrange() {
  if (window_) window_->NeedUpdate();
}

void Control::Paint(Render& render, const RECT& dirty) {
  if (!visible_) return;
  RECT common{};
  if (!::IntersectRect(&common, &rect_, &dirty)) return;
  // Image destinations and text can reach beyond rect_, hence the clip. The layers below run from
  // back to front, with the border last so that nothing covers it.
  Render::ClipScope clip(render, rect_);
  PaintBkColor(render);
  PaintBkImage(render);
  PaintStatusImage(render);
  PaintText(render);
  PaintBorder(render);
}

void Control::PaintBkColor(Render& render) {
  render.FillRect(rect_, bk_color_, border_round_);
  auto it = state_colors_.find(state_);
  // A state without a colour of its own borrows the normal one; PaintStatusImage does the same
  // with images.
  if (it == state_colors_.end() && state_ != ControlState::kNormal) it = state_colors_.find(ControlState::kNormal);
  if (it != state_colors_.end()) render.FillRect(rect_, it->second, border_round_);
}

void Control::PaintBkImage(Render& render) {
  if (!bk_image_.empty()) DrawImage(render, bk_image_);
}

void Control::PaintStatusImage(Render& render) {
  auto it = state_images_.find(state_);
  if (it == state_images_.end() && state_ != ControlState::kNormal) it = state_images_.find(ControlState::kNormal);
  if (it != state_images_.end()) DrawImage(render, it->second);
}

void Control::PaintText(Render& render) {
  if (text_.empty()) return;
  render.DrawText(GetTextRect(), text_, CurrentTextColor(), GetHFont(), text_style_);
}

void Control::PaintBorder(Render& render) {
  if (border_size_ > 0) render.DrawBorder(rect_, border_size_, border_color_, border_round_);
}

RECT Control::GetTextRect() const {
  return RECT{rect_.left + text_padding_.left, rect_.top + text_padding_.top, rect_.right - text_padding_.right,
              rect_.bottom - text_padding_.bottom};
}

// Unlike the background, a missing state colour does not fall back to the normal state's entry: a
// hot control with only "normaltextcolor" set uses text_color_. An explicit disabled colour comes
// before the built-in grey.
uint32_t Control::CurrentTextColor() const {
  auto it = state_text_colors_.find(state_);
  if (it != state_text_colors_.end()) return it->second;
  if (state_ == ControlState::kDisabled) return 0xFFA0A4AB;
  return text_color_;
}

HFONT Control::GetHFont() const {
  HFONT font = GlobalManager::GetFont(font_);
  // A stock font needs no deletion, so the fallback adds no cleanup.
  return font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

std::shared_ptr<ImageInfo> Control::LoadImage(const std::wstring& file) {
  auto cached = images_.find(file);
  if (cached != images_.end()) return cached->second;
  std::shared_ptr<ImageInfo> image;
  const std::wstring& root = GlobalManager::GetResourcePath();
  if (IsAbsolutePath(file)) {
    image = GlobalManager::GetImage(file);
  } else {
    std::wstring rel;
    if (NormalizeArchivePath(file, rel)) {  // a file name may not climb above the resource root
      // The window's own folder is tried first and the resource root second, so a window can
      // replace a shared image with one of the same relative name.
      if (window_ && !window_->GetResourceFolder().empty())
        image = GlobalManager::GetImage(JoinPath(JoinPath(root, window_->GetResourceFolder()), rel));
      if (!image) image = GlobalManager::GetImage(JoinPath(root, rel));
    }
  }
  // A failed load is stored too, as null, so a missing file is not searched for again at each
  // paint.
  images_[file] = image;
  return image;
}

bool Control::DrawImage(Render& render, const std::wstring& description) {
  std::wstring file = description;
  RECT dest = rect_;
  RECT source{};
  bool has_source = false;
  int fade = 255;
  // An equals sign marks an attribute list; anything else is a plain file name drawn over the
  // whole control. A file whose name contains that sign therefore has to be given through "file".
  if (description.find(L'=') != std::wstring::npos) {
    file.clear();
    for (const auto& [name, value] : ParseAttributeList(description)) {
      RECT r{};
      if (name == L"file") {
        file = value;
      } else if (name == L"dest" && ParseRect(value, r)) {
        r = ScaleRect(r);
        // dest is relative to the control's top left corner: at a scale of 1, "4,4,20,20" in a
        // control at 100,50 becomes 104,54,120,70. source is kept unscaled.
        dest = RECT{rect_.left + r.left, rect_.top + r.top, rect_.left + r.right, rect_.top + r.bottom};
      } else if (name == L"source" && ParseRect(value, r)) {
        source = r;
        has_source = true;
      } else if (name == L"fade") {
        ParseInt(value, fade);
      }
    }
  }
  if (file.empty()) return false;
  std::shared_ptr<ImageInfo> image = LoadImage(file);
  if (!image) return false;
  // Without the clamp the cast would wrap, and a fade of 300 would become 44 instead of 255.
  render.DrawImage(*image, dest, has_source ? &source : nullptr, static_cast<uint8_t>(std::clamp(fade, 0, 255)));
  return true;
}

void Control::AttachEvent(EventType type, EventCallback callback) {
  // Empty callbacks are dropped here, so FireEvent can call what it finds without testing it.
  if (callback) events_[type].push_back(std::move(callback));
}

// These handlers run for events of controls inside this one, not for its own, because FireEvent
// starts the walk at the parent. args.sender still names the control the event came from.
void Control::AttachBubbledEvent(EventType type, EventCallback callback) {
  if (callback) bubbled_events_[type].push_back(std::move(callback));
}

void Control::DetachEvent(EventType type) {
  events_.erase(type);
  bubbled_events_.erase(type);
}

bool Control::HasEventHandler(EventType type) const {
  auto it = events_.find(type);
  return it != events_.end() && !it->second.empty();
}

bool Control::FireEvent(EventType type, WPARAM wparam, LPARAM lparam) {
  EventArgs args;
  args.type = type;
  args.sender = this;
  args.wParam = wparam;
  args.lParam = lparam;
  return FireEvent(args);
}

// Runs the control's handlers for the type, then those for kEventAll, then the bubbled ones. False
// means that a handler stopped the event or that a control on the way was deleted; the caller must
// then check its own alive_ before touching members. args is taken by value, so it outlives the
// sender.
bool Control::FireEvent(EventArgs args) {
  if (args.sender == nullptr) args.sender = this;
  std::weak_ptr<bool> alive = alive_;
  auto run = [&](const std::map<EventType, std::vector<EventCallback>>& table, EventType type) {
    auto it = table.find(type);
    if (it == table.end()) return true;
    // The copy also keeps the running handler itself in existence when it deletes the control that
    // owns the table.
    const std::vector<EventCallback> handlers = it->second;  // a handler may attach or detach others
    for (const auto& handler : handlers) {
      if (!handler(args)) return false;
      if (alive.expired()) return false;
    }
    return true;
  };
  // The second run is reached only if the first returned true, so events_ of a deleted control is
  // not read.
  if (!run(events_, args.type) || !run(events_, kEventAll)) return false;
  // Bubble to the boxes around the control, nearest first. A box removed by a handler ends the walk.
  std::vector<std::weak_ptr<bool>> chain;
  // The path is recorded before any bubbled handler runs, since parent_ can change or disappear
  // meanwhile. A pointer in boxes may be used only after the matching entry in chain was found
  // alive.
  std::vector<Control*> boxes;
  for (Control* p = parent_; p; p = p->parent_) {
    boxes.push_back(p);
    chain.push_back(p->alive_);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (chain[i].expired()) return false;
    Control* box = boxes[i];
    auto list = [&](EventType type) {
      auto it = box->bubbled_events_.find(type);
      return it == box->bubbled_events_.end() ? std::vector<EventCallback>() : it->second;
    };
    for (EventType type : {args.type, kEventAll}) {
      for (const auto& handler : list(type)) {
        if (!handler(args)) return false;
        // A deleted sender ends the walk even if the boxes remain, because args.sender would point
        // to nothing valid for the next handler.
        if (alive.expired() || chain[i].expired()) return false;
      }
    }
  }
  return true;
}

void Control::HandleEvent(const EventArgs& args) {
  std::weak_ptr<bool> alive = alive_;
  // A handler returning false suppresses the control's own reaction in DoEvent. The expiry test
  // covers a control that was deleted although FireEvent returned true.
  if (!FireEvent(args) || alive.expired()) return;
  DoEvent(args);
}

bool Control::Activate() { return false; }

}  // namespace ui
