#pragma once
// The blurred background of a box: the picture under the box, as the host's back buffer holds it when the
// box's frame is painted, blurred and drawn behind the frame inside a rounded mask. Direct2D uses its
// Gaussian blur effect, GDI+ its Blur effect; where neither is available (Wine has neither) the frame is drawn
// without a blurred background.
#include <windows.h>
#include <d2d1.h>
#include <d2d1_1.h>

#include <memory>

#include "win/com.h"

#include "win/gdi.h"

// Whether a box draws a blurred background at all.
bool x_blur_wanted(int effect_type, bool is_box, bool blur_enabled);
// Direct2D: the effect is made anew when there is none, when the whole frame is repainted and the box does
// not animate, or while the box is dragged.
bool x_blur_rebuild_d2d(bool has_effect, bool whole_frame, bool animating, bool dragging);
// GDI+: the blurred copy is reused when it exists, the repaint is partial or the box animates, and the box is
// not dragged.
bool x_blur_reuse_gdi(bool has_bitmap, bool whole_frame, bool animating, bool dragging);

class xblur {
 public:
  enum class result { drawn, reused, unavailable, nothing };

  // `frame` (R) is the box's rectangle and `paint` (I) the part repainted, both in the target's coordinates;
  // `radius` the scaled corner radius, `degree` the blur strength (30 unless set). `area` is the frame area
  // that a full repaint covers (only the title strip of a rolled-up box); R when null.
  result draw_gdi(HDC dc, const RECT& frame, const RECT& paint, int radius, int degree, bool animating,
                  bool dragging, const RECT* area = nullptr);
  result draw_d2d(ID2D1RenderTarget* rt, const RECT& frame, const RECT& paint, int radius, int degree,
                  bool animating, bool dragging, const RECT* area = nullptr);
  // Drops the blurred copy and the effect (2082: the caches are released).
  void release();
  bool has_bitmap() const { return bitmap_ != nullptr; }
  bool has_effect() const { return effect_ != nullptr; }
  result last() const { return last_; }

 private:
  std::shared_ptr<win::unique_hbitmap> bitmap_;  // the blurred copy (a 32-bit DIB)
  void* bits_ = nullptr;
  SIZE size_{};
  win::com_ptr<ID2D1Effect> effect_;
  win::com_ptr<ID2D1Bitmap> source_;
  result last_ = result::nothing;
};
