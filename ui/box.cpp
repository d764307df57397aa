/*
 * Holds child controls and computes their rectangles. Layout has two steps: EstimateSize asks what
 * a control wants, where a negative length means stretch, and ArrangeChildren then gives each
 * child its final rectangle through SetPos, which makes nested boxes lay out their own children.
 * Rows and columns share one routine that works on a main and a cross axis. Changes to the child
 * list or the spacing end in a call to Arrange. The tab box keeps a selected index in step with
 * the list and shows only that child.
 */
#include "ui/box.h"

#include <algorithm>

#include "ui/attributes.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "ui/window.h"

namespace ui {

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The two directions of a row (flow along x) or a column (flow along y): "main" is the direction the children
// follow each other in, "cross" the other one.
struct Axis {
  // True for a row. Each helper below picks the x or y side by this flag, so the layout code is
  // written once.
  bool along_x;
  int Main(const SIZE& s) const { return along_x ? s.cx : s.cy; }
  int Cross(const SIZE& s) const { return along_x ? s.cy : s.cx; }
  int MainLength(const RECT& r) const { return along_x ? Width(r) : Height(r); }
  int CrossLength(const RECT& r) const { return along_x ? Height(r) : Width(r); }
  // The start and end sides of a rectangle (or margin) on each axis.
  int MainStart(const RECT& r) const { return along_x ? r.left : r.top; }
  int MainEnd(const RECT& r) const { return along_x ? r.right : r.bottom; }
  int CrossStart(const RECT& r) const { return along_x ? r.top : r.left; }
  int CrossEnd(const RECT& r) const { return along_x ? r.bottom : r.right; }
  // Turns main and cross lengths back into width and height: Size(10, 20) is 10 wide in a row but
  // 20 wide in a column.
  SIZE Size(int main, int cross) const { return along_x ? SIZE{main, cross} : SIZE{cross, main}; }
  RECT Rect(int main_pos, int cross_pos, int main_length, int cross_length) const {
    return along_x ? RECT{main_pos, cross_pos, main_pos + main_length, cross_pos + cross_length}
                   : RECT{cross_pos, main_pos, cross_pos + cross_length, main_pos + main_length};
  }
  int ClampMain(const Control* c, int v) const { return along_x ? c->ClampWidth(v) : c->ClampHeight(v); }
  int ClampCross(const Control* c, int v) const { return along_x ? c->ClampHeight(v) : c->ClampWidth(v); }
  // The child's alignment across the flow.
  bool CrossCentered(const Control* c) const {
    return along_x ? c->GetVerAlign() == VAlign::kCenter : c->GetHorAlign() == HAlign::kCenter;
  }
  bool CrossAtEnd(const Control* c) const {
    return along_x ? c->GetVerAlign() == VAlign::kBottom : c->GetHorAlign() == HAlign::kRight;
  }
};

}  // namespace

Box::~Box() {
  // Children go first, while the box is still whole.
  items_.clear();
}

// Lengths are scaled before they are stored. A value that does not parse leaves the old setting,
// and other names go on to Control.
void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  RECT rc{};
  int n = 0;
  if (name == L"padding") {
    if (ParseRect(value, rc))
      SetPadding(RECT{GlobalManager::ScaleInt(rc.left), GlobalManager::ScaleInt(rc.top),
                      GlobalManager::ScaleInt(rc.right), GlobalManager::ScaleInt(rc.bottom)});
  } else if (name == L"childmargin") {
    if (ParseInt(value, n)) SetChildMargin(GlobalManager::ScaleInt(n));
  } else {
    Control::SetAttribute(name, value);
  }
}

bool Box::Add(Control* control) { return AddAt(control, items_.size()); }

// Ownership passes to the box only when this returns true; after false the caller still owns the
// control. An index past the end appends.
bool Box::AddAt(Control* control, size_t index) {
  if (control == nullptr || control->GetParent() != nullptr || control == this) return false;
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::unique_ptr<Control>(control));
  control->SetWindow(window_, this);
  Arrange();
  return true;
}

bool Box::Remove(Control* control) {
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  return RemoveAt(static_cast<size_t>(index));
}

bool Box::RemoveAt(size_t index) {
  if (index >= items_.size()) return false;
  // Taken out of the list first, so the control is still alive and attached when it invalidates
  // its area.
  std::unique_ptr<Control> gone = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  gone->Invalidate();
  if (auto_destroy_) {
    gone.reset();
  } else {
    gone->SetWindow(nullptr, nullptr);  // the caller owns it now
    gone.release();
  }
  Arrange();
  return true;
}

