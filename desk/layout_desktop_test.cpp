// Layouts of the program's desk window on the stand-in desktop: the picture of a save shows the boxes over the
// wallpaper (painted by the window's elements, not read from the screen), and 3063 through the window brings
// the layout back.
#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "desk/desk_root.h"
#include "desk/desk_wnd.h"
#include "desk/private_messages.h"
#include "frame/module.h"
#include "frame/multi_screen.h"
#include "frame/registry.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/ui_start.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "items/multi_thread.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/hung_shell_window.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/wallpaper_test_support.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "tools/standin_shell/standin_client.h"
#include "ui/gdiplus_api.h"
#include "xlib/xruntime.h"
#include "win/own_messages.h"

namespace {

using namespace desk;

class LayoutsOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(shell_.start()) << shell_.error();
    folder_ = test_support::make_scratch_subdir(L"layout desktop");
    env_.cache_folder = test_support::make_scratch_subdir(L"cache");
    env_.run_jobs = false;
    frame::scenter::instance().layout()->set_path(test_support::make_scratch_subdir(L"layouts"));
  }
  void TearDown() override {
    if (HWND d = frame::app_module().desk_hwnd(); d && IsWindow(d)) SendMessageW(d, WM_CLOSE, 0, 0);
    frame::app_module().set_desk_hwnd(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  standin::shell_process shell_;
  container_env env_;
  std::wstring folder_;
};

// Sky with a sun over a green hill.
COLORREF landscape(int x, int y) {
  const int dx = x - 300, dy = y - 90;
  if (dx * dx + dy * dy < 36 * 36) return RGB(0xFF, 0xE0, 0x80);
  if (y > 220 + x / 8) return RGB(0x38, 0x90, 0x40);
  return RGB(0x60 + y / 3, 0x98 + y / 4, 0xE0);
}

// Ends the desktop window while a look at the layout folder is held (`back` looks answered before it): the end waits
// for none, and the held look comes back once released, leaving no task running.
void end_while_held(HWND h, desk_test::held_layout_folder& held, int back) {
  const DWORD start = ::GetTickCount();
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_LT(::GetTickCount() - start, 1500u) << "the end waited for the layout folder";
  EXPECT_EQ(held.back.load(), back);
  ::SetEvent(held.release.get());
  EXPECT_TRUE(test_support::pump_until([&] { return held.back.load() == back + 1 && multi_thread::tasks_running() == 0; }));
  test_support::pump_pending();
}

TEST_F(LayoutsOnTheDesktop, APictureOfTheBoxesOverTheWallpaperAndTheLayoutComesBack) {
  frame::init_ui(L"en-US");
  xruntime lib;
  lib.start();
  const int kW = 640, kH = 400;
  const std::wstring picture = folder_ + L"\\landscape.bmp";
  ASSERT_TRUE(desk_test::write_bmp(picture, kW, kH, landscape));
  ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", picture));

  HWND h = desk_wnd::create_instance(env_, {});
  ASSERT_NE(h, nullptr);
  auto* window = static_cast<desk_wnd*>(xhost::from_hwnd(h));
  auto container = window->container();
  ASSERT_TRUE(container);
  // The start settled (its views fitted to the monitors) and the wallpaper shown, as when a user saves.
  auto root = window->desk_root_element();
  ASSERT_TRUE(test_support::pump_until([&] { return root->wallpaper().has_pieces_for(kWallpaperGdi); }));
  view_ptr desktop = container->primary_desktop_view();
  ASSERT_TRUE(desktop);
  std::vector<frame::monitor_info> monitors;
  frame::multi_screen_instance().monitor_list(monitors, true);
  ASSERT_FALSE(monitors.empty());
  const RECT screen = monitors[0].info.rcMonitor;
  const int cx = screen.right - screen.left, cy = screen.bottom - screen.top;
  const int left = (cx - kW) / 2, top = (cy - kH) / 2;
  RECT desktop_rect{};
  desktop->element().get_window_rect(desktop_rect, true);
  const RECT box_rect{left + 120 - desktop_rect.left, top + 80 - desktop_rect.top, left + 400 - desktop_rect.left,
                      top + 360 - desktop_rect.top};
  view_ptr box = container->create_view(L"Documents", 0, box_rect, desktop->element_id(),
                                        category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box);
  // A category box holds files of the desktop (a layout gives a box no file of another folder).
  desk_test::desktop_files files;
  for (const wchar_t* name : {L"Budget 2024.xlsx", L"Holiday plans.docx", L"Notes.txt", L"Invoice 117.pdf"}) {
    ASSERT_TRUE(container->add_item_to_view(box, app_data::create(files.make_exact(name))));
  }
  const std::uint32_t box_id = box->box_id();
  RECT saved_rect{};
  box->element().get_window_rect(saved_rect, true);

  // The layout page's backup button: 3062 with its token and lParam 1, sent to the window, which answers that the
  // save started; the settings window hears how it went, with the token.
  desk_test::setting_stand_in settings;
  auto layouts = frame::scenter::instance().layout();
  const std::size_t before = layouts->entries().size();
  EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 7, 1), frame::kLayoutSaveStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return !settings.answers.empty(); }));
  EXPECT_EQ(settings.answers.back(), (std::pair<WPARAM, LRESULT>{7, frame::kLayoutSaved}));
  ASSERT_EQ(layouts->entries().size(), before + 1);
  const std::wstring name = layouts->entries().back().name;
  EXPECT_EQ(settings.told, (std::vector<std::pair<WPARAM, std::wstring>>{{7, name}}));
  RECT wr{};
  ::GetWindowRect(h, &wr);
  {
    Gdiplus::Bitmap shot(layouts->image_path(name).c_str());
    ASSERT_EQ(shot.GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(static_cast<LONG>(shot.GetWidth()), wr.right - wr.left);
    ASSERT_EQ(static_cast<LONG>(shot.GetHeight()), wr.bottom - wr.top);
    const auto at = [&](int x, int y) {
      Gdiplus::Color c;
      shot.GetPixel(x, y, &c);
      return RGB(c.GetR(), c.GetG(), c.GetB());
    };
    // Beside the box the wallpaper; inside it the box's own background over it.
    RECT outer = saved_rect;
    ::OffsetRect(&outer, -wr.left, -wr.top);
    const int y = outer.bottom - 8;
    EXPECT_EQ(at(outer.right + 6, y), landscape(outer.right + 6 - left, y - top));
    EXPECT_NE(at((outer.left + outer.right) / 2, y), landscape((outer.left + outer.right) / 2 - left, y - top));
  }
  if (const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR")) {
    // docs/shots/layout_wallpaper.png: the layout's picture around the centred wallpaper.
    Gdiplus::Bitmap shot(layouts->image_path(name).c_str());
    const int sx = left - 40, sy = top - 30, sw = kW + 80, sh = kH + 60;
    std::unique_ptr<Gdiplus::Bitmap> part(shot.Clone(sx, sy, sw, sh, PixelFormat32bppARGB));
    ASSERT_TRUE(part);
    const CLSID png = frame::png_encoder_clsid();
    EXPECT_EQ(part->Save((std::wstring(shots) + L"\\layout_wallpaper.png").c_str(), &png, nullptr), Gdiplus::Ok);
  }

  // Moved and removed; the layout through the window as the layout page applies it (an address: this thread's
  // marked send, with the page's token). The window answers that the layout is being read; the page hears later
  // how it went.
  container->disband_view(box);
  ASSERT_FALSE(container->view_by_box_id(box_id));
  // A layout that is not there is refused, and the layout page is told.
  const std::wstring missing = L"20010101000000";
  EXPECT_EQ(send_with_pointer(h, kMsgApplyLayout, 9, missing.c_str()), frame::kLayoutApplyStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return !settings.applied.empty(); }));
  EXPECT_EQ(settings.applied.back(), (std::pair<WPARAM, LRESULT>{9, frame::kLayoutRefused}));
  // The layout's boxes come when its read answered.
  EXPECT_EQ(send_with_pointer(h, kMsgApplyLayout, 10, name.c_str()), frame::kLayoutApplyStarted);
  EXPECT_FALSE(container->view_by_box_id(box_id)) << "applied before its read answered";
  ASSERT_TRUE(test_support::pump_until([&] { return settings.applied.size() == 2u; }));
  EXPECT_EQ(settings.applied.back(), (std::pair<WPARAM, LRESULT>{10, frame::kLayoutApplied}));
  view_ptr back = container->view_by_box_id(box_id);
  ASSERT_TRUE(back);
  RECT back_rect{};
  back->element().get_window_rect(back_rect, true);
  EXPECT_TRUE(::EqualRect(&back_rect, &saved_rect));
  app_list items;
  back->category()->get_apps(items);
  EXPECT_EQ(items.size(), 4u);

  // A layout folder that cannot be made (a file has its name): nothing is saved, and the page hears why.
  const std::wstring blocked = test_support::make_scratch_subdir(L"blocked layouts");
  ASSERT_TRUE(test_support::write_file(blocked + L"\\layout", "a file, not a folder"));
  layouts->set_path(blocked);
  const std::size_t saved_before = layouts->entries().size();
  EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 8, 1), frame::kLayoutSaveStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return settings.answers.size() == 2u; }));
  EXPECT_EQ(settings.answers.back(), (std::pair<WPARAM, LRESULT>{8, frame::kLayoutNotWritten}));
  EXPECT_EQ(layouts->entries().size(), saved_before);

  ::SendMessageW(h, WM_CLOSE, 0, 0);
  lib.stop();
  frame::uninit_ui();
}

