#include "settings/layout_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "frame/shell_windows.h"
#include "frame/slayout.h"
#include "settings/layout_folder.h"
#include "settings/layout_thumbnail.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"
#include "ui/gdiplus_api.h"
#include "win/registry.h"
#include "win/own_messages.h"

namespace settings {
namespace {

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool touch(const std::wstring& path) { return test_support::write_file(path, "layout"); }

SIZE png_size(const std::wstring& path) {
  Gdiplus::Bitmap bitmap(path.c_str());
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(bitmap.GetWidth()), static_cast<LONG>(bitmap.GetHeight())};
}

class LayoutPage : public settings_test::settings_window_test {
 protected:
  void SetUp() override {
    settings_window_test::SetUp();
    // The layouts live in a folder of this test, not in the shared cache folder.
    base_ = test_support::make_scratch_subdir(L"base");
    layouts()->set_path(base_);
    ::CreateDirectoryW(layouts()->folder().c_str(), nullptr);
  }
  std::shared_ptr<frame::slayout> layouts() { return frame::scenter::instance().layout(); }
  // The page shown, once its look at the layout folder answered.
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"layout");
    ASSERT_NE(driver_.window()->layouts().list(), nullptr);
    settle();
  }
  // Waits until the page's looks at the layout folder (and its deletes) answered.
  void settle() {
    ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->layouts().looking(); }));
  }
  // A click on the delete button, waited for.
  void delete_selected() {
    driver_.click(L"btn_delete_layout");
    settle();
  }
  ui::ListBox* rows() { return driver_.window()->layouts().list(); }
  // Registers a saved layout (as the desk does) with the files asked for.
  void saved(const std::wstring& name, bool backup, bool image, bool thumb) {
    frame::slayout registry;
    registry.add(name, L"", true);
    if (backup) ASSERT_TRUE(touch(layouts()->backup_path(name)));
    if (image) ASSERT_TRUE(settings_test::write_png(layouts()->image_path(name), 800, 450));
    if (thumb) ASSERT_TRUE(settings_test::write_png(layouts()->thumb_path(name), 268, 160));
  }
  bool sub_key_exists(const std::wstring& name) {
    win::reg_key key;
    return key.open(HKEY_CURRENT_USER, layouts()->key_path() + L"\\" + name, KEY_READ);
  }

  std::wstring base_;
};

TEST_F(LayoutPage, RowsComeFromTheSavedLayoutsWithTheirPictures) {
  saved(L"20261201080000", true, true, true);
  saved(L"20261202080000", true, true, false);  // its thumbnail was deleted
  saved(L"20261203080000", true, false, false);  // neither picture
  // A file of the user's in the layout folder under the name a thumbnail's temporary file once had.
  const std::wstring users = layouts()->thumb_path(L"20261202080000") + L".tmp";
  ASSERT_TRUE(test_support::write_file(users, "the user's own"));
  show();
  ASSERT_EQ(rows()->GetCount(), 3u);
  const std::wstring names[] = {L"20261201080000", L"20261202080000", L"20261203080000"};
  for (size_t i = 0; i < 3; ++i) {
    auto* row = dynamic_cast<ui::Box*>(rows()->GetItemAt(i));
    EXPECT_EQ(row->GetDataID(), names[i]);
    EXPECT_EQ(row->FindSubControl(L"ll_layout")->GetText(), names[i]);
    // Without either picture nothing is shown (nor asked for again when the row paints).
    EXPECT_EQ(row->FindSubControl(L"cl_layout")->GetBkImage(), i < 2 ? layouts()->thumb_path(names[i]) : L"");
  }
  // The missing thumbnail was made again from the screenshot, at 268 x 160.
  const SIZE made = png_size(layouts()->thumb_path(names[1]));
  EXPECT_EQ(made.cx, 268);
  EXPECT_EQ(made.cy, 160);
  EXPECT_FALSE(exists(layouts()->thumb_path(names[2])));
  std::string kept;
  EXPECT_TRUE(test_support::read_file(users, kept));
  EXPECT_EQ(kept, "the user's own") << "neither written over nor removed";
  // The folder field shows the base folder and cannot be typed into.
  auto* folder = driver_.find_as<ui::RichEdit>(L"re_layout");
  EXPECT_EQ(folder->GetText(), base_);
  EXPECT_EQ(folder->GetToolTipText(), base_);
  EXPECT_TRUE(folder->IsReadOnly());
}

