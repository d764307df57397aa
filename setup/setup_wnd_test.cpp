#include "setup/setup_wnd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/app_paths.h"
#include "frame/shell_windows.h"
#include "frame/ui_start.h"
#include "setup/install_paths.h"
#include "setup/setup_status.h"
#include "setup/setup_ui.h"
#include "setup/setup_worker.h"
#include "testing/outside_sweep.h"
#include "testing/pump.h"
#include "testing/setup/setup_fakes.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/gdiplus_api.h"
#include "ui/lang_table.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/own_messages.h"

namespace setup {
namespace {

using setup_test::fake_system;

ui::Control* find(HWND window, const wchar_t* name) {
  ui::Window* w = ui::Window::FromHWND(window);
  if (!w) return nullptr;
  w->EnsureLayout();
  return w->FindControl(name);
}

void click(HWND window, const wchar_t* name) {
  ui::Control* c = find(window, name);
  ASSERT_NE(c, nullptr) << testing::PrintToString(std::wstring(name));
  const RECT& r = c->GetPos();
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::SendMessageW(window, WM_MOUSEMOVE, 0, at);
  ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// The message box the window shows over itself; null when there is none.
HWND box_over(HWND window) {
  for (HWND box = ::FindWindowExW(nullptr, nullptr, L"_cls_msgbox_", nullptr); box;
       box = ::FindWindowExW(nullptr, box, L"_cls_msgbox_", nullptr)) {
    if (::GetWindow(box, GW_OWNER) == window && ::IsWindowVisible(box)) return box;
  }
  return nullptr;
}

std::wstring text_of(HWND window, const wchar_t* name) {
  ui::Control* c = find(window, name);
  return c ? c->GetText() : L"<none>";
}

// Writes what a window shows as a PNG file into the folder TESSARINE_SETUP_SHOTS names (the scratch folder
// otherwise), and checks that it holds more than one colour.
void shoot(HWND window, const wchar_t* name) {
  ::UpdateWindow(window);
  RECT rc{};
  ::GetWindowRect(window, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  EXPECT_TRUE(::PrintWindow(window, mem, 0));
  // Text and buttons: pixels darker than the white background.
  int dark = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) dark += GetRValue(::GetPixel(mem, x, y)) < 128;
  EXPECT_GT(dark, 50) << "a blank picture";
  ::SelectObject(mem, old);
  const char* folder = std::getenv("TESSARINE_SETUP_SHOTS");
  const std::wstring dir = folder ? std::wstring(folder, folder + std::strlen(folder)) : test_support::scratch_dir();
  const CLSID png = frame::png_encoder_clsid();
  Gdiplus::Bitmap image(bmp, nullptr);
  EXPECT_EQ(image.Save((dir + L"\\" + name).c_str(), &png, nullptr), Gdiplus::Ok);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
}

class SetupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    init_setup_ui(L"en-US");
    system_ = std::make_shared<fake_system>();
    dir_ = test_support::make_scratch_subdir(L"apps") + L"\\Tessarine";
#ifdef SETUP_FIXTURE_DIR
    payload_ = setup_test::fixture(L"good.7z");
#endif
  }
  void TearDown() override {
    if (system_->hold) ::SetEvent(system_->hold);
    worker_.wait();
    for (HWND w : {window_, ::FindWindowW(L"_cls_msgbox_", nullptr)})
      if (w && ::IsWindow(w)) ::DestroyWindow(w);
    test_support::pump_pending();
    frame::uninit_ui();
  }

  HWND open_installer(Ifile_holders* holders = nullptr) {
    install_request r;
    r.install_dir = dir_;
    r.version = L"1.0.0.1";
    r.payload = {payload_.data(), payload_.size()};
    r.holders = holders;
    install_wnd* w = install_wnd::create(r, system_, worker_);
    window_ = w ? w->GetHWND() : nullptr;
    installer_ = w;
    test_support::pump_pending();
    return window_;
  }
  // The remover's window over a folder holding the remover's file, with a data folder of its own.
  HWND open_remover() {
    removal_facts facts;
    facts.default_dir = test_support::make_scratch_subdir(L"data");
    EXPECT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
    EXPECT_TRUE(test_support::write_file(dir_ + L"\\remover.exe", "MZ"));
    setup_test::write_record(dir_, {k_remover_exe});
    remover_wnd* w = remover_wnd::create(dir_, facts, system_, worker_);
    window_ = w ? w->GetHWND() : nullptr;
    test_support::pump_pending();
    return window_;
  }
  setup_wnd* wnd() const { return static_cast<setup_wnd*>(ui::Window::FromHWND(window_)); }
  // The worker's report, as the program's own post.
  void post_status(int status) {
    win::post_own(window_, k_msg_status, 0, status);
    test_support::pump_pending();
  }
  bool closed(DWORD ms = 60000) {
    return test_support::pump_until([this] { return !::IsWindow(window_); }, ms);
  }