void Box::RemoveAll() {
  std::vector<std::unique_ptr<Control>> gone;
  // The list is already empty when the children are destroyed or detached, so code reached from
  // there sees no half-removed child.
  gone.swap(items_);
  if (auto_destroy_) {
    gone.clear();
  } else {
    for (auto& c : gone) {
      c->SetWindow(nullptr, nullptr);
      c.release();
    }
  }
  Invalidate();
  Arrange();
}

int Box::GetItemIndex(const Control* control) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == control) return static_cast<int>(i);
  return -1;
}

// The index counts in the list without the moved child: with A, B, C, moving A to 1 leaves B, C
// and inserts to give B, A, C.
bool Box::SetItemIndex(Control* control, size_t index) {
  const int from = GetItemIndex(control);
  if (from < 0) return false;
  std::unique_ptr<Control> item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  Arrange();
  return true;
}

// Searches depth first in child order and returns the first match; an empty name matches nothing.
Control* Box::FindSubControl(const std::wstring& name) {
  if (name.empty()) return nullptr;
  for (auto& item : items_)
    if (Control* found = item->FindControl(name)) return found;
  return nullptr;
}

void Box::SetPadding(const RECT& padding) {
  padding_ = padding;
  Arrange();
}

void Box::SetChildMargin(int margin) {
  child_margin_ = margin;
  Arrange();
}

void Box::SetWindow(Window* window, Box* parent) {
  Control::SetWindow(window, parent);
  // Boxes among the children pass the window on in turn, so the whole subtree learns of it.
  for (auto& item : items_) item->SetWindow(window, this);
}

Control* Box::FindControl(const std::wstring& name) {
  if (Control* self = Control::FindControl(name)) return self;
  return FindSubControl(name);
}

Control* Box::FindControlAt(POINT pt) {
  if (!visible_ || !::PtInRect(&rect_, pt)) return nullptr;
  // Later children are painted over earlier ones, so the search runs backwards to find the
  // topmost. The test above limits hits to the box's rectangle, as the clip in Paint limits
  // drawing.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (Control* found = (*it)->FindControlAt(pt)) return found;
  return Control::FindControlAt(pt);
}

void Box::Paint(Render& render, const RECT& dirty) {
  if (!visible_) return;
  RECT common{};
  if (!::IntersectRect(&common, &rect_, &dirty)) return;
  Control::Paint(render, dirty);
  // Keeps children from drawing outside the box; it is set after the box has painted itself and
  // lasts until the function returns.
  Render::ClipScope clip(render, rect_);
  for (auto& item : items_) item->Paint(render, dirty);
}

RECT Box::GetInnerRect() const {
  return RECT{rect_.left + padding_.left, rect_.top + padding_.top, rect_.right - padding_.right,
              rect_.bottom - padding_.bottom};
}

void Box::SetPos(const RECT& rect) {
  Control::SetPos(rect);  // the resize event may fill the box
  ArrangeChildren();
}

// Margins are taken off the area first, and alignment works in the room that remains. In an area
// from 0 to 100 with side margins of 10, the room is 80, so a centred child 30 wide starts at 10 +
// 25 = 35.
void Box::PlaceInArea(Control* child, const RECT& area) {
  const RECT& m = child->GetMargin();
  const int room_w = std::max(0, static_cast<int>(Width(area) - m.left - m.right));
  const int room_h = std::max(0, static_cast<int>(Height(area) - m.top - m.bottom));
  const SIZE want = child->EstimateSize(SIZE{room_w, room_h});
  // A negative wish means stretch: the child takes all the room, within its own limits.
  int w = want.cx < 0 ? child->ClampWidth(room_w) : want.cx;
  int h = want.cy < 0 ? child->ClampHeight(room_h) : want.cy;
  int x, y;
  // Floating children ignore alignment and are positioned by their left and top margins alone.
  if (child->IsFloat()) {
    x = area.left + m.left;
    y = area.top + m.top;
  } else {
    switch (child->GetHorAlign()) {
      case HAlign::kCenter: x = area.left + m.left + (room_w - w) / 2; break;
      case HAlign::kRight: x = area.right - m.right - w; break;
      default: x = area.left + m.left; break;
    }
    switch (child->GetVerAlign()) {
      case VAlign::kCenter: y = area.top + m.top + (room_h - h) / 2; break;
      case VAlign::kBottom: y = area.bottom - m.bottom - h; break;
      default: y = area.top + m.top; break;
    }
  }
  child->SetPos(RECT{x, y, x + w, y + h});
}

void Box::ArrangeChildren() {
  const RECT inner = GetInnerRect();
  // Hidden children are skipped and keep their last rectangle.
  for (auto& item : items_)
    if (item->IsVisible()) PlaceInArea(item.get(), inner);
}

