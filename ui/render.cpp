/*
 * Paints shapes and images through GDI+ and text through GDI, all onto the one device context
 * given to the Render object. Each call sets up its own drawing objects and returns early when the
 * colour is fully transparent or the rectangle is empty. Without a running GDI+, FillRect falls
 * back to a plain GDI brush, while borders, ellipses and line marks are skipped. ClipScope narrows
 * the same device context for a block of calls, so it affects both kinds of drawing.
 */
#include "ui/render.h"

#include <algorithm>

#include "ui/gdiplus_api.h"
#include "ui/image.h"
#include "win/gdi.h"

namespace ui {

namespace {

Gdiplus::Color ToColor(uint32_t argb) { return Gdiplus::Color(argb); }

// Three points joined by a line of `width` with round joins and caps (the check mark and the chevron).
void DrawRoundLines(HDC dc, const Gdiplus::PointF (&points)[3], int width, uint32_t argb) {
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(ToColor(argb), static_cast<float>(width));
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  // The parameter is a reference to an array of exactly three points, which matches the count
  // passed here.
  g.DrawLines(&pen, points, 3);
}

// `dx` and `dy` are the diameters of the corner ellipses, not radii. They are capped at the
// rectangle's size so that opposite corners cannot overlap: with width 10 and dx 16, dx becomes 10
// and the two top arcs meet in the middle. Each arc sweeps 90 degrees clockwise, and GDI+ joins
// consecutive arcs with straight edges.
void AddRoundRect(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& r, float dx, float dy) {
  dx = std::min(dx, r.Width);
  dy = std::min(dy, r.Height);
  path.AddArc(r.X, r.Y, dx, dy, 180, 90);
  path.AddArc(r.X + r.Width - dx, r.Y, dx, dy, 270, 90);
  path.AddArc(r.X + r.Width - dx, r.Y + r.Height - dy, dx, dy, 0, 90);
  path.AddArc(r.X, r.Y + r.Height - dy, dx, dy, 90, 90);
  path.CloseFigure();
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// `dc_` is declared before `saved_`, so it is already set when SaveDC uses it. The saved state
// covers the whole device context, so fonts and colours selected inside the scope are undone along
// with the clip. Nested scopes must end in reverse order, because restoring an outer level
// discards the inner ones.
Render::ClipScope::ClipScope(Render& render, const RECT& rect) : dc_(render.GetDC()), saved_(::SaveDC(dc_)) {
  ::IntersectClipRect(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

Render::ClipScope::~ClipScope() {
  // SaveDC returns 0 on failure, and then there is no level to go back to.
  if (saved_) ::RestoreDC(dc_, saved_);
}

void Render::FillRect(const RECT& rect, uint32_t argb, SIZE round) {
  if ((argb >> 24) == 0 || Empty(rect)) return;
  // A GDI solid brush has neither alpha nor rounding, so in this branch any colour with non-zero
  // alpha is painted opaque with square corners.
  if (!IsGdiplusRunning()) {
    win::unique_hbrush brush(::CreateSolidBrush(RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)));
    ::FillRect(dc_, &rect, brush.get());
    return;
  }
  Gdiplus::Graphics g(dc_);
  Gdiplus::SolidBrush brush(ToColor(argb));
  // Both diameters must be positive for rounding; square fills keep the default smoothing because
  // their edges lie on whole pixels.
  if (round.cx > 0 && round.cy > 0) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    AddRoundRect(path,
                 Gdiplus::RectF(static_cast<float>(rect.left), static_cast<float>(rect.top),
                                static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top)),
                 static_cast<float>(round.cx), static_cast<float>(round.cy));
    g.FillPath(&brush, &path);
  } else {
    g.FillRectangle(&brush, static_cast<INT>(rect.left), static_cast<INT>(rect.top),
                    static_cast<INT>(rect.right - rect.left), static_cast<INT>(rect.bottom - rect.top));
  }
}

void Render::DrawBorder(const RECT& rect, int width, uint32_t argb, SIZE round) {
  if ((argb >> 24) == 0 || width <= 0 || Empty(rect) || !IsGdiplusRunning()) return;
  Gdiplus::Graphics g(dc_);
  Gdiplus::Pen pen(ToColor(argb), static_cast<float>(width));
  // A pen is centred on its path, so the path is moved inwards by half the width to keep the
  // stroke inside `rect`. For 0 to 100 with width 2 the path runs from 1 to 99 and the stroke
  // covers 0 to 100.
  const float half = width / 2.0f;
  Gdiplus::RectF r(rect.left + half, rect.top + half, rect.right - rect.left - width * 1.0f,
                   rect.bottom - rect.top - width * 1.0f);
  if (round.cx > 0 && round.cy > 0) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    AddRoundRect(path, r, static_cast<float>(round.cx), static_cast<float>(round.cy));
    g.DrawPath(&pen, &path);
  } else {
    g.DrawRectangle(&pen, r);
  }
}

void Render::FillEllipse(const RECT& rect, uint32_t argb) {
  if ((argb >> 24) == 0 || Empty(rect) || !IsGdiplusRunning()) return;
  Gdiplus::Graphics g(dc_);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::SolidBrush brush(ToColor(argb));
  g.FillEllipse(&brush, static_cast<float>(rect.left), static_cast<float>(rect.top),
                static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
}

void Render::DrawEllipse(const RECT& rect, int width, uint32_t argb) {
  if ((argb >> 24) == 0 || Empty(rect) || !IsGdiplusRunning()) return;
  Gdiplus::Graphics g(dc_);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(ToColor(argb), static_cast<float>(width));
  // Same inset as in DrawBorder: width 3 in a 20 pixel square gives a path from 1.5 to 18.5, whose
  // outer edge touches 0 and 20.
  const float half = width / 2.0f;
  g.DrawEllipse(&pen, rect.left + half, rect.top + half, rect.right - rect.left - width * 1.0f,
                rect.bottom - rect.top - width * 1.0f);
}

void Render::DrawCheckMark(const RECT& rect, int width, uint32_t argb) {
  if ((argb >> 24) == 0 || Empty(rect) || !IsGdiplusRunning()) return;
  const float w = static_cast<float>(rect.right - rect.left);
  const float h = static_cast<float>(rect.bottom - rect.top);
  // The points are fractions of the rectangle, so the mark scales with it: in a 100 by 100 box at
  // the origin they are (18,52), (42,76) and (84,28).
  const Gdiplus::PointF points[3] = {{rect.left + w * 0.18f, rect.top + h * 0.52f},
                                     {rect.left + w * 0.42f, rect.top + h * 0.76f},
                                     {rect.left + w * 0.84f, rect.top + h * 0.28f}};
  DrawRoundLines(dc_, points, width, argb);
}

void Render::DrawCross(const RECT& rect, int width, uint32_t argb) {
  if ((argb >> 24) == 0 || Empty(rect) || !IsGdiplusRunning()) return;
  Gdiplus::Graphics g(dc_);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(ToColor(argb), static_cast<float>(width));
  // The lines end exactly on the corners, so the round caps reach half the pen width beyond
  // `rect`.
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&pen, static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
             static_cast<float>(rect.bottom));
  g.DrawLine(&pen, static_cast<float>(rect.right), static_cast<float>(rect.top), static_cast<float>(rect.left),
             static_cast<float>(rect.bottom));
}

void Render::DrawChevronDown(const RECT& rect, int width, uint32_t argb) {
  if ((argb >> 24) == 0 || Empty(rect) || !IsGdiplusRunning()) return;
  // A box 10 wide and 5 high at the origin gives (0,0), (5,5) and (10,0); dividing by 2.0f keeps
  // the tip centred for odd widths.
  const Gdiplus::PointF points[3] = {{static_cast<float>(rect.left), static_cast<float>(rect.top)},
                                     {(rect.left + rect.right) / 2.0f, static_cast<float>(rect.bottom)},
                                     {static_cast<float>(rect.right), static_cast<float>(rect.top)}};
  DrawRoundLines(dc_, points, width, argb);
}

void Render::DrawImage(ImageInfo& image, const RECT& dest, const RECT* source, uint8_t alpha) {
  if (alpha == 0 || Empty(dest)) return;
  Gdiplus::Bitmap* bitmap = image.GetBitmap();
  // An image without a bitmap draws nothing, and its size is not asked for.
  if (bitmap == nullptr) return;
  RECT src = source ? *source : RECT{0, 0, image.GetWidth(), image.GetHeight()};
  Gdiplus::Graphics g(dc_);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  // Samples at pixel centres, so a scaled image is not shifted by half a pixel towards the top
  // left.
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attrs;
  if (alpha < 255) {
    // Only the alpha factor differs from the identity matrix: with `alpha` 128 it is about 0.5, so
    // a pixel of alpha 200 is drawn at about 100. At 255 the matrix is left out altogether.
    Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, alpha / 255.0f, 0},
                               {0, 0, 0, 0, 1}}};
    attrs.SetColorMatrix(&m, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
  }
  // Bicubic filtering reads beyond the source's edge; mirrored pixels there keep the border from
  // fading into transparency.
  attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  g.DrawImage(bitmap, Gdiplus::Rect(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top), src.left,
              src.top, src.right - src.left, src.bottom - src.top, Gdiplus::UnitPixel, &attrs);
}

