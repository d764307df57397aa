#pragma once
// ui::Render: the drawing calls of the controls, on a device context of the window's back buffer. Shapes and
// images are drawn with GDI+ (anti-aliased, alpha), text with GDI.
#include <windows.h>

#include <cstdint>
#include <string>

namespace ui {

class ImageInfo;

class Render {
 public:
  explicit Render(HDC dc) : dc_(dc) {}
  HDC GetDC() const { return dc_; }

  // Clipping for one scope: only `rect` (intersected with the current clip) is drawn into until it ends.
  class ClipScope {
   public:
    ClipScope(Render& render, const RECT& rect);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

   private:
    HDC dc_;
    int saved_;
  };

  // A colour with alpha 0 draws nothing. `round` is the corner diameter (0: square corners).
  void FillRect(const RECT& rect, uint32_t argb, SIZE round = {0, 0});
  void DrawBorder(const RECT& rect, int width, uint32_t argb, SIZE round = {0, 0});
  void FillEllipse(const RECT& rect, uint32_t argb);
  void DrawEllipse(const RECT& rect, int width, uint32_t argb);
  // A check mark inside `rect`.
  void DrawCheckMark(const RECT& rect, int width, uint32_t argb);
  void DrawCross(const RECT& rect, int width, uint32_t argb);
  // A "v" from the top corners of `rect` to the middle of its bottom edge (a drop-down's arrow).
  void DrawChevronDown(const RECT& rect, int width, uint32_t argb);
  // `source` null: the whole image; `alpha` 0 to 255.
  void DrawImage(ImageInfo& image, const RECT& dest, const RECT* source, uint8_t alpha);
  // GDI DrawText with `format` (DT_* flags). DT_VCENTER and DT_BOTTOM also work for several lines.
  void DrawText(const RECT& rect, const std::wstring& text, uint32_t argb, HFONT font, UINT format);

  // The size of `text` in `font`: with `width` > 0 and DT_WORDBREAK in `format`, wrapped at that width.
  static SIZE MeasureText(const std::wstring& text, HFONT font, UINT format, int width);

 private:
  HDC dc_;
};

}  // namespace ui
