// The wallpaper under the boxes: which picture each monitor's piece gets from the wallpaper settings (with a
// made-up source and monitor set), when the root renders and repaints, and its painting on both back ends.
#include <windows.h>
#include <d2d1.h>

#include <gtest/gtest.h>

#include <cmath>

#include "desk/desk_root.h"
#include "desk/desk_wnd.h"
#include "desk/private_messages.h"
#include "desk/wallpaper_geometry.h"
#include "desk/wallpaper_renderer.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/multi_screen.h"
#include "frame/registry.h"
#include "frame/ui_start.h"
#include "items/app_data.h"
#include "items/app_icon.h"
#include "items/category_data.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/wallpaper_test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/xlib/xtest_canvas.h"
#include "tools/standin_shell/standin_client.h"
#include "xlib/xbitmap.h"
#include "xlib/xruntime.h"

namespace {

using namespace desk;
using desk_test::fake_monitors;

constexpr COLORREF kRed = RGB(0xD0, 0x10, 0x20);
constexpr COLORREF kGreen = RGB(0x20, 0xB0, 0x30);

// Three small monitors side by side.
std::vector<fake_monitors::monitor> three_monitors() {
  return {{L"\\\\.\\DISPLAY1", {0, 0, 48, 32}, {0, 0, 48, 32}, true},
          {L"\\\\.\\DISPLAY2", {48, 0, 88, 24}, {48, 0, 88, 24}, false},
          {L"\\\\.\\DISPLAY3", {88, 0, 120, 20}, {88, 0, 120, 20}, false}};
}

std::uint32_t opaque(COLORREF c) { return 0xFF000000u | desk_test::rgb_of(c); }
std::uint32_t background() { return opaque(::GetSysColor(COLOR_BACKGROUND)); }

// The colour in the middle of a piece.
std::uint32_t middle_of(const wallpaper_piece& piece) {
  const desk_test::piece_pixels px = desk_test::read_pixels(piece);
  if (px.px.empty()) return 0;
  return px.at(px.width / 2, px.height / 2);
}

class WallpaperPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(x_gdiplus_started());
    folder_ = test_support::make_scratch_subdir(L"wallpapers");
    red_ = solid(L"red.bmp", kRed);
    green_ = solid(L"green.bmp", kGreen);
    monitors_ = std::make_shared<fake_monitors>();
    monitors_->list = three_monitors();
    screens_ = std::make_unique<frame::multi_screen>(monitors_);
    source_ = std::make_shared<desk_test::held_wallpaper_source>();
    pictures_ = std::make_shared<desk_test::counting_pictures>();
    renderer_ = std::make_unique<wallpaper_renderer>(wallpaper_env{source_, pictures_}, screens_.get(),
                                                     [this] { ++changes_; });
  }
  // A rendering for `backend`, its answer waited for; true when it changed the pieces.
  bool render(int backend) {
    const int before = changes_;
    renderer_->rebuild(true, backend);
    EXPECT_TRUE(desk_test::pump_until([&] { return !renderer_->rendering(); }));
    return changes_ != before;
  }
  std::wstring solid(const wchar_t* name, COLORREF c) {
    const std::wstring path = folder_ + L"\\" + name;
    EXPECT_TRUE(desk_test::write_bmp(path, 8, 6, [c](int, int) { return c; }));
    return path;
  }
  const wallpaper_piece* piece(const wchar_t* name) const {
    auto it = renderer_->pieces().find(name);
    return it == renderer_->pieces().end() ? nullptr : &it->second;
  }
  monitor_wallpaper own(size_t monitor, const std::wstring& path) const {
    return monitor_wallpaper{monitors_->list[monitor].rect, path};
  }

  std::wstring folder_, red_, green_;
  std::shared_ptr<fake_monitors> monitors_;
  std::unique_ptr<frame::multi_screen> screens_;
  std::shared_ptr<desk_test::held_wallpaper_source> source_;
  std::shared_ptr<desk_test::counting_pictures> pictures_;
  std::unique_ptr<wallpaper_renderer> renderer_;
  int changes_ = 0;
};