// A layout saved while the shell's desktop window hangs, by the backup timer and from the layout page: the picture
// shows the wallpaper as the root renders it, and nothing of the shell's is asked (its window would hold the
// desktop's thread for as long as it hangs).
TEST_F(LayoutsOnTheDesktop, ASaveWhileTheShellHangsAsksNothingOfIt) {
  constexpr DWORD kHangMs = 8000;
  constexpr double kMessageBudgetMs = 2000;  // far below the hang
  frame::init_ui(L"en-US");
  xruntime lib;
  lib.start();
  const std::wstring picture = folder_ + L"\\landscape.bmp";
  ASSERT_TRUE(desk_test::write_bmp(picture, 640, 400, landscape));
  ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", picture));
  HWND h = desk_wnd::create_instance(env_, {});
  ASSERT_NE(h, nullptr);
  auto container = static_cast<desk_wnd*>(xhost::from_hwnd(h))->container();
  ASSERT_TRUE(container);
  desk_test::setting_stand_in settings;
  auto layouts = frame::scenter::instance().layout();
  {
    desk_test::hung_shell_window shell(kHangMs);  // found before the stand-in's
    ASSERT_EQ(frame::find_progman(), shell.window());
    test_support::wait_guard_on guard;
    // The automatic backup's timer fires (once a run, before the user saved one).
    container->set_timer(desk_container::kBackupTimer, 1);
    ASSERT_TRUE(test_support::pump_until([&] { return layouts->entries().size() == 1; }));
    // The layout page's backup button.
    EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 7, 1), frame::kLayoutSaveStarted);
    ASSERT_TRUE(test_support::pump_until([&] { return !settings.answers.empty(); }));
    EXPECT_TRUE(guard.notes().empty()) << guard.described();
    EXPECT_LT(guard.longest_ms(), kMessageBudgetMs) << "message " << win::wait_guard::longest_message().message;
  }
  EXPECT_EQ(settings.answers.back(), (std::pair<WPARAM, LRESULT>{7, frame::kLayoutSaved}));
  ASSERT_EQ(layouts->entries().size(), 2u);
  std::vector<frame::monitor_info> monitors;
  frame::multi_screen_instance().monitor_list(monitors, true);
  ASSERT_FALSE(monitors.empty());
  const RECT screen = monitors[0].info.rcMonitor;
  const int left = (screen.right - screen.left - 640) / 2, top = (screen.bottom - screen.top - 400) / 2;
  for (const auto& entry : layouts->entries()) {
    Gdiplus::Bitmap shot(layouts->image_path(entry.name).c_str());
    ASSERT_EQ(shot.GetLastStatus(), Gdiplus::Ok);
    Gdiplus::Color c;
    shot.GetPixel(left + 300, top + 90, &c);  // the sun
    EXPECT_EQ(RGB(c.GetR(), c.GetG(), c.GetB()), landscape(300, 90)) << "the wallpaper in the picture";
  }
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  lib.stop();
  frame::uninit_ui();
}

