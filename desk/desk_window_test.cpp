// The desktop window on the stand-in shell: its element tree, the messages it passes on, peek, and what it
// does when it cannot be (or no longer is) inside the shell's desktop.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/desk/desk_test_support.h"
#include "desk/cache_preload.h"
#include "desk/desk_wnd.h"
#include "desk/private_messages.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/shell_windows.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"
#include "win/gdi.h"
#include "xlib/xmsg.h"
#include "xlib/xutil.h"
#include "win/own_messages.h"

namespace {

bool quit_posted() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return true;
    DispatchMessageW(&msg);
  }
  return false;
}

class DeskWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.start()) << shell_.error();
    // The desktop as the shell has it once a program asked for its WorkerW. The desktop window's own ask waits
    // a second for the answer and then takes the desktop as it finds it, and a busy machine's stand-in may take
    // longer to make its windows.
    ASSERT_TRUE(shell_.spawn_workerw());
    env_.cache_folder = test_support::make_scratch_subdir(L"cache");
    env_.run_jobs = false;
  }
  void TearDown() override {
    if (HWND d = frame::app_module().desk_hwnd(); d && IsWindow(d)) SendMessageW(d, WM_CLOSE, 0, 0);
    frame::app_module().set_desk_hwnd(nullptr);
    quit_posted();
  }
  // The desktop window as the program makes it: its caches read ahead on a thread of their own first.
  desk::desk_wnd* make(desk::container_seams seams = {}) {
    preloads_.push_back(std::make_unique<desk::cache_preload>());
    env_.preload = preloads_.back()->start(env_.cache_folder) ? preloads_.back().get() : nullptr;
    HWND h = desk::desk_wnd::create_instance(env_, std::move(seams));
    return h ? static_cast<desk::desk_wnd*>(xhost::from_hwnd(h)) : nullptr;
  }
  standin::shell_process shell_;
  std::vector<std::unique_ptr<desk::cache_preload>> preloads_;  // outlive the windows that took them
  desk::container_env env_;
};

TEST_F(DeskWindow, CarriesTheRootAndTheContainerAndForwardsTheSettingsMessages) {
  std::vector<POINT> settings_at;
  desk::container_seams seams;
  seams.open_settings = [&](desk::desk_container&, POINT at) { settings_at.push_back(at); };
  desk::desk_wnd* w = make(std::move(seams));
  ASSERT_NE(w, nullptr);
  HWND h = w->hwnd();
  EXPECT_TRUE(w->is_attached());
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetAncestor(h, GA_PARENT), frame::find_defview_host());
  ASSERT_TRUE(w->container());
  EXPECT_EQ(w->desk_root_element()->get_name(), L"_name_desk_root_");
  EXPECT_EQ(w->container()->get_name(), L"_name_desk_container_");
  EXPECT_FALSE(w->container()->desktop_views().empty());

  // A forwarded message reaches the container and is answered 0.
  EXPECT_EQ(SendMessageW(h, desk::kMsgSaveLater, 0, 0), 0);  // not forwarded: the container is reached by id
  EXPECT_FALSE(w->container()->has_timer(desk::desk_container::kSaveTimer));
  frame::configure::instance().set_dclick(true);
  bool on = false;
  EXPECT_EQ(desk::send_with_pointer(h, desk::kMsgDoubleClickSwitch, 0, &on), 0);
  EXPECT_TRUE(on);
  // The same query without the program's mark (as another process or a replay would send it) is dropped.
  bool untouched = false;
  SendMessageW(h, desk::kMsgDoubleClickSwitch, 0, reinterpret_cast<LPARAM>(&untouched));
  EXPECT_FALSE(untouched);
  // 3043 with wParam 1 switches the stored setting: only as the program's own send or post, never another's.
  PostMessageW(h, desk::kMsgDoubleClickSwitch, 1, 0);
  test_support::pump_pending();
  EXPECT_TRUE(frame::configure::instance().dclick());
  SendMessageW(h, desk::kMsgDoubleClickSwitch, 1, 0);
  EXPECT_TRUE(frame::configure::instance().dclick());
  win::post_own(h, desk::kMsgDoubleClickSwitch, 1, 0);
  EXPECT_TRUE(desk_test::pump_until([] { return !frame::configure::instance().dclick(); }));
  frame::configure::instance().set_dclick(true);

  // The desktop menu's settings command reaches the container with its screen point (signed, so a monitor left
  // of the primary one works); other commands are not the container's to take from outside.
  PostMessageW(h, WM_COMMAND, 10027, 0);
  PostMessageW(h, WM_COMMAND, frame::kCmdOpenSettings, MAKELPARAM(-300, 200));
  ASSERT_TRUE(test_support::pump_until([&] { return !settings_at.empty(); }));
  test_support::pump_pending();  // what the exit command would have posted
  ASSERT_EQ(settings_at.size(), 1u);
  EXPECT_EQ(settings_at[0].x, -300);
  EXPECT_EQ(settings_at[0].y, 200);
  EXPECT_TRUE(IsWindow(h));

  // Moving the attached window puts it back at (0, 0).
  SetWindowPos(h, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT r{};
  GetWindowRect(h, &r);
  POINT p{r.left, r.top};
  ScreenToClient(GetAncestor(h, GA_PARENT), &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);

  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(quit_posted());
}

