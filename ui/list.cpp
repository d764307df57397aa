/*
 * Lays out, scrolls, paints and selects among a vertical stack of rows, with a second set of
 * floating children that ride on the same content. ArrangeChildren measures the rows, clamps the
 * scroll position and gives visible rows rectangles already shifted by it; painting and hit
 * testing then read those rectangles. Clicks, keys and direct calls meet in SelectItem, while the
 * wheel, the thumb and the track meet in ScrollTo. Event handlers may destroy the list or a row,
 * so code that goes on after an event checks the alive token first.
 */
#include "ui/list.h"

#include <algorithm>

#include "ui/attributes.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "ui/window.h"

namespace ui {

namespace {

int Height(const RECT& r) { return r.bottom - r.top; }
// Rectangles that only share an edge do not intersect, so a row that ends exactly where the view
// begins is not painted.
bool Intersects(const RECT& a, const RECT& b) {
  RECT common{};
  return ::IntersectRect(&common, &a, &b) != FALSE;
}

}  // namespace

// --- ListContainerElement ---------------------------------------------------------------------------------------

ListContainerElement::ListContainerElement() {
  // DT_NOPREFIX keeps an ampersand in the text as a character instead of an underline mark.
  text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
}

void ListContainerElement::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (name == L"selectedcolor") {
    if (ParseColor(value, color)) selected_color_ = color;
  } else if (name == L"selectedtextcolor") {
    if (ParseColor(value, color)) selected_text_color_ = color;
  } else {
    HBox::SetAttribute(name, value);
  }
}

// The cast also gives null when the parent is some other kind of box, so such a row has index -1.
ListBox* ListContainerElement::GetOwnerList() const { return dynamic_cast<ListBox*>(parent_); }

int ListContainerElement::GetIndex() const {
  const ListBox* list = GetOwnerList();
  return list ? list->GetItemIndex(this) : -1;
}

void ListContainerElement::SetSelectedState(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
}

bool ListContainerElement::Activate() {
  if (!enabled_ || !visible_) return false;
  // A click handler may delete this row. The weak pointer is a local, so it can be tested
  // afterwards without touching the object.
  std::weak_ptr<bool> alive = alive_;
  if (!FireEvent(kEventClick) || alive.expired()) return false;
  // List and index are looked up after the event, because a handler may have moved the row or
  // taken it out.
  if (ListBox* list = GetOwnerList()) list->SelectItem(GetIndex(), true, true);
  return true;
}

void ListContainerElement::PaintBkColor(Render& render) {
  HBox::PaintBkColor(render);
  // Goes over the normal background instead of replacing it. A color of 0 counts as not set.
  if (selected_ && selected_color_) render.FillRect(rect_, selected_color_, border_round_);
}

void ListContainerElement::PaintText(Render& render) {
  if (text_.empty()) return;
  const uint32_t color = selected_ && selected_text_color_ ? selected_text_color_ : CurrentTextColor();
  render.DrawText(GetTextRect(), text_, color, GetHFont(), text_style_);
}

// --- ListBox ----------------------------------------------------------------------------------------------------

ListBox::ListBox() = default;

ListBox::~ListBox() {
  // Clearing here destroys the children while the list's own members still exist; the base class
  // would destroy the rows only after those members are gone.
  floats_.clear();
  items_.clear();
}

void ListBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  bool b = false;
  uint32_t color = 0;
  if (name == L"scrollbar" || name == L"vscrollbar") {
    if (ParseBool(value, b)) scroll_bar_ = b;
  } else if (name == L"scrollstep") {
    // Stored already scaled. Zero and negative values are ignored, since 0 in scroll_step_ selects
    // the default step.
    if (ParseInt(value, n) && n > 0) scroll_step_ = GlobalManager::ScaleInt(n);
  } else if (name == L"thumbcolor") {
    if (ParseColor(value, color)) thumb_color_ = color;
  } else {
    VBox::SetAttribute(name, value);
  }
}

bool ListBox::AddAt(Control* control, size_t index) {
  if (control && control->IsFloat()) {
    // A control that has a parent already has an owner, and a second unique_ptr to it would delete
    // it twice. On false the caller still owns the control.
    if (control->GetParent() != nullptr || control == this) return false;
    floats_.emplace_back(control);
    control->SetWindow(window_, this);
    Arrange();
    return true;
  }
  return VBox::AddAt(control, index);
}