  win::com_init com_;
  std::shared_ptr<fake_system> system_;
  setup_worker worker_;
  std::wstring dir_;
  std::string payload_;
  HWND window_ = nullptr;
  install_wnd* installer_ = nullptr;
};

TEST_F(SetupWindow, TheInstallPageShowsTheFolder) {
  ASSERT_NE(open_installer(), nullptr);
  wchar_t cls[64] = {};
  ::GetClassNameW(window_, cls, 64);
  EXPECT_STREQ(cls, L"_cls_setup_");
  EXPECT_TRUE(::IsWindowVisible(window_));
  EXPECT_EQ(wnd()->current_page(), L"vb_inst");
  EXPECT_EQ(text_of(window_, L"re_path"), dir_);
  EXPECT_EQ(text_of(window_, L"btn_inst"), L"Install");
  shoot(window_, L"setup_install_page.png");
  click(window_, L"btn_agreement");
  click(window_, L"hb_tessari");
  EXPECT_EQ(system_->pages,
            (std::vector<std::wstring>{L"https://www.tessarine.example/terms", frame::make_site_url(L"setup")}));
  EXPECT_FALSE(worker_.started());
}

TEST_F(SetupWindow, StatusesWithoutAnErrorKeepToThePageOrClose) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    const wchar_t* page;  // the page afterwards; null: the window closed
  } cases[] = {
      {"started", {0}, L"vb_insting"},
      {"stopped alone", {2}, L"vb_inst"},
      {"unknown", {15}, L"vb_inst"},
      {"registration incomplete", {0, 6, 7}, L"vb_insting"},  // no longer closes the window
      {"finished", {0, 1}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(open_installer(), nullptr);
    for (int status : c.statuses) post_status(status);
    if (!c.page) {
      EXPECT_TRUE(closed());
      continue;
    }
    EXPECT_EQ(wnd()->current_page(), c.page);
    EXPECT_EQ(find(window_, L"closebtn")->IsEnabled(), c.statuses[0] != 0);
    EXPECT_EQ(box_over(window_), nullptr);
    if (c.statuses[0] == 0) {
      win::post_own(window_, k_msg_progress, 0, 42);
      test_support::pump_pending();
      EXPECT_EQ(wnd()->progress_value(), 42);
      shoot(window_, L"setup_progress_page.png");
    }
    ::DestroyWindow(window_);
    test_support::pump_pending();
  }
}

// Anybody can post or send the window a status or a progress: only its own worker's reach it. Another program's
// "finished" before the worker's news of an incomplete registration neither closes the window nor keeps the news
// from being told.
TEST_F(SetupWindow, AnotherProgramsStatusAndProgressReachNothing) {
  ASSERT_NE(open_installer(), nullptr);
  post_status(0);
  ::PostMessageW(window_, k_msg_status, 0, 1);
  ::PostMessageW(window_, k_msg_progress, 0, 77);
  const HWND w = window_;
  ASSERT_TRUE(test_support::run_on_another_thread([w] {
    ::SendMessageW(w, k_msg_status, 0, 1);
    ::SendMessageW(w, k_msg_progress, 0, 88);
  }));
  test_support::pump_pending();
  ASSERT_TRUE(::IsWindow(window_)) << "another program's status closed the window";
  EXPECT_EQ(wnd()->current_page(), L"vb_insting");
  EXPECT_NE(wnd()->progress_value(), 77);
  EXPECT_NE(wnd()->progress_value(), 88);
  post_status(6);
  post_status(1);
  HWND box = box_over(window_);
  ASSERT_NE(box, nullptr) << "the incomplete registration went untold";
  EXPECT_EQ(text_of(box, L"lb_smaller"), setup_text(L"STRID_DESK_INST_ERROR_REGISTER"));
  click(box, L"btn_yes");
  EXPECT_TRUE(closed());
}

