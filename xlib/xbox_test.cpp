#include "xlib/xbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/strings.h"
#include "xlib/xservices.h"
#include "xlib/xhost.h"
#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "testing/xlib/xtest_canvas.h"

namespace {

// A box that notes the messages a drag and the title strip send it.
class noted_box : public xbox {
 public:
  WIN_BEGIN_MSG_MAP(noted_box)
    WIN_MESSAGE_HANDLER(XM_DRAG_END, on_noted)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_noted)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()
  std::vector<std::pair<UINT, WPARAM>> noted;

 private:
  LRESULT on_noted(UINT msg, WPARAM wparam, LPARAM, bool&) {
    noted.emplace_back(msg, wparam);
    return 0;
  }
};

class box_host : public xhost {
 public:
  box_host() { set_class_name(L"_cls_xlook_box_host_"); }
  HWND open(const RECT& rc, DWORD ex_style) { return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, ex_style); }
};

void pump() {
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

// The cursor confinement of drags, watched.
bool clipped = false;
BOOL WINAPI fake_clip(const RECT* rc) {
  clipped = rc != nullptr;
  return TRUE;
}

const DWORD kBoxStyle = WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_BORDER | WS_VSCROLL;

struct XboxOnHost : ::testing::Test {
  box_host host;
  std::shared_ptr<noted_box> box = std::make_shared<noted_box>();
  int root = 0;
  void SetUp() override {
    xdrag::set_clip_function(fake_clip);
    ASSERT_TRUE(host.open(RECT{0, 0, 640, 480}, WS_EX_TOOLWINDOW | WS_EX_LAYERED));
    ASSERT_TRUE(host.root());
    root = host.root()->get_id();
    ASSERT_NE(box->create(root, RECT{40, 40, 340, 300}, L"Documents", kBoxStyle), 0);
  }
  void TearDown() override {
    host.destroy_window();
    xdrag::set_clip_function(nullptr);
  }
  LRESULT nc(UINT msg, int code, POINT p) { return box->send_message(msg, code, x_pack_point(p.x, p.y)); }
  RECT where() const {
    RECT r{};
    box->get_window_rect(r, true);
    return r;
  }
};

TEST_F(XboxOnHost, TitleDragMovesOnlyPastTheThresholdAndEndsWithoutConfinement) {
  RECT before = where();
  // The title strip lies above the client area (negative client y).
  POINT start{100, -15};
  EXPECT_EQ(box->nc_hit_test(start), HTCAPTION);
  nc(WM_NCLBUTTONDOWN, HTCAPTION, start);
  EXPECT_TRUE(box->is_box_dragging());
  EXPECT_TRUE(box->is_dragging());  // the element's own flag: its blurred background follows the drag
  EXPECT_TRUE(clipped);
  EXPECT_EQ(host.capture_id(), box->get_id());
  nc(WM_NCMOUSEMOVE, HTCAPTION, POINT{104, -15});  // 4 pixels: nothing
  EXPECT_EQ(where().left, before.left);
  nc(WM_NCMOUSEMOVE, HTCAPTION, POINT{105, -15});  // 5 pixels: the box follows
  EXPECT_EQ(where().left, before.left + 5);
  EXPECT_EQ(where().right - where().left, before.right - before.left);
  nc(WM_NCLBUTTONUP, HTCAPTION, POINT{105, -15});
  EXPECT_FALSE(box->is_box_dragging());
  EXPECT_FALSE(box->is_dragging());
  EXPECT_FALSE(clipped);
  EXPECT_EQ(host.capture_id(), 0);
  ASSERT_FALSE(box->noted.empty());
  EXPECT_EQ(box->noted.back().first, static_cast<UINT>(XM_DRAG_END));
}

TEST_F(XboxOnHost, AReleaseByAnotherElementStillEndsTheDrag) {
  auto other = std::make_shared<xwnd>();
  ASSERT_NE(other->create(root, RECT{400, 40, 500, 140}, L"", WS_CHILD | WS_VISIBLE), 0);
  nc(WM_NCLBUTTONDOWN, HTCAPTION, POINT{100, -15});
  ASSERT_TRUE(box->is_box_dragging());
  ASSERT_TRUE(host.nc_capture());
  // Another element gives up a capture it never had: the host keeps the capture with the box but drops the
  // non-client form, so the box now gets plain mouse messages.
  other->release_capture();
  EXPECT_EQ(host.capture_id(), box->get_id());
  EXPECT_FALSE(host.nc_capture());
  // The real button release reaches the host window in client coordinates.
  RECT w = where();
  POINT release{w.left + 120, w.top + 15};
  ::ScreenToClient(host.hwnd(), &release);
  ::SendMessageW(host.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(release.x, release.y));
  EXPECT_FALSE(box->is_box_dragging());
  EXPECT_FALSE(clipped);  // ClipCursor lifted
  EXPECT_EQ(host.capture_id(), 0);
  ASSERT_FALSE(box->noted.empty());
  EXPECT_EQ(box->noted.back().first, static_cast<UINT>(XM_DRAG_END));
}

TEST_F(XboxOnHost, ACaptureChangeEndsTheDrag) {
  nc(WM_NCLBUTTONDOWN, HTCAPTION, POINT{100, -15});
  ASSERT_TRUE(box->is_box_dragging());
  auto other = std::make_shared<xwnd>();
  ASSERT_NE(other->create(root, RECT{400, 40, 500, 140}, L"", WS_CHILD | WS_VISIBLE), 0);
  other->set_capture(1);  // the host tells the box its capture is gone
  EXPECT_FALSE(box->is_box_dragging());
  EXPECT_FALSE(clipped);
}

TEST_F(XboxOnHost, ResizingStopsAtTheScaledMinimumAndSnapsToASibling) {
  box->send_message(WM_DPICHANGED, 150, 0);
  RECT w = where();
  POINT right_edge{w.right - w.left - box->get_margins().left - 1, 50};
  ASSERT_EQ(box->nc_hit_test(right_edge), HTRIGHT);
  nc(WM_NCLBUTTONDOWN, HTRIGHT, right_edge);
  nc(WM_NCMOUSEMOVE, HTRIGHT, POINT{-400, 50});
  nc(WM_NCLBUTTONUP, HTRIGHT, POINT{-400, 50});
  EXPECT_EQ(where().right - where().left, 129);  // 86 at 150 percent
  // A sibling box whose right edge is 9 pixels (scaled snap distance 15) left of the box's left edge.
  box->send_message(WM_DPICHANGED, 100, 0);
  auto sibling = std::make_shared<xbox>();
  ASSERT_NE(sibling->create(root, RECT{0, 200, 31, 300}, L"", kBoxStyle), 0);  // right edge 31 (host 0..)
  w = where();
  // Drag the left edge to 9 pixels right of the sibling's right edge.
  POINT left_edge{-box->get_margins().left, 50};
  ASSERT_EQ(box->nc_hit_test(left_edge), HTLEFT);
  nc(WM_NCLBUTTONDOWN, HTLEFT, left_edge);
  POINT target{31 + 9, 0};
  ::ClientToScreen(host.hwnd(), &target);
  box->screen_to_client(target);
  nc(WM_NCMOUSEMOVE, HTLEFT, POINT{target.x, 50});
  nc(WM_NCLBUTTONUP, HTLEFT, POINT{target.x, 50});
  RECT s{};
  sibling->get_window_rect(s, true);
  EXPECT_EQ(where().left, s.right);
}

TEST_F(XboxOnHost, LockedBoxNeitherDragsNorShowsResizeZonesButReleasesTheCapture) {
  box->set_locked(true);
  RECT w = where();
  EXPECT_NE(box->nc_hit_test(POINT{w.right - w.left - box->get_margins().left - 1, 50}), HTRIGHT);
  nc(WM_NCLBUTTONDOWN, HTCAPTION, POINT{100, -15});
  EXPECT_FALSE(box->is_box_dragging());
  EXPECT_FALSE(clipped);
  box->set_capture(HTCAPTION);
  nc(WM_NCLBUTTONUP, HTCAPTION, POINT{100, -15});
  EXPECT_EQ(host.capture_id(), 0);
}

TEST_F(XboxOnHost, TitleButtonClickReachesTheBoxAsOneCommand) {
  box->add_close_button(1);
  RECT b = box->title().button_rect(0, 1);
  POINT p{(b.left + b.right) / 2 - box->get_margins().left, (b.top + b.bottom) / 2 - box->get_margins().top};
  ASSERT_EQ(box->nc_hit_test(p), XTITLE_BTN_CLOSE);
  nc(WM_NCLBUTTONDOWN, XTITLE_BTN_CLOSE, p);
  nc(WM_NCLBUTTONUP, XTITLE_BTN_CLOSE, p);
  pump();
  int commands = 0;
  for (auto& n : box->noted) commands += n.first == WM_COMMAND && LOWORD(n.second) == XTITLE_BTN_CLOSE;
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(host.capture_id(), 0);
}

TEST_F(XboxOnHost, ATitleButtonFiresOnlyWhenReleasedOverItself) {
  box->add_close_button(1);
  RECT w = where();
  RECT b = box->title().button_rect(0, 1);
  // Host client points of the close button and of the title's caption (the host lies at the screen's origin).
  auto host_point = [&](POINT outer) {
    POINT pt{w.left + outer.x, w.top + outer.y};
    ::ScreenToClient(host.hwnd(), &pt);
    return x_pack_point(pt.x, pt.y);
  };
  const LPARAM on_button = host_point({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  const LPARAM on_caption = host_point({60, (b.top + b.bottom) / 2});
  const LPARAM in_content = host_point({150, 150});
  auto commands = [&] {
    int n = 0;
    for (auto& e : box->noted) n += e.first == WM_COMMAND && LOWORD(e.second) == XTITLE_BTN_CLOSE;
    return n;
  };
  // Pressed on the button and released elsewhere (on the caption, in the box): nothing.
  for (LPARAM release : {on_caption, in_content}) {
    ::SendMessageW(host.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, on_button);
    ASSERT_EQ(host.capture_id(), box->get_id());
    ::SendMessageW(host.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, release);
    ::SendMessageW(host.hwnd(), WM_LBUTTONUP, 0, release);
    pump();
    EXPECT_EQ(commands(), 0);
    EXPECT_EQ(host.capture_id(), 0);
  }
  // Pressed and released on it: one command.
  ::SendMessageW(host.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, on_button);
  ::SendMessageW(host.hwnd(), WM_LBUTTONUP, 0, on_button);
  pump();
  EXPECT_EQ(commands(), 1);
}

TEST_F(XboxOnHost, TheLockButtonTogglesTheLockAndShowsIt) {
  auto plain = std::make_shared<xbox>();  // no map in front of the box's own
  ASSERT_NE(plain->create(root, RECT{360, 40, 600, 300}, L"", kBoxStyle), 0);
  plain->add_lock_button(1);
  auto lock_icon = [&] { return plain->title().find_button(XTITLE_BTN_LOCK)->icon.name(); };
  ASSERT_NE(plain->title().find_button(XTITLE_BTN_LOCK), nullptr);
  EXPECT_EQ(lock_icon(), L"unlock.png");
  const POINT left_edge{-plain->get_margins().left, 100};
  EXPECT_EQ(plain->nc_hit_test(left_edge), HTLEFT);
  plain->send_message(WM_COMMAND, XTITLE_BTN_LOCK, 0);
  EXPECT_TRUE(plain->is_locked());
  EXPECT_EQ(lock_icon(), L"lock.png");
  EXPECT_EQ(plain->nc_hit_test(POINT{100, -15}), HTCAPTION);  // the title strip still works
  EXPECT_NE(plain->nc_hit_test(left_edge), HTLEFT);           // but there are no resize zones
  plain->send_message(WM_COMMAND, XTITLE_BTN_LOCK, 0);
  EXPECT_FALSE(plain->is_locked());
  EXPECT_EQ(lock_icon(), L"unlock.png");
  EXPECT_EQ(plain->nc_hit_test(left_edge), HTLEFT);
}

TEST_F(XboxOnHost, TitleTextFollowsTheBoxScale) {
  LOGFONTW at100{};
  ::GetObjectW(box->title().font_handle(), sizeof(at100), &at100);
  box->send_message(WM_DPICHANGED, 150, 0);
  LOGFONTW at150{};
  ::GetObjectW(box->title().font_handle(), sizeof(at150), &at150);
  EXPECT_EQ(at150.lfHeight, ::MulDiv(at100.lfHeight, 150, 100));
  EXPECT_EQ(box->title().rect().bottom - box->title().rect().top, 45);  // the strip: 30 scaled
  // A new title font record reaches the strip.
  font_info f = box->get_title_font();
  f.size = 20;
  box->set_title_font(f);
  box->refresh_title_font();
  LOGFONTW big{};
  ::GetObjectW(box->title().font_handle(), sizeof(big), &big);
  EXPECT_EQ(big.lfHeight, -30);
}

TEST_F(XboxOnHost, ScrollingStaysWithinTheContent) {
  RECT c = box->get_client_rect();
  const int visible = c.bottom - c.top;
  box->set_content_extent(visible + 101);
  EXPECT_TRUE(box->scroll_bar().is_shown());
  // The bar's largest position, in pixels, reaches the end of the content and never a whole step beyond.
  const int step = box->get_scroll_line().cy;
  const int last = box->scroll_bar().max_pos() * step;
  EXPECT_GE(last, 101);
  EXPECT_LT(last, 101 + step);
  box->set_content_extent(visible);
  EXPECT_FALSE(box->scroll_bar().is_shown());
}

// Paints the host once and gives its layered surface's pixels (premultiplied 0xAARRGGBB).
uint32_t layered_pixel(box_host& host, int x, int y) { return host.layered_surface().pixel(x, y); }

// Writes a 72 x 24 strip of three 24 x 24 "x" icons (normal, hover, pressed) as <root>desktop/<name>.
void write_icon(const std::wstring& root, const wchar_t* name) {
  xtest::canvas c(72, 24);
  for (int f = 0; f < 3; ++f)
    for (int i = 7; i < 17; ++i) {
      c.set(f * 24 + i, i, 0xFFFFFFFF);
      c.set(f * 24 + i, 23 - i, 0xFFFFFFFF);
    }
  ::CreateDirectoryW((root + L"desktop").c_str(), nullptr);
  ASSERT_TRUE(xtest::save_png(c, root + L"desktop\\" + name));
}

TEST_F(XboxOnHost, FrameTitleAndScrollBarArePaintedIntoTheHost) {
  const std::wstring root = test_support::make_scratch_subdir(L"ui") + L"\\";
  xbitmap::set_image_root(root);
  write_icon(root, L"close2.png");
  write_icon(root, L"menu.png");
  box->set_background_color(4, 0xC0203040);
  box->set_border_color(4, 0xFFFFFFFF);
  box->set_corner(8);
  box->add_close_button(1);
  box->add_menu_button(0);
  // The mouse over the close button: both groups show and the button is hovered.
  RECT cb = box->title().button_rect(0, 1);
  box->title().on_mouse_move(POINT{(cb.left + cb.right) / 2, (cb.top + cb.bottom) / 2}, XTITLE_BTN_CLOSE);
  RECT c = box->get_client_rect();
  box->set_content_extent((c.bottom - c.top) * 3);
  box->scroll_bar().set_hot(true);
  box->invalidate(nullptr, XPART_BOTH);
  ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  pump();
  // The box lies at (40, 40)-(340, 300) of the host.
  const uint32_t center = layered_pixel(host, 190, 200);
  EXPECT_EQ(center >> 24, 0xC0u) << std::hex << center;
  EXPECT_EQ(layered_pixel(host, 41, 41) >> 24, 0u);  // outside the rounded corner
  EXPECT_EQ(layered_pixel(host, 20, 20), 0u);        // outside the box
  // The title text: brighter pixels in the middle of the strip.
  int bright = 0;
  for (int x = 140; x < 240; ++x)
    for (int y = 45; y < 65; ++y) bright += xtest::canvas::red(layered_pixel(host, x, y)) > 0xA0;
  EXPECT_GT(bright, 10);
  // The scroll thumb at the right edge, inside the border (margin 2 + bar 4).
  const RECT bar = box->scroll_bar().rect();
  EXPECT_EQ(bar.right - bar.left, 4);
  const uint32_t thumb = layered_pixel(host, 40 + bar.right - 1, 40 + box->scroll_bar().thumb_rect().top + 5);
  EXPECT_NE(thumb, center) << std::hex << thumb;
  // The hovered close button: its icon's white strokes inside the button.
  int icon = 0;
  for (int x = cb.left; x < cb.right; ++x)
    for (int y = cb.top; y < cb.bottom; ++y) icon += layered_pixel(host, 40 + x, 40 + y) == 0xFFFFFFFFu;
  EXPECT_GT(icon, 5);
}

// Reads of pictures through the library's services, with the thread that asked. Names on another computer are
// never opened here.
class noting_services : public xservices_default {
 public:
  bool read_resource(const std::wstring& path, std::string& bytes) override {
    note(path);
    return xservices_default::read_resource(path, bytes);
  }
  bool read_picture_file(const std::wstring& path, std::string& bytes) override {
    note(path);
    if (path.rfind(L"\\\\", 0) == 0 || path.rfind(L"//", 0) == 0) return false;
    return xservices_default::read_picture_file(path, bytes);
  }
  void note(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex);
    reads.emplace_back(path, ::GetCurrentThreadId());
  }
  std::vector<std::pair<std::wstring, DWORD>> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return reads;
  }
  std::mutex mutex;
  std::vector<std::pair<std::wstring, DWORD>> reads;
};

// A background picture is read off the UI thread (a slow disk never stalls the desktop), and only from a local
// drive: a name on another computer is never opened.
TEST_F(XboxOnHost, TheBackgroundPictureIsReadOffTheUiThreadAndOnlyFromALocalDrive) {
  noting_services services;
  x_set_services(&services);
  const std::wstring picture = test_support::make_scratch_subdir(L"pictures") + L"\\green.png";
  {
    xtest::canvas c(16, 16);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) c.set(x, y, 0xFF00FF00);
    ASSERT_TRUE(xtest::save_png(c, picture));
  }
  box->set_background_color(4, 0xFF000000);
  auto green_at_center = [&] {
    box->invalidate(nullptr, XPART_BOTH);
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    return xtest::canvas::green(layered_pixel(host, 190, 200)) > 0x80;
  };
  ASSERT_FALSE(green_at_center());

  for (const wchar_t* elsewhere : {L"\\\\server\\share\\green.png", L"//server/share/green.png"}) {
    box->set_background_image(elsewhere);
    EXPECT_FALSE(green_at_center());  // painted without it
    EXPECT_EQ(box->get_background_image(), elsewhere);  // kept as the box's setting, never opened
  }
  box->set_background_image(picture);
  EXPECT_TRUE(test_support::pump_until(green_at_center)) << "the picture never showed";
  const DWORD ui_thread = ::GetCurrentThreadId();
  bool picture_read = false;
  for (const auto& [path, thread] : services.taken()) {
    picture_read = picture_read || path == picture;
    EXPECT_NE(thread, ui_thread) << win::to_utf8(path) << " read on the UI thread";
    EXPECT_TRUE(path.rfind(L"\\\\", 0) != 0 && path.rfind(L"//", 0) != 0) << win::to_utf8(path) << " opened";
  }
  EXPECT_TRUE(picture_read) << "the picture was not read through the services";
  x_set_services(nullptr);
}

