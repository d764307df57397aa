/*
 * Blurs what a target already shows under a box and paints it back through a mask. Both draw
 * methods follow the same course: decide whether the kept blur can serve, otherwise copy the
 * frame's pixels from the target and blur them, then draw the part that lies under the repainted
 * rectangle. They have to run after the background is painted and before the box's own frame,
 * because the copy is taken from the target's current content. The GDI+ copy and the Direct2D
 * effect are cached separately, and a failed rebuild leaves that back end's cache empty.
 */
#include "xlib/xblur.h"

#include <gdiplus.h>

#include <cfloat>

#include "win/gdi.h"
#include "xlib/win_missing.h"
#include "xlib/xbitmap.h"
#include "xlib/xpaint.h"

bool x_blur_wanted(int effect_type, bool is_box, bool blur_enabled) {
  return effect_type != 0 && is_box && blur_enabled;
}

// The exact opposite of x_blur_reuse_gdi for the same flags, so that both back ends refresh at the
// same moments; a change to one needs the matching change in the other.
bool x_blur_rebuild_d2d(bool has_effect, bool whole_frame, bool animating, bool dragging) {
  return !has_effect || (whole_frame && !animating) || dragging;
}

bool x_blur_reuse_gdi(bool has_bitmap, bool whole_frame, bool animating, bool dragging) {
  return has_bitmap && (!whole_frame || animating) && !dragging;
}

// bits_ points into the bitmap's own memory, so it must be cleared along with it.
void xblur::release() {
  bitmap_.reset();
  bits_ = nullptr;
  effect_.Reset();
  source_.Reset();
}

namespace {

// Whether GDI+ offers its Blur effect at all; asked once per process, so that a system without it costs no
// copy of the picture on every frame paint.
bool gdiplus_blur_offered() {
  static const bool offered = [] {
    Gdiplus::CGpEffect* effect = nullptr;
    if (Gdiplus::DllExports::GdipCreateEffect(win_missing::blur_effect_guid, &effect) != Gdiplus::Ok || !effect)
      return false;
    Gdiplus::DllExports::GdipDeleteEffect(effect);
    return true;
  }();
  return offered;
}

// The GDI+ 1.1 Blur effect over 32-bit premultiplied pixels (bottom-up rows); false when GDI+ does not offer it.
bool apply_gdiplus_blur(void* bits, int w, int h, int degree) {
  Gdiplus::CGpEffect* effect = nullptr;
  if (Gdiplus::DllExports::GdipCreateEffect(win_missing::blur_effect_guid, &effect) != Gdiplus::Ok || !effect)
    return false;
  Gdiplus::GpBitmap* native = nullptr;
  // GDI+ wants the address of the top row, which a bottom-up DIB stores last: 80 x 60 pixels put
  // it 59 * 80 * 4 = 18880 bytes in, and the stride of -320 steps back from there.
  BYTE* top = static_cast<BYTE*>(bits) + static_cast<size_t>(h - 1) * w * 4;
  bool ok = Gdiplus::DllExports::GdipCreateBitmapFromScan0(w, h, -w * 4, PixelFormat32bppPARGB, top, &native) ==
            Gdiplus::Ok;
  Gdiplus::BlurParams params{static_cast<float>(degree), FALSE};
  ok = ok && Gdiplus::DllExports::GdipSetEffectParameters(effect, &params, sizeof(params)) == Gdiplus::Ok;
  if (ok) {
    RECT all{0, 0, w, h};
    // native only wraps the DIB's memory, so the effect changes the caller's pixels in place.
    ok = Gdiplus::DllExports::GdipBitmapApplyEffect(native, effect, &all, FALSE, nullptr, nullptr) == Gdiplus::Ok;
  }
  if (native) Gdiplus::DllExports::GdipDisposeImage(native);
  Gdiplus::DllExports::GdipDeleteEffect(effect);
  return ok;
}

}  // namespace

xblur::result xblur::draw_gdi(HDC dc, const RECT& frame, const RECT& paint, int radius, int degree, bool animating,
                              bool dragging, const RECT* area) {
  last_ = result::nothing;
  if (!dc || !x_gdiplus_started() || ::IsRectEmpty(&frame)) return last_;
  const bool whole = ::EqualRect(&paint, area ? area : &frame) != FALSE;
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  Gdiplus::GraphicsPath mask;
  if (x_blur_reuse_gdi(bitmap_ != nullptr, whole, animating, dragging)) {
    if (animating) {
      add_rounded_rect_path(paint, 2 * radius, mask);
    } else {
      // Reuse without animation means a partial repaint, whose corners are not the box's; rounding
      // them would leave unblurred notches inside the box.
      add_rounded_rect_path(paint, 0, mask);
    }
    last_ = result::reused;
  } else {
    bitmap_.reset();
    bits_ = nullptr;
    if (!gdiplus_blur_offered()) return last_ = result::unavailable;  // drawn without the blur
    void* bits = nullptr;
    win::unique_hbitmap dib(create_dib(w, h, true, &bits));
    if (!dib) return last_ = result::unavailable;
    {
      win::memory_dc mem(dc);
      mem.select(dib.get());
      ::BitBlt(mem.get(), 0, 0, w, h, dc, frame.left, frame.top, SRCCOPY);
    }
    ::GdiFlush();
    // The effect works on the DIB's memory directly, so GdiFlush has to complete the batched
    // BitBlt first.
    if (!apply_gdiplus_blur(bits, w, h, degree)) return last_ = result::unavailable;  // drawn without the blur
    bitmap_ = std::make_shared<win::unique_hbitmap>(dib.release());
    bits_ = bits;
    // The size belongs to the copy, not to the current frame: a later reuse may come with another
    // frame, and the rows must still be read by the width they were stored with.
    size_ = SIZE{w, h};
    add_rounded_rect_path(paint, 2 * radius, mask);
    last_ = result::drawn;
  }
  Gdiplus::Bitmap picture(size_.cx, size_.cy, -size_.cx * 4, PixelFormat32bppPARGB,
                          static_cast<BYTE*>(bits_) + static_cast<size_t>(size_.cy - 1) * size_.cx * 4);
  Gdiplus::Graphics g(dc);
  g.SetClip(&mask, Gdiplus::CombineModeReplace);
  // The source offset is relative to the frame: with the frame at 10,10 and a repaint at 30,25 the
  // picture is read from 20,15, unscaled.
  g.DrawImage(&picture, Gdiplus::Rect(paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top),
              paint.left - frame.left, paint.top - frame.top, paint.right - paint.left, paint.bottom - paint.top,
              Gdiplus::UnitPixel);
  g.ResetClip();
  return last_;
}

