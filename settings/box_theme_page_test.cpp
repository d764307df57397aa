// The box look page on the real settings window, with a stand-in desk window that answers the look list with the
// all-boxes entry, two desktop boxes and one entry of the quick box.
#include "settings/box_theme_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "frame/scenter.h"
#include "settings/color_wnd.h"
#include "settings/look_text.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"
#include "ui/slider.h"
#include "win/handle.h"
#include "xlib/xservices.h"

namespace settings {
namespace {

using frame::box_theme;

frame::font_info font(const wchar_t* face, int size) { return frame::font_info{face, size, 0xFE000000u, 0}; }

box_theme look(std::uint32_t id, const wchar_t* name, std::int32_t group, std::uint32_t colour) {
  box_theme t;
  t.id = id;
  t.name = name;
  t.group = group;
  t.box_color = colour;
  t.border_color = 0;
  t.tab_font = font(L"Liberation Sans", 11);
  t.title_font = font(L"Liberation Sans", 12);
  return t;
}

class BoxThemePage : public settings_test::settings_window_test {
 protected:
  void SetUp() override {
    settings_window_test::SetUp();
    desk_.box_looks = {{0, look(0, L"All boxes", frame::kLookGroupAll, 0x32000000)},
                       {1000, look(1000, L"My boxes", frame::kLookGroupDesktop, 0x40102030)},
                       {1007, look(1007, L"Work", frame::kLookGroupDesktop, 0x50405060)},
                       {999, look(999, L"Drives", frame::kLookGroupQuick, 0x60000000)}};
  }
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"boxtheme");
  }
  box_theme_page& page() { return driver_.window()->box_theme(); }
  void select(int row) { driver_.choose(L"cb_boxes", row); }
  const box_theme& record(std::uint32_t id) { return page().themes().at(id); }
  size_t sends() const { return desk_.applied_box.size(); }
  void commit_text(const wchar_t* field, const std::wstring& text) {
    driver_.type_into(field, text);
    driver_.press_enter();
  }
  std::shared_ptr<frame::stheme> theme() { return frame::scenter::instance().theme(); }
  // The page's tip: shown, with the text of a language id.
  bool tip_says(const wchar_t* id) {
    ui::Control* tip = driver_.find(L"lb_boxtheme_tips");
    return tip && tip->IsVisible() && tip->GetText() == frame::lang_string(id);
  }
  void hide_tip() {
    if (ui::Control* tip = driver_.find(L"lb_boxtheme_tips")) tip->SetVisible(false);
  }
  // A picture the boxes can draw, in a scratch folder.
  static std::wstring sea_png() {
    static const std::wstring path = [] {
      const std::wstring p = test_support::make_scratch_subdir(L"pics") + L"\\sea.png";
      settings_test::write_png(p, 8, 8);
      return p;
    }();
    return path;
  }
  // Whether a settings value ("group\\value") was written.
  static bool written(const std::wstring& group_value) {
    const size_t cut = group_value.find(L'\\');
    const std::wstring key = L"Software\\Tessarine\\setting\\" + group_value.substr(0, cut);
    return ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), group_value.substr(cut + 1).c_str(), RRF_RT_ANY, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
  }
};

TEST_F(BoxThemePage, TheListShowsAllBoxesThenTheDesktopThenTheQuickBox) {
  show();
  auto* combo = driver_.find_as<ui::Combo>(L"cb_boxes");
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetItemCount(), 4u);
  const wchar_t* ids[] = {L"0", L"1000", L"1007", L"999"};
  const bool bordered[] = {false, true, false, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(combo->GetItem(i)->GetDataID(), ids[i]);
    EXPECT_EQ(combo->GetItem(i)->GetBorderSize() == 1, bordered[i]) << i;
  }
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(page().current_id(), 0u);
  EXPECT_EQ(driver_.find(L"re_boxcolor")->GetText(), L"#000000");
  EXPECT_EQ(driver_.find_as<ui::Slider>(L"sr_alpha")->GetValue(), 0x32);
  EXPECT_EQ(sends(), 0u);  // showing sends nothing
}