// A box's removals (10028 disband, 10029 delete the folder box, 10030 disband the multi box) and the recent files
// box (10024) come from a box's own menu inside the program; sent or posted to the desktop window by anybody they
// act on nothing: a folder box keeps its leader tab, its folder and its watch, and no box is added.
TEST_F(DeskWindow, BoxRemovalsFromOutsideActOnNothing) {
  const std::wstring folder = test_support::make_scratch_subdir(L"mapped");
  env_.pick_folder = [folder](HWND) { return folder; };
  desk::desk_wnd* w = make();
  ASSERT_NE(w, nullptr);
  HWND h = w->hwnd();
  auto c = w->container();
  ASSERT_TRUE(c);
  c->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(c->desktop_views()[0]->element_id()),
                  MAKELPARAM(300, 200));
  auto box = c->find_directory_box(folder);
  ASSERT_TRUE(box);
  const LPARAM id = static_cast<LPARAM>(box->box_id());
  for (WPARAM command : {10028, 10029, 10030}) {
    PostMessageW(h, WM_COMMAND, command, id);
    SendMessageW(h, WM_COMMAND, command, id);
  }
  const size_t boxes = c->view_map().size();
  const std::wstring recent = frame::get_recent_folder();
  ASSERT_FALSE(recent.empty());
  SHCreateDirectoryExW(nullptr, recent.c_str(), nullptr);  // a fresh prefix may lack it
  POINT menu_point{300, 200};
  ClientToScreen(h, &menu_point);
  PostMessageW(h, WM_COMMAND, 10024, MAKELPARAM(menu_point.x, menu_point.y));
  SendMessageW(h, WM_COMMAND, 10024, MAKELPARAM(menu_point.x, menu_point.y));
  test_support::pump_pending();
  EXPECT_EQ(c->find_directory_box(folder), box);
  EXPECT_EQ(c->view_map().size(), boxes) << "another program added a box";
}

// What the root paints under the boxes: the wallpaper where the shell's own would not show through, nothing
// where it does (a live wallpaper behind the shell's transparent icon view) and nothing in peek.
TEST_F(DeskWindow, TheRootPaintsUnderTheBoxesOnlyWhereTheShellsWallpaperWouldNotShow) {
  desk::desk_wnd* w = make();
  ASSERT_NE(w, nullptr);
  HWND h = w->hwnd();
  auto root = w->desk_root_element();
  constexpr std::uint32_t kMarker = 0x00ABCDEF;
  auto painted = [&] {
    void* bits = nullptr;
    HBITMAP bmp = win::create_dib_section32(nullptr, 8, -8, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 64; ++i) px[i] = kMarker;
    RECT clip{0, 0, 8, 8};
    root->send_message(WM_PAINT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&clip));
    GdiFlush();
    const bool changed = (px[27] & 0xFFFFFF) != kMarker;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
    return changed;
  };
  EXPECT_TRUE(painted()) << "no wallpaper window of the shell shows through here";
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  ASSERT_TRUE(w->is_detached());
  EXPECT_FALSE(painted()) << "peek";
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  ASSERT_TRUE(w->is_attached());

  int can_buffer = 0;
  xmsg_send_trusted(h, XM_CAN_BUFFER, 0, reinterpret_cast<LPARAM>(&can_buffer), &can_buffer);
  if (!can_buffer) GTEST_SKIP() << "no buffered painting here: the root always paints the wallpaper";
  ASSERT_TRUE(shell_.spawn_workerw());  // the icons' view moves into a WorkerW, over the wallpaper's window
  desk::set_cached_live_wallpaper(1);
  EXPECT_FALSE(painted()) << "a live wallpaper shows through the shell's transparent icon view";
  desk::set_cached_live_wallpaper(0);
  EXPECT_TRUE(painted());
}