// Children overlap here, so the content is as large as the largest child with its margins, not
// their sum. A stretch length adds nothing, not even its margins.
SIZE Box::EstimateContent(SIZE available) {
  SIZE size{0, 0};
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const RECT& m = item->GetMargin();
    const SIZE s = item->EstimateSize(SIZE{std::max(0L, available.cx - m.left - m.right), available.cy});
    if (s.cx >= 0) size.cx = std::max<LONG>(size.cx, s.cx + m.left + m.right);
    if (s.cy >= 0) size.cy = std::max<LONG>(size.cy, s.cy + m.top + m.bottom);
  }
  return size;
}

// Measures the content whatever the box's own fixed size is; padding is taken off before asking
// the children and added back to the result.
SIZE Box::MeasureContent(SIZE available) {
  const int inner_w = std::max(0, static_cast<int>(available.cx - padding_.left - padding_.right));
  const int inner_h = std::max(0, static_cast<int>(available.cy - padding_.top - padding_.bottom));
  const SIZE content = EstimateContent(SIZE{inner_w, inner_h});
  return SIZE{content.cx + padding_.left + padding_.right, content.cy + padding_.top + padding_.bottom};
}

SIZE Box::EstimateSize(SIZE available) {
  SIZE size{fixed_width_, fixed_height_};
  if (size.cx == kAuto || size.cy == kAuto) {
    // A fixed width decides how wide the children may be when only the height is automatic: 200
    // with a padding of 10 on each side measures them at 180.
    const int inner_w = (size.cx >= 0 ? size.cx : available.cx) - padding_.left - padding_.right;
    const SIZE content = EstimateContent(SIZE{std::max(0, inner_w), available.cy});
    if (size.cx == kAuto) size.cx = content.cx + padding_.left + padding_.right;
    if (size.cy == kAuto) size.cy = content.cy + padding_.top + padding_.bottom;
  }
  // A stretch length stays negative so that the parent recognises it; the parent applies the
  // limits when it hands out room.
  if (size.cx >= 0) size.cx = ClampWidth(size.cx);
  if (size.cy >= 0) size.cy = ClampHeight(size.cy);
  return size;
}

// Works in two passes: the first measures the children and adds up the fixed lengths, margins and
// gaps; the second places them and divides what is left among the stretch children.
void Box::ArrangeLine(bool along_x) {
  const Axis a{along_x};
  const RECT inner = GetInnerRect();
  struct Slot {
    Control* c;
    SIZE want;
  };
  std::vector<Slot> flow;
  int used = 0, stretch = 0;
  for (auto& item : items_) {
    Control* c = item.get();
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceInArea(c, inner);
      continue;
    }
    const RECT& m = c->GetMargin();
    const int room_cross = std::max(0, a.CrossLength(inner) - (a.CrossStart(m) + a.CrossEnd(m)));
    const SIZE want = c->EstimateSize(a.Size(a.MainLength(inner), room_cross));
    flow.push_back({c, want});
    used += a.MainStart(m) + a.MainEnd(m);
    if (a.Main(want) < 0) ++stretch;
    else used += a.Main(want);
  }
  // Also protects the gap count below, since size() - 1 would wrap around for an empty list.
  if (flow.empty()) return;
  used += child_margin_ * static_cast<int>(flow.size() - 1);
  int left_over = std::max(0, a.MainLength(inner) - used);
  int pos = a.MainStart(inner);
  for (const Slot& s : flow) {
    const RECT& m = s.c->GetMargin();
    int length;
    if (a.Main(s.want) < 0) {
      // The share is worked out anew for each stretch child, so room a limited child leaves goes
      // to later ones. With 200 left for two, the first gets 100; if its maximum is 60, the second
      // gets 140. The last one also takes the rounding remainder.
      length = a.ClampMain(s.c, stretch > 1 ? left_over / stretch : left_over);
      left_over = std::max(0, left_over - length);
      --stretch;
    } else {
      length = a.Main(s.want);
    }
    const int room_cross = std::max(0, a.CrossLength(inner) - (a.CrossStart(m) + a.CrossEnd(m)));
    const int thickness = a.Cross(s.want) < 0 ? a.ClampCross(s.c, room_cross) : a.Cross(s.want);
    int cross_pos;
    if (a.CrossCentered(s.c)) cross_pos = a.CrossStart(inner) + a.CrossStart(m) + (room_cross - thickness) / 2;
    else if (a.CrossAtEnd(s.c)) cross_pos = a.CrossEnd(inner) - a.CrossEnd(m) - thickness;
    else cross_pos = a.CrossStart(inner) + a.CrossStart(m);
    // Margins and the child margin add up: an end margin of 5, a child margin of 10 and a start
    // margin of 5 put 20 between two children.
    pos += a.MainStart(m);
    s.c->SetPos(a.Rect(pos, cross_pos, length, thickness));
    pos += length + a.MainEnd(m) + child_margin_;
  }
}

