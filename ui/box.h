#pragma once
// Boxes: controls that hold and place other controls.
//   Box     each child placed in the box's area by its own size, margin and alignment (children overlap)
//   HBox    children side by side from the left; stretch children share the width that is left
//   VBox    children one below the other from the top; stretch children share the height that is left
//   TabBox  shows one child at a time (the selected one), placed like in a Box
// A box owns its children: removing a child deletes it (unless automatic destruction is off, see
// SetAutoDestroy), and the box deletes all of them when it goes.
#include <memory>
#include <vector>

#include "ui/control.h"

namespace ui {

class Box : public Control {
 public:
  Box() = default;
  ~Box() override;

  std::wstring GetType() const override { return L"Box"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // Adds (takes ownership of) a control; false for null or a control that already has a box.
  virtual bool Add(Control* control);
  virtual bool AddAt(Control* control, size_t index);
  // Removes and deletes a child; false when it is not a child of this box.
  virtual bool Remove(Control* control);
  virtual bool RemoveAt(size_t index);
  virtual void RemoveAll();
  // Off: Remove, RemoveAt and RemoveAll hand the children back to the caller instead of deleting them (they leave
  // the window's tree whole and can be added again, at another index or in another box). On by default.
  void SetAutoDestroy(bool on) { auto_destroy_ = on; }
  bool IsAutoDestroy() const { return auto_destroy_; }
  size_t GetCount() const { return items_.size(); }
  Control* GetItemAt(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
  // The index of a child, -1 when it is none.
  int GetItemIndex(const Control* control) const;
  // Moves a child to another index; false when it is no child.
  bool SetItemIndex(Control* control, size_t index);
  // A control with this name among the box's descendants (not the box itself).
  Control* FindSubControl(const std::wstring& name);

  const RECT& GetPadding() const { return padding_; }
  void SetPadding(const RECT& padding);
  int GetChildMargin() const { return child_margin_; }
  void SetChildMargin(int margin);

  // The size the children need (with the padding) inside `available`; stretch children count with nothing.
  SIZE MeasureContent(SIZE available);

  void SetPos(const RECT& rect) override;
  SIZE EstimateSize(SIZE available) override;
  void SetWindow(Window* window, Box* parent) override;
  Control* FindControl(const std::wstring& name) override;
  Control* FindControlAt(POINT pt) override;
  void Paint(Render& render, const RECT& dirty) override;

  // Places the children again inside the current rectangle.
  virtual void ArrangeChildren();

 protected:
  RECT GetInnerRect() const;
  // Places one child in `area` by its size rule, margin and alignment.
  void PlaceInArea(Control* child, const RECT& area);
  // The content size along the flow (for auto-sized boxes).
  virtual SIZE EstimateContent(SIZE available);
  // Places the visible children one after another along x (`along_x`) or y, each by its margin, and across the
  // flow by its alignment; stretch children share the room that is left. Floating children go by PlaceInArea.
  void ArrangeLine(bool along_x);

  std::vector<std::unique_ptr<Control>> items_;
  RECT padding_{0, 0, 0, 0};
  int child_margin_ = 0;
  bool auto_destroy_ = true;
};

class HBox : public Box {
 public:
  std::wstring GetType() const override { return L"HBox"; }
  void ArrangeChildren() override;

 protected:
  SIZE EstimateContent(SIZE available) override;
};

class VBox : public Box {
 public:
  std::wstring GetType() const override { return L"VBox"; }
  void ArrangeChildren() override;

 protected:
  SIZE EstimateContent(SIZE available) override;
};

class TabBox : public Box {
 public:
  std::wstring GetType() const override { return L"TabBox"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  void RemoveAll() override;

  int GetCurSel() const { return cur_sel_; }
  // Shows the child at `index` and hides the others; raises kEventTabSelect (wParam new, lParam old index) when
  // the selection changes and `trigger_event` is set. False for an index out of range.
  bool SelectItem(int index, bool trigger_event = true);
  bool SelectItem(Control* control, bool trigger_event = true);
  bool SelectItem(const std::wstring& name, bool trigger_event = true);

 private:
  void ShowSelected();
  int cur_sel_ = 0;
};

}  // namespace ui