// The layout folder lies on a share that stops answering: the page is built and the settings window answers
// meanwhile, with the rows there by name; their pictures (a missing thumbnail made) come when the share answers,
// and a saved layout's row gets its picture the same way.
TEST_F(LayoutPage, ALayoutFolderThatDoesNotAnswerHoldsNeitherThePageNorTheWindow) {
  saved(L"20261201080000", true, true, false);  // its thumbnail is to be made
  services_->folder_hold.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HWND w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(test_support::answers_while(
      w, [&] { driver_.show_page(L"layout"); }, [&] { return services_->folder_looks.load() == 1; }))
      << "the settings window waited for the layout folder";
  EXPECT_NE(services_->folder_thread.load(), ::GetCurrentThreadId());
  ASSERT_EQ(rows()->GetCount(), 1u);
  auto* row = dynamic_cast<ui::Box*>(rows()->GetItemAt(0));
  EXPECT_EQ(row->FindSubControl(L"ll_layout")->GetText(), L"20261201080000");
  EXPECT_EQ(row->FindSubControl(L"cl_layout")->GetBkImage(), L"");
  EXPECT_TRUE(driver_.window()->layouts().looking());

  ::SetEvent(services_->folder_hold.get());
  ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->layouts().looking(); }));
  EXPECT_EQ(row->FindSubControl(L"cl_layout")->GetBkImage(), layouts()->thumb_path(L"20261201080000"));
  EXPECT_EQ(png_size(layouts()->thumb_path(L"20261201080000")).cx, 268);
  EXPECT_FALSE(driver_.find(L"lb_layout_tips")->IsVisible());

  // A layout the desk saved: its row comes at once, its picture from the same kind of look.
  desk_.next_layout_name = L"20261214111111";
  ASSERT_TRUE(settings_test::write_png(layouts()->image_path(L"20261214111111"), 800, 450));
  driver_.click(L"btn_backup");
  ASSERT_EQ(rows()->GetCount(), 2u);
  ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->layouts().looking(); }));
  auto* saved_row = dynamic_cast<ui::Box*>(rows()->GetItemAt(1));
  EXPECT_EQ(saved_row->GetDataID(), L"20261214111111");
  EXPECT_EQ(saved_row->FindSubControl(L"cl_layout")->GetBkImage(), layouts()->thumb_path(L"20261214111111"));

  // Deleted while the folder holds again: the window answers, and the row, its entry and its files go when the
  // folder answers.
  ::ResetEvent(services_->folder_hold.get());
  driver_.click(rows()->GetItemAt(0));
  const int looks = services_->folder_looks.load();
  EXPECT_TRUE(test_support::answers_while(
      w, [&] { driver_.click(L"btn_delete_layout"); },
      [&] { return services_->folder_looks.load() == looks + 1; }))
      << "the settings window waited for the layout folder";
  EXPECT_EQ(rows()->GetCount(), 2u);
  ::SetEvent(services_->folder_hold.get());
  settle();
  ASSERT_EQ(rows()->GetCount(), 1u);
  EXPECT_EQ(rows()->GetItemAt(0)->GetDataID(), L"20261214111111");
  EXPECT_FALSE(sub_key_exists(L"20261201080000"));
  EXPECT_FALSE(exists(layouts()->backup_path(L"20261201080000")));
  EXPECT_FALSE(exists(layouts()->image_path(L"20261201080000")));
  EXPECT_FALSE(exists(layouts()->thumb_path(L"20261201080000")));
}

