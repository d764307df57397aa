/*
 * Checks the helpers of xutil by worked values: scaling, colours, packed points, key names, paint
 * pieces, the font record, DLL loading, and the start and stop of the library. The conversions are
 * plain calls with fixed results. The switches, the hover box, the current folder and the image
 * cache belong to the whole process, so the tests that change them put them back or count on
 * finding them untouched.
 */
#include "xlib/xutil.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_support.h"
#include "xlib/xlayout.h"
#include "xlib/xpaint.h"
#include "xlib/xtip.h"

namespace {

TEST(xutil, scaling_keeps_sizes_independent_of_position) {
  EXPECT_EQ(scale_by_dpi(30, 150), 45);
  EXPECT_EQ(unscale_by_dpi(45, 150), 30);
  EXPECT_EQ(scale_by_dpi(33, 100), 33);
  EXPECT_EQ(unscale_by_dpi(33, 100), 33);
  RECT rc{10, 10, 20, 20};
  rect_scale(rc, 150);
  EXPECT_EQ(rc.left, 15);
  EXPECT_EQ(rc.top, 15);
  EXPECT_EQ(rc.right, 30);  // width 10 -> 15 on its own, not 20 * 1.5
  EXPECT_EQ(rc.bottom, 30);
  // The way back treats the width on its own as well: left 15 becomes 10 and width 15 becomes 10,
  // so right is 20.
  rect_unscale(rc, 150);
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.right, 20);
  RECT odd{1, 1, 4, 4};
  rect_scale(odd, 150);  // 1 -> 2 (rounded), width 3 -> 5 (rounded): 2 + 5
  EXPECT_EQ(odd.right - odd.left, 5);
  EXPECT_EQ(dpi_to_percent(144), 150);
  EXPECT_EQ(dpi_to_percent(96), 100);
}

TEST(xutil, colour_conversions) {
  EXPECT_EQ(argb_to_text(0x80FF0000), L"#80FF0000");
  // The alpha byte 80 is dropped here, while argb_to_text above keeps it.
  EXPECT_EQ(color_to_text(0x80FF0000), L"#FF0000");
  EXPECT_EQ(color_to_text(0x00abcdef), L"#ABCDEF");
  // Alpha 11 and green 33 stay; red 22 and blue 44 change places. Doing it twice therefore gives
  // the first value back.
  EXPECT_EQ(argb_swap_rb(0x11223344u), 0x11443322u);
  EXPECT_EQ(argb_swap_rb(argb_swap_rb(0xA1B2C3D4u)), 0xA1B2C3D4u);
  xcolor_f c = argb_to_float(0x32FF8000);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  // The divisor is 255, so that byte FF gives exactly 1.0; 80 hex is 128.
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 0x32 / 255.0f);
}

TEST(xutil, points_pack_signed_sixteen_bits) {
  // -5 travels as the 16 bits FFFB; without sign extension it would come back as 65531.
  POINT p = x_unpack_point(x_pack_point(-5, 1200));
  EXPECT_EQ(p.x, -5);
  EXPECT_EQ(p.y, 1200);
  p = x_unpack_point(x_pack_point(32767, -32768));
  EXPECT_EQ(p.x, 32767);
  EXPECT_EQ(p.y, -32768);
}

TEST(xutil, hotkey_text_names_modifiers_in_order) {
  EXPECT_EQ(hotkey_text(0, 0), L"");
  // The expected texts are built from key_name_text because the names depend on the keyboard
  // layout of the machine.
  std::wstring ctrl = key_name_text(VK_CONTROL, false);
  std::wstring shift = key_name_text(VK_SHIFT, false);
  std::wstring alt = key_name_text(VK_MENU, false);
  std::wstring a = key_name_text('A', false);
  ASSERT_FALSE(ctrl.empty());
  ASSERT_FALSE(a.empty());
  // Flags 3 are Shift (1) and Ctrl (2); flags 6 below are Ctrl (2) and Alt (4).
  EXPECT_EQ(hotkey_text(3, 'A'), ctrl + L" + " + shift + L" + " + a);  // Ctrl before Shift
  EXPECT_EQ(hotkey_text(6, VK_F1), ctrl + L" + " + alt + L" + " + key_name_text(VK_F1, false));
}

TEST(xutil, switches_and_hover_box) {
  // Holds only while no earlier test in the process has left a switch changed, which is why blur
  // is put back to 1 and the hover box to 0 below.
  EXPECT_EQ(is_animation_enabled(), 1);
  EXPECT_EQ(is_blur_enabled(), 1);
  set_blur_enabled(0);
  EXPECT_EQ(is_blur_enabled(), 0);
  set_blur_enabled(1);
  EXPECT_EQ(hover_box_id(), 0);
  set_hover_box(42);  // no such element: nothing to collapse
  EXPECT_EQ(hover_box_id(), 42);
  collapse_hover_box();
  EXPECT_EQ(hover_box_id(), 42);
  set_hover_box(0);
  EXPECT_EQ(lang_text(L""), L"");
}

