// What a box shows, drawn as the program draws it: the UI toolkit started with the program's archive (embedded in
// this test program as in tessarine.exe) and the desktop window library started on it, so titles, tips and title
// buttons come from the program's own texts and pictures. With TESSARINE_SHOT_DIR set, the pictures are also
// written there (docs/shots/box_look.png, docs/shots/boxes.png).
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "frame/ui_start.h"
#include "items/app_icon.h"
#include "items/box_menus.h"
#include "items/folder_view.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "testing/test_support.h"
#include "testing/xlib/xtest_canvas.h"
#include "win/com.h"
#include "xlib/xbitmap.h"
#include "xlib/xhost.h"
#include "xlib/xpaint.h"
#include "xlib/xruntime.h"

namespace {

box_shell_state test_shell() {
  box_shell_state s;
  s.single_click = false;
  s.icons_only = false;
  s.spacing = {75, 75};
  return s;
}

class look_host : public xhost {
 public:
  look_host() { set_class_name(L"_cls_box_look_host_"); }
};

constexpr uint32_t kWallpaper = 0xFF4A6A8A;

struct BoxViewLook : ::testing::Test {
  win::ole_init ole;
  xruntime lib;
  look_host host;
  int root = 0;
  std::wstring dir;
  app_icon icons;

  void SetUp() override {
    frame::init_ui(L"en-US");
    lib.start();
    set_box_shell_state_source(test_shell);
    ASSERT_TRUE(host.create(nullptr, nullptr, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_LAYERED));
    ::SetWindowPos(host.hwnd(), HWND_TOP, 0, 0, 760, 520, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    root = host.root()->get_id();
    dir = test_support::make_scratch_subdir(L"look");
  }
  void TearDown() override {
    host.destroy_window();
    set_box_shell_state_source(nullptr);
    lib.stop();
    frame::uninit_ui();
  }

  // A box as the desktop makes one (roll-up and view buttons, lock and menu), or, with `quick`, as the quick box
  // shows its own (view, close and menu).
  std::shared_ptr<folder_view> box(const wchar_t* title, const RECT& rc, bool list, bool quick = false) {
    auto cat = category_data::create(title, 0, rc, category_data::type_category, L"", nullptr);
    cat->set_arrange_type(3);
    cat->set_list_view(list);
    cat->set_icon_size(list ? SIZE{16, 16} : SIZE{48, 48});
    auto v = std::make_shared<folder_view>();
    v->set_category(cat);
    if (quick) v->set_title_buttons(false, true, false, true);
    frame::font_info f;
    f.color = 0xFEFEFEFE;
    f.shadow = 1;
    v->set_box_font(f);
    EXPECT_NE(v->create(root, rc, title, WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL), 0);
    v->set_background_color(0, 0x90203040);
    return v;
  }
  // A file in the box, written `age` seconds ago, with the shell's default picture.
  void add(const std::shared_ptr<folder_view>& v, const std::wstring& name, std::time_t age) {
    const std::wstring path = dir + L"\\" + name;
    ASSERT_TRUE(test_support::write_file(path, "x"));
    ASSERT_TRUE(test_support::set_write_time(path, std::time(nullptr) - age));
    auto app = app_data::create(path);
    app->read_file_facts();
    v->add_app(app);
    const int size = v->list_view() ? 16 : 48;
    auto picture = icons.default_icon_bitmap(size);
    if (!picture && x_gdiplus_started()) {
      // Wine's shell gives no picture of its own: the system's application icon stands in.
      HICON h = static_cast<HICON>(::LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_SHARED));
      picture.reset(Gdiplus::Bitmap::FromHICON(h));
    }
    v->set_app_icon(app, picture, nullptr, nullptr, nullptr);
  }
  void paint() {
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    test_support::pump_pending();
  }
  uint32_t pixel(int x, int y) { return host.layered_surface().pixel(x, y); }
  // The host's picture over a plain wallpaper, written as docs/shots/<name> would be.
  void shoot(const wchar_t* name, const RECT& part) {
    const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
    if (!shots) return;
    const int cx = part.right - part.left, cy = part.bottom - part.top;
    xtest::canvas shot(cx, cy, kWallpaper);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(shot.dc(), 0, 0, cx, cy, host.layered_surface().dc(), part.left, part.top, cx, cy, bf);
    EXPECT_TRUE(xtest::save_png(shot, std::wstring(shots) + L"\\" + name));
  }
};

TEST_F(BoxViewLook, TitleButtonsShowTheProgramsOwnPictures) {
  const RECT at{40, 40, 360, 330};
  auto v = box(L"Documents", at, false);
  auto quick = box(L"(C:)", RECT{400, 40, 720, 330}, false, true);
  const wchar_t* names[] = {L"Budget 2024.xlsx", L"Holiday plans.docx", L"Notes.txt", L"Invoice 117.pdf",
                            L"Recipes.txt", L"Letter.docx", L"Photo list.txt", L"Readme.md", L"Travel.txt",
                            L"Scan 03.pdf", L"Garden.txt", L"Minutes.docx", L"Ideas.txt", L"Tax return.pdf"};
  for (const wchar_t* n : names) add(v, n, 3600);
  v->select_item(v->item_at(1), true, true);
  v->scroll_home();
  // The mouse rests on the desktop box's lock button: both button groups show, the lock button hovered. The quick
  // box's box, the mouse on its strip, shows its close button.
  struct button {
    const char* what;
    folder_view* view;
    int index, group;
  };
  const button buttons[] = {{"menu", v.get(), 0, 1}, {"lock", v.get(), 1, 1}, {"roll-up", v.get(), 0, 0},
                            {"view", v.get(), 1, 0}, {"close", quick.get(), 0, 1}};
  EXPECT_EQ(v->title().group_size(1), 2) << "a desktop box has no close button";
  const RECT lock = v->title().button_rect(1, 1);
  v->title().on_mouse_move(POINT{(lock.left + lock.right) / 2, (lock.top + lock.bottom) / 2}, XTITLE_BTN_LOCK);
  const RECT close = quick->title().button_rect(0, 1);
  quick->title().on_mouse_move(POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2}, 0);
  v->scroll_bar().set_hot(true);
  v->invalidate();
  quick->invalidate();
  paint();