const wchar_t kFirst[] = L"\\\\.\\display1";
const wchar_t kSecond[] = L"\\\\.\\display2";
const wchar_t kThird[] = L"\\\\.\\display3";

TEST_F(WallpaperPieces, EachMonitorTakesItsOwnPictureWhenItsFileExistsElseTheOneForAll) {
  const std::wstring broken = folder_ + L"\\broken.jpg";
  ASSERT_TRUE(test_support::write_file(broken, "not a picture"));
  source_->global_choice = {red_, kWallpaperFill};
  source_->monitors = {own(0, green_), own(1, folder_ + L"\\gone.bmp"), own(2, broken)};
  source_->position = kWallpaperStretch;
  source_->upper_third = false;  // Windows 7
  for (int backend : {kWallpaperGdi, kWallpaperD2d}) {
    pictures_->clear();
    EXPECT_TRUE(render(backend));
    ASSERT_EQ(renderer_->pieces().size(), 3u);
    EXPECT_EQ(renderer_->monitor_wallpapers().size(), 3u);
    const struct {
      const wchar_t* name;
      RECT rect;
      std::wstring path;
      unsigned style;
      std::uint32_t colour;
    } want[] = {{kFirst, {0, 0, 48, 32}, green_, kWallpaperStretch, opaque(kGreen)},
                {kSecond, {48, 0, 88, 24}, red_, kWallpaperFill, opaque(kRed)},  // its own file is gone
                {kThird, {88, 0, 120, 20}, broken, kWallpaperStretch, background()}};  // undecodable
    const std::vector<wallpaper_request> requests = pictures_->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const wallpaper_piece* p = piece(want[i].name);
      ASSERT_NE(p, nullptr) << i;
      EXPECT_TRUE(::EqualRect(&p->rect, &want[i].rect)) << i;
      EXPECT_EQ(backend == kWallpaperD2d, p->wic != nullptr) << i;
      EXPECT_EQ(middle_of(*p), want[i].colour) << i << " backend " << backend;
      EXPECT_EQ(requests[i].path, want[i].path) << i;
      EXPECT_EQ(requests[i].style, want[i].style) << i;
      EXPECT_FALSE(requests[i].upper_third_crop) << i;
    }
  }
  // Without the per-monitor query every monitor shows the picture for all.
  source_->monitors_ok = false;
  EXPECT_TRUE(render(kWallpaperGdi));
  EXPECT_TRUE(renderer_->monitor_wallpapers().empty());
  for (const wchar_t* name : {kFirst, kSecond, kThird}) EXPECT_EQ(middle_of(*piece(name)), opaque(kRed));
}

TEST_F(WallpaperPieces, TileAndSpanAreOnePieceOverTheVirtualScreenThatReplacesTheOthers) {
  for (unsigned style : {kWallpaperTile, kWallpaperSpan}) {
    source_->global_choice = {red_, kWallpaperFill};
    ASSERT_TRUE(render(kWallpaperGdi));
    ASSERT_EQ(renderer_->pieces().size(), 3u);
    source_->global_choice = {green_, style};
    pictures_->clear();
    EXPECT_TRUE(render(kWallpaperGdi));
    const std::vector<wallpaper_request> requests = pictures_->requests();
    ASSERT_EQ(requests.size(), 1u) << style;
    EXPECT_EQ(requests[0].size.cx, 120);
    EXPECT_EQ(requests[0].size.cy, 32);
    ASSERT_EQ(renderer_->pieces().size(), 1u) << "the other monitors' pieces would paint over it";
    const wallpaper_piece* p = piece(kFirst);
    ASSERT_NE(p, nullptr);
    const RECT whole{0, 0, 120, 32};
    EXPECT_TRUE(::EqualRect(&p->rect, &whole));
    EXPECT_EQ(middle_of(*p), opaque(kGreen));
  }
}