// Each control: the record field it changes, the mask, the default stored for the all-boxes entry only, and the copy
// into the other records.
TEST_F(BoxThemePage, EachControlChangesItsFieldWithItsMask) {
  show();
  const struct Case {
    const char* what;
    std::function<void()> act;
    std::int32_t mask;
    std::function<bool(const box_theme&)> changed;
    const wchar_t* stored;  // the value the default is stored in
  } cases[] = {
      {"border on", [&] { driver_.click(L"cb_border"); }, box_theme::kBorder,
       [](const box_theme& t) { return t.border_color == 0x32FFFFFFu; }, L"theme\\show_border"},
      {"round corners", [&] { driver_.click(L"cb_round"); }, box_theme::kCorner,
       [](const box_theme& t) { return t.corner == 10; }, L"theme\\roundCorner"},
      {"caption off", [&] { driver_.click(L"cb_caption"); }, box_theme::kCaption,
       [](const box_theme& t) { return t.show_caption == 0; }, L"theme\\showCaption"},
      {"tabs left", [&] { driver_.choose(L"cb_tab_pos", 1); }, box_theme::kTabPosition,
       [](const box_theme& t) { return t.tab_position == 1; },
       L"general\\tab_vertical"},
      {"title at the bottom", [&] { driver_.choose(L"cb_title_pos", 2); }, box_theme::kTitlePosition,
       [](const box_theme& t) { return t.title_position == 2; },
       L"general\\title_vertical"},
      {"tab font size", [&] { commit_text(L"re_tab_font_size", L"14"); }, box_theme::kTabFont,
       [](const box_theme& t) { return t.tab_font.size == 14; }, L"theme\\tabFontSize"},
      {"title font colour", [&] { commit_text(L"re_title_font_color", L"#112233"); }, box_theme::kTitleFont,
       [](const box_theme& t) { return t.title_font.color == 0xFE332211u; },
       L"theme\\titleFontColor"},
      {"tab font shadow", [&] { driver_.click(L"cb_tab_font_shadow"); }, box_theme::kTabFont,
       [](const box_theme& t) { return t.tab_font.shadow == 2; }, L"theme\\tabFontShadow"},
      {"picture typed", [&] { commit_text(L"re_bk", sea_png()); }, box_theme::kImage,
       [](const box_theme& t) { return t.bk_image == sea_png(); }, L"theme\\bkImage"},
  };
  for (int on_all = 0; on_all < 2; ++on_all) {
    frame::scenter::instance().load(frame::scenter::kAll);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (on_all ? " on all boxes" : " on one box"));
      // Fresh records each time: the page is built again.
      if (HWND w = settings::find_setting_wnd()) ::DestroyWindow(w);
      driver_.pump();
      ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\theme");
      ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\general");
      desk_.applied_box.clear();
      show();
      if (!on_all) select(1);
      const std::uint32_t id = on_all ? 0 : 1000;
      c.act();
      ASSERT_TRUE(test_support::pump_until([&] { return sends() == 1u; }));
      const box_theme& sent = desk_.applied_box.back();
      EXPECT_EQ(sent.id, id);
      EXPECT_EQ(sent.mask, c.mask);
      EXPECT_TRUE(c.changed(sent));
      EXPECT_EQ(written(c.stored), on_all == 1);
      // All boxes: copied into every record; one box: the others keep theirs.
      EXPECT_EQ(c.changed(record(1007)), on_all == 1);
      EXPECT_EQ(c.changed(record(999)), on_all == 1);
      EXPECT_EQ(record(1007).box_color, 0x50405060u);  // other fields untouched
    }
  }
}

TEST_F(BoxThemePage, TheResetSendsEveryField) {
  show();
  select(2);
  desk_.applied_box.clear();
  driver_.click(L"btn_theme_reset");
  ASSERT_EQ(sends(), 1u);
  const box_theme& sent = desk_.applied_box.back();
  EXPECT_EQ(sent.id, 1007u);
  EXPECT_EQ(sent.mask, 3999);
  EXPECT_EQ(sent.box_color, 0x32000000u);
  EXPECT_EQ(sent.border_color, 0x32FFFFFFu);
  EXPECT_EQ(sent.tab_position, 0);
  EXPECT_EQ(sent.title_position, 0);
  EXPECT_EQ(sent.corner, 0);
  EXPECT_EQ(sent.show_caption, 1);
  EXPECT_EQ(sent.bk_image, L"");
  EXPECT_EQ(sent.tab_font, frame::stheme::default_font());
  EXPECT_EQ(sent.title_font, frame::stheme::default_font());
  EXPECT_EQ(driver_.find(L"re_boxcolor")->GetText(), L"#000000");
  EXPECT_TRUE(driver_.ticked(L"cb_border"));
}