  std::vector<std::vector<uint32_t>> seen;
  for (const button& b : buttons) {
    RECT outer{};
    b.view->get_window_rect(outer, true);
    const RECT r = b.view->title().button_rect(b.index, b.group);
    ASSERT_FALSE(::IsRectEmpty(&r)) << b.what;
    std::vector<uint32_t> px;
    int white = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const uint32_t p = pixel(outer.left + x, outer.top + y);
        px.push_back(p);
        white += xtest::canvas::red(p) > 0xA0 && xtest::canvas::blue(p) > 0xA0;
      }
    EXPECT_GT(white, 8) << b.what << ": no picture drawn";
    for (const auto& other : seen) EXPECT_NE(px, other) << b.what << " looks like another button";
    seen.push_back(px);
  }
  shoot(L"box_look.png", RECT{at.left - 20, at.top - 20, at.right + 20, at.bottom + 20});
}

// An opaque picture under the desktop view, as the desk window's root paints the wallpaper: drawn straight into
// the host's surface.
class backdrop : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(backdrop)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_content)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

 private:
  LRESULT on_content(UINT, WPARAM wparam, LPARAM lparam, bool&) {
    if (wparam && lparam) x_fill_rect(reinterpret_cast<HDC>(wparam), nullptr, *reinterpret_cast<const RECT*>(lparam), kWallpaper);
    return 0;
  }
};