TEST_F(WallpaperPieces, RemovedMonitorsLoseTheirPiecesAndFailuresKeepOrDropNothingElse) {
  source_->global_choice = {red_, kWallpaperCenter};
  ASSERT_TRUE(render(kWallpaperGdi));

  // A monitor goes away: its piece is dropped at the next rendering.
  monitors_->list.pop_back();
  screens_->refresh();
  EXPECT_TRUE(render(kWallpaperGdi));
  EXPECT_EQ(renderer_->pieces().size(), 2u);
  EXPECT_EQ(piece(kThird), nullptr);

  // The system's wallpaper object cannot be made: the pieces stay as they were.
  const auto* kept = renderer_->pieces().at(kFirst).gdi.get();
  source_->global_ok = false;
  EXPECT_FALSE(render(kWallpaperGdi));
  EXPECT_EQ(renderer_->pieces().at(kFirst).gdi.get(), kept);
  source_->global_ok = true;

  // Not painted (peek, the shell's own wallpaper shows): dropped at once, and asked for again at the next paint.
  EXPECT_FALSE(renderer_->needs_rebuild(kWallpaperGdi));
  EXPECT_TRUE(renderer_->rebuild(false, kWallpaperGdi));
  EXPECT_TRUE(renderer_->pieces().empty());
  EXPECT_FALSE(renderer_->rebuild(false, kWallpaperGdi)) << "nothing changed";
  EXPECT_TRUE(renderer_->needs_rebuild(kWallpaperGdi));

  // A renderer that cannot make its canvas: no piece, no change, and no second try before the next change.
  pictures_->refuse = true;
  pictures_->clear();
  EXPECT_FALSE(render(kWallpaperGdi));
  EXPECT_TRUE(renderer_->pieces().empty());
  EXPECT_EQ(pictures_->count(), 2u);
  EXPECT_FALSE(renderer_->needs_rebuild(kWallpaperGdi));
  EXPECT_TRUE(renderer_->needs_rebuild(kWallpaperD2d)) << "another back end has not been tried";
}

// The answer of a request that a later one replaced is dropped: one that came before the later request was made,
// and one a drop (peek) overtook; a request replaced before its turn (behind a read the share holds) renders
// nothing.
TEST_F(WallpaperPieces, AnAnswerForAReplacedRequestIsDropped) {
  const auto rendered_on_the_lane = [&](std::size_t pictures) {
    return test_support::wait_until([&] { return pictures_->count() == pictures; });
  };
  // Rendered, its answer not taken yet, when the wallpaper changes again.
  source_->global_choice = {red_, kWallpaperStretch};
  renderer_->rebuild(true, kWallpaperGdi);
  ASSERT_TRUE(rendered_on_the_lane(3));
  source_->global_choice = {green_, kWallpaperStretch};
  renderer_->rebuild(true, kWallpaperGdi);
  ASSERT_TRUE(desk_test::pump_until([&] { return !renderer_->answers_due(); }));
  EXPECT_EQ(changes_, 1) << "one answer changed the pieces";
  for (const wchar_t* name : {kFirst, kSecond, kThird}) EXPECT_EQ(middle_of(*piece(name)), opaque(kGreen));

  // Dropped (peek) while an answer is on its way: it does not bring the pieces back.
  source_->global_choice = {red_, kWallpaperStretch};
  renderer_->rebuild(true, kWallpaperGdi);
  ASSERT_TRUE(rendered_on_the_lane(9));
  EXPECT_TRUE(renderer_->rebuild(false, kWallpaperGdi));
  EXPECT_FALSE(renderer_->rendering());
  ASSERT_TRUE(desk_test::pump_until([&] { return !renderer_->answers_due(); }));
  EXPECT_TRUE(renderer_->pieces().empty());
  EXPECT_EQ(changes_, 1);

  // Replaced while its read waits for the share: only the later request renders.
  source_->hold();
  renderer_->rebuild(true, kWallpaperGdi);
  ASSERT_TRUE(test_support::wait_until([&] { return source_->held_reads() == 1; }));
  source_->global_choice = {green_, kWallpaperStretch};
  renderer_->rebuild(true, kWallpaperGdi);
  source_->answer();
  ASSERT_TRUE(desk_test::pump_until([&] { return !renderer_->answers_due(); }));
  EXPECT_EQ(pictures_->count(), 12u) << "the replaced request rendered nothing";
  EXPECT_EQ(middle_of(*piece(kFirst)), opaque(kGreen));
}

// ---- The root ----

