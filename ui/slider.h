#pragma once
// Slider: a progress bar the user moves (layout tag "Slider"): a click on the track moves the thumb there and the
// thumb follows the mouse while the button is down; Left/Down and Right/Up move it by one step, Page Up/Down by a
// tenth of the range, Home and End to the ends. Values are kept on the steps from the minimum.
//
// Events: kEventValueChange with wParam the new value and lParam the old one, once per change (Progress).
#include "ui/controls.h"

namespace ui {

class Slider : public Progress {
 public:
  Slider();
  std::wstring GetType() const override { return L"Slider"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  int GetStep() const { return step_; }
  void SetStep(int step);
  // The value on the steps nearest to `v`, inside the range.
  int Snap(double v) const;
  // The value under a point of the track.
  int ValueAt(POINT pt) const;
  RECT GetThumbRect() const;

  bool IsFocusable() const override { return enabled_ && visible_ && keyboard_enabled_; }
  bool IsInteractive() const override { return true; }
  bool OnKey(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void PaintStatusImage(Render& render) override;

 protected:
  void DoEvent(const EventArgs& args) override;

 private:
  // The part of the control the thumb's centre travels along.
  RECT TrackRect() const;

  int step_ = 1;
  SIZE thumb_{14, 14};
  uint32_t track_color_ = 0xFFD0D4DA;
  bool dragging_ = false;
};

}  // namespace ui