// Boxes with the same background picture share one copy of it (its bytes and decoded image): the file is read once.
TEST_F(XboxOnHost, BoxesWithTheSamePictureShareOneCopy) {
  noting_services services;
  x_set_services(&services);
  const std::wstring picture = test_support::make_scratch_subdir(L"pictures") + L"\\shared.png";
  ASSERT_TRUE(xtest::save_png(xtest::canvas(16, 16, 0xFF00FF00), picture));
  box->set_background_image(picture);
  ASSERT_TRUE(test_support::pump_until([&] { return box->background_picture() != nullptr; }));
  auto other = std::make_shared<xbox>();
  ASSERT_NE(other->create(root, RECT{360, 40, 600, 300}, L"Pictures", kBoxStyle), 0);
  other->set_background_image(picture);
  ASSERT_TRUE(test_support::pump_until([&] { return other->background_picture() != nullptr; }));
  EXPECT_EQ(other->background_picture().get(), box->background_picture().get());
  std::size_t reads = 0;
  for (const auto& taken : services.taken()) reads += taken.first == picture;
  EXPECT_EQ(reads, 1u);
  other->destroy_window();
  x_set_services(nullptr);
}

class d2d_services : public xservices_default {
 public:
  bool d2d_ready() override { return xtest::d2d_factory() != nullptr; }
  ID2D1Factory* d2d_factory() override { return xtest::d2d_factory(); }
};