void Render::DrawText(const RECT& rect, const std::wstring& text, uint32_t argb, HFONT font, UINT format) {
  if (text.empty() || (argb >> 24) == 0 || Empty(rect)) return;
  // Stock objects belong to the system, so this fallback font needs no deletion.
  HFONT use = font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  win::select_object keep(dc_, use);
  ::SetBkMode(dc_, TRANSPARENT);
  ::SetTextColor(dc_, RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
  RECT r = rect;
  // DrawTextW honours these two flags only together with DT_SINGLELINE, so a block of several
  // lines is measured first and its top moved down. Text 40 high in a rectangle 100 high starts 30
  // lower when centred and 60 lower at the bottom.
  if (!(format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) {
    RECT calc = rect;
    ::DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &calc,
                (format & ~(DT_VCENTER | DT_BOTTOM | DT_END_ELLIPSIS)) | DT_CALCRECT);
    const int h = calc.bottom - calc.top;
    const int room = rect.bottom - rect.top;
    // Text taller than the rectangle keeps its top, so the first lines stay visible.
    if (h < room) r.top += (format & DT_BOTTOM) ? room - h : (room - h) / 2;
    format &= ~(DT_VCENTER | DT_BOTTOM);
  }
  ::DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, format);
}

SIZE Render::MeasureText(const std::wstring& text, HFONT font, UINT format, int width) {
  win::window_dc screen(nullptr);
  win::memory_dc dc(screen.get());
  HFONT use = font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  dc.select(use);
  // Empty text is measured as one space to get a line's height; the width is set back to 0 below.
  const std::wstring probe = text.empty() ? std::wstring(L" ") : text;
  RECT r{0, 0, width > 0 ? width : 0x7FFF, 0};
  UINT f = (format & ~(DT_VCENTER | DT_BOTTOM | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) | DT_CALCRECT;
  // Without a width limit wrapping is switched off, so only line breaks in the text itself start
  // new lines.
  if (width <= 0) f &= ~DT_WORDBREAK;
  ::DrawTextW(dc.get(), probe.c_str(), static_cast<int>(probe.size()), &r, f);
  SIZE size{r.right - r.left, r.bottom - r.top};
  if (text.empty()) size.cx = 0;
  return size;
}

}  // namespace ui