TEST_F(LayoutPage, ALayoutWithoutFilesCanBeAppliedAndDeleted) {
  saved(L"20261201080000", true, true, true);
  saved(L"20261203080000", false, false, false);
  const std::wstring other = layouts()->folder() + L"\\notes.txt";
  ASSERT_TRUE(touch(other));
  show();
  // Nothing selected: the buttons do nothing.
  driver_.click(L"btn_apply_layout");
  delete_selected();
  EXPECT_TRUE(desk_.of(frame::kMsgApplyLayout).empty());
  EXPECT_EQ(rows()->GetCount(), 2u);

  driver_.click(rows()->GetItemAt(1));
  EXPECT_EQ(rows()->GetCurSel(), 1);
  driver_.click(L"btn_apply_layout");
  ASSERT_EQ(desk_.of(frame::kMsgApplyLayout).size(), 1u);
  EXPECT_TRUE(desk_.of(frame::kMsgApplyLayout)[0].marked);
  EXPECT_EQ(desk_.of(frame::kMsgApplyLayout)[0].text, L"20261203080000");

  delete_selected();
  EXPECT_EQ(rows()->GetCount(), 1u);
  EXPECT_FALSE(sub_key_exists(L"20261203080000"));
  // The other one, its files and the other file stay.
  driver_.click(rows()->GetItemAt(0));
  delete_selected();
  EXPECT_EQ(rows()->GetCount(), 0u);
  EXPECT_FALSE(sub_key_exists(L"20261201080000"));
  for (const std::wstring& gone : {layouts()->backup_path(L"20261201080000"), layouts()->image_path(L"20261201080000"),
                                   layouts()->thumb_path(L"20261201080000")})
    EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(exists(other));
  EXPECT_TRUE(layouts()->entries().empty());
}

// The chosen folder is away (a drive taken out): the page shows it as the folder and says it is away, and a layout
// is not deleted while its files cannot be reached (it would stay on the drive, listed nowhere).
TEST_F(LayoutPage, AChosenFolderThatIsAwayIsShownAsAwayAndKeepsItsLayouts) {
  ASSERT_FALSE(frame::lang_string(L"STRID_DESK_LAYOUT_FOLDER_AWAY").empty());
  saved(L"20261201080000", true, true, true);
  const std::wstring away = base_ + L" (away)";
  ASSERT_TRUE(::MoveFileW(base_.c_str(), away.c_str()));
  show();
  auto* folder = driver_.find_as<ui::RichEdit>(L"re_layout");
  ui::Control* tip = driver_.find(L"lb_layout_tips");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(folder->GetText(), base_);
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_FOLDER_AWAY"));
  tip->SetText(L"");
  driver_.click(rows()->GetItemAt(0));
  delete_selected();
  EXPECT_EQ(rows()->GetCount(), 1u);
  EXPECT_TRUE(sub_key_exists(L"20261201080000"));
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_FOLDER_AWAY"));
  // Back again, the layout goes with its files.
  ASSERT_TRUE(::MoveFileW(away.c_str(), base_.c_str()));
  delete_selected();
  EXPECT_EQ(rows()->GetCount(), 0u);
  EXPECT_FALSE(exists(layouts()->backup_path(L"20261201080000")));
}