// Direct2D: a box's background picture is drawn with a bitmap made for the render target its host paints through.
// When the device is lost (the paint's EndDraw says so) the host makes its target anew, and the repaint draws the
// picture with a bitmap made for the new target, never with the one of the lost target.
TEST_F(XboxOnHost, AfterALostDeviceTheBackgroundPictureIsMadeForTheNewTarget) {
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";
  d2d_services services;
  x_set_services(&services);
  struct unset {
    ~unset() { x_set_services(nullptr); }
  } unset_at_end;
  const std::wstring picture = test_support::make_scratch_subdir(L"pictures") + L"\\green.png";
  {
    xtest::canvas c(16, 16, 0xFF00FF00);
    ASSERT_TRUE(xtest::save_png(c, picture));
  }
  box->set_background_color(4, 0xFF000000);
  box->set_background_image(picture);
  ASSERT_TRUE(host.create_d2d_target());
  auto green_at_center = [&] {
    box->invalidate(nullptr, XPART_BOTH);
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    return xtest::canvas::green(layered_pixel(host, 190, 200)) > 0x80;
  };
  ASSERT_TRUE(test_support::pump_until(green_at_center)) << "the picture never showed";
  const std::uint64_t first = host.d2d_target().serial();
  ASSERT_NE(first, 0u);
  const std::shared_ptr<xbitmap> shown = box->background_picture();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->device_target(), first);

  host.d2d_target().lose_device_at_next_paint();
  box->invalidate(nullptr, XPART_BOTH);
  ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const std::uint64_t second = host.d2d_target().serial();
  EXPECT_NE(second, first) << "the target was not made anew";
  EXPECT_EQ(shown->device_target(), 0u) << "the bitmap of the lost target is kept";
  pump();  // the one repaint the loss asked for
  EXPECT_EQ(xtest::canvas::green(layered_pixel(host, 190, 200)) > 0x80, true) << "the repaint lost the picture";
  EXPECT_EQ(shown->device_target(), second) << "drawn with the bitmap of the lost target";
  EXPECT_EQ(box->background_picture(), shown);
}

TEST_F(XboxOnHost, DirectTwoDFrameDrawsTheSamePicture) {
  auto rt = xtest::dc_target();
  if (!rt) GTEST_SKIP() << "no Direct2D";
  box->set_background_color(4, 0xFF204080);
  xtest::canvas c(300, 260);
  RECT bound{0, 0, 300, 260};
  rt->BindDC(c.dc(), &bound);
  rt->BeginDraw();
  box->send_message(XM_NCPAINT_D2D, reinterpret_cast<WPARAM>(rt.Get()), reinterpret_cast<LPARAM>(&bound));
  ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
  EXPECT_EQ(c.at(150, 150), 0xFF204080u);
  EXPECT_TRUE(x_last_text_trace().direct2d);
  EXPECT_TRUE(x_last_text_trace().drawn);
}

}  // namespace