bool ListBox::Remove(Control* control) {
  for (auto it = floats_.begin(); it != floats_.end(); ++it) {
    if (it->get() != control) continue;
    // The entry leaves floats_ before the control is destroyed or handed back, so the list no
    // longer holds it at that point.
    std::unique_ptr<Control> gone = std::move(*it);
    floats_.erase(it);
    gone->Invalidate();
    if (auto_destroy_) {
      gone.reset();
    } else {
      // With automatic destruction off the caller becomes the owner, so the control is detached
      // and released, not deleted.
      gone->SetWindow(nullptr, nullptr);
      gone.release();
    }
    Arrange();
    return true;
  }
  return VBox::Remove(control);
}

bool ListBox::RemoveAt(size_t index) {
  // The selection is dropped before the base class removes the row, because selected_ would
  // otherwise point to a control that may be gone. No select event is raised.
  if (index < items_.size() && items_[index].get() == selected_) {
    if (auto* row = dynamic_cast<ListContainerElement*>(selected_)) row->SetSelectedState(false);
    selected_ = nullptr;
  }
  return VBox::RemoveAt(index);
}

void ListBox::RemoveAll() {
  if (auto* row = dynamic_cast<ListContainerElement*>(selected_)) row->SetSelectedState(false);
  selected_ = nullptr;
  VBox::RemoveAll();
  // With the height at 0 the scroll range is 0 too, so ScrollTo accepts position 0 and raises the
  // scroll event if the list was scrolled.
  content_height_ = 0;
  ScrollTo(0, false);
}

// The selection is kept as a pointer and its index is searched on demand, so it follows its row
// when other rows are added, moved or removed.
int ListBox::GetCurSel() const { return selected_ ? GetItemIndex(selected_) : -1; }

