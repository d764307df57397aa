#pragma once
// The basic controls: Label (text), Button (clicks), CheckBox (on/off), Option (one of a group) and Progress.
#include <string>

#include "ui/control.h"

namespace ui {

// A text; does not take the mouse unless it has handlers.
class Label : public Control {
 public:
  Label();
  std::wstring GetType() const override { return L"Label"; }
};

// A push button: hot while the mouse is over it, pushed while pressed; a click (button up over it, or Enter or
// Space while it has the focus) raises kEventClick.
class Button : public Label {
 public:
  Button();
  std::wstring GetType() const override { return L"Button"; }
  bool IsInteractive() const override { return true; }
  bool IsFocusable() const override { return enabled_ && visible_ && keyboard_enabled_; }
  bool Activate() override;
};

// A check box: a click raises kEventClick, then flips the state and raises kEventSelect or kEventUnSelect.
// Without state images it draws its own box and check mark at its left.
class CheckBox : public Button {
 public:
  CheckBox();
  std::wstring GetType() const override { return L"CheckBox"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  bool IsSelected() const { return selected_; }
  // Sets the state; raises kEventSelect / kEventUnSelect only with `trigger_event` and a change.
  virtual void Selected(bool selected, bool trigger_event = false);
  bool Activate() override;
  void PaintBkColor(Render& render) override;
  void PaintStatusImage(Render& render) override;
  void PaintText(Render& render) override;
  SIZE EstimateSize(SIZE available) override;

 protected:
  // True when the control has no images of its own and draws its square (or circle) itself ("glyph" false in a
  // layout: neither, as for the entries of a page selector).
  bool UsesGlyph() const;
  virtual void PaintGlyph(Render& render, const RECT& glyph);

  bool selected_ = false;
  std::wstring selected_images_[4];
  uint32_t selected_text_color_ = 0;
  uint32_t selected_color_ = 0;  // background while selected ("selectedcolor")
  uint32_t glyph_color_ = 0xFF2F6FED;
  bool glyph_ = true;
};

// An option: one of the options of the same group (in one window) is selected. Selecting one unselects the
// others. With "tabbox" and "tabindex" attributes, selecting it also selects that page of the named TabBox.
class Option : public CheckBox {
 public:
  Option() = default;
  ~Option() override;
  std::wstring GetType() const override { return L"Option"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetWindow(Window* window, Box* parent) override;

  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(const std::wstring& group);
  void Selected(bool selected, bool trigger_event = false) override;
  bool Activate() override;

 protected:
  void PaintGlyph(Render& render, const RECT& glyph) override;

 private:
  std::wstring group_;
  std::wstring tab_box_;
  int tab_index_ = -1;
};

// A progress bar from min to max; the filled part in "progresscolor" (or the image "progressimage").
class Progress : public Label {
 public:
  Progress();
  std::wstring GetType() const override { return L"Progress"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  double GetValue() const { return value_; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  // Clamped to [min, max]; raises kEventValueChange when the value changes (unless `fire` is false).
  void SetValue(double v, bool fire = true);
  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool h);
  void SetProgressColor(uint32_t argb);

  void PaintStatusImage(Render& render) override;

 protected:
  RECT ProgressRect() const;

  int min_ = 0;
  int max_ = 100;
  double value_ = 0;
  bool horizontal_ = true;
  uint32_t progress_color_ = 0xFF2F6FED;
  std::wstring progress_image_;
};

}  // namespace ui
