#pragma once
// Lists: ListBox, a vertical list of rows that scrolls (mouse wheel, a scroll bar with a thumb to drag, keys), and
// ListContainerElement, one row: a box with a text of its own that can be selected.
//
// Rows are the list's children, laid out one below the other at their own heights; a row is usually made in code
// and filled from a row layout (WindowBuilder::FillElement). Children that float (float="true", an inline editor)
// are not rows: they are placed by their margins from the top-left corner of the list's content, move with the
// scrolling and are drawn over the rows; indices count rows only.
//
// Events of the list: kEventSelect (wParam the new index, lParam the old one, -1 for none) when the selection
// changes through SelectItem with events or through the user (a click on a row, the arrow keys); kEventScrollChange
// (wParam the new position, lParam the old one) whenever the scroll position changes.
#include <memory>
#include <vector>

#include "ui/box.h"

namespace ui {

class ListBox;

class ListContainerElement : public HBox {
 public:
  ListContainerElement();
  std::wstring GetType() const override { return L"ListContainerElement"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The list the row is in (null when it is in none).
  ListBox* GetOwnerList() const;
  // Its index among the list's rows, -1 when it is in no list.
  int GetIndex() const;
  bool IsSelected() const { return selected_; }
  // The look only; the list keeps the selection (ListBox::SelectItem).
  void SetSelectedState(bool selected);

  bool IsInteractive() const override { return true; }
  // A click raises kEventClick on the row; unless a handler ended it, the list then selects the row (taking the
  // focus, raising the list's select event).
  bool Activate() override;
  void PaintBkColor(Render& render) override;
  void PaintText(Render& render) override;

 private:
  bool selected_ = false;
  uint32_t selected_color_ = 0;
  uint32_t selected_text_color_ = 0;
};

class ListBox : public VBox {
 public:
  ListBox();
  ~ListBox() override;
  std::wstring GetType() const override { return L"ListBox"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // Floating controls go to the list's floats, everything else is a row.
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;

  // Selection. SelectItem with -1 clears it. `take_focus`: the list takes the keyboard focus; `trigger_event`:
  // kEventSelect when the selection changes. False for an index that names no selectable row.
  int GetCurSel() const;
  Control* GetCurSelItem() const { return selected_; }
  bool SelectItem(int index, bool take_focus = false, bool trigger_event = true);

  // Scrolling: the position is the number of pixels of content above the visible part.
  int GetScrollPos() const { return scroll_pos_; }
  int GetScrollRange() const;
  // Clamped to [0, range]; raises kEventScrollChange when it changes.
  void SetScrollPos(int pos);
  // Scrolls the least needed to show the row.
  void EnsureVisible(int index);
  // The scroll bar's track and thumb (empty while the content fits).
  RECT GetScrollBarRect() const;
  RECT GetThumbRect() const;

  const std::vector<std::unique_ptr<Control>>& GetFloats() const { return floats_; }

  bool IsFocusable() const override { return enabled_ && visible_ && keyboard_enabled_; }
  bool IsInteractive() const override { return true; }
  bool OnMouseWheel(int delta, POINT pt) override;
  bool OnKey(UINT msg, WPARAM wparam, LPARAM lparam) override;

  void SetWindow(Window* window, Box* parent) override;
  Control* FindControl(const std::wstring& name) override;
  Control* FindControlAt(POINT pt) override;
  void Paint(Render& render, const RECT& dirty) override;
  void ArrangeChildren() override;

 protected:
  void DoEvent(const EventArgs& args) override;
  SIZE EstimateContent(SIZE available) override;

 private:
  // The part of the list the rows are shown in (without the padding and the scroll bar).
  RECT ViewRect() const;
  int ScrollBarWidth() const;
  // Height of the rows with their margins, for a row width.
  int ContentHeight(int width);
  void ScrollTo(int pos, bool arrange);

  std::vector<std::unique_ptr<Control>> floats_;
  Control* selected_ = nullptr;
  int scroll_pos_ = 0;
  int content_height_ = 0;
  int scroll_step_ = 0;  // pixels per wheel notch; 0: the default
  bool scroll_bar_ = true;
  uint32_t thumb_color_ = 0x66808690;
  // Thumb drag.
  bool dragging_ = false;
  int drag_start_y_ = 0;
  int drag_start_pos_ = 0;
};

}  // namespace ui
