/*
 * Draws text, frames, panels and simple shapes either into a GDI device context or onto a Direct2D
 * render target; where a function takes both, the render target wins. Text is first rendered into
 * a 32-bit bitmap with premultiplied alpha and then blended, so both targets get the same glyph
 * pixels. Fonts and loaded bitmaps sit in tables shared by the whole process and without a lock,
 * while the last text trace and the recent panel pictures belong to a thread. Text colours carry
 * red in the lowest byte, the shape functions take ARGB with blue there. The GDI+ branches draw
 * nothing until GDI+ is started.
 */
#include "xlib/xpaint.h"

#include <gdiplus.h>
#include <wincodec.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "win/gdi.h"
#include "xlib/win_missing.h"
#include "xlib/xservices.h"
#include "xlib/xutil.h"
#include "win/per_thread.h"

// ---- Fonts ----

namespace {

using font_key = std::pair<std::wstring, int>;

// The two maps own differently. Handles in `fonts` live until the table is destroyed, which
// deletes them; `shared` only watches its fonts, and the last holder's xfont deletes the handle,
// so the destructor must leave that map alone.
struct font_table {
  std::map<font_key, HFONT> fonts;                       // the system face's, kept
  std::map<font_key, std::weak_ptr<xfont::element_type>> shared;  // the looks', while held
  ~font_table() {
    for (auto& f : fonts) ::DeleteObject(f.second);
  }
};

font_table& fonts() {
  static font_table table;
  return table;
}

// Zero or less means the current DPI scale, or 100 if that is not positive either. Callers resolve
// this before building a key, so a request for 0 and one for the actual percent share a font.
int effective_percent(int percent) {
  if (percent > 0) return percent;
  int p = dpi_percent();
  return p > 0 ? p : 100;
}

HFONT make_font(const std::wstring& face, int size, int percent, bool underline) {
  LOGFONTW lf{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // A negative height asks GDI for the character height without internal leading. Size 12 at 150
  // percent gives -18. Fields not set here come from the stock GUI font.
  lf.lfHeight = -::MulDiv(size, percent, 100);
  lf.lfWidth = 0;
  lf.lfWeight = FW_NORMAL;
  lf.lfUnderline = underline ? TRUE : FALSE;
  lf.lfItalic = FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // The face name field holds LF_FACESIZE characters including the terminator; a longer name is
  // cut so that the copy cannot run past it.
  std::wstring f = face.substr(0, LF_FACESIZE - 1);
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  lf.lfFaceName[f.size()] = 0;
  return ::CreateFontIndirectW(&lf);
}

HFONT find_or_add_font(const std::wstring& name, int percent, const std::wstring& face, int size, bool underline) {
  // The name must already encode face, size and underline, because only it and the percent tell
  // two fonts apart.
  auto key = std::make_pair(name, percent);
  auto it = fonts().fonts.find(key);
  if (it != fonts().fonts.end()) return it->second;
  HFONT font = make_font(face, size, percent, underline);
  // A failed creation is not remembered, so the next request tries again. The table owns the
  // handle, and callers must not delete it.
  if (font) fonts().fonts[key] = font;
  return font;
}

void drop_released_fonts() {
  auto& shared = fonts().shared;
  for (auto it = shared.begin(); it != shared.end();) it = it->second.expired() ? shared.erase(it) : std::next(it);
}

xfont find_or_add_shared_font(const std::wstring& name, int percent, const std::wstring& face, int size,
                              bool underline) {
  auto key = std::make_pair(name, percent);
  auto& shared = fonts().shared;
  auto it = shared.find(key);
  if (it != shared.end()) {
    // An entry may outlive its font. When the last holder has let go, lock() gives null and a new
    // font is made under the same key.
    if (xfont held = it->second.lock()) return held;
  }
  // Sweeping on each miss keeps dead entries from piling up. It may erase the entry `it` points
  // to, so `it` must not be used from here on.
  drop_released_fonts();
  HFONT font = make_font(face, size, percent, underline);
  if (!font) return nullptr;
  xfont held(font, [](HFONT f) { ::DeleteObject(f); });
  shared[key] = held;
  return held;
}

}  // namespace

// For example L"system", 12 and underline give L"system_underline_12".
std::wstring x_font_name(const std::wstring& face, int size, bool underline) {
  return face + (underline ? L"_underline" : L"") + L"_" + std::to_wstring(size);
}

size_t x_font_count() {
  // Sweeping first means that only fonts still held are counted from the shared map.
  drop_released_fonts();
  return fonts().fonts.size() + fonts().shared.size();
}

HFONT get_font(int size, int percent, bool underline) {
  // 12 stands for the default size, whatever that currently is. get_font_by_face takes 12
  // literally.
  if (size == 12) size = get_default_font_size();
  percent = effective_percent(percent);
  return find_or_add_font(x_font_name(L"system", size, underline), percent, get_default_font_face(), size, underline);
}

xfont get_font_by_face(const std::wstring& face, int size, int percent, bool underline, bool vertical) {
  std::wstring f = face.empty() ? get_default_font_face() : face;
  // A leading @ selects the face's variant for vertical text in GDI. It becomes part of the key
  // too, so upright and vertical fonts stay apart.
  if (vertical) f = L"@" + f;
  percent = effective_percent(percent);
  return find_or_add_shared_font(x_font_name(f, size, underline), percent, f, size, underline);
}

// ---- Text ----

namespace {

static_assert(std::is_trivially_destructible_v<xtext_trace>);  // a thread_local value (see win/per_thread.h)
thread_local xtext_trace last_trace;

// Text colours are laid out as 0xAABBGGRR: 0x80FF0000 is blue 255 at alpha 128.
uint8_t red_of(uint32_t c) { return static_cast<uint8_t>(c); }
uint8_t green_of(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t blue_of(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint8_t alpha_of(uint32_t c) { return static_cast<uint8_t>(c >> 24); }

}  // namespace

const xtext_trace& x_last_text_trace() { return last_trace; }

int measure_text(const std::wstring& text, HFONT font, UINT flags, RECT& rc) {
  return text_measurer(font).measure(text, flags, rc);
}

// A width or height below 1 in `rc` means no limit on that side, and a positive one is an upper
// bound. `rc` is replaced by the measured rectangle. The answer is its bottom coordinate, which
// equals the height only when rc.top is 0.
int text_measurer::measure(const std::wstring& text, UINT flags, RECT& rc) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT r = rc;
  if (w < 1) r.right = r.left + 0x7FFF;
  if (h < 1) r.bottom = r.top + 0x7FFF;
  ::DrawTextW(screen_.get(), text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
  // DT_CALCRECT can widen the rectangle beyond the given width, for instance for a long word, so
  // the limits are applied again afterwards.
  if (w >= 1 && r.right - r.left > w) r.right = r.left + w;
  if (h >= 1 && r.bottom - r.top > h) r.bottom = r.top + h;
  rc = r;
  return rc.bottom;
}

HBITMAP create_dib(int width, int height, bool as_dib, void** bits) {
  // Cleared before anything can fail, so a caller that gets no bitmap, or one without direct pixel
  // access, sees a null pointer. The caller owns the returned bitmap.
  if (bits) *bits = nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  if (!as_dib) {
    win::window_dc screen(nullptr);
    return ::CreateCompatibleBitmap(screen.get(), width, height);
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  if (bits) *bits = p;
  return bmp;
}

// The text is drawn white on black, which makes each pixel's brightness its coverage. The loop
// then turns coverage into alpha and scales the wanted colour by it. The alpha of `color` is not
// used here; x_draw_text applies it when blending.
HBITMAP text_bitmap(const std::wstring& text, HFONT font, const RECT& rc, UINT flags, uint32_t color) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return nullptr;
  void* bits = nullptr;
  HBITMAP bmp = create_dib(w, h, true, &bits);
  if (!bmp) return nullptr;
  {
    // The GdiFlush at the end of this block makes GDI finish its batched drawing before the loop
    // reads the bits directly.
    win::memory_dc mem(nullptr);
    mem.select(bmp);
    mem.select(font);
    RECT all{0, 0, w, h};
    ::FillRect(mem.get(), &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SetBkMode(mem.get(), OPAQUE);
    ::SetBkColor(mem.get(), RGB(0, 0, 0));
    ::SetTextColor(mem.get(), RGB(255, 255, 255));
    ::DrawTextW(mem.get(), text.c_str(), static_cast<int>(text.size()), &all, flags | DT_NOCLIP);
    ::GdiFlush();
  }
  auto* px = static_cast<uint8_t*>(bits);
  const uint32_t r = red_of(color), g = green_of(color), b = blue_of(color);
  for (int i = 0; i < w * h; ++i, px += 4) {
    // One channel is enough, as grey antialiasing gives all three the same value. Red 255 at
    // coverage 128 becomes 255 * 128 / 256 = 127 with alpha 128. A channel never exceeds its
    // alpha, as premultiplied pixels require.
    uint32_t e = px[0];
    px[0] = static_cast<uint8_t>(b * e / 256);
    px[1] = static_cast<uint8_t>(g * e / 256);
    px[2] = static_cast<uint8_t>(r * e / 256);
    px[3] = static_cast<uint8_t>(e);
  }
  return bmp;
}

// The background value is the inverse of the text's mean brightness: white text gives 0, black
// gives 255. It never equals that mean, because the two add up to the odd number 255; a mean of
// 127 gives 128.
BYTE shadow_text_key(uint32_t color) {
  return static_cast<BYTE>(255 - (red_of(color) + green_of(color) + blue_of(color)) / 3);
}

HBITMAP shadow_text_bitmap(const std::wstring& text, HFONT font, const RECT& rc, UINT flags, uint32_t color,
                           uint32_t shadow, int dx, int dy) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (text.empty() || w <= 0 || h <= 0) return nullptr;
  void* bits = nullptr;
  HBITMAP bmp = create_dib(w, h, true, &bits);
  if (!bmp) return nullptr;
  const BYTE key = shadow_text_key(color);
  // All four bytes get the key, alpha included, so that the loop below can recognise pixels the
  // drawing did not touch. If the shadow function is unavailable, every pixel stays that way and
  // the result is fully transparent.
  memset(bits, key, static_cast<size_t>(w) * h * 4);
  if (auto draw = win_missing::draw_shadow_text()) {
    win::memory_dc mem(nullptr);
    mem.select(bmp);
    mem.select(font);
    ::SetBkMode(mem.get(), TRANSPARENT);
    RECT all{0, 0, w, h};
    // The masks drop the alpha byte, since a COLORREF needs its high byte to be zero.
    draw(mem.get(), text.c_str(), static_cast<UINT>(text.size()), &all, flags, color & 0xFFFFFF, shadow & 0xFFFFFF,
         dx, dy);
    ::GdiFlush();
  }
  auto* px = static_cast<uint8_t*>(bits);
  for (int i = 0; i < w * h; ++i, px += 4) {
    if (px[0] == key && px[1] == key && px[2] == key && px[3] == key) {
      px[0] = px[1] = px[2] = px[3] = 0;
    } else if (px[3] == 0) {
      // GDI leaves 0 in the alpha byte of pixels it writes, so these are the drawn ones. Made
      // opaque, they also count as premultiplied without scaling their colours.
      px[3] = 255;
    }
  }
  return bmp;
}

namespace {

IWICImagingFactory* wic() { return x_wic_factory(); }

// An HBITMAP with premultiplied alpha as a Direct2D bitmap of `rt`.
win::com_ptr<ID2D1Bitmap> d2d_from_hbitmap(ID2D1RenderTarget* rt, HBITMAP bmp) {
  // A failure at any step leaves this pointer empty, and that is what the caller checks. The last
  // call needs no test of its own for the same reason.
  win::com_ptr<ID2D1Bitmap> out;
  if (!wic()) return out;
  win::com_ptr<IWICBitmap> source;
  // Both text functions deliver premultiplied pixels, so WIC has to be told, or the conversion
  // would multiply the colours by alpha again.
  if (FAILED(wic()->CreateBitmapFromHBITMAP(bmp, nullptr, WICBitmapUsePremultipliedAlpha, source.GetAddressOf())))
    return out;
  win::com_ptr<IWICFormatConverter> conv;
  if (FAILED(wic()->CreateFormatConverter(conv.GetAddressOf())) ||
      FAILED(conv->Initialize(source.Get(), win_missing::wic_format_32bpp_pbgra, WICBitmapDitherTypeNone, nullptr,
                              0.0, WICBitmapPaletteTypeCustom)))
    return out;
  rt->CreateBitmapFromWicBitmap(conv.Get(), nullptr, out.GetAddressOf());
  return out;
}

}  // namespace

void x_draw_text(HDC dc, ID2D1RenderTarget* rt, const std::wstring& text, HFONT font, const RECT& rc, UINT flags,
                 uint32_t color, uint32_t shadow, int dx, int dy) {
  // Reset before the first return, so a call that draws nothing does not leave the trace of an
  // earlier one.
  last_trace = xtext_trace{};
  if (text.empty() || (!dc && !rt)) return;
  // A shadow colour of 0 means none. A black shadow therefore needs a nonzero alpha byte, such as
  // 0xFF000000, which is stripped again before drawing.
  const bool shadowed = shadow != 0 && (dx != 0 || dy != 0);
  last_trace.shadowed = shadowed;
  last_trace.direct2d = rt != nullptr;
  HBITMAP bmp = shadowed ? shadow_text_bitmap(text, font, rc, flags, color, shadow, dx, dy)
                         : text_bitmap(text, font, rc, flags, color);
  if (!bmp) return;
  // Declared before the memory DC below, so it is destroyed after it: a bitmap cannot be deleted
  // while it is selected into a DC.
  win::unique_hbitmap owned(bmp);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const BYTE alpha = alpha_of(color);
  last_trace.size = SIZE{w, h};
  last_trace.opacity = alpha / 255.f;
  if (rt) {
    win::com_ptr<ID2D1Bitmap> bitmap = d2d_from_hbitmap(rt, bmp);
    if (!bitmap) return;
    D2D1_RECT_F d{float(rc.left), float(rc.top), float(rc.left + w), float(rc.top + h)};
    rt->DrawBitmap(bitmap.Get(), &d, alpha / 255.f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    last_trace.drawn = true;
    return;
  }
  win::memory_dc mem(dc);
  mem.select(bmp);
  // The colour's alpha scales the whole bitmap on top of each pixel's own alpha. Coverage 128 at
  // colour alpha 128 ends up at about a quarter opacity.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  last_trace.drawn = ::GdiAlphaBlend(dc, rc.left, rc.top, w, h, mem.get(), 0, 0, w, h, bf) != FALSE;
}

// ---- Bitmap cache ----

namespace {
std::map<std::wstring, std::shared_ptr<xbitmap>>& bitmap_cache() {
  static std::map<std::wstring, std::shared_ptr<xbitmap>> cache;
  return cache;
}
}  // namespace

std::shared_ptr<xbitmap> x_load_bitmap(const std::wstring& path, int percent) {
  if (path.empty()) return nullptr;
  std::wstring key = path + std::to_wstring(percent);
  auto& cache = bitmap_cache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto holder = std::make_shared<xbitmap>();
  // The holder is cached whatever the load achieved, so a file that could not be read is not tried
  // again until its entry is released.
  holder->load(path, percent, 1, true);
  cache[key] = holder;
  return holder;
}

// An empty path drops every entry. Otherwise the percent must be the one used for loading, as it
// is part of the key. Bitmaps still held elsewhere live on through their shared pointers.
void x_release_bitmaps(const std::wstring& path, int percent) {
  if (path.empty()) {
    bitmap_cache().clear();
    return;
  }
  bitmap_cache().erase(path + std::to_wstring(percent));
}

size_t x_bitmap_cache_size() { return bitmap_cache().size(); }

// ---- Geometry ----

void add_rounded_rect_path(float left, float top, float right, float bottom, float d, Gdiplus::GraphicsPath& path) {
  if (d <= 0) {
    path.AddRectangle(Gdiplus::RectF(left, top, right - left, bottom - top));
    return;
  }
  // `d` is the corner diameter, not the radius. Limiting it to the shorter side keeps the arcs
  // from overlapping: a box 10 high asked for 16 gets 10, which makes its ends half circles.
  d = std::min(d, std::min(right - left, bottom - top));
  // The arcs go clockwise from the top right corner, with angles counted clockwise from the x
  // axis. GDI+ joins each arc to the end of the one before, and those joins form the straight
  // sides, so the order matters.
  path.AddArc(right - d, top, d, d, 270, 90);
  path.AddArc(right - d, bottom - d, d, d, 0, 90);
  path.AddArc(left, bottom - d, d, d, 90, 90);
  path.AddArc(left, top, d, d, 180, 90);
  // Carries the top side to right - d / 2, the point where the first arc began.
  path.AddLine(left + d, top, right - d / 2, top);
  path.CloseFigure();
}

// The whole-pixel form takes `d` as given, without limiting it to the shorter side.
void add_rounded_rect_path(const RECT& rc, int d, Gdiplus::GraphicsPath& path) {
  if (d <= 0) {
    path.AddRectangle(Gdiplus::Rect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
    return;
  }
  path.AddArc(static_cast<INT>(rc.right - d), static_cast<INT>(rc.top), d, d, 270, 90);
  path.AddArc(static_cast<INT>(rc.right - d), static_cast<INT>(rc.bottom - d), d, d, 0, 90);
  path.AddArc(static_cast<INT>(rc.left), static_cast<INT>(rc.bottom - d), d, d, 90, 90);
  path.AddArc(static_cast<INT>(rc.left), static_cast<INT>(rc.top), d, d, 180, 90);
  path.AddLine(static_cast<INT>(rc.left + d), static_cast<INT>(rc.top), static_cast<INT>(rc.right - d / 2),
               static_cast<INT>(rc.top));
  path.CloseFigure();
}

bool rotate_matrix(float angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F& matrix) {
  auto fn = win_missing::make_rotate_matrix();
  // Without the system function the matrix is left untouched, so callers have to look at the
  // result before using it.
  if (!fn) return false;
  win_missing::d2d_matrix m{};
  fn(angle, win_missing::d2d_point{center.x, center.y}, &m);
  matrix = D2D1_MATRIX_3X2_F{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
  return true;
}

// ---- Frame look ----

uint32_t x_visible_argb(uint32_t argb) { return (argb >> 24) == 0 ? (argb | 0x01000000u) : argb; }

namespace {

Gdiplus::Color gp_color(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

// Direct2D wants red, green, blue and alpha from 0 to 1. Here red sits in bits 16 to 23, the
// reverse of the text colours.
D2D1_COLOR_F d2d_color(uint32_t argb) {
  return D2D1_COLOR_F{((argb >> 16) & 0xFF) / 255.f, ((argb >> 8) & 0xFF) / 255.f, (argb & 0xFF) / 255.f,
                      (argb >> 24) / 255.f};
}

// The pointer is empty when the target refuses the brush, so callers test it before drawing.
win::com_ptr<ID2D1SolidColorBrush> d2d_brush(ID2D1RenderTarget* rt, uint32_t argb) {
  win::com_ptr<ID2D1SolidColorBrush> brush;
  D2D1_COLOR_F c = d2d_color(argb);
  rt->CreateSolidColorBrush(&c, nullptr, brush.GetAddressOf());
  return brush;
}

}  // namespace

void x_draw_frame_gdi(HDC dc, const RECT& area, const xframe_look& look) {
  if (!dc || !x_gdiplus_started()) return;
  // Alpha 0 is raised to 1: 0x00FFFFFF is filled as 0x01FFFFFF. The image test below must
  // therefore look at the original background, since `bg` never has alpha 0.
  const uint32_t bg = x_visible_argb(look.background);
  const int r = look.radius > 0 ? look.radius : 0;
  RECT inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  bool imaged = false;
  if (look.image && look.image->has_image() && (look.background >> 24) != 0)
    imaged = look.image->draw(dc, nullptr, 0, inner, static_cast<BYTE>(bg >> 24), r, &inner);
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  // With the half offset, whole coordinates fall on pixel borders, so a filled rectangle covers
  // whole pixels instead of smearing its edges over two.
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // The plain fill also steps in when there is an image but drawing it failed.
  if (!imaged) {
    Gdiplus::GraphicsPath path;
    add_rounded_rect_path(float(inner.left), float(inner.top), float(inner.right), float(inner.bottom), 2.f * r, path);
    Gdiplus::SolidBrush brush(gp_color(bg));
    g.FillPath(&brush, &path);
  }
  if (look.border_line) {
    Gdiplus::GraphicsPath path;
    // The half-pixel inset centres the pen on the outermost pixels. With area.left at 10 the line
    // runs at 10.5 and covers column 10, just outside the inner area. The path takes a diameter,
    // hence twice the radius.
    add_rounded_rect_path(area.left + .5f, area.top + .5f, area.right - .5f, area.bottom - .5f, 2.f * r, path);
    Gdiplus::Pen pen(gp_color(x_visible_argb(look.border)), 1.f);
    g.DrawPath(&pen, &path);
  }
}

void x_draw_frame_d2d(ID2D1RenderTarget* rt, const RECT& area, const xframe_look& look) {
  if (!rt) return;
  const uint32_t bg = x_visible_argb(look.background);
  const float r = look.radius > 0 ? float(look.radius) : 0.f;
  RECT inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  bool imaged = false;
  if (look.image && look.image->has_image() && (look.background >> 24) != 0)
    imaged = look.image->draw(nullptr, rt, 0, inner, static_cast<BYTE>(bg >> 24), look.radius, &inner);
  if (!imaged) {
    if (auto brush = d2d_brush(rt, bg)) {
      // Direct2D takes corner radii, so `r` is not doubled as it is for the GDI+ path.
      D2D1_ROUNDED_RECT rr{{float(inner.left), float(inner.top), float(inner.right), float(inner.bottom)}, r, r};
      rt->FillRoundedRectangle(&rr, brush.Get());
    }
  }
  if (look.border_line) {
    if (auto brush = d2d_brush(rt, x_visible_argb(look.border))) {
      D2D1_ROUNDED_RECT rr{{area.left + .5f, area.top + .5f, area.right - .5f, area.bottom - .5f}, r, r};
      rt->DrawRoundedRectangle(&rr, brush.Get(), 1.f, nullptr);
    }
  }
}

namespace {

void draw_panel_gdiplus(HDC dc, const RECT& rc, uint32_t fill, uint32_t line) {
  const float x = float(rc.left), y = float(rc.top), w = float(rc.right - rc.left), h = float(rc.bottom - rc.top);
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  if ((fill >> 24) != 0) {
    Gdiplus::SolidBrush brush(gp_color(fill));
    // The fill stays one pixel inside and the line takes the ring around it. For a panel 20 wide
    // the fill covers columns 1 to 18, the line columns 0 and 19.
    g.FillRectangle(&brush, Gdiplus::RectF(x + 1, y + 1, w - 2, h - 2));
  }
  if ((line >> 24) != 0) {
    Gdiplus::Pen pen(gp_color(line), 1.f);
    g.DrawRectangle(&pen, Gdiplus::RectF(x + .5f, y + .5f, w - 1, h - 1));
  }
}

// A memory DC drawing into a 32-bit DIB: GDI+ blends its translucent fills onto such a target pixel by pixel, the
// same wherever the panel lies, so a panel drawn once onto a clear picture and blended from it gives its pixels.
bool blends_per_pixel(HDC dc) {
  if (::GetObjectType(dc) != OBJ_MEMDC) return false;
  HGDIOBJ bmp = ::GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a DIB section. For a device-dependent bitmap it
  // returns the smaller BITMAP size, and the test fails.
  return bmp && ::GetObjectW(bmp, sizeof(dib), &dib) == sizeof(dib) && dib.dsBmih.biBitCount == 32 &&
         dib.dsBmih.biCompression == BI_RGB;
}

// The panels last drawn on this thread, one per size and colours (the items of a view share theirs). GDI+ blends
// the fill and then the line, each rounded on its own where they meet, so each is kept as a picture of its own
// and blended in the same order. The pictures reach kPanelMargin beyond the panel, where the line may spill.
constexpr int kPanelMargin = 2;
struct panel_picture {
  int w = 0, h = 0;
  uint32_t fill = 0, line = 0;
  win::unique_hbitmap bitmap[2];
  win::memory_dc dc[2];  // goes first, giving its bitmap back
};
constexpr size_t kPanelPictures = 8;
constexpr int kPanelPictureArea = 200 * 200;  // larger panels (tips, whole areas) are drawn each time
win::per_thread<std::vector<std::unique_ptr<panel_picture>>> t_panels;  // the latest used first

// The returned pointer stays good until a later miss on this thread pushes the picture out, so it
// is meant for immediate use. Reordering the vector does not move the pictures, as it holds only
// pointers to them.
const panel_picture* panel_picture_of(int w, int h, uint32_t fill, uint32_t line) {
  for (size_t i = 0; i < t_panels->size(); ++i) {
    const panel_picture& p = *(*t_panels)[i];
    if (p.w == w && p.h == h && p.fill == fill && p.line == line) {
      // Brings the entry found to the front and shifts those before it back by one, which leaves
      // the longest unused at the end for eviction.
      std::rotate(t_panels->begin(), t_panels->begin() + i, t_panels->begin() + i + 1);
      return t_panels->front().get();
    }
  }
  auto p = std::make_unique<panel_picture>();
  p->w = w;
  p->h = h;
  p->fill = fill;
  p->line = line;
  const RECT at{kPanelMargin, kPanelMargin, kPanelMargin + w, kPanelMargin + h};
  for (int part = 0; part < 2; ++part) {
    p->bitmap[part].reset(create_dib(w + 2 * kPanelMargin, h + 2 * kPanelMargin));  // made clear
    // On failure the half-built picture is dropped and not cached; x_draw_panel then draws the
    // panel directly.
    if (!p->bitmap[part] || !p->dc[part].create(nullptr) || !p->dc[part].select(p->bitmap[part].get()))
      return nullptr;
    // A colour of 0 switches a part off, so the first picture gets only the fill and the second
    // only the line.
    draw_panel_gdiplus(p->dc[part].get(), at, part == 0 ? fill : 0, part == 1 ? line : 0);
  }
  ::GdiFlush();
  if (t_panels->size() >= kPanelPictures) t_panels->pop_back();
  t_panels->insert(t_panels->begin(), std::move(p));
  return t_panels->front().get();
}

}  // namespace

void x_draw_panel(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, uint32_t fill, uint32_t line) {
  const float x = float(rc.left), y = float(rc.top), w = float(rc.right - rc.left), h = float(rc.bottom - rc.top);
  if (rt) {
    if ((fill >> 24) != 0) {
      if (auto b = d2d_brush(rt, fill)) {
        D2D1_RECT_F f{x + 1, y + 1, x + w - 1, y + h - 1};
        rt->FillRectangle(&f, b.Get());
      }
    }
    if ((line >> 24) != 0) {
      if (auto b = d2d_brush(rt, line)) {
        // Here the line is centred 1.5 pixels in, on the outermost pixels of the fill. The GDI+
        // branch centres it at .5, around the fill.
        D2D1_RECT_F f{x + 1.5f, y + 1.5f, x + w - 1.5f, y + h - 1.5f};
        rt->DrawRectangle(&f, b.Get(), 1.f, nullptr);
      }
    }
    return;
  }
  if (!dc || !x_gdiplus_started()) return;
  const int pw = rc.right - rc.left, ph = rc.bottom - rc.top;
  // The limit is on area, not on sides: 300 by 100 is drawn from a picture, 250 by 200 is not.
  // Empty panels and other kinds of target go straight to GDI+.
  if (pw > 0 && ph > 0 && pw * ph <= kPanelPictureArea && blends_per_pixel(dc)) {
    if (const panel_picture* p = panel_picture_of(pw, ph, fill, line)) {
      const BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      // The picture starts `m` pixels before the panel. For rc.left 50 the blend begins at 48, and
      // the panel's first column, 2 within the picture, lands on 50.
      const int m = kPanelMargin;
      for (int part = 0; part < 2; ++part)
        if ((part == 0 ? fill : line) >> 24)
          ::GdiAlphaBlend(dc, rc.left - m, rc.top - m, pw + 2 * m, ph + 2 * m, p->dc[part].get(), 0, 0, pw + 2 * m,
                          ph + 2 * m, bf);
      return;
    }
  }
  draw_panel_gdiplus(dc, rc, fill, line);
}

void x_fill_rect(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, uint32_t argb) {
  // Unlike the frame background, a colour with alpha 0 is not raised here and draws nothing.
  if ((argb >> 24) == 0) return;
  if (rt) {
    if (auto b = d2d_brush(rt, argb)) {
      D2D1_RECT_F f{float(rc.left), float(rc.top), float(rc.right), float(rc.bottom)};
      rt->FillRectangle(&f, b.Get());
    }
    return;
  }
  if (!dc || !x_gdiplus_started()) return;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::SolidBrush brush(gp_color(argb));
  g.FillRectangle(&brush, Gdiplus::RectF(float(rc.left), float(rc.top), float(rc.right - rc.left),
                                         float(rc.bottom - rc.top)));
}

void x_fill_polygon(HDC dc, ID2D1RenderTarget* rt, const D2D1_POINT_2F* points, size_t count, uint32_t argb) {
  if ((argb >> 24) == 0 || !points || count < 3) return;
  if (rt) {
    win::com_ptr<ID2D1Factory> factory;
    // The geometry has to come from the factory that made the render target; Direct2D does not mix
    // resources of different factories.
    rt->GetFactory(factory.GetAddressOf());
    win::com_ptr<ID2D1PathGeometry> path;
    win::com_ptr<ID2D1GeometrySink> sink;
    auto brush = d2d_brush(rt, argb);
    if (factory && brush && SUCCEEDED(factory->CreatePathGeometry(path.GetAddressOf())) &&
        SUCCEEDED(path->Open(sink.GetAddressOf()))) {
      // Both branches fill by winding, so an outline that overlaps itself in the same direction
      // stays solid instead of showing holes.
      sink->SetFillMode(D2D1_FILL_MODE_WINDING);
      sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_FILLED);
      for (size_t i = 1; i < count; ++i) sink->AddLine(points[i]);
      sink->EndFigure(D2D1_FIGURE_END_CLOSED);
      // The geometry can be drawn only once its sink has closed successfully.
      if (SUCCEEDED(sink->Close())) rt->FillGeometry(path.Get(), brush.Get());
    }
    return;
  }
  if (!dc || !x_gdiplus_started()) return;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  std::vector<Gdiplus::PointF> p;
  p.reserve(count);
  for (size_t i = 0; i < count; ++i) p.emplace_back(points[i].x, points[i].y);
  Gdiplus::SolidBrush brush(gp_color(argb));
  g.FillPolygon(&brush, p.data(), static_cast<INT>(p.size()), Gdiplus::FillModeWinding);
}
