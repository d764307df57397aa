#pragma once
// Process-wide switches of the desktop window library, its start and stop, and the small conversions that
// the whole program uses: scaling, colours, geometry, key names and the font record.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class IAnimationClock;
}
struct ID2D1Factory;
struct IWICImagingFactory;

// Start and stop (once, by the program's start-up and shut-down, on the UI thread).
int x_init();    // 1
int x_uninit();  // 0

// Switches: animations (roll-up, expansion, smooth scrolling) and blurred box backgrounds; both on at start.
int is_animation_enabled();
void set_animation_enabled(int value);
int is_blur_enabled();
void set_blur_enabled(int value);

// The box that is expanded only because the mouse hovers over it (0 = none). Setting another box first
// collapses the previous one when it is an auto-expand box; collapse_hover_box collapses the current one and
// keeps its id.
int hover_box_id();
void set_hover_box(int id);
void collapse_hover_box();

// The clock of the roll-up and smooth-scroll animations: every animation player an element makes takes a new
// clock from here (by default the UI thread's timer clock). Tests install one they step by hand; an empty
// function puts the default back.
using x_clock_factory = std::function<std::unique_ptr<ui::IAnimationClock>()>;
void x_set_animation_clock(x_clock_factory factory);
std::unique_ptr<ui::IAnimationClock> x_make_animation_clock();

// Where the mouse is (screen coordinates) as the hover rules read it: GetCursorPos unless a test installed a
// source of its own (null puts GetCursorPos back).
using x_cursor_source = bool (*)(POINT* pt);
void x_set_cursor_source(x_cursor_source source);
POINT x_cursor_pos();

// Texts and scale of the UI toolkit.
std::wstring lang_text(const std::wstring& key);  // empty key: empty text
int dpi_to_percent(int dpi);                        // MulDiv(dpi, 100, 96)
// A monitor scale the system can give (96 to 480 dots per inch, 100 to 500 percent); anything else in a
// WM_DPICHANGED came from somewhere else and is not taken.
bool dpi_in_range(int dpi);
int dpi_percent();                                  // the toolkit's current scale percent
bool d2d_ready();
// The toolkit's factories (borrowed, no reference added); null while Direct2D is not ready.
ID2D1Factory* d2d_factory();
IWICImagingFactory* wic_factory();

// Scaling (percent 100 changes nothing).
int scale_by_dpi(int value, int percent);
int unscale_by_dpi(int value, int percent);
void rect_scale(RECT& rc, int percent);    // left/top scaled, width/height scaled on their own
void rect_unscale(RECT& rc, int percent);

// Colours. ARGB is alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
struct xcolor_f {
  float r = 0, g = 0, b = 0, a = 0;
};
xcolor_f argb_to_float(uint32_t argb);
uint32_t argb_swap_rb(uint32_t color);
std::wstring argb_to_text(uint32_t argb);    // "#AARRGGBB"
std::wstring color_to_text(uint32_t color);  // "#RRGGBB" from bits 16-23, 8-15, 0-7

// Geometry.
struct xpoint_f {
  float x = 0, y = 0;
};
struct xrect_f {
  float left = 0, top = 0, right = 0, bottom = 0;
};
struct xrect_xywh_f {
  float x = 0, y = 0, width = 0, height = 0;
};
struct xrect_xywh {
  int x = 0, y = 0, width = 0, height = 0;
};
float int_to_float(int value);
xpoint_f point_to_float(int x, int y);
xrect_f rect_to_float(const RECT& rc);
xrect_xywh_f rect_to_xywh(const RECT& rc);
xrect_xywh rect_to_xywh_int(const RECT& rc);
void rect_copy(RECT& to, const RECT& from);
inline int rect_width(const RECT& rc) { return rc.right - rc.left; }
inline int rect_height(const RECT& rc) { return rc.bottom - rc.top; }
POINT rect_center(const RECT& rc);
bool rect_is_empty(const RECT& rc);  // all four coordinates zero
void rect_inflate(RECT& rc, int left, int top, int right, int bottom);
void rect_move_to(RECT& rc, int x, int y);
void rect_normalize(RECT& rc);
// A point packed as in mouse messages: x in the low, y in the high 16 bits (signed).
LPARAM x_pack_point(int x, int y);
POINT x_unpack_point(LPARAM lparam);

// True when the window's extended style has WS_EX_LAYERED.
bool host_is_layered(HWND hwnd);
// Invalidates `rc` of the host window's client area (all of it when null) without erasing, and notes it as
// pending for the host's next paint. A visible layered host receives no paint message of its own, so WM_PAINT
// is posted to it as well.
void x_invalidate_host(HWND host, const RECT* rc);
// Posts WM_PAINT to a host unless one posted earlier has not arrived yet: one posted paint serves every
// invalidation before it (a box filled item by item would otherwise queue a full paint of its host per item).
void x_post_host_paint(HWND host);
// The host calls this when a paint message arrives, and when it is destroyed: answers the areas invalidated
// through x_invalidate_host since the last paint, as the rectangles of their union (none when nothing was), and
// forgets them, and lets the next invalidation post a paint again. Several invalidations before one paint (icons
// answered close together) are painted together by that one paint, each where it lies.
std::vector<RECT> x_host_paint_arrived(HWND host);
// The rectangles of a region (none for an empty or null one).
std::vector<RECT> x_region_rects(HRGN region);
// The pieces one paint draws of `rects`: the non-empty ones, two of them joined where the rectangle around both
// is at most a quarter larger than they are (among up to four times `most` of them), and at most `most` pieces
// (beyond that a piece joins the one that grows least by it). Every pixel of `rects` lies in a piece.
std::vector<RECT> x_paint_pieces(const std::vector<RECT>& rects, size_t most);

// The font record shared by titles, tabs, items and the theme settings.
struct font_info {
  std::wstring face;       // empty: the library's default face
  int size = 0;
  uint32_t color = 0;      // ARGB
  int shadow = 0;          // 2: text with a shadow, 0: without
};
font_info default_font_info();
int default_shadow();  // 2 when the desktop draws shadows under icon labels, else 0
// The face and size of the icon-title font (read once per process).
const std::wstring& get_default_font_face();
int get_default_font_size();

// Key names as the keyboard layout gives them.
std::wstring key_name_text(UINT vk, bool extended);
// "Ctrl + Alt + F1" from hot-key control flags (1 Shift, 2 Ctrl, 4 Alt, 8 extended) and a virtual key.
std::wstring hotkey_text(WORD flags, WORD vk);

// Loads a DLL from the system folder only (never from the program's or the current folder).
HMODULE load_system_library(const wchar_t* name);