xblur::result xblur::draw_d2d(ID2D1RenderTarget* rt, const RECT& frame, const RECT& paint, int radius, int degree,
                              bool animating, bool dragging, const RECT* area) {
  last_ = result::nothing;
  if (!rt || ::IsRectEmpty(&frame)) return last_;
  win::com_ptr<ID2D1DeviceContext> dc;
  // Effects need a device context, which a plain Direct2D 1.0 render target does not offer.
  if (FAILED(rt->QueryInterface(__uuidof(ID2D1DeviceContext), reinterpret_cast<void**>(dc.GetAddressOf()))) || !dc)
    return last_ = result::unavailable;
  const bool whole = ::EqualRect(&paint, area ? area : &frame) != FALSE;
  const float r = static_cast<float>(radius);
  bool rounded = true;
  if (x_blur_rebuild_d2d(effect_ != nullptr, whole, animating, dragging)) {
    effect_.Reset();
    source_.Reset();
    win::com_ptr<ID2D1Effect> effect;
    if (FAILED(dc->CreateEffect(win_missing::d2d_gaussian_blur, effect.GetAddressOf())) || !effect)
      return last_ = result::unavailable;  // drawn without the blur
    D2D1_SIZE_U size{static_cast<UINT32>(frame.right - frame.left), static_cast<UINT32>(frame.bottom - frame.top)};
    D2D1_BITMAP_PROPERTIES props{rt->GetPixelFormat(), 96.f, 96.f};
    rt->GetDpi(&props.dpiX, &props.dpiY);
    win::com_ptr<ID2D1Bitmap> bmp;
    if (FAILED(rt->CreateBitmap(size, nullptr, 0, &props, bmp.GetAddressOf()))) return last_ = result::unavailable;
    // Direct2D batches its drawing; the flush submits what was painted so far, ahead of the copy.
    rt->Flush(nullptr, nullptr);
    D2D1_POINT_2U at{0, 0};
    D2D1_RECT_U src{static_cast<UINT32>(frame.left), static_cast<UINT32>(frame.top), static_cast<UINT32>(frame.right),
                    static_cast<UINT32>(frame.bottom)};
    bmp->CopyFromRenderTarget(&at, rt, &src);
    // A degree of 30 gives a standard deviation of 15. The hard border mode keeps the output as
    // large as the input and stops the edges from fading into transparency.
    const float deviation = degree * 0.5f;
    effect->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, deviation);
    effect->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_BORDER_MODE_HARD);
    effect->SetInput(0, bmp.Get());
    effect_ = effect;
    source_ = bmp;
    last_ = result::drawn;
  } else {
    // Reused without animation, this is a partial repaint and gets the square mask, as in
    // draw_gdi.
    rounded = animating;
    last_ = result::reused;
  }
  win::com_ptr<ID2D1Factory> factory;
  rt->GetFactory(factory.GetAddressOf());
  win::com_ptr<ID2D1Geometry> mask;
  D2D1_RECT_F pr{float(paint.left), float(paint.top), float(paint.right), float(paint.bottom)};
  if (rounded) {
    win::com_ptr<ID2D1RoundedRectangleGeometry> g;
    D2D1_ROUNDED_RECT rr{pr, r, r};
    factory->CreateRoundedRectangleGeometry(&rr, g.GetAddressOf());
    mask = g;
  } else {
    win::com_ptr<ID2D1RectangleGeometry> g;
    factory->CreateRectangleGeometry(&pr, g.GetAddressOf());
    mask = g;
  }
  win::com_ptr<ID2D1Layer> layer;
  rt->CreateLayer(nullptr, layer.GetAddressOf());
  D2D1_LAYER_PARAMETERS lp{{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}, mask.Get(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                           {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}, 1.f, nullptr, D2D1_LAYER_OPTIONS_NONE};
  D2D1_MATRIX_3X2_F saved{};
  rt->GetTransform(&saved);
  D2D1_MATRIX_3X2_F identity{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  // paint is in the target's own coordinates, so a transform left set by the caller would move
  // both mask and picture; it is put back after PopLayer.
  rt->SetTransform(&identity);
  rt->PushLayer(&lp, layer.Get());
  D2D1_POINT_2F offset{pr.left, pr.top};
  D2D1_RECT_F image{float(paint.left - frame.left), float(paint.top - frame.top), float(paint.right - frame.left),
                    float(paint.bottom - frame.top)};
  win::com_ptr<ID2D1Image> output;
  effect_->GetOutput(output.GetAddressOf());
  // The source copy mode writes the blurred pixels into the layer as they are, without blending;
  // the mask applies when the layer is popped.
  dc->DrawImage(output.Get(), &offset, &image, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_COPY);
  rt->PopLayer();
  rt->SetTransform(&saved);
  return last_;
}