// A host window that makes the desk window's root its root element, as the desk window does at its creation.
class root_host : public xhost {
 public:
  root_host() { set_class_name(L"desk_wallpaper_test_host"); }
  std::shared_ptr<desk_root> root_element;

  WIN_BEGIN_MSG_MAP(root_host)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_CHAIN_MSG_MAP(xhost)
  WIN_END_MSG_MAP()

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool& handled) {
    create_root(root_element, desk_root::kElementName, WS_POPUP | WS_VISIBLE);
    handled = false;
    return 0;
  }
};

// A host window over the made-up monitors with the desk window's root element (and so its container) in it.
class WallpaperRoot : public WallpaperPieces {
 protected:
  void SetUp() override {
    WallpaperPieces::SetUp();
    // Blurred box backgrounds: the root paints the wallpaper whatever the shell shows.
    frame::configure::instance().set_effect_type(1);
    source_->global_choice = {red_, kWallpaperStretch};
  }
  void TearDown() override {
    if (root_) root_->destroy_window();
    root_.reset();
    host_.destroy_window();
    frame::configure::instance().set_effect_type(0);
  }
  void start() {
    container_env env;
    env.cache_folder = test_support::make_scratch_subdir(L"cache");
    env.screens = screens_.get();
    env.run_jobs = false;
    env.icon_size = SIZE{48, 48};
    RECT rc = screens_->virtual_bounds(true);
    root_ = std::make_shared<desk_root>(env, container_seams{}, wallpaper_env{source_, pictures_});
    host_.root_element = root_;
    ASSERT_TRUE(host_.create(nullptr, &rc, L"wallpaper test", WS_POPUP, WS_EX_TOOLWINDOW));
    ASSERT_EQ(host_.root(), root_);
    root_->container()->show(false);  // only the root paints
  }
  // The root's picture of a clip rectangle on a canvas, through GDI or, with `rt`, Direct2D.
  void paint(xtest::canvas& canvas, ID2D1DCRenderTarget* rt = nullptr) {
    RECT clip{0, 0, canvas.width(), canvas.height()};
    if (!rt) {
      root_->send_message(WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(&clip));
      return;
    }
    ASSERT_TRUE(SUCCEEDED(rt->BindDC(canvas.dc(), &clip)));
    rt->BeginDraw();
    root_->send_message(XM_PAINT_D2D, reinterpret_cast<WPARAM>(static_cast<ID2D1RenderTarget*>(rt)),
                        reinterpret_cast<LPARAM>(&clip));
    EXPECT_TRUE(SUCCEEDED(rt->EndDraw()));
  }

  root_host host_;
  std::shared_ptr<desk_root> root_;
};