// A view holds no surface of its content (a monitor's size for the desktop view) nor of its frame: its items
// (selected, hovered or plain) are drawn straight over the wallpaper or the box's background, and the box's frame
// straight over the wallpaper, with the same pixels as through surfaces of its own, and a part painted again
// keeps them.
TEST_F(BoxViewLook, ViewsDrawTheirItemsStraightOverWhatLiesUnderThem) {
  auto under = std::make_shared<backdrop>();
  under->set_buffered(false);
  under->set_paint_parts(XPART_CONTENT);
  ASSERT_NE(under->create(root, RECT{0, 0, 760, 520}, L"wallpaper", WS_CHILD | WS_VISIBLE), 0);
  const RECT all{0, 0, 760, 520};
  auto cat = category_data::create(L"Desktop", 0, all, category_data::type_desktop, L"", nullptr);
  cat->set_arrange_type(3);
  cat->set_icon_size(SIZE{48, 48});
  auto desktop = std::make_shared<folder_view>();
  desktop->set_category(cat);
  frame::font_info f;
  f.color = 0xFEFEFEFE;
  f.shadow = 1;
  desktop->set_box_font(f);
  ASSERT_NE(desktop->create(root, all, L"Desktop", WS_CHILD | WS_VISIBLE), 0);
  auto documents = box(L"Documents", RECT{380, 60, 700, 400}, false);
  for (const auto& v : {desktop, documents}) {
    for (const wchar_t* n : {L"Notes.txt", L"Budget.xlsx", L"Letter.docx", L"Plans.txt"}) add(v, n, 60);
    v->select_item(v->item_at(0), true, true);
    v->select_item(v->item_at(2), true, false);
  }
  paint();
  EXPECT_FALSE(desktop->has_caches()) << "a surface of the whole desktop view";
  EXPECT_FALSE(documents->has_caches()) << "a surface of the whole box";
  // Each item keeps a picture of its title only: its icon is blended straight from the picture items share.
  for (const auto& v : {desktop, documents}) {
    const item_ptr item = v->item_at(1);
    RECT rc{};
    ASSERT_TRUE(item && v->item_rect(item, rc));
    ASSERT_TRUE(item->has_cache());
    EXPECT_EQ(item->cache().bitmap_size().cx, rc.right - rc.left - item->margin / 2 * 2);
    EXPECT_LT(item->cache().bitmap_size().cy, rc.bottom - rc.top - 48) << "the icon's rows are not kept";
  }

  struct part {
    std::shared_ptr<folder_view> view;
    RECT items{}, selected{}, whole{};  // in the host
    std::vector<uint32_t> straight, straight_whole;
  } parts[] = {{desktop}, {documents}};
  auto read = [&](const RECT& r) {
    std::vector<uint32_t> px;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) px.push_back(pixel(x, y));
    return px;
  };
  for (part& p : parts) {
    EXPECT_FALSE(p.view->is_content_buffered());
    const RECT content = p.view->get_margins();
    RECT placed{};
    p.view->get_window_rect(placed, true);
    for (int i = 0; i < 3; ++i) {
      RECT rc{};
      ASSERT_TRUE(p.view->item_rect(p.view->item_at(i), rc));
      ::UnionRect(&p.items, &p.items, &rc);
      if (i == 2) p.selected = rc;
    }
    for (RECT* r : {&p.items, &p.selected}) ::OffsetRect(r, placed.left + content.left, placed.top + content.top);
    p.straight = read(p.items);
    p.whole = placed;
    p.straight_whole = read(p.whole);
    // The selection's panel shows over what lies under it.
    EXPECT_NE(pixel(p.selected.left + 3, p.selected.top + 3), pixel(p.items.right + 3, p.selected.top + 3));
  }
  EXPECT_EQ(pixel(parts[0].items.right + 4, parts[0].items.bottom + 4), kWallpaper) << "the wallpaper untouched";

  // A part of a selected item painted again (as when an icon is answered) gives the same pixels, not a second
  // blend of the panel over the first.
  for (part& p : parts) {
    RECT half{0, 0, 0, 0};
    ASSERT_TRUE(p.view->item_rect(p.view->item_at(2), half));
    half.right = (half.left + half.right) / 2;
    p.view->invalidate(&half, XPART_CONTENT);
  }
  test_support::pump_pending();
  for (part& p : parts) EXPECT_EQ(read(p.items), p.straight);

  // The same views through surfaces of their own: the frame and the items the same, the wallpaper beside them too.
  for (part& p : parts) {
    p.view->set_buffered(true);
    p.view->set_content_buffered(true);
    p.view->invalidate_all_items();
    p.view->invalidate(nullptr, XPART_BOTH);
  }
  paint();
  EXPECT_TRUE(documents->has_caches());
  for (part& p : parts) {
    const std::vector<uint32_t> buffered = read(p.whole);
    ASSERT_EQ(buffered.size(), p.straight_whole.size());
    int off = 0;
    for (size_t i = 0; i < buffered.size(); ++i) {
      const uint32_t a = p.straight_whole[i], b = buffered[i];
      for (int shift : {0, 8, 16, 24})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) {
          ++off;
          break;
        }
    }
    EXPECT_EQ(off, 0) << "pixels that differ from the view painted through its own surface";
  }
}