bool ListBox::SelectItem(int index, bool take_focus, bool trigger_event) {
  if (index < -1 || index >= static_cast<int>(items_.size())) return false;
  Control* target = index >= 0 ? items_[static_cast<size_t>(index)].get() : nullptr;
  // A child of another type cannot be selected; the current selection then stays.
  if (target && !dynamic_cast<ListContainerElement*>(target)) return false;
  // Must be read before selected_ changes, as the event reports it as the old index.
  const int old = GetCurSel();
  if (selected_ != target) {
    if (auto* row = dynamic_cast<ListContainerElement*>(selected_)) row->SetSelectedState(false);
    selected_ = target;
    if (auto* row = dynamic_cast<ListContainerElement*>(target)) row->SetSelectedState(true);
  }
  // Taking the focus and scrolling can both run handlers that delete the list. The result is still
  // true then, because the selection had been made.
  std::weak_ptr<bool> alive = alive_;
  if (take_focus) SetFocus();
  if (alive.expired()) return true;
  if (target) EnsureVisible(index);
  if (alive.expired()) return true;
  // Selecting the current row again still scrolls it into view but raises no select event.
  if (old != index && trigger_event) FireEvent(kEventSelect, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

RECT ListBox::ViewRect() const {
  RECT r = GetInnerRect();
  if (scroll_bar_ && content_height_ > Height(r)) r.right -= ScrollBarWidth();
  return r;
}

int ListBox::ScrollBarWidth() const { return GlobalManager::ScaleInt(8); }

int ListBox::GetScrollRange() const { return std::max(0, content_height_ - Height(GetInnerRect())); }

void ListBox::SetScrollPos(int pos) { ScrollTo(pos, true); }

void ListBox::ScrollTo(int pos, bool arrange) {
  pos = std::clamp(pos, 0, GetScrollRange());
  if (pos == scroll_pos_) return;
  const int old = scroll_pos_;
  scroll_pos_ = pos;
  // The position is stored before arranging, since ArrangeChildren places the rows by it. The
  // event comes last, so handlers find the rows already moved.
  if (arrange) ArrangeChildren();
  Invalidate();
  FireEvent(kEventScrollChange, static_cast<WPARAM>(pos), static_cast<LPARAM>(old));
}

void ListBox::EnsureVisible(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  // Row rectangles may be out of date after rows were added or resized, so a pending layout is
  // done before they are read.
  if (window_) window_->EnsureLayout();
  const RECT view = ViewRect();
  const RECT& row = items_[static_cast<size_t>(index)]->GetPos();
  const int top = row.top - view.top + scroll_pos_;  // in content coordinates
  const int bottom = row.bottom - view.top + scroll_pos_;
  // In a view 200 high at position 0, a row from 360 to 400 ends below the view and scrolls it to
  // 400 - 200 = 200. A row that is fully visible changes nothing.
  if (top < scroll_pos_) {
    SetScrollPos(top);
  } else if (bottom > scroll_pos_ + Height(view)) {
    SetScrollPos(bottom - Height(view));
  }
}

RECT ListBox::GetScrollBarRect() const {
  const RECT inner = GetInnerRect();
  // An empty rectangle contains no point, so hit tests need no check of their own for a hidden
  // bar.
  if (!scroll_bar_ || content_height_ <= Height(inner)) return RECT{0, 0, 0, 0};
  return RECT{inner.right - ScrollBarWidth(), inner.top, inner.right, inner.bottom};
}

RECT ListBox::GetThumbRect() const {
  const RECT track = GetScrollBarRect();
  const int range = GetScrollRange();
  if (Height(track) <= 0 || range <= 0) return RECT{0, 0, 0, 0};
  const int view_h = Height(GetInnerRect());
  // The thumb takes the share of the track that the view has of the content, but at least 20
  // scaled pixels if the track is that long. A track and view of 200 with content of 480 give 200
  // * 200 / 480 = 83. The product is 64-bit so that long lists do not overflow it.
  const int thumb_h = std::min(Height(track), std::max(GlobalManager::ScaleInt(20),
                                                       static_cast<int>(1LL * Height(track) * view_h / content_height_)));
  // Maps the scroll range onto the track left over by the thumb: position 140 of 280 with 117
  // pixels left gives an offset of 58.
  const int top = track.top + static_cast<int>(1LL * (Height(track) - thumb_h) * scroll_pos_ / range);
  return RECT{track.left, top, track.right, top + thumb_h};
}

bool ListBox::OnMouseWheel(int delta, POINT) {
  if (GetScrollRange() <= 0) return false;
  const int step = scroll_step_ > 0 ? scroll_step_ : GlobalManager::ScaleInt(40);
  // A positive delta scrolls up. Parts of a notch count in proportion: with a step of 30, a delta
  // of 40 moves 40 * 30 / 120 = 10 pixels.
  SetScrollPos(scroll_pos_ - delta * step / WHEEL_DELTA);
  return true;
}

bool ListBox::OnKey(UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_KEYDOWN || items_.empty()) return false;
  const int count = static_cast<int>(items_.size());
  const int cur = GetCurSel();
  // A page is counted in heights of the first row, so it is only approximate when rows differ: a
  // view of 200 and a first row of 40 give 5. It is at least 1, so the page keys move even when a
  // row is taller than the view.
  const int rows_per_page = [&] {
    const int h = !items_.empty() ? Height(items_.front()->GetPos()) : 0;
    return h > 0 ? std::max(1, Height(ViewRect()) / h) : 1;
  }();
  int next;
  switch (wparam) {
    case VK_UP: next = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: next = cur + 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    case VK_PRIOR: next = cur - rows_per_page; break;
    case VK_NEXT: next = cur + rows_per_page; break;
    default: return false;
  }
  // The clamp stops moves past either end at the first or last row; if that row is already
  // selected, no event follows.
  SelectItem(std::clamp(next, 0, count - 1), false, true);
  return true;
}

void ListBox::DoEvent(const EventArgs& args) {
  switch (args.type) {
    case kEventMouseButtonDown: {
      const RECT bar = GetScrollBarRect();
      if (!::PtInRect(&bar, args.mouse)) return;
      const RECT thumb = GetThumbRect();
      if (::PtInRect(&thumb, args.mouse)) {
        dragging_ = true;
        // Moves are computed from where the drag began, not from the previous move, so rounding
        // does not add up.
        drag_start_y_ = args.mouse.y;
        drag_start_pos_ = scroll_pos_;
      } else {
        const int page = Height(ViewRect());
        SetScrollPos(args.mouse.y < thumb.top ? scroll_pos_ - page : scroll_pos_ + page);
      }
      return;
    }
    case kEventMouseMove:
      if (dragging_) {
        // The distance the thumb can travel stands for the whole scroll range: with 117 free and a
        // range of 280, a drag of 39 pixels scrolls 93. Zero would be a division by zero and is
        // left out.
        const int free = Height(GetScrollBarRect()) - Height(GetThumbRect());
        if (free > 0)
          SetScrollPos(drag_start_pos_ +
                       static_cast<int>(1LL * (args.mouse.y - drag_start_y_) * GetScrollRange() / free));
      }
      return;
    case kEventMouseButtonUp:
      dragging_ = false;
      return;
    default:
      return;
  }
}

void ListBox::SetWindow(Window* window, Box* parent) {
  VBox::SetWindow(window, parent);
  // Floats are kept apart from the rows in items_, so they have to be given the window here.
  for (auto& f : floats_) f->SetWindow(window, this);
}

Control* ListBox::FindControl(const std::wstring& name) {
  if (Control* found = VBox::FindControl(name)) return found;
  for (auto& f : floats_)
    if (Control* found = f->FindControl(name)) return found;
  return nullptr;
}

Control* ListBox::FindControlAt(POINT pt) {
  if (!visible_ || !::PtInRect(&rect_, pt)) return nullptr;
  // The order is that of painting in reverse: the bar, then the floats, then the rows, with later
  // siblings first, so the control drawn on top is found.
  const RECT bar = GetScrollBarRect();
  if (::PtInRect(&bar, pt)) return this;
  for (auto it = floats_.rbegin(); it != floats_.rend(); ++it)
    if (Control* found = (*it)->FindControlAt(pt)) return found;
  // Rows scrolled out of view keep rectangles outside it, so rows are asked only about points
  // inside the view.
  const RECT view = ViewRect();
  if (::PtInRect(&view, pt)) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (Control* found = (*it)->FindControlAt(pt)) return found;
  }
  return Control::FindControlAt(pt);
}