TEST_F(WallpaperRoot, TheFirstPaintRendersOnceAndAChangeRendersOnceMore) {
  start();
  pictures_->refuse = true;  // every rendering fails: nothing may make the root render (or repaint) in a loop
  host_.show(SW_SHOWNA);
  ::RedrawWindow(host_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  xtest::canvas canvas(120, 32, 0x00123456);
  paint(canvas);
  paint(canvas);
  EXPECT_EQ(canvas.at(10, 10) | 0xFF000000u, background()) << "no picture: the background colour";
  ASSERT_TRUE(desk_test::pump_until([&] { return !root_->wallpaper().answers_due(); }));
  desk_test::pump_for(300);
  EXPECT_EQ(pictures_->count(), 3u) << "one rendering: one request per monitor";

  // The wallpaper changes (3024 with wParam 20 reaches the root): one rendering 100 ms later, then painted.
  pictures_->refuse = false;
  root_->on_wallpaper_changed();
  ASSERT_TRUE(desk_test::pump_until([&] { return pictures_->count() == 6 && !root_->wallpaper().answers_due(); }));
  desk_test::pump_for(300);
  EXPECT_EQ(pictures_->count(), 6u);
  canvas.fill(0x00123456);
  paint(canvas);
  EXPECT_EQ(canvas.at(10, 10), opaque(kRed));
  EXPECT_EQ(canvas.at(100, 10), opaque(kRed));
  EXPECT_EQ(canvas.at(100, 25) & 0xFFFFFF, 0x123456u) << "outside every monitor nothing is painted";
  EXPECT_EQ(pictures_->count(), 6u) << "painting copies the pieces";
}

// A wallpaper on a share that does not answer: the first paint, a resize of the desktop and a wallpaper change
// each ask for it and go on at once, showing the plain colour (or what they had) until it comes; the desktop's
// thread waits for none of them. The last request's answer is what shows.
TEST_F(WallpaperRoot, AWallpaperOnAShareThatDoesNotAnswerHoldsNoPaintResizeOrChange) {
  constexpr double kMessageBudgetMs = 2000;  // far below the share's hold
  start();
  host_.show(SW_SHOWNA);
  source_->hold();
  const int before = source_->held_reads();
  {
    test_support::wait_guard_on guard;
    // The first paint.
    ::RedrawWindow(host_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(test_support::wait_until([&] { return source_->held_reads() == before + 1; }));
    xtest::canvas canvas(120, 32, 0x00123456);
    paint(canvas);
    EXPECT_EQ(canvas.at(10, 10) | 0xFF000000u, background()) << "until the wallpaper comes: the plain colour";
    // The desktop's size changes.
    RECT rc = screens_->virtual_bounds(true);
    ::SetWindowPos(host_.hwnd(), nullptr, 0, 0, rc.right - rc.left - 8, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // A new wallpaper: its timer's rendering.
    source_->global_choice = {green_, kWallpaperStretch};
    root_->on_wallpaper_changed();
    ASSERT_TRUE(desk_test::pump_until([&] { return !root_->has_timer(desk_root::kWallpaperTimer); }));
    EXPECT_TRUE(guard.notes().empty()) << guard.described();
    EXPECT_LT(guard.longest_ms(), kMessageBudgetMs) << "message " << win::wait_guard::longest_message().message;
  }
  source_->answer();
  ASSERT_TRUE(desk_test::pump_until([&] { return !root_->wallpaper().answers_due(); }));
  xtest::canvas canvas(120, 32, 0x00123456);
  paint(canvas);
  EXPECT_EQ(canvas.at(10, 10), opaque(kGreen)) << "the last request's answer shows";
}

TEST_F(WallpaperRoot, InPeekThePiecesAreDropped) {
  start();
  EXPECT_TRUE(root_->wallpaper().pieces().empty()) << "the first paint renders, not the root's creation";
  EXPECT_TRUE(root_->draw_wallpaper());
  ASSERT_TRUE(desk_test::pump_until([&] { return root_->wallpaper().pieces().size() == 3u; }));
  host_.modify_ex_style(0, WS_EX_LAYERED);  // lifted out of the desktop
  EXPECT_FALSE(root_->paints_wallpaper());
  EXPECT_FALSE(root_->draw_wallpaper());
  EXPECT_TRUE(root_->wallpaper().pieces().empty());
}

TEST_F(WallpaperRoot, DirectTwoDPaintsTheWicPiecesAndRemakesItsBitmapsAfterARelease) {
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";
  source_->global_choice = {green_, kWallpaperStretch};
  source_->monitors = {own(1, red_)};
  source_->position = kWallpaperStretch;
  start();
  auto rt = xtest::dc_target();
  ASSERT_TRUE(rt);
  xtest::canvas canvas(120, 32, 0);
  paint(canvas, rt.Get());  // asks for the pieces
  ASSERT_TRUE(desk_test::pump_until([&] { return !root_->wallpaper().answers_due(); }));
  paint(canvas, rt.Get());
  EXPECT_EQ(canvas.at(10, 10), opaque(kGreen));
  EXPECT_EQ(canvas.at(60, 10), opaque(kRed));
  for (const auto& entry : root_->wallpaper().pieces()) {
    EXPECT_TRUE(entry.second.wic) << "rendered for Direct2D";
    EXPECT_TRUE(entry.second.d2d) << "the device bitmap is made at the paint";
  }
  root_->send_message(XM_RELEASE_CACHE, 0, 0);
  for (const auto& entry : root_->wallpaper().pieces()) EXPECT_FALSE(entry.second.d2d);
  canvas.fill(0);
  paint(canvas, rt.Get());
  EXPECT_EQ(canvas.at(100, 10), opaque(kGreen));
  EXPECT_EQ(pictures_->count(), 3u);
}

// ---- On the stand-in desktop ----

// The wallpaper the system names, as the program's desk window shows it: under Wine the "Wallpaper" value of
// "Control Panel\Desktop", centred (Wine's active desktop cannot tell a style).
class WallpaperOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(shell_.start()) << shell_.error();
    wchar_t session[MAX_PATH + 1] = {};
    ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, session, 0);
    if (wallpaper_file_exists(session)) {
      GTEST_SKIP() << "this Wine prefix shows a wallpaper of its own, which comes before the registry value";
    }
    folder_ = test_support::make_scratch_subdir(L"desktop wallpaper");
    env_.cache_folder = test_support::make_scratch_subdir(L"cache");
    env_.run_jobs = false;
  }
  void TearDown() override {
    if (HWND d = frame::app_module().desk_hwnd(); d && IsWindow(d)) SendMessageW(d, WM_CLOSE, 0, 0);
    frame::app_module().set_desk_hwnd(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // and the quit it posts
  }
  static bool set_wallpaper_value(const std::wstring& path) {
    return frame::reg_write_string(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", path);
  }
  // A landscape: sky above hills, with a sun.
  static COLORREF landscape(int x, int y) {
    const int dx = x - 470, dy = y - 110;
    if (dx * dx + dy * dy < 40 * 40) return RGB(0xFF, 0xE0, 0x80);
    const int hill = 250 + static_cast<int>(30 * std::sin(x / 70.0)) + (x > 320 ? (x - 320) / 6 : 0);
    if (y > hill) return RGB(0x30 + (y - hill) / 4, 0x80 + (y - hill) / 6, 0x40);
    return RGB(0x60 + y / 3, 0x98 + y / 4, 0xE0);
  }

  standin::shell_process shell_;
  container_env env_;
  std::wstring folder_;
};

TEST_F(WallpaperOnTheDesktop, TheRegistrysPictureIsCentredUnderTheBoxesAndAChangeShowsTheNewOne) {
  frame::init_ui(L"en-US");  // the boxes with the program's texts and pictures
  xruntime lib;
  lib.start();
  const int kW = 640, kH = 400;
  const std::wstring first = folder_ + L"\\landscape.bmp";
  ASSERT_TRUE(desk_test::write_bmp(first, kW, kH, landscape));
  ASSERT_TRUE(set_wallpaper_value(first));

  HWND h = desk_wnd::create_instance(env_, {});
  ASSERT_NE(h, nullptr);
  auto* window = static_cast<desk_wnd*>(xhost::from_hwnd(h));
  auto root = window->desk_root_element();
  std::vector<frame::monitor_info> monitors;
  frame::multi_screen_instance().monitor_list(monitors, true);
  ASSERT_FALSE(monitors.empty());
  const RECT screen = monitors[0].info.rcMonitor;
  const int cx = screen.right - screen.left, cy = screen.bottom - screen.top;
  ASSERT_GE(cx, kW);
  ASSERT_GE(cy, kH);

  // The root's content, painted as the desk window paints it (Wine does not show the window itself here).
  xtest::canvas canvas(cx, cy, 0);
  const RECT all{0, 0, cx, cy};
  const auto paint = [&] {
    canvas.fill(0);
    root->send_message(WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(&all));
  };
  paint();  // the first paint asks for the wallpaper, read on the renderer's lane
  ASSERT_TRUE(desk_test::pump_until([&] { return root->wallpaper().has_pieces_for(kWallpaperGdi); }));
  paint();
  EXPECT_EQ(root->wallpaper().wallpaper().path, first);
  EXPECT_EQ(root->wallpaper().wallpaper().style, kWallpaperCenter);
  const int left = (cx - kW) / 2, top = (cy - kH) / 2;
  for (POINT p : {POINT{0, 0}, POINT{kW / 2, kH / 2}, POINT{kW - 1, kH - 1}, POINT{470, 110}, POINT{100, 380}}) {
    EXPECT_EQ(canvas.at(left + p.x, top + p.y), opaque(landscape(p.x, p.y))) << p.x << "," << p.y;
  }
  EXPECT_EQ(canvas.at(left - 1, top + 10), background()) << "around the centred picture: the background colour";
  EXPECT_EQ(canvas.at(left + 10, top + kH), background());

  // A box over the wallpaper: the picture shows through its translucent background.
  auto container = window->container();
  ASSERT_TRUE(container);
  view_ptr desktop = container->primary_desktop_view();
  ASSERT_TRUE(desktop);
  RECT desktop_rect{};
  desktop->element().get_window_rect(desktop_rect, true);
  const RECT box_rect{left + 180 - desktop_rect.left, top + 60 - desktop_rect.top, left + 460 - desktop_rect.left,
                      top + 340 - desktop_rect.top};
  view_ptr box = container->create_view(L"Documents", 0, box_rect, desktop->element_id(),
                                        category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box);
  app_icon icons;
  auto picture = icons.default_icon_bitmap(48);
  if (!picture && x_gdiplus_started()) {
    // Wine's shell gives no picture of its own: the system's application icon stands in.
    HICON icon = static_cast<HICON>(::LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 48, 48, LR_SHARED));
    picture.reset(Gdiplus::Bitmap::FromHICON(icon));
  }
  for (const wchar_t* name : {L"Budget 2024.xlsx", L"Holiday plans.docx", L"Notes.txt", L"Invoice 117.pdf",
                              L"Recipes.txt", L"Letter.docx"}) {
    const std::wstring file = folder_ + L"\\" + name;
    ASSERT_TRUE(test_support::write_file(file, "x"));
    auto item = app_data::create(file);
    ASSERT_TRUE(container->add_item_to_view(box, item));
    desk_test::box_of(box).set_app_icon(item, picture, nullptr, nullptr, nullptr);
  }
  canvas.fill(0);
  root->paint(canvas.dc(), nullptr, all);
  RECT outer{};
  box->element().get_window_rect(outer, true);
  ASSERT_TRUE(::IntersectRect(&outer, &outer, &all));
  const POINT inside{(outer.left + outer.right) / 2, outer.bottom - 6};
  EXPECT_NE(canvas.at(inside.x, inside.y), opaque(landscape(inside.x - left, inside.y - top))) << "the box";
  EXPECT_EQ(canvas.at(outer.right + 4, inside.y), opaque(landscape(outer.right + 4 - left, inside.y - top)));
  if (const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR")) {
    // docs/shots/wallpaper.png: the centred picture with a margin of the background colour, the box on it.
    const int sx = left - 40, sy = top - 30, sw = kW + 80, sh = kH + 60;
    xtest::canvas shot(sw, sh, 0);
    ::BitBlt(shot.dc(), 0, 0, sw, sh, canvas.dc(), sx, sy, SRCCOPY);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) shot.set(x, y, shot.at(x, y) | 0xFF000000u);
    EXPECT_TRUE(xtest::save_png(shot, std::wstring(shots) + L"\\wallpaper.png"));
  }
  container->disband_view(box);

  // The value changes and the message window passes the system's notice on (3024 with SPI_SETDESKWALLPAPER).
  const std::wstring second = folder_ + L"\\second.bmp";
  ASSERT_TRUE(desk_test::write_bmp(second, 32, 32, [](int, int) { return kGreen; }));
  ASSERT_TRUE(set_wallpaper_value(second));
  ::SendMessageW(h, kMsgSettingChange, SPI_SETDESKWALLPAPER, 0);
  ASSERT_TRUE(desk_test::pump_until(
      [&] { return root->wallpaper().wallpaper().path == second && !root->wallpaper().answers_due(); }));
  paint();
  EXPECT_EQ(canvas.at(cx / 2, cy / 2), opaque(kGreen));
  EXPECT_EQ(canvas.at((cx - 32) / 2 - 1, cy / 2), background());
  EXPECT_EQ(canvas.at(left, top), background()) << "the old picture is gone";

  ::SendMessageW(h, WM_CLOSE, 0, 0);
  lib.stop();
  frame::uninit_ui();
}

}  // namespace