// What another program may send or post to the window, and nothing else: its table (the user's input, a close
// request, the taskbar's window menu) and a sweep of every message outside it, sent and posted from another
// thread. The window stays on its page with nothing started, nothing shown over it and nothing asked of the system.
TEST_F(SetupWindow, TakesFromOtherProgramsOnlyItsTable) {
  ASSERT_NE(open_installer(), nullptr);
  const HWND w = window_;
  test_support::sweep_figures f;
  ASSERT_TRUE(test_support::run_on_another_thread([&] {
    PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    f = test_support::sweep(w, [](UINT m, bool sent) {
      return test_support::input_row(m, sent) || m == WM_CLOSE || m == WM_SYSCOMMAND;
    });
  }));
  test_support::pump_pending();
  std::printf("[ sweep ] setup window (_cls_setup_): %zu sent, %zu posted\n", f.sent, f.posted);
  EXPECT_EQ(f.stopped_at, 0u) << "the window stopped answering at message " << f.stopped_at;
  ASSERT_TRUE(::IsWindow(window_));
  EXPECT_EQ(wnd()->current_page(), L"vb_inst");
  EXPECT_EQ(box_over(window_), nullptr);
  EXPECT_FALSE(worker_.started());
  EXPECT_TRUE(system_->pages.empty());
}

// Each error shows its box over the window, which closes when the box is answered; an incomplete registration is
// named once the installation has finished.
TEST_F(SetupWindow, ErrorsShowTheirBoxAndThenTheWindowCloses) {
  struct Case {
    std::vector<int> statuses;
    const wchar_t* small_text;
  } cases[] = {
      {{0, 3}, L"STRID_DESK_INST_ERROR_UNZIP"},
      {{0, 4, 2}, L"STRID_DESK_INST_ERROR_CREATE_DIR"},
      {{0, 5}, L"STRID_DESK_INST_ERROR_WRITE_FILE"},
      {{8, 2}, L"STRID_DESK_INST_ERROR_NO_EMBEDDED_FILE"},
      {{0, 9}, L"STRID_DESK_INST_ERROR_EMBEDDED_FILE"},
      {{0, 10, 2}, L"STRID_DESK_INST_ERROR_PUT_BACK"},
      {{0, 11, 2}, L"STRID_DESK_INST_ERROR_FOREIGN_REMOVER"},
      {{0, 6, 1}, L"STRID_DESK_INST_ERROR_REGISTER"},
      {{0, 7, 1}, L"STRID_DESK_INST_ERROR_REGISTER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.small_text)));
    ASSERT_NE(open_installer(), nullptr);
    for (int status : c.statuses) post_status(status);
    HWND box = box_over(window_);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text_of(box, L"lb_smaller"), setup_text(c.small_text));
    EXPECT_TRUE(::IsWindow(window_)) << "the window stays until the box is answered";
    click(box, L"btn_yes");
    EXPECT_TRUE(closed());
  }
}

TEST_F(SetupWindow, AnErrorBoxNamesTheError) {
  ASSERT_NE(open_installer(), nullptr);
  post_status(0);
  post_status(5);
  HWND box = box_over(window_);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(box, L"lb_bigger"), L"Installation failed");
  EXPECT_EQ(text_of(box, L"title"), L"Tessarine Setup");
  EXPECT_FALSE(find(box, L"btn_no")->IsVisible());
  EXPECT_FALSE(find(box, L"btn_feedback")->IsVisible());
  shoot(box, L"setup_error_box.png");
  click(box, L"closebtn");  // any way of closing the box closes the window
  EXPECT_TRUE(closed());
}

TEST_F(SetupWindow, MissingTextsFallBackToEnglish) {
  ui::LangTable english, partial;
  ASSERT_TRUE(english.Load("STRID_A=English A\nSTRID_B=English B\n"));
  ASSERT_TRUE(partial.Load("STRID_A=Japanese A\n"));
  EXPECT_EQ(text_or_english(L"STRID_A", partial, english), L"Japanese A");
  EXPECT_EQ(text_or_english(L"STRID_B", partial, english), L"English B");
  EXPECT_EQ(text_or_english(L"STRID_C", partial, english), L"");
  frame::uninit_ui();
  init_setup_ui(L"ja-JP");
  EXPECT_EQ(setup_text(L"STRID_DESK_OK"), L"OK");
  EXPECT_NE(setup_text(L"STRID_DESK_INST_ERROR"), L"Installation failed");
}