// The desk reads the layout on its worker: it answers the apply at once and tells its outcome later, with the
// page's token. A layout it refused, at once or when read, is told on the page with the desk's reason.
TEST_F(LayoutPage, ALayoutThatCouldNotBeAppliedIsToldOnThePage) {
  saved(L"20261201080000", true, true, true);
  show();
  driver_.click(rows()->GetItemAt(0));
  ui::Control* tip = driver_.find(L"lb_layout_tips");
  ASSERT_NE(tip, nullptr);
  const struct {
    LRESULT answer;   // at once
    LRESULT outcome;  // later, when the answer was "started"
    const wchar_t* tip;  // null: none
  } cases[] = {{frame::kLayoutApplyStarted, frame::kLayoutApplied, nullptr},
               {frame::kLayoutApplyStarted, frame::kLayoutRefused, L"STRID_DESK_BACKUP_REFUSED"},
               {frame::kLayoutApplyStarted, frame::kLayoutApplyFolderAway, L"STRID_DESK_LAYOUT_FOLDER_AWAY"},
               {frame::kLayoutRefused, 0, L"STRID_DESK_BACKUP_REFUSED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    tip->SetText(L"");
    tip->SetVisible(false);
    desk_.apply_answer = c.answer;
    desk_.apply_outcome = c.outcome;
    driver_.click(L"btn_apply_layout");
    EXPECT_TRUE(desk_.applies_under_way.empty());
    EXPECT_EQ(tip->IsVisible(), c.tip != nullptr);
    EXPECT_EQ(tip->GetText(), c.tip ? frame::lang_string(c.tip) : std::wstring());
    if (c.tip) EXPECT_TRUE(settings_test::shows_whole_text(driver_, tip)) << "cut short";
  }
  const auto applies = desk_.of(frame::kMsgApplyLayout);
  ASSERT_EQ(applies.size(), 4u);
  for (const auto& a : applies) {
    EXPECT_TRUE(a.marked);
    EXPECT_EQ(a.text, L"20261201080000");
    EXPECT_NE(a.wparam, 0u) << "the apply carries the page's token";
  }

  // Only the desk's own answer to the newest apply is told: meanwhile a post, an unmarked send, or a marked answer
  // with an older apply's token show nothing; afterwards a late answer changes nothing.
  tip->SetText(L"");
  tip->SetVisible(false);
  desk_.apply_answer = frame::kLayoutApplyStarted;
  desk_.apply_outcome = frame::kLayoutApplyFolderAway;
  driver_.click(driver_.find(L"btn_apply_layout"), false);
  ASSERT_EQ(desk_.applies_under_way.size(), 1u);
  const WPARAM token = desk_.applies_under_way.back();
  HWND w = driver_.hwnd();
  ::SendMessageW(w, frame::kMsgLayoutApplyAnswer, token, frame::kLayoutRefused);
  win::send_own(w, frame::kMsgLayoutApplyAnswer, token - 1, frame::kLayoutRefused);
  win::send_own(w, frame::kMsgLayoutSaveAnswer, token, frame::kLayoutNotWritten);  // a save's answer
  ::PostMessageW(w, frame::kMsgLayoutApplyAnswer, token, frame::kLayoutRefused);  // after the desk's answer
  EXPECT_FALSE(tip->IsVisible());
  driver_.pump();
  EXPECT_TRUE(desk_.applies_under_way.empty());
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_FOLDER_AWAY"));
  win::send_own(w, frame::kMsgLayoutApplyAnswer, token, frame::kLayoutRefused);  // once only
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_FOLDER_AWAY"));
}

TEST_F(LayoutPage, SaveIsSentExportAndImportArePostedAndASavedLayoutAppendsOneRow) {
  saved(L"20261201080000", true, true, true);
  desk_.next_layout_name = L"20261214111111";
  desk_.make_layout_files = true;
  show();
  const struct Case {
    const wchar_t* button;
    UINT msg;
    LPARAM lparam;
    bool posted;
  } cases[] = {{L"btn_backup", frame::kMsgSaveLayout, 1, false}, {L"btn_export", frame::kMsgBackup, 1, true},
               {L"btn_import", frame::kMsgBackup, 0, true}};
  for (const Case& c : cases) {
    const size_t before = desk_.of(c.msg).size();
    driver_.click(driver_.find(c.button), false);
    MSG queued{};
    EXPECT_EQ(::PeekMessageW(&queued, desk_.hwnd(), c.msg, c.msg, PM_NOREMOVE) != FALSE, c.posted);
    EXPECT_EQ(desk_.of(c.msg).size(), c.posted ? before : before + 1);
    driver_.pump();
    ASSERT_EQ(desk_.of(c.msg).size(), before + 1);
    // The save carries the page's token, which its answer brings back.
    EXPECT_EQ(desk_.of(c.msg).back().wparam != 0u, !c.posted);
    EXPECT_EQ(desk_.of(c.msg).back().lparam, c.lparam);
  }
  // The desk's answer to the save: one row at the end.
  ASSERT_EQ(rows()->GetCount(), 2u);
  EXPECT_EQ(rows()->GetItemAt(1)->GetDataID(), L"20261214111111");
}

// A layout the desk could not save is told on the page, with the desk's reason; no row comes.
TEST_F(LayoutPage, ALayoutThatCouldNotBeSavedIsToldOnThePage) {
  show();
  ui::Control* tip = driver_.find(L"lb_layout_tips");
  ASSERT_NE(tip, nullptr);
  const struct {
    LRESULT answer;
    const wchar_t* tip;  // null: none
  } cases[] = {{frame::kLayoutNotWritten, L"STRID_DESK_LAYOUT_NOT_SAVED"},
               {frame::kLayoutNoFreeName, L"STRID_DESK_LAYOUT_NO_FREE_NAME"},
               {0, L"STRID_DESK_LAYOUT_NOT_SAVED"},  // no desk to answer
               {frame::kLayoutSaved, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    tip->SetText(L"");
    tip->SetVisible(false);
    const size_t rows_before = rows()->GetCount();
    desk_.save_answer = c.answer;
    driver_.click(L"btn_backup");
    EXPECT_EQ(tip->IsVisible(), c.tip != nullptr);
    EXPECT_EQ(tip->GetText(), c.tip ? frame::lang_string(c.tip) : std::wstring());
    if (c.tip) EXPECT_TRUE(settings_test::shows_whole_text(driver_, tip)) << "cut short";
    EXPECT_EQ(rows()->GetCount(), rows_before + (c.tip ? 0u : 1u));
  }

  // The answer comes later: only the desk's own answer to the newest save is told. Meanwhile a post, an unmarked
  // send, or a marked answer with an older save's token show nothing; afterwards a late answer changes nothing.
  tip->SetText(L"");
  tip->SetVisible(false);
  desk_.save_answer = frame::kLayoutNoFreeName;
  driver_.click(driver_.find(L"btn_backup"), false);
  ASSERT_EQ(desk_.saves_under_way.size(), 1u);
  const WPARAM token = desk_.saves_under_way.back();
  HWND w = driver_.hwnd();
  ::SendMessageW(w, frame::kMsgLayoutSaveAnswer, token, frame::kLayoutNotWritten);
  win::send_own(w, frame::kMsgLayoutSaveAnswer, token - 1, frame::kLayoutNotWritten);
  ::PostMessageW(w, frame::kMsgLayoutSaveAnswer, token, frame::kLayoutNotWritten);  // after the desk's answer
  EXPECT_FALSE(tip->IsVisible());
  driver_.pump();
  EXPECT_TRUE(desk_.saves_under_way.empty());
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_NO_FREE_NAME"));
  win::send_own(w, frame::kMsgLayoutSaveAnswer, token, frame::kLayoutNotWritten);  // once only
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_NO_FREE_NAME"));
}

TEST_F(LayoutPage, TheSwitchesOfAutomaticSavingAndLoading) {
  show();
  EXPECT_TRUE(driver_.ticked(L"cb_layout"));
  EXPECT_FALSE(driver_.ticked(L"cb_auto_load_layout"));
  driver_.click(L"cb_layout");
  EXPECT_FALSE(layouts()->auto_backup());
  driver_.click(L"cb_auto_load_layout");
  EXPECT_EQ(layouts()->auto_load(), 1);
  driver_.click(L"cb_auto_load_layout");
  EXPECT_EQ(layouts()->auto_load(), 0);
}

TEST(LayoutFolder, WhatAChosenFolderMeans) {
  const std::wstring base = L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache";
  const struct Case {
    const wchar_t* chosen;
    bool writable;
    layout_folder_change expect;
  } cases[] = {
      {L"", true, layout_folder_change::cancelled},
      {L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache", true, layout_folder_change::same},
      {L"c:\\users\\ME\\appdata\\roaming\\tessarine\\CACHE\\", true, layout_folder_change::same},
      {L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache\\layout", true, layout_folder_change::inside},
      {L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache\\layout\\old", true, layout_folder_change::inside},
      {L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache\\layouts", true, layout_folder_change::moved},
      {L"C:\\Users\\me\\AppData\\Roaming\\Tessarine\\cache\\sub", true, layout_folder_change::moved},
      {L"D:\\Layouts", false, layout_folder_change::unwritable},
      {L"D:\\Layouts", true, layout_folder_change::moved},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_layout_folder(base, c.chosen, c.writable), c.expect) << c.chosen;
}

TEST_F(LayoutPage, MovingTheLayoutsToAnotherFolder) {
  enum Copy { kReal, kFails, kNone };
  const struct Case {
    const char* what;
    int chosen;      // 0 the current base, 1 a fresh folder, 2 inside the layout folder, 3 missing, -1 cancelled
    bool layouts;    // the old layout folder holds a layout
    Copy copy;
    layout_folder_change expect;
    bool stored;
    const wchar_t* tip;  // null: none
  } cases[] = {
      {"copied", 1, true, kReal, layout_folder_change::moved, true, nullptr},
      {"nothing to copy", 1, false, kNone, layout_folder_change::moved, true, nullptr},
      {"the same folder", 0, true, kNone, layout_folder_change::same, false, nullptr},
      {"inside the layout folder", 2, true, kNone, layout_folder_change::inside, false, L"STRID_DESK_LAYOUT_PATH_INSIDE"},
      {"the copy fails", 1, true, kFails, layout_folder_change::copy_failed, false, L"STRID_DESK_LAYOUT_PATH_COPY_FAILED"},
      {"the picker is cancelled", -1, true, kNone, layout_folder_change::cancelled, false, nullptr},
      {"a folder it cannot write", 3, true, kNone, layout_folder_change::unwritable, false,
       L"STRID_DESK_LAYOUT_PATH_UNWRITABLE"},
  };
  for (const Case& c : cases) {
    const std::wstring old_base = test_support::make_scratch_subdir(L"old");
    layouts()->set_path(old_base);
    const std::wstring name = L"20261201080000";
    if (c.layouts) {
      ::CreateDirectoryW(layouts()->folder().c_str(), nullptr);
      saved(name, true, true, true);
    }
    const std::wstring fresh = test_support::make_scratch_subdir(L"new");
    switch (c.chosen) {
      case 0: services_->picked_folder = old_base; break;
      case 1: services_->picked_folder = fresh; break;
      case 2: services_->picked_folder = old_base + L"\\layout"; break;
      case 3: services_->picked_folder = fresh + L"\\missing"; break;
      default: services_->picked_folder.clear(); break;
    }
    services_->copies.clear();
    if (c.copy == kFails) services_->copy_answer = false;
    else services_->copy_answer.reset();
    show();
    auto* field = driver_.find_as<ui::RichEdit>(L"re_layout");
    ui::Control* tip = driver_.find(L"lb_layout_tips");
    ASSERT_NE(tip, nullptr);
    tip->SetText(L"");

    EXPECT_EQ(driver_.window()->layouts().choose_layout_folder(), c.expect) << c.what;
    const std::wstring now = c.stored ? fresh : old_base;
    EXPECT_EQ(layouts()->path(), now) << c.what;
    EXPECT_EQ(layouts()->base_folder(), now) << c.what;
    EXPECT_EQ(field->GetText(), now) << c.what;
    EXPECT_EQ(tip->GetText(), c.tip ? frame::lang_string(c.tip) : std::wstring()) << c.what;
    EXPECT_EQ(services_->copies.size(), c.copy == kNone ? 0u : 1u) << c.what;
    if (c.layouts) {
      EXPECT_TRUE(exists(old_base + L"\\layout\\" + name + L".backup")) << c.what;  // the old files stay
      EXPECT_EQ(exists(fresh + L"\\layout\\" + name + L".backup"), c.copy == kReal) << c.what;
      EXPECT_EQ(exists(layouts()->backup_path(name)), true) << c.what;  // the list points at files that are there
    }
    ::DestroyWindow(driver_.hwnd());
    driver_.pump();
    for (const auto& e : std::list<frame::layout_entry>(layouts()->entries())) layouts()->remove(e.name);
  }
}

TEST(LayoutThumbnail, AThumbnailIsMadeOnlyWhereItIsMissing) {
  frame::init_ui(L"en-US");  // GDI+
  const std::wstring dir = test_support::make_scratch_subdir(L"thumb");
  const std::wstring image = dir + L"\\a.png", thumb = dir + L"\\a-thumb.png";
  EXPECT_EQ(layout_picture(thumb, image), thumb);  // neither: the thumbnail path, nothing drawn
  EXPECT_FALSE(exists(thumb));
  ASSERT_TRUE(settings_test::write_png(image, 1920, 1080));
  EXPECT_EQ(layout_picture(thumb, image), thumb);
  EXPECT_EQ(png_size(thumb).cx, 268);
  EXPECT_EQ(png_size(thumb).cy, 160);
  // One that cannot be written: the screenshot is shown instead.
  const std::wstring nowhere = dir + L"\\no-such-folder\\b-thumb.png";
  EXPECT_EQ(layout_picture(nowhere, image), image);
  EXPECT_FALSE(exists(nowhere));
  frame::uninit_ui();
}

}  // namespace
}  // namespace settings
