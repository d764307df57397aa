#pragma once
// Painting utilities of the desktop window library: fonts, text drawn through a bitmap (plain or with a
// shadow), the process-wide image cache, rounded-rectangle paths and the look of an element's frame (its
// background, image and border) on both back ends. Colours given to the text functions are COLORREFs with an
// alpha byte (red in the low byte, alpha in the top byte); frame colours are ARGB.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "win/gdi.h"
#include "xlib/xbitmap.h"

namespace Gdiplus {
class GraphicsPath;
}

// --- Fonts ---
// The toolkit's "system" face (the icon-title font) at `size` (12 = the default size) and scale `percent`
// (0 = the current system scale). These few fonts are kept for the life of the process, one per name and scale.
HFONT get_font(int size, int percent = 0, bool underline = false);
// A font of the boxes' looks, shared by everything that draws with it and deleted with its last holder: a face
// no box shows any more is not kept.
using xfont = std::shared_ptr<std::remove_pointer_t<HFONT>>;
// A font of `face` (empty = the default face); `vertical` asks for the "@" form of the face. The size is in
// pixels at 100 percent and follows `percent` (0 = the current system scale), so text keeps its proportion to
// the element it is drawn in. One font per name and scale while it is held.
xfont get_font_by_face(const std::wstring& face, int size, int percent = 0, bool underline = false,
                       bool vertical = false);
// The name a font is kept under: "system%s_%d" / "%s%s_%d" with "_underline" or nothing, and the size.
std::wstring x_font_name(const std::wstring& face, int size, bool underline);
// Number of fonts there are (the system face's and those held of the looks', all names and scales).
size_t x_font_count();

// --- Text ---
// Measures `text` with DrawTextW(DT_CALCRECT) into `rc`; a width or height below 1 means unlimited, otherwise
// the result is cut back to them. Returns the new bottom.
int measure_text(const std::wstring& text, HFONT font, UINT flags, RECT& rc);
// measure_text for many texts in one font: the screen's device context is taken, and the font selected, once.
class text_measurer {
 public:
  explicit text_measurer(HFONT font) : screen_(nullptr), font_(screen_.get(), font) {}
  int measure(const std::wstring& text, UINT flags, RECT& rc);

 private:
  win::window_dc screen_;
  win::select_object font_;
};
// A new 32-bit premultiplied bitmap of the rectangle's size with the text in `color` (the caller deletes it);
// null for an empty rectangle.
HBITMAP text_bitmap(const std::wstring& text, HFONT font, const RECT& rc, UINT flags, uint32_t color);
// The same drawn by DrawShadowText with a shadow; null for an empty text or rectangle. Without DrawShadowText
// the bitmap stays fully transparent.
HBITMAP shadow_text_bitmap(const std::wstring& text, HFONT font, const RECT& rc, UINT flags, uint32_t color,
                           uint32_t shadow, int dx, int dy);
// The key byte shadow_text_bitmap fills its background with: 255 - (red + green + blue) / 3.
BYTE shadow_text_key(uint32_t color);
// Draws text at the rectangle's top-left through one of the bitmaps above (the shadow form when `shadow` is
// nonzero and an offset is nonzero), with opacity = the colour's alpha. Nothing for an empty text.
void x_draw_text(HDC dc, ID2D1RenderTarget* rt, const std::wstring& text, HFONT font, const RECT& rc, UINT flags,
                 uint32_t color, uint32_t shadow = 0, int dx = 0, int dy = 0);

// What x_draw_text did last on this thread (for checks where the back end cannot be read back).
struct xtext_trace {
  bool shadowed = false;
  bool direct2d = false;
  bool drawn = false;  // a bitmap was made and handed to the target
  SIZE size{};
  float opacity = 0.f;
};
const xtext_trace& x_last_text_trace();

// --- Bitmaps ---
// A 32-bit bottom-up DIB section (its bits returned when asked), or a bitmap compatible with the screen.
HBITMAP create_dib(int width, int height, bool as_dib = true, void** bits = nullptr);
// The shared image holder for the path at the scale (cached by path and percent); empty for an empty path.
std::shared_ptr<xbitmap> x_load_bitmap(const std::wstring& path, int percent);
// Drops the cached holder of the key; with an empty path, empties the cache.
void x_release_bitmaps(const std::wstring& path = std::wstring(), int percent = 0);
size_t x_bitmap_cache_size();

// --- Geometry ---
// Adds a rectangle with rounded corners of `diameter` to the path (a plain rectangle for 0 or less).
void add_rounded_rect_path(const RECT& rc, int diameter, Gdiplus::GraphicsPath& path);
// The float form limits the diameter to the rectangle's width and height.
void add_rounded_rect_path(float left, float top, float right, float bottom, float diameter,
                           Gdiplus::GraphicsPath& path);
// D2D1MakeRotateMatrix (looked up in d2d1.dll); false and nothing written when it is missing.
bool rotate_matrix(float angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F& matrix);

// --- Frame look ---
// What the base draws for a box's frame.
struct xframe_look {
  uint32_t background = 0;        // ARGB of state 0; alpha 0 is drawn as alpha 1
  uint32_t border = 0x32FFFFFF;   // ARGB of state 0, drawn only with `border_line`
  bool border_line = false;       // WS_BORDER
  int radius = 0;                 // scaled corner radius
  xbitmap* image = nullptr;       // background image (drawn at the background's alpha instead of the fill)
};
// A colour whose alpha is 0 gets alpha 1, so a box is never fully transparent in a layered window.
uint32_t x_visible_argb(uint32_t argb);
// Draws the background and border into `area` (outer coordinates of the element).
void x_draw_frame_gdi(HDC dc, const RECT& area, const xframe_look& look);
void x_draw_frame_d2d(ID2D1RenderTarget* rt, const RECT& area, const xframe_look& look);

// Fills (x + 1, y + 1, w - 2, h - 2) with `fill` and strokes (x + .5, y + .5, w - 1, h - 1) with `line`
// (ARGB; a zero alpha skips that part): the small translucent panels of buttons and tips.
void x_draw_panel(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, uint32_t fill, uint32_t line);
// Fills the rectangle with an ARGB colour (nothing for alpha 0).
void x_fill_rect(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, uint32_t argb);
// Fills the closed outline through `count` points with an ARGB colour (nothing for alpha 0): GDI+ with
// anti-aliasing, or a Direct2D path geometry with the winding fill. The insertion marks of tab bars and items.
void x_fill_polygon(HDC dc, ID2D1RenderTarget* rt, const D2D1_POINT_2F* points, size_t count, uint32_t argb);