// The pieces of a paint: far-apart changes stay apart, close ones (cells side by side) become one, empty ones go,
// and no more than the limit are kept; every changed pixel lies in a piece.
TEST(xutil, paint_pieces_keep_far_apart_changes_apart) {
  struct paint_case {
    const char* what;
    std::vector<RECT> rects;
    size_t most;
    std::vector<RECT> pieces;
  };
  const RECT corner{0, 0, 10, 10}, far_corner{1000, 800, 1010, 810}, beside{10, 0, 20, 10};
  // In the limit case the third cell is too far from the corner to join by closeness: the
  // rectangle around both is 400 pixels against 200 covered. The limit of 2 then forces a join,
  // and the corner grows far less by it than the distant piece would.
  const paint_case cases[] = {
      {"two corners", {corner, far_corner}, 16, {corner, far_corner}},
      {"cells side by side", {corner, beside}, 16, {{0, 0, 20, 10}}},
      {"an empty one", {corner, {5, 5, 5, 9}}, 16, {corner}},
      {"over the limit: into the piece that grows least",
       {corner, far_corner, {30, 0, 40, 10}},
       2,
       {{0, 0, 40, 10}, far_corner}},
      {"nothing", {}, 16, {}},
  };
  for (const paint_case& c : cases) {
    const std::vector<RECT> got = x_paint_pieces(c.rects, c.most);
    // Stops the test on a wrong count, since the loop reads both lists with one index.
    ASSERT_EQ(got.size(), c.pieces.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(::EqualRect(&got[i], &c.pieces[i])) << c.what << " " << i;
  }
  // Many scattered cells: at most the limit, and each cell inside one of them.
  std::vector<RECT> cells;
  // Fixed but scattered 20 by 20 cells: number 20 lies at 1940 % 1900 = 40 and 1060 % 1000 = 60.
  for (int i = 0; i < 40; ++i) cells.push_back({i * 97 % 1900, i * 53 % 1000, i * 97 % 1900 + 20, i * 53 % 1000 + 20});
  const std::vector<RECT> pieces = x_paint_pieces(cells, 16);
  EXPECT_LE(pieces.size(), 16u);
  for (const RECT& cell : cells) {
    bool inside = false;
    for (const RECT& p : pieces) {
      RECT common;
      // A cell lies in a piece when their intersection is the cell itself; being covered by
      // several pieces together does not count.
      inside = inside || (::IntersectRect(&common, &cell, &p) && ::EqualRect(&common, &cell));
    }
    EXPECT_TRUE(inside);
  }
}

TEST(xutil, default_font_record) {
  font_info f = default_font_info();
  EXPECT_FALSE(f.face.empty());
  EXPECT_GT(f.size, 0);
  EXPECT_EQ(f.color, 0xFEFEFEFEu);
  // Either value is right, as it follows the desktop's setting.
  EXPECT_TRUE(f.shadow == 0 || f.shadow == 2);
}

TEST(xutil, system_dlls_only_from_the_system_folder) {
  HMODULE k = load_system_library(L"version.dll");
  ASSERT_NE(k, nullptr);
  ::FreeLibrary(k);
  EXPECT_EQ(load_system_library(L"no_such_library_of_ours.dll"), nullptr);
  // A DLL planted in the current folder is found by the ordinary search, never by ours.
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring planted = test_support::make_scratch_subdir(L"dlls");
  ASSERT_TRUE(::CopyFileW((std::wstring(system) + L"\\version.dll").c_str(),
                          (planted + L"\\xlib_planted.dll").c_str(), FALSE));
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  // The current folder belongs to the process. Only EXPECT checks follow, because a failing ASSERT
  // would leave the test before the folder is put back.
  ASSERT_TRUE(::SetCurrentDirectoryW(planted.c_str()));
  EXPECT_EQ(load_system_library(L"xlib_planted.dll"), nullptr);
  // Shows that the copy can be loaded, so the null above comes from where the search looked and
  // not from a bad file.
  HMODULE found = ::LoadLibraryW(L"xlib_planted.dll");
  EXPECT_NE(found, nullptr);  // the folder really offers it
  if (found) ::FreeLibrary(found);
  ::SetCurrentDirectoryW(previous);
}

TEST(xutil, start_and_stop_of_the_library) {
  x_init();
  get_xtips().show_tip(nullptr, nullptr, L"A notice");
  EXPECT_NE(get_xtips().hwnd(), nullptr);
  x_load_bitmap(L"no_such_image.png", 100);  // kept whether or not it loaded
  // Counts exactly one entry, so the cache has to be empty when this test begins.
  EXPECT_EQ(x_bitmap_cache_size(), 1u);
  EXPECT_EQ(x_uninit(), 0);
  EXPECT_EQ(get_xtips().hwnd(), nullptr);  // the tip window is gone
  EXPECT_EQ(x_bitmap_cache_size(), 0u);    // and the image cache is empty
  EXPECT_EQ(x_init(), 1);                  // the library starts again
  get_xtips().show_tip(nullptr, nullptr, L"Again");
  EXPECT_NE(get_xtips().hwnd(), nullptr);
  x_uninit();
}

}  // namespace