#ifdef SETUP_FIXTURE_DIR
TEST_F(SetupWindow, OneClickStartsOneInstallationAndTheWindowWaitsForIt) {
  win::unique_handle hold(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  system_->hold = hold.get();
  ASSERT_NE(open_installer(), nullptr);
  click(window_, L"btn_inst");
  click(window_, L"btn_inst");  // before the page changes
  EXPECT_FALSE(installer_->start_install());
  ASSERT_TRUE(test_support::pump_until([this] { return wnd()->current_page() == L"vb_insting"; }));
  // While the work runs the window does not close.
  ::SendMessageW(window_, WM_CLOSE, 0, 0);
  ::SendMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
  wnd()->Close(0);
  test_support::pump_for(200);
  EXPECT_TRUE(::IsWindow(window_));
  ::SetEvent(hold.get());
  EXPECT_TRUE(closed());
  EXPECT_EQ(system_->closed.size(), 1u);
  EXPECT_TRUE(path_exists(dir_ + L"\\tessarine-x64.exe"));
}

TEST_F(SetupWindow, AnOlderInstalledProgramBringsTheUpgradeNotice) {
  // No version resource: older than the threshold.
  ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(dir_ + L"\\tessarine-x64.exe", "no version"));
  ASSERT_NE(open_installer(), nullptr);
  HWND box = nullptr;
  ASSERT_TRUE(test_support::pump_until([&] { return (box = box_over(window_)) != nullptr; }));
  EXPECT_EQ(text_of(box, L"lb_bigger"), setup_text(L"STRID_DESK_UPDATE_TIPS"));
  click(box, L"btn_no");
  EXPECT_TRUE(closed());
  EXPECT_FALSE(worker_.started());

  // Yes installs over it.
  ASSERT_NE(open_installer(), nullptr);
  ASSERT_TRUE(test_support::pump_until([&] { return (box = box_over(window_)) != nullptr; }));
  click(box, L"btn_yes");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(worker_.started());
  std::string bytes;
  ASSERT_TRUE(test_support::read_file(dir_ + L"\\tessarine-x64.exe", bytes));
  EXPECT_NE(bytes, "no version");
}

// A program of this build's version (1.0.0.1), which is at or above the threshold, installed in the folder.
void install_current_program(const std::wstring& dir) {
  std::wstring remover = L"Z:";
  for (const char* p = SETUP_REMOVER_EXE; *p; ++p) remover += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(::CopyFileW(remover.c_str(), (dir + L"\\tessarine-x64.exe").c_str(), FALSE));
}

TEST_F(SetupWindow, ACurrentInstalledProgramIsReplacedWithoutAsking) {
  install_current_program(dir_);
  ASSERT_NE(open_installer(), nullptr);
  EXPECT_TRUE(worker_.started());
  EXPECT_TRUE(closed());
  EXPECT_EQ(system_->pages, (std::vector<std::wstring>{frame::make_site_url(L"update")}));
}

TEST_F(SetupWindow, TheBoxOfFilesThatCannotGoBackNamesThemAndWhatHoldsThem) {
  // An earlier update could not put back two licence texts, whose old copies are kept beside them; another program
  // holds the first, and the system names it, and something the system cannot name holds the second.
  install_current_program(dir_);
  ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
  const std::wstring first = dir_ + L"\\licenses\\CURL", second = dir_ + L"\\licenses\\OPENSSL";
  std::vector<win::unique_handle> held;
  // The record of that update holds the old texts' sums: the kept copies are the old files.
  for (const std::wstring& path : {first, second}) ASSERT_TRUE(test_support::write_file(path, "old"));
  setup_test::write_record(dir_, {L"licenses\\CURL", L"licenses\\OPENSSL"});
  for (const std::wstring& path : {first, second}) {
    ASSERT_TRUE(test_support::write_file(path, "new"));
    ASSERT_TRUE(test_support::write_file(path + k_kept_suffix, "old"));
    held.emplace_back(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.back());
  }
  setup_test::fake_file_holders holders;
  holders.programs[first] = {L"Other Viewer", L"Backup Agent"};
  ASSERT_NE(open_installer(&holders), nullptr);
  HWND box = nullptr;
  ASSERT_TRUE(test_support::pump_until([&] { return (box = box_over(window_)) != nullptr; }));
  const std::wstring text = text_of(box, L"lb_smaller");
  EXPECT_EQ(text, setup_text(L"STRID_DESK_INST_ERROR_PUT_BACK") + L"\n\n" + first +
                      L" is in use by Other Viewer, Backup Agent.\n" + second + L" is in use.");
  click(box, L"btn_yes");
  EXPECT_TRUE(closed());
}
#endif