TEST_F(DeskWindow, PeekLiftsTheWindowOutAndBackAndWithoutAShellItStaysHidden) {
  desk::desk_wnd* w = make();
  ASSERT_NE(w, nullptr);
  HWND h = w->hwnd();
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  EXPECT_TRUE(w->is_detached());
  EXPECT_FALSE(w->is_attached());
  EXPECT_TRUE(host_is_layered(h));
  EXPECT_EQ(GetAncestor(h, GA_PARENT), GetDesktopWindow());
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  EXPECT_TRUE(w->is_attached());
  EXPECT_FALSE(host_is_layered(h));
  EXPECT_TRUE(IsWindowVisible(h));

  // Detached, then the shell goes away: going back finds no desktop. The window must not stay a visible
  // top-level window over every program; it waits, hidden, and goes back when the shell is there again.
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  ASSERT_TRUE(w->is_detached());
  // The desktop stays this test's while its shell is away, so no other test's shell meets this window.
  standin::desktop_lock hold;
  ASSERT_TRUE(hold.acquire());
  ASSERT_TRUE(shell_.stop());
  SendMessageW(h, desk::kMsgPeek, 0, 0);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(w->is_attached());
  ASSERT_TRUE(shell_.start()) << shell_.error();
  EXPECT_TRUE(desk_test::pump_until([&] { return w->is_attached() && IsWindowVisible(h); }));
  EXPECT_FALSE(host_is_layered(h));
}

TEST_F(DeskWindow, DyingWithTheShellDoesNotEndTheProgram) {
  desk::desk_wnd* w = make();
  ASSERT_NE(w, nullptr);
  HWND h = w->hwnd();
  ASSERT_TRUE(shell_.stop());
  EXPECT_TRUE(desk_test::pump_until([&] { return !IsWindow(h); }));
  EXPECT_FALSE(quit_posted());
  // The module keeps the dead handle: the message window restarts the program on "TaskbarCreated".
  EXPECT_EQ(frame::app_module().desk_hwnd(), h);
  frame::app_module().set_desk_hwnd(nullptr);
}

TEST_F(DeskWindow, ClientAreaAnimationIsSwitchedOnOnlyForTheSession) {
  // The setting belongs to the whole session (every test process after this one): put it back afterwards.
  BOOL session = TRUE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &session, 0);
  struct restore {
    BOOL value;
    ~restore() {
      SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(value)), 0);
    }
  } restore_afterwards{session};
  BOOL before = TRUE;
  SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(0), 0);
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &before, 0);
  if (before) GTEST_SKIP() << "this system does not let the client-area animation be switched off";
  desk::desk_wnd* w = make();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(frame::client_area_animation());
  EXPECT_TRUE(desk::desk_wnd::animation_switched_on());
  SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(frame::client_area_animation());
  EXPECT_FALSE(desk::desk_wnd::animation_switched_on());
}

