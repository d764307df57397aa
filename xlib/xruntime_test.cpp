// The library as the program starts it: the UI toolkit's texts, scale and factories, x_init's services, and the
// pictures of the title buttons and box menus from the program's UI archive (embedded in this test program as in
// tessarine.exe; there is no "ui" folder beside it, so every picture found here came from the archive).
#include "xlib/xruntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/ui_start.h"
#include "testing/wait_guard_on.h"
#include "testing/xlib/xtest_canvas.h"
#include "ui/global_manager.h"
#include "ui/zip_archive.h"
#include "xlib/xbitmap.h"
#include "xlib/xtimer.h"
#include "xlib/xutil.h"

namespace {

// The toolkit started as the program starts it, in one language, for one test.
struct toolkit {
  explicit toolkit(const wchar_t* language) { frame::init_ui(language); }
  ~toolkit() { frame::uninit_ui(); }
};

TEST(Xruntime, StartInstallsTheToolkitsAnswersAndStopTakesThemBack) {
  toolkit ui(L"ja");
  const std::wstring close_ja = L"\u9589\u3058\u308B";
  ASSERT_EQ(frame::lang_string(L"STRID_DESK_CLOSE"), close_ja);
  const uint64_t key = x_timer_key(nullptr, x_host_timer_id(1, 1));
  xruntime lib;
  // Before the start the library has no texts and no precise timers.
  EXPECT_EQ(lang_text(L"STRID_DESK_CLOSE"), L"");
  EXPECT_FALSE(x_mm_timer_start(key, 50));
  EXPECT_EQ(lib.report(), (std::vector<std::wstring>{L"xlib.started 0", L"xlib.text STRID_DESK_CLOSE "}));

  lib.start();
  EXPECT_TRUE(lib.started());
  EXPECT_EQ(&x_services(), &lib);
  EXPECT_EQ(lang_text(L"STRID_DESK_CLOSE"), close_ja);
  EXPECT_EQ(dpi_percent(), ui::GlobalManager::GetDpiScale());
  EXPECT_EQ(d2d_ready(), ui::GlobalManager::IsD2DReady());
  EXPECT_EQ(d2d_factory(), ui::GlobalManager::GetD2DFactory());
  EXPECT_EQ(wic_factory(), ui::GlobalManager::GetWICFactory());
  EXPECT_EQ(xbitmap::image_root(), ui::GlobalManager::GetResourcePath());
  {
    // The precise timers' guard is a lock nobody holds while waiting: taking it on a UI thread is no wait.
    test_support::wait_guard_on on;
    EXPECT_TRUE(x_mm_timer_start(key, 50));
    x_mm_timer_stop(key, true);
    EXPECT_TRUE(on.notes().empty()) << on.described();
  }
  EXPECT_EQ(lib.report(), (std::vector<std::wstring>{L"xlib.started 1", L"xlib.text STRID_DESK_CLOSE " + close_ja,
                                                      L"xlib.image close2.png 72x24"}));

  lib.stop();
  EXPECT_FALSE(lib.started());
  EXPECT_NE(&x_services(), &lib);
  EXPECT_EQ(lang_text(L"STRID_DESK_CLOSE"), L"");
  EXPECT_FALSE(x_mm_timer_start(key, 50));
}

// The total alpha of one frame of a picture drawn at its own size at 100 percent.
unsigned frame_ink(xbitmap& b, int unit, int index, xtest::canvas& c) {
  c.fill(0);
  EXPECT_TRUE(b.draw(c.dc(), nullptr, index, RECT{0, 0, unit, unit})) << b.name() << " frame " << index;
  unsigned ink = 0;
  for (int y = 0; y < unit; ++y)
    for (int x = 0; x < unit; ++x) ink += xtest::canvas::alpha(c.at(x, y));
  return ink;
}

TEST(Xruntime, EveryPictureOfTheTitleButtonsAndBoxMenusShipsInTheArchiveAtBothScales) {
  toolkit ui(L"en-US");
  ASSERT_TRUE(ui::GlobalManager::IsUseZip());
  xruntime lib;
  lib.start();
  struct picture {
    const wchar_t* name;
    int frames;  // title buttons: normal, hover, pressed side by side; menu pictures: one
    int unit;    // pixels of one frame at 100 percent
  };
  const picture pictures[] = {
      // Title buttons, with the roll-up buttons of every title side.
      {L"menu.png", 3, 24}, {L"close2.png", 3, 24}, {L"lock.png", 3, 24}, {L"unlock.png", 3, 24},
      {L"expand.png", 3, 24}, {L"unexpand.png", 3, 24}, {L"expand2.png", 3, 24}, {L"unexpand2.png", 3, 24},
      {L"vexpand.png", 3, 24}, {L"vexpand2.png", 3, 24}, {L"icon.png", 3, 24}, {L"list.png", 3, 24},
      // Box menu entries.
      {L"add_box.png", 1, 16}, {L"folder.png", 1, 16}, {L"recent.png", 1, 16}, {L"backup.png", 1, 16},
      {L"export.png", 1, 16}, {L"import.png", 1, 16}, {L"arrange_box.png", 1, 16}, {L"setting.png", 1, 16},
      {L"feedback.png", 1, 16}, {L"exit.png", 1, 16}, {L"logo.png", 1, 16}, {L"add_map_box.png", 1, 16},
      {L"disband_map_box.png", 1, 16}, {L"disband_box.png", 1, 16}, {L"disband_folder.png", 1, 16},
      {L"disband_multi.png", 1, 16}, {L"detach.png", 1, 16}, {L"detach_all.png", 1, 16}, {L"rename.png", 1, 16},
  };
  const ui::ZipArchive* zip = ui::GlobalManager::GetZip();
  ASSERT_NE(zip, nullptr);
  for (const picture& p : pictures) {
    SCOPED_TRACE(testing::Message() << std::string(p.name, p.name + wcslen(p.name)));
    EXPECT_TRUE(zip->Contains(std::wstring(L"ui/themes/default/desktop/") + p.name));
    EXPECT_TRUE(zip->Contains(std::wstring(L"ui/themes/default/desktop/dpi@250/") + p.name));
    xbitmap b;
    b.load(p.name, 100, p.frames);
    const SIZE plain = b.image_size();
    EXPECT_EQ(plain.cx, p.unit * p.frames);
    EXPECT_EQ(plain.cy, p.unit);
    // Above 100 percent the high-DPI copy: 2.5 times the size, frames in the same places.
    for (int percent : {150, 250}) {
      b.load(p.name, percent, p.frames);
      const SIZE high = b.image_size();
      EXPECT_EQ(high.cx, p.unit * p.frames * 5 / 2) << percent;
      EXPECT_EQ(high.cy, p.unit * 5 / 2) << percent;
    }
    b.load(p.name, 100, p.frames);
    xtest::canvas c(p.unit, p.unit);
    const unsigned normal = frame_ink(b, p.unit, 0, c);
    EXPECT_GT(normal, 255u * 8) << "frame 0 shows the picture";
    if (p.frames == 3) {
      // Hover is brighter than normal; pressed shows the same glyph, sunk in.
      const unsigned hover = frame_ink(b, p.unit, 1, c);
      std::vector<uint32_t> hover_pixels;
      for (int y = 0; y < p.unit; ++y)
        for (int x = 0; x < p.unit; ++x) hover_pixels.push_back(c.at(x, y));
      const unsigned pressed = frame_ink(b, p.unit, 2, c);
      std::vector<uint32_t> pressed_pixels;
      for (int y = 0; y < p.unit; ++y)
        for (int x = 0; x < p.unit; ++x) pressed_pixels.push_back(c.at(x, y));
      EXPECT_GT(hover, normal);
      EXPECT_NEAR(static_cast<double>(pressed), static_cast<double>(hover), hover * 0.1);
      EXPECT_NE(pressed_pixels, hover_pixels);
    } else {
      // Menus ask for a square bitmap of 16 pixels scaled by the view: 24 at 150 percent.
      b.load(p.name, 150, 1);
      HBITMAP menu = b.icon_bitmap(24);
      ASSERT_NE(menu, nullptr);
      BITMAP bm{};
      ASSERT_TRUE(::GetObjectW(menu, sizeof(bm), &bm));
      EXPECT_EQ(bm.bmWidth, 24);
    }
  }
  lib.stop();
}

}  // namespace