TEST_F(SetupWindow, TheRemoverAsksAndKeepRemovesNothing) {
  ASSERT_NE(open_remover(), nullptr);
  EXPECT_EQ(wnd()->current_page(), L"vb_remover");
  shoot(window_, L"setup_remover_page.png");
  click(window_, L"btn_try");
  EXPECT_TRUE(closed());
  EXPECT_FALSE(worker_.started());
  EXPECT_TRUE(path_exists(dir_ + L"\\remover.exe"));
}

TEST_F(SetupWindow, AnIncompleteRemovalIsNamedBeforeTheWindowCloses) {
  ASSERT_NE(open_remover(), nullptr);
  // The program's file held: it stays, and so do the remover and its entry, which the notice says.
  ASSERT_TRUE(test_support::write_file(dir_ + L"\\tessarine-x64.exe", "MZ"));
  setup_test::write_record(dir_, {k_remover_exe, k_main_exe_x64});
  win::unique_handle held(::CreateFileW((dir_ + L"\\tessarine-x64.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  click(window_, L"btn_remover");
  ASSERT_TRUE(test_support::pump_until([this] { return box_over(window_) != nullptr; }));
  HWND box = box_over(window_);
  EXPECT_EQ(wnd()->current_page(), L"vb_removering");
  EXPECT_EQ(wnd()->progress_value(), 100);
  EXPECT_EQ(text_of(box, L"lb_bigger"), setup_text(L"STRID_DESK_REMOVE_INCOMPLETE"));
  EXPECT_NE(text_of(box, L"lb_smaller").find(dir_ + L"\\tessarine-x64.exe"), std::wstring::npos);
  EXPECT_NE(text_of(box, L"lb_smaller").find(setup_text(L"STRID_DESK_REMOVE_RETRY")), std::wstring::npos);
  EXPECT_TRUE(path_exists(dir_ + L"\\remover.exe"));
  click(box, L"btn_yes");
  EXPECT_TRUE(closed());
}

TEST_F(SetupWindow, ARefusedRemovalSaysWhyAndRemovesNothing) {
  // The folder named is not there (a typo, a copy already gone): nothing is removed, and the box says so.
  removal_facts facts;
  facts.default_dir = test_support::make_scratch_subdir(L"data");
  facts.folder_named = true;
  remover_wnd* w = remover_wnd::create(dir_ + L" Old", facts, system_, worker_);
  window_ = w ? w->GetHWND() : nullptr;
  ASSERT_NE(window_, nullptr);
  click(window_, L"btn_remover");
  HWND box = nullptr;
  ASSERT_TRUE(test_support::pump_until([&] { return (box = box_over(window_)) != nullptr; }));
  EXPECT_EQ(text_of(box, L"lb_bigger"), setup_text(L"STRID_DESK_REMOVE_REFUSED"));
  EXPECT_EQ(text_of(box, L"lb_smaller"), setup_text(L"STRID_DESK_SETUP_FOLDER_MISSING"));
  click(box, L"btn_yes");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(system_->closed.empty());
  EXPECT_TRUE(system_->pages.empty());
}

TEST_F(SetupWindow, ACompleteRemovalClosesTheWindow) {
  ASSERT_NE(open_remover(), nullptr);
  click(window_, L"btn_remover");
  EXPECT_TRUE(closed());
  EXPECT_FALSE(path_exists(dir_));
  EXPECT_EQ(system_->pages, (std::vector<std::wstring>{frame::make_site_url(L"remover")}));
}

}  // namespace
}  // namespace setup