// An item's icon over what the box shows under it: its pixels as drawn, faded to 100/255 when the item is cut;
// the shortcut overlay stays opaque. A picture larger than the icon square is scaled into it.
TEST_F(BoxViewLook, AnItemsIconIsDrawnWithItsOpacityAndItsOverlay) {
  ASSERT_TRUE(x_gdiplus_started());
  const RECT at{40, 40, 360, 330};
  auto v = box(L"Pictures", at, false);
  v->set_background_color(0, 0xFF203040);
  auto plain = [](int cx, int cy, const std::function<Gdiplus::Color(int, int)>& colour) {
    auto b = std::make_shared<Gdiplus::Bitmap>(cx, cy, PixelFormat32bppARGB);
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) b->SetPixel(x, y, colour(x, y));
    return b;
  };
  // 48 x 48, straight alpha growing downwards, red growing to the right.
  auto picture = plain(48, 48, [](int x, int y) {
    return Gdiplus::Color(static_cast<BYTE>(y * 255 / 47), static_cast<BYTE>(x * 5), 200, 40);
  });
  auto clear = plain(48, 48, [](int, int) { return Gdiplus::Color(0, 0, 0, 0); });
  auto overlay = plain(12, 12, [](int, int) { return Gdiplus::Color(255, 250, 10, 10); });
  const std::wstring path = dir + L"\\Photo.png";
  ASSERT_TRUE(test_support::write_file(path, "x"));
  auto app = app_data::create(path);
  v->add_app(app);
  auto item = v->entry_of(app);
  ASSERT_TRUE(item);
  // The icon square's top-left corner on the host.
  auto icon_origin = [&] {
    RECT rc{};
    EXPECT_TRUE(v->item_rect(item, rc));
    POINT p{rc.left + (rc.right - rc.left - 48) / 2, rc.top + item->margin};
    v->client_to_screen(p);
    RECT host_rc{};
    ::GetWindowRect(host.hwnd(), &host_rc);
    return POINT{p.x - host_rc.left, p.y - host_rc.top};
  };
  auto show = [&](const std::shared_ptr<Gdiplus::Bitmap>& b, bool cut) {
    v->send_message(XM_CUT_MARK, static_cast<WPARAM>(app->position()), cut ? 1 : 0);
    v->set_app_icon(app, b, nullptr, nullptr, nullptr);
    paint();
  };
  // What lies under the square: the item drawn with a clear picture.
  show(clear, false);
  const POINT o = icon_origin();
  std::vector<uint32_t> under(48 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) under[y * 48 + x] = pixel(o.x + x, o.y + y);
  // The channel c of straight alpha a over the channel b at an opacity of k / 255.
  auto over = [](int c, int a, int b, int k) {
    const double ak = a / 255.0 * k / 255.0;
    return static_cast<int>(c * ak + b * (1 - ak) + 0.5);
  };
  auto check = [&](int k, const char* what) {
    for (int y : {0, 9, 24, 30, 47})
      for (int x : {13, 20, 40, 47}) {
        const int a = y * 255 / 47;
        const uint32_t p = pixel(o.x + x, o.y + y), b = under[y * 48 + x];
        SCOPED_TRACE(testing::Message() << what << " at " << x << "," << y << ": " << std::hex << p << " over " << b);
        EXPECT_NEAR(xtest::canvas::red(p), over(x * 5, a, xtest::canvas::red(b), k), 3);
        EXPECT_NEAR(xtest::canvas::green(p), over(200, a, xtest::canvas::green(b), k), 3);
        EXPECT_NEAR(xtest::canvas::blue(p), over(40, a, xtest::canvas::blue(b), k), 3);
      }
    // The overlay sits on the square's bottom-left corner, opaque in both looks.
    const uint32_t ov = pixel(o.x + 3, o.y + 44);
    EXPECT_NEAR(xtest::canvas::red(ov), 250, 2) << what;
    EXPECT_NEAR(xtest::canvas::green(ov), 10, 2) << what;
  };
  v->set_app_icon(app, nullptr, overlay, nullptr, nullptr);
  show(picture, false);
  check(255, "shown");
  show(picture, true);
  check(100, "cut");

  // A picture of twice the size is scaled down into the square: its clear upper half leaves what lies under
  // it, its opaque lower half covers the square's lower part, red on the right.
  show(plain(96, 96, [](int x, int y) { return Gdiplus::Color(y < 48 ? 0 : 255, x < 48 ? 0 : 240, 0, 0); }), false);
  EXPECT_EQ(pixel(o.x + 24, o.y + 10), under[10 * 48 + 24]);
  EXPECT_NEAR(xtest::canvas::red(pixel(o.x + 44, o.y + 40)), 240, 3);
  EXPECT_NEAR(xtest::canvas::red(pixel(o.x + 20, o.y + 40)), 0, 3);
}

