// Element painting on both back ends: which frame and content messages reach the element and what they carry,
// the caches between paints, and the blurred background with its fallback where the system offers no blur.
#include "xlib/xwnd.h"

#include <gtest/gtest.h>

#include "xlib/xbox.h"
#include "xlib/xhost.h"
#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xutil.h"

namespace {

// A box that notes the paint messages reaching it (0 for one without a target) and fills its content.
class painted_box : public xbox {
 public:
  WIN_BEGIN_MSG_MAP(painted_box)
    WIN_MESSAGE_HANDLER(WM_NCPAINT, on_frame)
    WIN_MESSAGE_HANDLER(XM_NCPAINT_D2D, on_frame)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_content)
    WIN_MESSAGE_HANDLER(XM_PAINT_D2D, on_content)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()

  std::vector<UINT> seen;
  uint32_t content = 0xFF80C040;

 private:
  LRESULT on_frame(UINT msg, WPARAM wparam, LPARAM, bool& handled) {
    seen.push_back(wparam ? msg : 0);
    handled = false;  // the box draws its frame
    return 0;
  }
  LRESULT on_content(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    seen.push_back(wparam ? msg : 0);
    if (wparam && lparam) {
      x_fill_rect(msg == WM_PAINT ? reinterpret_cast<HDC>(wparam) : nullptr,
                  msg == XM_PAINT_D2D ? reinterpret_cast<ID2D1RenderTarget*>(wparam) : nullptr,
                  *reinterpret_cast<const RECT*>(lparam), content);
    }
    return 0;
  }
};

class paint_host : public xhost {
 public:
  paint_host() { set_class_name(L"_cls_xtest_paint_host_"); }
};

enum class backend { gdi, d2d };

// A host whose client area is the canvas: elements are painted straight into it, with GDI or through a
// Direct2D render target bound to it.
struct XwndPaint : ::testing::TestWithParam<backend> {
  paint_host host;
  int root = 0;
  xtest::canvas canvas{320, 260};
  win::com_ptr<ID2D1DCRenderTarget> rt;

  void SetUp() override {
    RECT at{0, 0, 320, 260};
    ASSERT_TRUE(host.create(nullptr, &at, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_LAYERED));
    root = host.root()->get_id();
    if (GetParam() == backend::d2d) {
      rt = xtest::dc_target();
      if (!rt) GTEST_SKIP() << "no Direct2D";
    }
  }
  void TearDown() override {
    host.destroy_window();
    set_blur_enabled(1);
  }
  void paint(xwnd& e) {
    const RECT all{0, 0, 320, 260};
    if (!rt) {
      EXPECT_TRUE(e.paint(canvas.dc(), nullptr, all));
      return;
    }
    rt->BindDC(canvas.dc(), &all);
    rt->BeginDraw();
    EXPECT_TRUE(e.paint(nullptr, rt.Get(), all));
    EXPECT_HRESULT_SUCCEEDED(rt->EndDraw());
  }
  UINT frame_msg() const { return rt ? XM_NCPAINT_D2D : WM_NCPAINT; }
  UINT content_msg() const { return rt ? XM_PAINT_D2D : WM_PAINT; }
  std::shared_ptr<painted_box> make_box(DWORD style = WS_CHILD | WS_VISIBLE | WS_CAPTION) {
    auto box = std::make_shared<painted_box>();
    EXPECT_NE(box->create(root, RECT{20, 20, 220, 180}, L"", style), 0);
    box->set_background_color(4, 0xFF204080);
    return box;
  }
};

TEST_P(XwndPaint, FrameAndContentGoThroughTheCachesOfTheirBackEnd) {
  auto box = make_box();
  paint(*box);
  EXPECT_EQ(box->seen, (std::vector<UINT>{frame_msg(), content_msg()}));
  EXPECT_EQ(canvas.at(120, 35), 0xFF204080u);   // the title strip: the frame's background
  EXPECT_EQ(canvas.at(120, 120), 0xFF80C040u);  // the content
  EXPECT_EQ(canvas.at(250, 120), 0u);           // outside the box
  EXPECT_FALSE(box->is_frame_dirty());
  EXPECT_FALSE(box->is_content_dirty());

  // Nothing changed: both halves come from the caches.
  canvas.fill(0);
  paint(*box);
  EXPECT_EQ(box->seen.size(), 2u);
  EXPECT_EQ(canvas.at(120, 35), 0xFF204080u);
  EXPECT_EQ(canvas.at(120, 120), 0xFF80C040u);

  // Only the content is painted again after its invalidation.
  box->content = 0xFFC04080;
  box->invalidate(nullptr, XPART_CONTENT);
  paint(*box);
  EXPECT_EQ(box->seen, (std::vector<UINT>{frame_msg(), content_msg(), content_msg()}));
  EXPECT_EQ(canvas.at(120, 120), 0xFFC04080u);

  // Unbuffered, the messages carry the target itself, on every paint.
  box->set_buffered(false);
  box->seen.clear();
  paint(*box);
  paint(*box);
  EXPECT_EQ(box->seen, (std::vector<UINT>{frame_msg(), content_msg(), frame_msg(), content_msg()}));
  EXPECT_EQ(canvas.at(120, 120), 0xFFC04080u);
}

