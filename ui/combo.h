#pragma once
// Combo: a box that shows the text of the selected entry of its drop-down list and opens that list in a pop-up
// window under itself when clicked (or on Enter, Space, F4 or Alt+Down). The combo keeps the focus while the list
// is open: the arrow keys move the selection, Enter and Esc close the list, and so does the loss of the focus. Entries are list rows
// (ListContainerElement) added to the combo; their text is what the user sees, their name or data id carries
// the value.
//
// Events: the list's kEventSelect (wParam the new index, lParam the old one) whenever the selection changes with
// events: a click on an entry of the open list (which then closes), the arrow keys on the closed combo or in the
// open list, SelectItem with trigger_event. SelectItem without it changes the selection silently.
#include <windows.h>

#include <memory>

#include "ui/list.h"

namespace ui {

class ComboDropWnd;

class Combo : public Box {
 public:
  Combo();
  ~Combo() override;
  std::wstring GetType() const override { return L"Combo"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The drop-down list (never null); handlers of its select event see every selection.
  ListBox* GetListBox() const { return list_raw_; }
  // Entries go to the list.
  bool Add(Control* control) override { return list_raw_->Add(control); }
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;
  size_t GetItemCount() const { return list_raw_->GetCount(); }
  Control* GetItem(size_t index) const { return list_raw_->GetItemAt(index); }

  int GetCurSel() const { return list_raw_->GetCurSel(); }
  // -1 clears the selection. False for an index that names no entry.
  bool SelectItem(int index, bool trigger_event = false);

  // The drop-down.
  bool ShowDropDown();
  void CloseDropDown();
  bool IsDroppedDown() const { return drop_ != nullptr; }
  HWND GetDropDownHwnd() const;
  // Maximum height of the open list (layout attribute "dropboxheight").
  int GetDropBoxHeight() const { return drop_height_; }

  bool IsFocusable() const override { return enabled_ && visible_ && keyboard_enabled_; }
  bool IsInteractive() const override { return true; }
  // A click: kEventClick, then the list opens (or closes when it is open).
  bool Activate() override;
  bool OnKey(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void HandleEvent(const EventArgs& args) override;
  void SetWindow(Window* window, Box* parent) override;
  void PaintStatusImage(Render& render) override;

 private:
  friend class ComboDropWnd;
  // The pop-up gives the list back when it goes.
  void TakeBackList(ListBox* list);
  void ShowSelectedText();

  std::unique_ptr<ListBox> list_;  // held here while the list is not open
  ListBox* list_raw_ = nullptr;
  ComboDropWnd* drop_ = nullptr;
  int drop_height_ = 0;
};

}  // namespace ui