// Not a check: two boxes for docs/shots/boxes.png, one in icon view with the mouse on its title strip, one in list
// view grouped by date (run by hand with --gtest_also_run_disabled_tests and TESSARINE_SHOT_DIR).
TEST_F(BoxViewLook, DISABLED_TwoBoxesForTheScreenshot) {
  auto icons_box = box(L"Documents", RECT{20, 20, 340, 380}, false);
  const wchar_t* names[] = {L"Budget 2024.xlsx", L"Holiday plans.docx", L"Notes.txt", L"Invoice 117.pdf",
                            L"Recipes.txt", L"Letter to the council.docx", L"Photo list.txt", L"Readme.md",
                            L"Travel.txt", L"Scan 03.pdf", L"Garden.txt", L"Minutes.docx", L"Ideas.txt",
                            L"Tax return.pdf", L"Music.txt", L"Contacts.csv", L"Old drafts.txt"};
  for (const wchar_t* n : names) add(icons_box, n, 3600);
  icons_box->select_item(icons_box->item_at(1), true, true);
  icons_box->scroll_home();
  auto list_box = box(L"Recent files", RECT{380, 20, 720, 460}, true);
  add(list_box, L"Meeting agenda.txt", 1800);
  add(list_box, L"Shopping list.txt", 7200);
  add(list_box, L"Report draft.txt", 86400 + 3600);
  add(list_box, L"Bank statement.pdf", 3 * 86400);
  add(list_box, L"Birthday card.docx", 5 * 86400);
  add(list_box, L"Old invoice.pdf", 30 * 86400);
  add(list_box, L"Archive notes.txt", 90 * 86400);
  list_box->sort(kCmdSortDescending, static_cast<int>(kCmdSortBase) + kSortGroupByTime);
  list_box->select_item(list_box->item_at(2), true, true);
  const RECT menu = icons_box->title().button_rect(0, 1);
  icons_box->title().on_mouse_move(POINT{(menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2},
                                   XTITLE_BTN_MENU);
  icons_box->scroll_bar().set_hot(true);
  icons_box->invalidate();
  list_box->invalidate();
  paint();
  shoot(L"boxes.png", RECT{0, 0, 740, 480});
}


// Not a check: the background menu of a box on a desktop view with its box sub-menu open, for the screenshot
// box_background_menu.png (run by hand with --gtest_also_run_disabled_tests and TESSARINE_SHOT_DIR).
struct menu_shot {
  static menu_shot*& current() {
    static menu_shot* m = nullptr;
    return m;
  }
  int step = 0;
  std::wstring path;
  static HWND popup() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND h, LPARAM out) {
      wchar_t cls[16] = {};
      ::GetClassNameW(h, cls, 16);
      if (::lstrcmpW(cls, L"#32768") == 0 && ::IsWindowVisible(h)) *reinterpret_cast<HWND*>(out) = h;
      return TRUE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    menu_shot* m = current();
    if (!m) return;
    HWND menu = popup();
    if (!menu) return;
    switch (m->step++) {
      case 0:
        ::PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
        ::PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0);
        break;
      case 3: {
        HDC screen = ::GetDC(nullptr);
        HDC mem = ::CreateCompatibleDC(screen);
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, 760, 520);
        HGDIOBJ old = ::SelectObject(mem, bmp);
        ::BitBlt(mem, 0, 0, 760, 520, screen, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        test_support::save_png(bmp, m->path);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
        ::ReleaseDC(nullptr, screen);
        ::EndMenu();
        break;
      }
      default:
        break;
    }
  }
};

TEST_F(BoxViewLook, DISABLED_BackgroundMenuForTheScreenshot) {
  const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
  if (!shots) GTEST_SKIP();
  auto desk_cat = category_data::create(L"", 0, RECT{0, 0, 760, 520}, category_data::type_desktop, L"", nullptr);
  auto desk = std::make_shared<folder_view>();
  desk->set_category(desk_cat);
  ASSERT_NE(desk->create(root, RECT{0, 0, 760, 520}, L"", WS_CHILD | WS_VISIBLE), 0);
  auto v = box(L"Documents", RECT{40, 40, 360, 400}, false);
  v->category()->set_directory(dir.c_str());
  add(v, L"Budget 2024.xlsx", 3600);
  add(v, L"Notes.txt", 3600);
  paint();
  menu_shot shot;
  shot.path = std::wstring(shots) + L"\\box_background_menu.png";
  menu_shot::current() = &shot;
  UINT_PTR timer = ::SetTimer(nullptr, 0, 300, &menu_shot::tick);
  EXPECT_NE(view_pictures(*v)(L"add_box.png"), nullptr);
  v->send_message(WM_RBUTTONUP, 0, x_pack_point(150, 120));
  ::KillTimer(nullptr, timer);
  menu_shot::current() = nullptr;
  EXPECT_GE(shot.step, 4);
}

}  // namespace
