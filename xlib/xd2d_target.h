#pragma once
// The Direct2D back end of a host window: a DC render target bound to the window's paint DC (or the layered
// surface) on each paint, and the recovery from a lost device.
//
// Recovery: when EndDraw reports D2DERR_RECREATE_TARGET, or the element painting finds its back buffer
// unusable, the render target is made anew and the window invalidated once, without painting from inside the
// paint (no RedrawWindow with RDW_UPDATENOW there), so a device that stays lost cannot recurse. A paint that was
// itself such a recovery repaint and fails again invalidates nothing: the picture waits for the next
// invalidation, and each invalidation costs at most one extra repaint.
//
//   xd2d_target d2d;
//   d2d.create(factory);
//   ... in WM_PAINT:
//   d2d.paint(hwnd, dc, client, paint_rc, [&](ID2D1RenderTarget* rt) { return paint_elements(rt); });
#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <functional>

#include "win/com.h"

// A DC render target with the host's properties: premultiplied BGRA, 96 dots per inch, GDI compatible.
HRESULT x_create_dc_render_target(ID2D1Factory* factory, ID2D1DCRenderTarget** target);

// The decision part, free of Direct2D.
class xd2d_recovery {
 public:
  // Called at the start of every paint.
  void begin_paint() {
    recovery_paint_ = pending_;
    pending_ = false;
  }
  // The device was lost in this paint: true when the window is to be invalidated for one recovery repaint.
  bool on_lost() {
    if (recovery_paint_) return false;
    pending_ = true;
    return true;
  }
  bool pending() const { return pending_; }

 private:
  bool pending_ = false;
  bool recovery_paint_ = false;
};

// The render target a paint of this thread draws through (its serial, see xd2d_target::serial), for the
// resources kept between paints; 0 outside such a paint. The render targets the paint's surfaces make from it
// share its device and so its resources.
std::uint64_t x_current_d2d_target();

class xd2d_target {
 public:
  xd2d_target() = default;
  ~xd2d_target() { release(); }
  xd2d_target(const xd2d_target&) = delete;
  xd2d_target& operator=(const xd2d_target&) = delete;

  // CreateDCRenderTarget with premultiplied BGRA, 96 dpi, GDI compatible. False (and no target) on failure.
  // What was made for the target before (the pictures' bitmaps) is dropped.
  bool create(ID2D1Factory* factory);
  void release();
  ID2D1DCRenderTarget* get() const { return rt_.Get(); }
  // The target's serial: every target made gets a new one (never 0, never used again); 0 without a target.
  std::uint64_t serial() const { return serial_; }
  // For tests, where the device cannot be lost: the next paint's EndDraw reports D2DERR_RECREATE_TARGET.
  void lose_device_at_next_paint() { lose_next_ = true; }
  explicit operator bool() const { return rt_ != nullptr; }

  enum class outcome { drawn, recovered, lost, no_target };
  // One paint: binds `dc` over `client`, draws `paint_rc` (the client rectangle when empty) cleared to
  // transparent black through `draw` (which answers whether the back buffer was usable), and handles a lost
  // device as described above; `on_recreated` runs after the target was made anew (the host drops its
  // buffers there).
  outcome paint(HWND hwnd, HDC dc, const RECT& client, const RECT& paint_rc,
                const std::function<bool(ID2D1RenderTarget*)>& draw, const std::function<void()>& on_recreated = {});

  xd2d_recovery& recovery() { return recovery_; }
  // Number of paints running right now on this target (1 inside a paint; never more).
  int depth() const { return depth_; }

 private:
  win::com_ptr<ID2D1Factory> factory_;
  win::com_ptr<ID2D1DCRenderTarget> rt_;
  xd2d_recovery recovery_;
  int depth_ = 0;
  std::uint64_t serial_ = 0;
  bool lose_next_ = false;
};