// The layout page saves a layout into a folder on a share that stops answering: the look at the folder and the
// writes run on a worker, so the desktop answers meanwhile; when the share answers the layout is saved and the
// page told. The end waits for no save held by the share.
TEST_F(LayoutsOnTheDesktop, ALayoutFolderThatDoesNotAnswerHoldsNeitherTheDesktopNorTheEnd) {
  auto held = std::make_shared<desk_test::held_layout_folder>();
  env_.layout_folder_there = held->probe(held);
  frame::init_ui(L"en-US");
  xruntime lib;
  lib.start();
  HWND h = desk_wnd::create_instance(env_, {});
  ASSERT_NE(h, nullptr);
  desk_test::setting_stand_in settings;
  auto layouts = frame::scenter::instance().layout();
  const std::size_t before = layouts->entries().size();

  // Another program's message to the desk window, while the folder is being looked at.
  EXPECT_TRUE(test_support::answers_while(
      h, [&] { EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 5, 1), frame::kLayoutSaveStarted); },
      [&] { return held->looks.load() == 1; }))
      << "the desktop's thread waited for the layout folder";
  EXPECT_NE(held->thread.load(), ::GetCurrentThreadId());
  EXPECT_EQ(layouts->entries().size(), before);
  EXPECT_TRUE(settings.answers.empty());

  ::SetEvent(held->release.get());
  ASSERT_TRUE(test_support::pump_until([&] { return !settings.answers.empty(); }));
  EXPECT_EQ(settings.answers, (std::vector<std::pair<WPARAM, LRESULT>>{{5, frame::kLayoutSaved}}));
  ASSERT_EQ(layouts->entries().size(), before + 1);
  const std::wstring name = layouts->entries().back().name;
  EXPECT_EQ(settings.told, (std::vector<std::pair<WPARAM, std::wstring>>{{5, name}}));
  EXPECT_NE(::GetFileAttributesW(layouts->backup_path(name).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(::GetFileAttributesW(layouts->image_path(name).c_str()), INVALID_FILE_ATTRIBUTES);

  // Held again as the program ends: the end does not wait for it, and nothing is written or answered afterwards.
  const auto layout_files = [&] {
    int n = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((layouts->folder() + L"\\*.backup").c_str(), &data);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(find, &data)) ++n;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
    return n;
  };
  const int files_before = layout_files();
  ::ResetEvent(held->release.get());
  EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 6, 1), frame::kLayoutSaveStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return held->looks.load() == 2; }));
  end_while_held(h, *held, 1);
  EXPECT_EQ(settings.answers.size(), 1u);
  EXPECT_EQ(layouts->entries().size(), before + 1);
  EXPECT_EQ(layout_files(), files_before);
  lib.stop();
  frame::uninit_ui();
}