TEST_F(BoxThemePage, ColourTextsOfTheRightFormOnly) {
  show();
  const struct Case {
    const wchar_t* typed;
    std::uint32_t colour;  // the box colour afterwards (all boxes start at 0x32000000)
    const wchar_t* shown;
    size_t sends;
  } cases[] = {
      {L"#00ff00", 0x3200FF00u, L"#00FF00", 1},
      {L"00ff00", 0x3200FF00u, L"#00FF00", 1},
      {L"#00ff0", 0x3200FF00u, L"#00FF00", 1},
      {L"#GGGGGG", 0x3200FF00u, L"#00FF00", 1},
      {L"#12 456", 0x3200FF00u, L"#00FF00", 1},
      {L"#-12345", 0x3200FF00u, L"#00FF00", 1},
      {L"#00FF00", 0x3200FF00u, L"#00FF00", 1},  // the same colour sends nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.typed).size());
    hide_tip();
    commit_text(L"re_boxcolor", c.typed);
    EXPECT_EQ(record(0).box_color, c.colour);
    EXPECT_EQ(driver_.find(L"re_boxcolor")->GetText(), c.shown);
    EXPECT_EQ(sends(), c.sends);
    // A text of another form is told, with the form the field takes.
    EXPECT_EQ(tip_says(L"STRID_DESK_TIPS_COLOR_FORM"), parse_colour_text(c.typed) == std::nullopt);
  }
  // Bad font texts change nothing either, the field shows the font again, and the tip says what is taken.
  for (const wchar_t* bad : {L"abc", L"500", L"5", L"12.5"}) {
    hide_tip();
    commit_text(L"re_tab_font_size", bad);
    EXPECT_EQ(record(0).tab_font.size, 11);
    EXPECT_EQ(driver_.find(L"re_tab_font_size")->GetText(), L"11");
    EXPECT_TRUE(tip_says(L"STRID_DESK_TIPS_FONT_SIZE"));
  }
  hide_tip();
  commit_text(L"re_tab_font_color", L"#GG0000");
  EXPECT_EQ(record(0).tab_font.color, 0xFE000000u);
  EXPECT_EQ(driver_.find(L"re_tab_font_color")->GetText(), L"#000000");
  EXPECT_TRUE(tip_says(L"STRID_DESK_TIPS_COLOR_FORM"));
  hide_tip();
  for (const box_theme& sent : desk_.applied_box) EXPECT_EQ(sent.tab_font.size, 11);
  commit_text(L"re_tab_font_color", L"#112233");
  EXPECT_EQ(record(0).tab_font.color, 0xFE332211u);
  EXPECT_EQ(driver_.find(L"re_tab_font_color")->GetText(), L"#112233");
  EXPECT_FALSE(tip_says(L"STRID_DESK_TIPS_COLOR_FORM"));
}

TEST_F(BoxThemePage, AlphaPaletteAndFacesSendOnlyChanges) {
  show();
  auto* alpha = driver_.find_as<ui::Slider>(L"sr_alpha");
  ASSERT_NE(alpha, nullptr);
  alpha->SetValue(50);  // the value it has: nothing
  EXPECT_EQ(sends(), 0u);
  alpha->SetValue(128.9);
  ASSERT_EQ(sends(), 1u);
  EXPECT_EQ(desk_.applied_box.back().box_color, 0x80000000u);
  alpha->SetValue(50);
  EXPECT_EQ(desk_.applied_box.back().box_color, 0x32000000u);
  EXPECT_EQ(theme()->box_alpha(), 0x32);
  // The palette: the same RGB sends nothing, another one keeps the alpha.
  page().set_box_rgb(0xFF000000u);
  EXPECT_EQ(sends(), 2u);
  page().set_box_rgb(0xFF2F6FEDu);
  EXPECT_EQ(desk_.applied_box.back().box_color, 0x322F6FEDu);
  EXPECT_EQ(driver_.find(L"re_boxcolor")->GetText(), L"#2F6FED");
  // The same face sends again.
  auto* faces = driver_.find_as<ui::Combo>(L"cb_title_font");
  ASSERT_NE(faces, nullptr);
  const int at = faces->GetCurSel();
  ASSERT_GE(at, 0);
  EXPECT_EQ(faces->GetItem(at)->GetText(), L"Liberation Sans");
  const size_t before = sends();
  driver_.choose(faces, at);
  EXPECT_EQ(sends(), before + 1);
  EXPECT_EQ(desk_.applied_box.back().mask, box_theme::kTitleFont);
}

TEST_F(BoxThemePage, ThePictureComesFromTheDialogOrTheField) {
  show();
  select(1);
  services_->picked_picture = sea_png();
  driver_.click(L"btn_bk_file");
  ASSERT_TRUE(test_support::pump_until([&] { return sends() == 1u; }));
  EXPECT_EQ(desk_.applied_box.back().bk_image, sea_png());
  EXPECT_EQ(driver_.find(L"re_bk")->GetText(), sea_png());
  // The same path in another letter case sends nothing.
  std::wstring other_case = sea_png();
  for (wchar_t& c : other_case) c = static_cast<wchar_t>(::towupper(c));
  commit_text(L"re_bk", other_case);
  EXPECT_EQ(sends(), 1u);
  // Cancelled: nothing.
  services_->picked_picture.clear();
  driver_.click(L"btn_bk_file");
  EXPECT_EQ(sends(), 1u);
}