void ListBox::Paint(Render& render, const RECT& dirty) {
  if (!visible_ || !Intersects(rect_, dirty)) return;
  Control::Paint(render, dirty);
  const RECT view = ViewRect();
  {
    // The clip cuts rows that are partly in view. It ends with this block, because the thumb lies
    // outside the view rectangle.
    Render::ClipScope clip(render, view);
    for (auto& item : items_)
      if (item->IsVisible() && Intersects(item->GetPos(), view)) item->Paint(render, dirty);
    for (auto& f : floats_) f->Paint(render, dirty);
  }
  const RECT thumb = GetThumbRect();
  if (thumb.bottom > thumb.top) {
    const int w = thumb.right - thumb.left;
    RECT shape = thumb;
    ::InflateRect(&shape, -GlobalManager::ScaleInt(1), 0);
    render.FillRect(shape, thumb_color_, SIZE{w, w});
  }
}

// Has to measure rows just as ArrangeChildren does, or the scroll range would not match their
// positions. Three visible rows of 40 with a child margin of 5 give 120 + 10 = 130; hidden rows
// count for nothing, not even a gap.
int ListBox::ContentHeight(int width) {
  int height = 0, count = 0;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const RECT& m = item->GetMargin();
    const SIZE want = item->EstimateSize(SIZE{std::max(0, static_cast<int>(width - m.left - m.right)), 0x3FFF});
    const int h = want.cy >= 0 ? want.cy : std::max(item->GetMinHeight(), GlobalManager::ScaleInt(24));
    height += m.top + h + m.bottom;
    ++count;
  }
  if (count > 1) height += child_margin_ * (count - 1);
  return height;
}

SIZE ListBox::EstimateContent(SIZE available) {
  return SIZE{0, ContentHeight(std::max(0, static_cast<int>(available.cx)))};
}

void ListBox::ArrangeChildren() {
  const RECT inner = GetInnerRect();
  const int inner_h = Height(inner);
  int width = inner.right - inner.left;
  content_height_ = ContentHeight(width);
  // The bar narrows the rows, and narrower rows may become higher, so the content is measured a
  // second time.
  if (scroll_bar_ && content_height_ > inner_h) {
    width -= ScrollBarWidth();
    content_height_ = ContentHeight(width);
  }
  const int old = scroll_pos_;
  // The content may have shrunk or the list grown since the last layout, which can leave the old
  // position past the end.
  scroll_pos_ = std::clamp(scroll_pos_, 0, std::max(0, content_height_ - inner_h));
  int y = inner.top - scroll_pos_;
  for (auto& item : items_) {
    Control* c = item.get();
    if (!c->IsVisible()) continue;
    const RECT& m = c->GetMargin();
    const int room = std::max(0, static_cast<int>(width - m.left - m.right));
    const SIZE want = c->EstimateSize(SIZE{room, 0x3FFF});
    const int h = want.cy >= 0 ? want.cy : std::max(c->GetMinHeight(), GlobalManager::ScaleInt(24));
    const int w = want.cx >= 0 ? std::min(static_cast<int>(want.cx), room) : room;
    y += m.top;
    c->SetPos(RECT{inner.left + m.left, y, inner.left + m.left + w, y + h});
    y += h + m.bottom + child_margin_;
  }
  // The area for floats starts at the top of the content, not of the view, which is what makes
  // them move with the rows.
  const RECT content{inner.left, inner.top - scroll_pos_, inner.left + width,
                     inner.top - scroll_pos_ + std::max(content_height_, inner_h)};
  for (auto& f : floats_)
    if (f->IsVisible()) PlaceInArea(f.get(), content);
  // ScrollTo stores the new position before it calls this method, so only a change made by the
  // clamp above raises the event here.
  if (old != scroll_pos_) FireEvent(kEventScrollChange, static_cast<WPARAM>(scroll_pos_), static_cast<LPARAM>(old));
}

}  // namespace ui
