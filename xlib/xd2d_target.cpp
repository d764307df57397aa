/*
 * Keeps a Direct2D render target that is bound to a GDI device context for each paint, and
 * replaces it when the device is lost. create() gives the target a fresh serial, paint() publishes
 * that serial to its thread while the draw callback runs, and release() uses it to drop the
 * bitmaps made for the target. After a loss paint() calls create() and then invalidates the window
 * if xd2d_recovery allows it, so the repaint comes from the message loop.
 */
#include "xlib/xd2d_target.h"

#include <atomic>

#include "xlib/xbitmap.h"
#include "xlib/xutil.h"

namespace {

std::atomic<std::uint64_t> last_serial{0};
thread_local std::uint64_t painting_target = 0;

// Names the target a paint draws through for as long as the paint runs (paints of two hosts may nest).
class painting_scope {
 public:
  // Keeps the outer serial instead of assuming 0: when the paint of target 7 sets off one of
  // target 9, the value goes 0, 7, 9, 7, 0.
  explicit painting_scope(std::uint64_t serial) : outer_(painting_target) { painting_target = serial; }
  ~painting_scope() { painting_target = outer_; }
  painting_scope(const painting_scope&) = delete;
  painting_scope& operator=(const painting_scope&) = delete;

 private:
  std::uint64_t outer_;
};

}  // namespace

std::uint64_t x_current_d2d_target() { return painting_target; }

HRESULT x_create_dc_render_target(ID2D1Factory* factory, ID2D1DCRenderTarget** target) {
  if (!factory || !target) return E_POINTER;
  D2D1_RENDER_TARGET_PROPERTIES p{};
  p.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
  p.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  p.dpiX = p.dpiY = 96.f;
  p.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
  p.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
  return factory->CreateDCRenderTarget(&p, target);
}

bool xd2d_target::create(ID2D1Factory* factory) {
  release();
  factory_ = factory;
  if (!factory) return false;
  if (FAILED(x_create_dc_render_target(factory, rt_.GetAddressOf())) || !rt_) {
    rt_.Reset();
    return false;
  }
  // Counting up before use makes 1 the first serial, which leaves 0 free to mean no target.
  serial_ = ++last_serial;
  return true;
}

void xd2d_target::release() {
  rt_.Reset();
  if (serial_) x_drop_device_bitmaps(serial_);  // of no use to any other target
  serial_ = 0;
}

xd2d_target::outcome xd2d_target::paint(HWND hwnd, HDC dc, const RECT& client, const RECT& paint_rc,
                                        const std::function<bool(ID2D1RenderTarget*)>& draw,
                                        const std::function<void()>& on_recreated) {
  recovery_.begin_paint();
  if (!rt_) return outcome::no_target;
  ++depth_;
  RECT rc = paint_rc;
  if (::IsRectEmpty(&rc)) rc = client;
  bool usable = false;
  HRESULT hr = rt_->BindDC(dc, &client);
  if (SUCCEEDED(hr)) {
    rt_->BeginDraw();
    D2D1_RECT_F clip{float(rc.left), float(rc.top), float(rc.right), float(rc.bottom)};
    rt_->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    D2D1_COLOR_F clear{0.f, 0.f, 0.f, 0.f};
    rt_->Clear(&clear);
    {
      painting_scope scope(serial_);
      usable = draw ? draw(rt_.Get()) : true;
    }
    // Must come before EndDraw, and draw has to pop every clip it pushed, or this pops the wrong
    // one.
    rt_->PopAxisAlignedClip();
    hr = rt_->EndDraw();
    if (lose_next_) {
      lose_next_ = false;
      hr = static_cast<HRESULT>(D2DERR_RECREATE_TARGET);
    }
  }
  outcome result = outcome::drawn;
  if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET) || !usable) {
    // Made anew now; the window is repainted later by the message loop, never from inside this paint.
    create(factory_.Get());
    if (on_recreated) on_recreated();
    if (recovery_.on_lost()) {
      x_invalidate_host(hwnd, nullptr);
      result = outcome::recovered;
    } else {
      result = outcome::lost;
    }
  }
  --depth_;
  return result;
}