// Only a picture the boxes can draw becomes a background: a missing file, a folder, a file that is no picture or a
// picture on another computer is refused with the reason, typed or chosen, and the field shows the stored picture
// again; an empty field clears it.
TEST_F(BoxThemePage, APictureThatCannotBeDrawnIsRefusedWithTheReason) {
  const std::wstring folder = test_support::make_scratch_subdir(L"badpics");
  const std::wstring text_file = folder + L"\\notes.png";
  ASSERT_TRUE(test_support::write_file(text_file, "not a picture"));
  show();  // all boxes: a refusal would otherwise become every box's default
  services_->picked_picture = sea_png();
  driver_.click(L"btn_bk_file");
  ASSERT_TRUE(test_support::pump_until([&] { return sends() == 1u; }));
  const struct Case {
    const char* what;
    std::wstring path;
    const wchar_t* tip;
  } cases[] = {
      {"a missing file", folder + L"\\gone.png", L"STRID_DESK_TIPS_PICTURE_MISSING"},
      {"a folder", folder, L"STRID_DESK_TIPS_PICTURE_MISSING"},
      {"a file that is no picture", text_file, L"STRID_DESK_TIPS_PICTURE_UNREADABLE"},
      {"a picture on another computer", L"\\\\server\\share\\sea.png", L"STRID_DESK_PICTURE_NOT_LOCAL"},
  };
  for (const Case& c : cases) {
    for (bool typed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (typed ? " typed" : " chosen"));
      hide_tip();
      if (typed) {
        commit_text(L"re_bk", c.path);
      } else {
        services_->picked_picture = c.path;
        driver_.click(L"btn_bk_file");
      }
      EXPECT_TRUE(test_support::pump_until([&] { return tip_says(c.tip); }));
      EXPECT_EQ(sends(), 1u);
      EXPECT_EQ(driver_.find(L"re_bk")->GetText(), sea_png());
      EXPECT_EQ(record(0).bk_image, sea_png());
      EXPECT_EQ(theme()->bk_image(), sea_png());
    }
  }
  hide_tip();
  commit_text(L"re_bk", L"");
  ASSERT_EQ(sends(), 2u);
  EXPECT_EQ(desk_.applied_box.back().bk_image, L"");
  EXPECT_EQ(theme()->bk_image(), L"");
}

// A picture is read and decoded off the window's thread, and only the answer of that check is taken: posts of the
// answer's message from elsewhere while it runs change nothing.
TEST_F(BoxThemePage, APictureIsCheckedOffTheWindowsThreadAndOnlyItsOwnAnswerCounts) {
  // Notes the thread of each read; a read of a picture file waits for the test's word. Kept for the process: a
  // reading thread may outlive a failed test.
  struct held_reads : xservices_default {
    bool read_resource(const std::wstring& path, std::string& bytes) override {
      read_on = ::GetCurrentThreadId();
      return xservices_default::read_resource(path, bytes);
    }
    bool read_picture_file(const std::wstring& path, std::string& bytes) override {
      read_on = ::GetCurrentThreadId();
      ::WaitForSingleObject(release.get(), test_support::kWaitLimitMs);
      return xservices_default::read_picture_file(path, bytes);
    }
    std::atomic<DWORD> read_on{0};
    win::unique_handle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  static held_reads reads;
  ASSERT_TRUE(reads.release);
  ::ResetEvent(reads.release.get());
  reads.read_on = 0;
  x_set_services(&reads);
  struct let_go {
    ~let_go() {
      ::SetEvent(reads.release.get());
      x_set_services(nullptr);
    }
  } at_end;
  show();
  select(1);
  commit_text(L"re_bk", sea_png());
  ASSERT_TRUE(test_support::pump_until([&] { return reads.read_on.load() != 0; })) << "the picture was not read";
  EXPECT_NE(reads.read_on.load(), ::GetCurrentThreadId()) << "read on the window's thread";
  // Another program answers for the check, with every token it might guess.
  const HWND window = driver_.window()->GetHWND();
  for (WPARAM token = 0; token < 8; ++token)
    ASSERT_TRUE(::PostMessageW(window, setting_wnd::kMsgPictureChecked, token, 0));
  driver_.pump();
  EXPECT_EQ(sends(), 0u) << "taken before it was checked";
  EXPECT_FALSE(tip_says(L"STRID_DESK_TIPS_PICTURE_UNREADABLE")) << "refused on a post";
  ::SetEvent(reads.release.get());
  ASSERT_TRUE(test_support::pump_until([&] { return sends() == 1u; }));
  EXPECT_EQ(desk_.applied_box.back().id, 1000u);
  EXPECT_EQ(desk_.applied_box.back().bk_image, sea_png());
  EXPECT_EQ(record(1000).bk_image, sea_png());
}

}  // namespace
}  // namespace settings