// The layout page applies a layout whose folder is on a share that stops answering: the layout is read on a
// worker, so the desktop answers meanwhile; when the share answers the layout's boxes come and the page is told.
// The end waits for no read held by the share, and nothing is applied afterwards.
TEST_F(LayoutsOnTheDesktop, ALayoutReadFromAFolderThatDoesNotAnswerHoldsNeitherTheDesktopNorTheEnd) {
  auto held = std::make_shared<desk_test::held_layout_folder>();
  ::SetEvent(held->release.get());  // the save that makes the layout is not held
  env_.layout_folder_there = held->probe(held);
  frame::init_ui(L"en-US");
  xruntime lib;
  lib.start();
  HWND h = desk_wnd::create_instance(env_, {});
  ASSERT_NE(h, nullptr);
  auto container = static_cast<desk_wnd*>(xhost::from_hwnd(h))->container();
  ASSERT_TRUE(container);
  view_ptr desktop = container->primary_desktop_view();
  ASSERT_TRUE(desktop);
  desk_test::setting_stand_in settings;
  view_ptr box = container->create_view(L"Notes", 0, RECT{40, 40, 300, 300}, desktop->element_id(),
                                        category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box);
  const std::uint32_t box_id = box->box_id();
  EXPECT_EQ(win::send_own(h, kMsgSaveLayout, 1, 1), frame::kLayoutSaveStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return !settings.answers.empty(); }));
  ASSERT_EQ(settings.told.size(), 1u);
  const std::wstring name = settings.told[0].second;
  container->disband_view(box);

  // Another program's message to the desk window, while the layout is being read.
  ::ResetEvent(held->release.get());
  EXPECT_TRUE(test_support::answers_while(
      h, [&] { EXPECT_EQ(send_with_pointer(h, kMsgApplyLayout, 2, name.c_str()), frame::kLayoutApplyStarted); },
      [&] { return held->looks.load() == 2; }))
      << "the desktop's thread waited for the layout folder";
  EXPECT_NE(held->thread.load(), ::GetCurrentThreadId());
  EXPECT_FALSE(container->view_by_box_id(box_id));
  EXPECT_TRUE(settings.applied.empty());

  ::SetEvent(held->release.get());
  ASSERT_TRUE(test_support::pump_until([&] { return !settings.applied.empty(); }));
  EXPECT_EQ(settings.applied, (std::vector<std::pair<WPARAM, LRESULT>>{{2, frame::kLayoutApplied}}));
  EXPECT_TRUE(container->view_by_box_id(box_id)) << "the layout's box did not come";

  // Held again as the program ends: the end does not wait for it, and nothing is answered afterwards.
  ::ResetEvent(held->release.get());
  EXPECT_EQ(send_with_pointer(h, kMsgApplyLayout, 3, name.c_str()), frame::kLayoutApplyStarted);
  ASSERT_TRUE(test_support::pump_until([&] { return held->looks.load() == 3; }));
  box.reset();
  desktop.reset();
  container.reset();
  end_while_held(h, *held, 2);
  EXPECT_EQ(settings.applied.size(), 1u);
  lib.stop();
  frame::uninit_ui();
}

}  // namespace