// Leaves a desk.cache with one box of `count` items (more than one part when over 500); the box's id.
std::uint32_t cache_with_items(desk::desk_wnd* w, int count) {
  desk::desk_container& c = *w->container();
  const std::wstring files = test_support::make_scratch_subdir(L"many");
  const desk::view_ptr box = c.create_view(L"Many", 0, RECT{40, 40, 600, 700}, c.desktop_views()[0]->element_id(),
                                           category_data::type_category, L"", nullptr);
  if (!box) return 0;
  for (int i = 0; i < count; ++i) {
    const std::wstring path = files + L"\\item " + std::to_wstring(i) + L".txt";
    if (!test_support::write_file(path, "x")) return 0;
    c.add_item_to_view(box, app_data::create(path));
  }
  if (!c.save_cache()) return 0;
  const std::uint32_t id = box->box_id();
  SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
  frame::app_module().set_desk_hwnd(nullptr);
  quit_posted();
  return id;
}

// A loaded cache's items come into their boxes in posted parts; the user's input that arrives before the last
// part takes the rest first, so a key or click acts on the whole box.
TEST_F(DeskWindow, InputBeforeTheLastPostedPartTakesTheRestOfTheCachesItems) {
  constexpr int kItems = 600;  // more than one part
  const std::uint32_t box_id = cache_with_items(make(), kItems);
  ASSERT_NE(box_id, 0u);

  desk::desk_wnd* w = make();  // nothing pumped: the parts are still posted
  ASSERT_NE(w, nullptr);
  desk::desk_container& c = *w->container();
  ASSERT_TRUE(c.stored().pending());
  ASSERT_LT(c.item_map().size(), static_cast<std::size_t>(kItems));
  SendMessageW(w->hwnd(), WM_KEYDOWN, VK_HOME, 0);
  EXPECT_FALSE(c.stored().pending());
  EXPECT_EQ(c.item_map().size(), static_cast<std::size_t>(kItems));
  const desk::view_ptr box = c.view_by_box_id(box_id);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->category()->apps().size(), static_cast<std::size_t>(kItems));
  test_support::pump_pending();  // the part still posted finds nothing left to take
  EXPECT_EQ(c.item_map().size(), static_cast<std::size_t>(kItems));
}

// The window's tooltip, drop target and focus come once a loaded cache's items are in their boxes (the boxes
// first), and at once after making when there is no cache.
TEST_F(DeskWindow, TakesDropsShowsTipsAndHasTheFocusOnceTheCachesItemsAreIn) {
  for (const int items : {0, 1200}) {
    SCOPED_TRACE(items);
    if (items) ASSERT_NE(cache_with_items(make(), items), 0u);
    desk::desk_wnd* w = make();
    ASSERT_NE(w, nullptr);
    desk::desk_container& c = *w->container();
    if (items) {
      EXPECT_TRUE(c.stored().pending());
      EXPECT_FALSE(w->is_drop_target()) << "made after the items";
    }
    ASSERT_TRUE(desk_test::pump_until([&] { return w->services_made(); }));
    EXPECT_FALSE(c.stored().pending());
    EXPECT_EQ(c.item_map().size(), static_cast<std::size_t>(items));
    EXPECT_TRUE(w->is_drop_target());
    EXPECT_NE(w->tooltip(), nullptr);
    EXPECT_EQ(GetFocus(), w->hwnd());
    SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
    frame::app_module().set_desk_hwnd(nullptr);
    quit_posted();
  }
}

// A window the user opens from the desktop's menu while a loaded cache's items are still coming in (the settings)
// keeps the keyboard: the desktop takes the focus when its items are in only if nothing else is in front.
TEST_F(DeskWindow, AWindowOpenedWhileTheCachesItemsComeInKeepsTheKeyboard) {
  ASSERT_NE(cache_with_items(make(), 1200), 0u);
  HWND opened = nullptr;
  desk::container_seams seams;
  seams.open_settings = [&](desk::desk_container&, POINT) {
    opened = CreateWindowExW(0, L"STATIC", L"settings", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(opened);
    SetFocus(opened);
  };
  desk::desk_wnd* w = make(std::move(seams));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->container()->stored().pending());
  SendMessageW(w->hwnd(), WM_COMMAND, frame::kCmdOpenSettings, MAKELPARAM(300, 200));
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(desk_test::pump_until([&] { return w->services_made(); }));
  test_support::pump_pending();
  EXPECT_EQ(GetFocus(), opened);
  EXPECT_EQ(GetActiveWindow(), opened);
  DestroyWindow(opened);
}

}  // namespace