// A hidden element and its subtree give up their surfaces; shown again, they are painted anew, the same.
TEST_P(XwndPaint, HiddenElementsHoldNoSurfacesAndArePaintedAgainWhenShown) {
  auto box = make_box();
  auto inner = std::make_shared<painted_box>();
  ASSERT_NE(inner->create(box->get_id(), RECT{40, 40, 100, 100}, L"", WS_CHILD | WS_VISIBLE), 0);
  inner->content = 0xFF0000FF;
  paint(*box);
  ASSERT_TRUE(box->has_caches());
  ASSERT_TRUE(inner->has_caches());
  const size_t box_paints = box->seen.size(), inner_paints = inner->seen.size();

  x_show_window(box->get_id(), 0);
  EXPECT_FALSE(box->has_caches());
  EXPECT_FALSE(inner->has_caches());

  x_show_window(box->get_id(), 1);
  canvas.fill(0);
  paint(*box);
  EXPECT_GT(box->seen.size(), box_paints);
  EXPECT_GT(inner->seen.size(), inner_paints);  // not dirty, but its surface was gone
  EXPECT_TRUE(inner->has_caches());
  EXPECT_EQ(canvas.at(120, 150), 0xFF80C040u);  // the outer content
  RECT r{};
  ASSERT_TRUE(inner->get_window_rect(r, false));
  EXPECT_EQ(canvas.at(r.left + 30, r.top + 30), 0xFF0000FFu);  // the inner content
}

TEST_P(XwndPaint, BlurOnlyWhereWantedAndTheFrameDrawnWithoutItWhereUnavailable) {
  // A uniform picture under a translucent box: blurred or not, it looks the same.
  const uint32_t backdrop = 0xFF336699;
  struct {
    const char* what;
    int effect;
    DWORD style;
    int blur_switch;
    bool asked;
  } cases[] = {
      {"a box with an effect", 1, WS_CHILD | WS_VISIBLE | WS_CAPTION, 1, true},
      {"no effect", 0, WS_CHILD | WS_VISIBLE | WS_CAPTION, 1, false},
      {"the switch is off", 1, WS_CHILD | WS_VISIBLE | WS_CAPTION, 0, false},
      {"not a box", 1, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 1, false},
  };
  uint32_t plain = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_blur_enabled(c.blur_switch);
    auto box = make_box(c.style);
    box->set_background_color(4, 0x80204080);
    box->set_effect_type(c.effect);
    canvas.fill(backdrop);
    paint(*box);
    const xblur::result r = box->blur().last();
    if (!c.asked) {
      EXPECT_EQ(r, xblur::result::nothing);
    } else {
      // Wine offers neither blur effect: the frame is drawn without the blurred background.
      EXPECT_TRUE(r == xblur::result::drawn || r == xblur::result::unavailable) << static_cast<int>(r);
      EXPECT_EQ(r == xblur::result::drawn, box->blur().has_bitmap() || box->blur().has_effect());
    }
    EXPECT_EQ(box->seen.front(), frame_msg());  // the frame follows in every case
    if (c.style & WS_CAPTION) {
      const uint32_t frame = canvas.at(120, 35);
      EXPECT_NE(frame, backdrop);
      if (plain == 0) plain = frame;
      EXPECT_EQ(frame, plain) << std::hex << frame;
    }
    // Releasing the caches drops the blurred copy too.
    box->send_message(XM_RELEASE_CACHE, 0, 0);
    EXPECT_FALSE(box->blur().has_bitmap());
    EXPECT_FALSE(box->blur().has_effect());
    box->destroy_window();
  }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, XwndPaint, ::testing::Values(backend::gdi, backend::d2d),
                         [](const auto& info) { return info.param == backend::gdi ? "Gdi" : "Direct2D"; });

}  // namespace