// HBox

void HBox::ArrangeChildren() { ArrangeLine(true); }

// Widths add up and the tallest child sets the height. A stretch child counts with its side
// margins only, and floating children not at all. Widths of 40 and 60 with a child margin of 10
// give 110.
SIZE HBox::EstimateContent(SIZE available) {
  SIZE size{0, 0};
  int count = 0;
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    const RECT& m = item->GetMargin();
    const SIZE s = item->EstimateSize(SIZE{available.cx, available.cy});
    size.cx += m.left + m.right + (s.cx >= 0 ? s.cx : 0);
    if (s.cy >= 0) size.cy = std::max<LONG>(size.cy, s.cy + m.top + m.bottom);
    ++count;
  }
  if (count > 1) size.cx += child_margin_ * (count - 1);
  return size;
}

// VBox

void VBox::ArrangeChildren() { ArrangeLine(false); }

// Mirrors the row: heights add up and the widest child sets the width. Side margins come off the
// width first, so children are measured at the room ArrangeLine will offer them across the flow.
SIZE VBox::EstimateContent(SIZE available) {
  SIZE size{0, 0};
  int count = 0;
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    const RECT& m = item->GetMargin();
    const SIZE s = item->EstimateSize(SIZE{std::max(0L, available.cx - m.left - m.right), available.cy});
    size.cy += m.top + m.bottom + (s.cy >= 0 ? s.cy : 0);
    if (s.cx >= 0) size.cx = std::max<LONG>(size.cx, s.cx + m.left + m.right);
    ++count;
  }
  if (count > 1) size.cy += child_margin_ * (count - 1);
  return size;
}

// TabBox

void TabBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  if (name == L"selectedid") {
    if (ParseInt(value, n)) {
      // Stored without a range check, so the index may name a child that is added later; AddAt
      // then shows it when it arrives.
      cur_sel_ = n;
      ShowSelected();
    }
  } else {
    Box::SetAttribute(name, value);
  }
}

void TabBox::ShowSelected() {
  // An index without a child hides all the children.
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->SetVisible(static_cast<int>(i) == cur_sel_);
}

bool TabBox::Add(Control* control) { return AddAt(control, items_.size()); }

bool TabBox::AddAt(Control* control, size_t index) {
  if (!Box::AddAt(control, index)) return false;
  // Read back because Box::AddAt may have limited the index.
  const int at = GetItemIndex(control);
  // Inserting at or before the selected child moves it up by one, so the index follows: with child
  // 1 selected, an insertion at 0 makes it 2. Appending shifts nothing, which keeps a preset index
  // valid while children are added in order.
  if (at <= cur_sel_ && static_cast<int>(items_.size()) > 1 && at != static_cast<int>(items_.size()) - 1) ++cur_sel_;
  ShowSelected();
  return true;
}

// Removing an earlier child moves the index down, so the same child stays selected. Removing the
// selected one selects its successor, or the new last child if there is none; an emptied box
// returns to 0. No selection event is raised here.
bool TabBox::Remove(Control* control) {
  const int at = GetItemIndex(control);
  if (at < 0) return false;
  Box::RemoveAt(static_cast<size_t>(at));
  if (at < cur_sel_) --cur_sel_;
  if (cur_sel_ >= static_cast<int>(items_.size())) cur_sel_ = static_cast<int>(items_.size()) - 1;
  if (cur_sel_ < 0) cur_sel_ = 0;
  ShowSelected();
  return true;
}

void TabBox::RemoveAll() {
  Box::RemoveAll();
  cur_sel_ = 0;
}

bool TabBox::SelectItem(int index, bool trigger_event) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  const int old = cur_sel_;
  cur_sel_ = index;
  ShowSelected();
  // Fired after the index and visibility have changed, so a handler sees the new state. Selecting
  // the current child again returns true without an event.
  if (old != index && trigger_event) FireEvent(kEventTabSelect, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

bool TabBox::SelectItem(Control* control, bool trigger_event) {
  const int index = GetItemIndex(control);
  return index >= 0 && SelectItem(index, trigger_event);
}

// Looks only at direct children; the first with this exact name wins, and an empty name selects
// nothing.
bool TabBox::SelectItem(const std::wstring& name, bool trigger_event) {
  for (size_t i = 0; i < items_.size(); ++i)
    if (!name.empty() && items_[i]->GetName() == name) return SelectItem(static_cast<int>(i), trigger_event);
  return false;
}

}  // namespace ui
