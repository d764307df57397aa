// Box and icon looks on the container: which views an applied look reaches (on their records and on their
// elements), what the look pages' lists hold, what goes on to the quick box window and what is saved.
#include "desk/box_looks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

#include "desk/box_look.h"
#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "frame/scenter.h"
#include "frame/stheme.h"
#include "items/folder_view.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xbitmap.h"
#include "xlib/xbox.h"
#include "xlib/xtip.h"

namespace {

using desk::view_ptr;
using desk_test::container_rig;

// Two monitors: on the first a category box K and a multi box M with one tab T1; on the second a directory box D
// with its leader tab L and a category tab DT.
struct look_world {
  explicit look_world(const std::wstring& cache) : rig(cache), texts(std::map<std::wstring, std::wstring>{{L"STRID_DESK_ALL_BOX", L"All boxes"}}) {
    folder = test_support::make_scratch_subdir(L"mapped");
    rig.seams.create_quick_box = [this](desk::desk_container&, int) { return quick.hwnd(); };
    start();
    K = make(L"K", d(0), category_data::type_category, RECT{10, 10, 280, 330}, L"");
    M = make(L"M", d(0), category_data::type_multi, RECT{300, 10, 570, 330}, L"");
    T1 = make(L"T1", M, category_data::type_category, RECT{}, L"__catg_3_");
    D = c->create_view(L"D", 0, RECT{10, 10, 280, 330}, d(1)->element_id(), category_data::type_folder, folder,
                       folder.c_str());
    L = c->find_tab_by_tag(D, desk::Ibox_view::kLeaderTag);
    DT = c->create_view(L"DT", 0, RECT{}, D->element_id(), category_data::type_category, L"__catg_4_",
                        folder.c_str());
    // The folder box takes the shell's name of its folder from a worker (and asks for a save then).
    desk_test::pump_until([this] { return D->category()->name() != L"D"; });
  }
  void start() {
    c = rig.start();
    c->open_quick_box(10);
  }
  view_ptr make(const wchar_t* name, const view_ptr& on, int type, RECT rc, const wchar_t* tag) {
    return c->create_view(name, 0, rc, on->element_id(), type, tag, nullptr);
  }
  view_ptr d(size_t i) const { return c->desktop_views()[i]; }
  // The order is shared with the names in name_of; a view added here needs its name at the same
  // place there, or failures name the wrong view.
  std::vector<view_ptr> all() const { return {d(0), d(1), K, M, T1, D, L, DT}; }
  std::string name_of(const view_ptr& v) const {
    const char* names[] = {"desktop 1", "desktop 2", "K", "M", "T1", "D", "L", "DT"};
    auto list = all();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == v) return names[i];
    }
    return "?";
  }
  // Sends a record or map as the settings window would (the container's element message).
  template <class T>
  void send(UINT msg, T* record) {
    // The message is sent, not posted, so the caller's record can sit on the stack, and a map sent
    // for filling is full when this returns.
    c->send_message(msg, 0, reinterpret_cast<LPARAM>(record));
  }
  // Lets what was posted so far happen (posted messages come in order), then forgets any save asked for.
  void settle() {
    drain();
    // Comes after drain(), because a message handled there can ask for a save and set the timer
    // again.
    c->kill_timer(desk::desk_container::kSaveTimer);
  }
  // Whether a save was asked for since the last settle().
  bool save_asked() {
    drain();
    // The timer stands for the request: it is set when a save is asked for, so no file has to be
    // looked at.
    return c->has_timer(desk::desk_container::kSaveTimer);
  }
  void drain() {
    // -1 means not answered yet. The message goes to the end of the queue, so once its handler has
    // written to answered, what was posted before it has been handled.
    int answered = -1;
    c->post_message(desk::kMsgMenuEntry, 0, reinterpret_cast<LPARAM>(&answered));
    desk_test::pump_until([&] { return answered != -1; });
  }

  // Declaration order matters: the rig's seam uses quick's window, so quick is built before the
  // rig and destroyed after it, and the container and view pointers below are released before the
  // rig goes.
  desk_test::quick_stand_in quick;
  container_rig rig;
  desk_test::test_texts texts;
  std::wstring folder;
  std::shared_ptr<desk::desk_container> c;
  view_ptr K, M, T1, D, L, DT;
};

// The checks for a change compare with these values, so they have to differ from what a new view
// starts with; otherwise an untouched view would count as changed.
const frame::font_info kFont{L"Courier New", 13, 0xFE112233u, 0};
constexpr std::uint32_t kColor = 0x80102030u;

using view_test = std::function<bool(const view_ptr&)>;

// Changed on the record and on the element.
const view_test kColoured = [](const view_ptr& v) {
  // Reads the element with 0, as box_theme_entry does, while apply_frame_look writes with 4, so
  // this also shows that the written colour is the one read.
  return v->category()->color() == kColor && v->element().get_background_color(0) == kColor;
};
const view_test kTitleFont = [](const view_ptr& v) {
  return v->category()->title_font() == kFont && v->element().get_title_font().face == kFont.face;
};
const view_test kTabBelow = [](const view_ptr& v) {
  return v->category()->tab_type() == 2u && v->element().get_tab_position() == 2;
};
const view_test kNoArrow = [](const view_ptr& v) {
  return v->category()->lnk_arrow() == 0u && v->lnk_arrow() == 0;
};

// One row of the table. record fills the box look or the icon look, msg decides which of the two
// is sent, and expected names the views that must show the change; the others must not. Both
// functions take the world as an argument, since views and their ids exist only once a test has
// built it.
struct look_case {
  const char* name;
  UINT msg;
  std::function<void(look_world&, frame::box_theme&, frame::icon_theme&)> record;
  view_test changed;
  std::function<std::set<view_ptr>(look_world&)> expected;
};

const look_case kLookCases[] = {
    {"colour with id 0 reaches the boxes standing on a desktop, not tabs", desk::kMsgApplyBoxLook,
     [](look_world&, frame::box_theme& b, frame::icon_theme&) {
       // The id is left at its default 0, so the look walks both desktops. T1, L and DT are passed
       // over because their parents are boxes.
       b.mask = frame::box_theme::kColor;
       b.box_color = kColor;
     },
     kColoured, [](look_world& w) { return std::set<view_ptr>{w.K, w.M, w.D}; }},
    {"title font with id 0 reaches every box, tab and desktop view", desk::kMsgApplyBoxLook,
     [](look_world&, frame::box_theme& b, frame::icon_theme&) {
       // The title part of a look has no condition on the view's place or type, so tabs and
       // desktop views take it as well.
       b.mask = frame::box_theme::kTitleFont;
       b.title_font = kFont;
     },
     kTitleFont, [](look_world& w) { auto a = w.all(); return std::set<view_ptr>(a.begin(), a.end()); }},
    {"tab side on a category box has no effect", desk::kMsgApplyBoxLook,
     [](look_world& w, frame::box_theme& b, frame::icon_theme&) {
       // K is no folder category, so apply_tab_look is never called for it, yet the look is still
       // saved and forwarded.
       b.id = w.K->box_id();
       b.mask = frame::box_theme::kTabPosition;
       b.tab_position = 2;
     },
     kTabBelow, [](look_world&) { return std::set<view_ptr>{}; }},
    {"tab side on a multi box moves its tab bar", desk::kMsgApplyBoxLook,
     [](look_world& w, frame::box_theme& b, frame::icon_theme&) {
       b.id = w.M->box_id();
       b.mask = frame::box_theme::kTabPosition;
       b.tab_position = 2;
     },
     kTabBelow, [](look_world& w) { return std::set<view_ptr>{w.M}; }},
    {"an id that names no view changes nothing", desk::kMsgApplyBoxLook,
     [](look_world&, frame::box_theme& b, frame::icon_theme&) {
       b.id = 99999;
       b.mask = frame::box_theme::kColor;
       b.box_color = kColor;
     },
     kColoured, [](look_world&) { return std::set<view_ptr>{}; }},
    {"an icon look on a tab of a directory box reaches the directory box too", desk::kMsgApplyIconLook,
     [](look_world& w, frame::box_theme&, frame::icon_theme& i) {
       // D is the parent of DT and a directory box, so it follows its tab; the leader tab L beside
       // DT keeps its arrows.
       i.id = w.DT->box_id();
       i.mask = frame::icon_theme::kLnkArrow;
       i.lnk_arrow = 0;
     },
     kNoArrow, [](look_world& w) { return std::set<view_ptr>{w.DT, w.D}; }},
    {"an icon look on a tab of a multi box leaves the multi box", desk::kMsgApplyIconLook,
     [](look_world& w, frame::box_theme&, frame::icon_theme& i) {
       // The parent M is of type_multi and not type_folder, so the look stays on the tab.
       i.id = w.T1->box_id();
       i.mask = frame::icon_theme::kLnkArrow;
       i.lnk_arrow = 0;
     },
     kNoArrow, [](look_world& w) { return std::set<view_ptr>{w.T1}; }},
    {"an icon look with id 0 reaches every view", desk::kMsgApplyIconLook,
     [](look_world&, frame::box_theme&, frame::icon_theme& i) {
       // Reaches M and D too, though the icon list has no entry for them.
       i.mask = frame::icon_theme::kLnkArrow;
       i.lnk_arrow = 0;
     },
     kNoArrow, [](look_world& w) { auto a = w.all(); return std::set<view_ptr>(a.begin(), a.end()); }},
};

void PrintTo(const look_case& c, std::ostream* os) { *os << c.name; }

class LookCases : public ::testing::TestWithParam<look_case> {};

TEST_P(LookCases, ReachTheirViewsAndAreSavedAndForwarded) {
  look_world w(test_support::make_scratch_subdir(L"cache"));
  const look_case& lc = GetParam();
  frame::box_theme b;
  frame::icon_theme i;
  lc.record(w, b, i);
  // Building the world asks for saves of its own; without this they would count for the look.
  w.settle();
  LPARAM sent = 0;
  if (lc.msg == desk::kMsgApplyBoxLook) {
    w.send(lc.msg, &b);
    sent = reinterpret_cast<LPARAM>(&b);
  } else {
    w.send(lc.msg, &i);
    sent = reinterpret_cast<LPARAM>(&i);
  }
  const std::set<view_ptr> expected = lc.expected(w);
  for (const view_ptr& v : w.all()) {
    // Checks both ways: an expected view that did not change fails, and so does a changed view
    // that was not expected.
    EXPECT_EQ(lc.changed(v), expected.count(v) == 1) << w.name_of(v);
  }
  // Holds for the rows that reach no view as well: the container saves and forwards whatever the
  // look did.
  EXPECT_TRUE(w.save_asked());
  ASSERT_EQ(w.quick.messages.size(), 1u);
  EXPECT_EQ(w.quick.messages[0].msg, lc.msg);
  // The same pointer arrives at the quick box, so it works on the caller's record and not on a
  // copy.
  EXPECT_EQ(w.quick.messages[0].lparam, sent);
  EXPECT_TRUE(w.quick.messages[0].allowed);
}

INSTANTIATE_TEST_SUITE_P(Looks, LookCases, ::testing::ValuesIn(kLookCases), [](const auto& info) {
  std::string n;
  // Test names may hold only letters, digits and underscores, so a row starting "title font with
  // id 0" becomes title_font_with_id_0 and so on. The cast is there because isalnum is undefined
  // for negative char values.
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

class BoxLooks : public ::testing::Test {
 protected:
  void SetUp() override { cache_ = test_support::make_scratch_subdir(L"cache"); }
  std::wstring cache_;
};

TEST_F(BoxLooks, TheBoxLookListHoldsTheDefaultsAndEveryBoxStandingOnADesktop) {
  // Set before the world is built, so that K's element and the all-boxes entry are resolved with
  // the same alpha.
  frame::scenter::instance().theme()->set_box_alpha(60);
  look_world w(cache_);
  frame::box_theme own;
  own.id = w.K->box_id();
  own.mask = frame::box_theme::kCorner;
  own.corner = 0;
  w.send(desk::kMsgApplyBoxLook, &own);
  frame::box_theme_map list;
  w.send(desk::kMsgBoxLooks, &list);
  const desk::theme_values theme = desk::theme_values::from_settings();
  // Asserted first, because list[0] would insert a blank entry if there were none.
  ASSERT_EQ(list.count(0), 1u);
  const frame::box_theme& all = list[0];
  EXPECT_EQ(all.name, L"All boxes");
  EXPECT_EQ(all.group, frame::kLookGroupAll);
  // The alpha goes into the top byte: 60 is 0x3C, so a theme colour of 0x112233 gives 0x3C112233.
  EXPECT_EQ(all.box_color, (60u << 24) | (theme.box_color & 0xFFFFFFu));
  EXPECT_EQ(all.corner, theme.round_corner);
  EXPECT_EQ(all.title_font, theme.title_font);
  std::set<std::uint32_t> ids;
  for (const auto& [id, entry] : list) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::uint32_t>{0, w.K->box_id(), w.M->box_id(), w.D->box_id()}));
  const frame::box_theme& k = list[w.K->box_id()];
  EXPECT_EQ(k.name, L"K");
  EXPECT_EQ(k.group, frame::kLookGroupDesktop);
  EXPECT_EQ(k.corner, 0);
  EXPECT_EQ(k.box_color, all.box_color);    // the default, as resolved
  EXPECT_EQ(k.title_font, theme.title_font);  // taken with its default
  // An entry already in the map stays as the page put it.
  frame::box_theme_map kept{{w.K->box_id(), frame::box_theme{}}};
  w.send(desk::kMsgBoxLooks, &kept);
  EXPECT_EQ(kept[w.K->box_id()], frame::box_theme{});
}

TEST_F(BoxLooks, TheIconLookListHasNoEntryForMultiAndDirectoryBoxes) {
  look_world w(cache_);
  frame::icon_theme_map list;
  w.send(desk::kMsgIconLooks, &list);
  std::set<std::uint32_t> ids;
  for (const auto& [id, entry] : list) ids.insert(id);
  // M and D are the ones missing; desktops and tabs are in, unlike in the box look list.
  EXPECT_EQ(ids, (std::set<std::uint32_t>{0, w.d(0)->box_id(), w.d(1)->box_id(), w.K->box_id(), w.T1->box_id(),
                                          w.L->box_id(), w.DT->box_id()}));
  EXPECT_EQ(list[0].name, L"All boxes");
  EXPECT_EQ(list[w.d(0)->box_id()].name, w.d(0)->element().get_name());
  const desk::theme_values theme = desk::theme_values::from_settings();
  EXPECT_EQ(list[w.K->box_id()].lnk_arrow, theme.lnk_arrow);
  EXPECT_EQ(list[w.K->box_id()].item_font, theme.item_font);
}

TEST_F(BoxLooks, TheCategoryPagesListNamesDirectoryBoxesByTheirLeaderTabAndIsNotForwarded) {
  look_world w(cache_);
  w.settle();
  frame::box_list list;
  w.send(desk::kMsgCategoryBoxes, &list);
  // These are K, T1 and L. DT is a category tab too, but a directory box is listed by its leader
  // alone.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[w.K->box_id()], (frame::box_list_entry{w.K->box_id(), L"K", 1}));
  EXPECT_EQ(list[w.T1->box_id()], (frame::box_list_entry{w.T1->box_id(), L"T1", 1}));
  EXPECT_EQ(list[w.L->box_id()], (frame::box_list_entry{w.L->box_id(), w.L->element().get_name(), 2}));
  EXPECT_TRUE(w.quick.messages.empty());
  EXPECT_FALSE(w.save_asked());
}

TEST_F(BoxLooks, WithoutARecordOnlyTheForwardingHappens) {
  look_world w(cache_);
  w.settle();
  // All five go out with a null record, and four are forwarded with it: the category boxes message
  // stays with the container.
  for (UINT msg : {desk::kMsgBoxLooks, desk::kMsgApplyBoxLook, desk::kMsgIconLooks, desk::kMsgApplyIconLook,
                   desk::kMsgCategoryBoxes}) {
    w.c->send_message(msg, 0, 0);
  }
  ASSERT_EQ(w.quick.messages.size(), 4u);
  EXPECT_EQ(w.quick.messages[0].msg, desk::kMsgBoxLooks);
  EXPECT_EQ(w.quick.messages[3].msg, desk::kMsgApplyIconLook);
  for (const auto& m : w.quick.messages) EXPECT_EQ(m.lparam, 0);
  EXPECT_FALSE(w.save_asked());
  // The lists are filled before they go on, so the quick box adds to a full map.
  frame::icon_theme_map list;
  w.send(desk::kMsgIconLooks, &list);
  EXPECT_FALSE(list.empty());
  EXPECT_FALSE(w.save_asked());
}

TEST_F(BoxLooks, AnAppliedLookSurvivesARestart) {
  // Kept outside the block, since the world and its views are gone when the second container
  // starts.
  std::uint32_t k = 0;
  {
    look_world w(cache_);
    k = w.K->box_id();
    frame::box_theme b;
    b.id = k;
    b.mask = frame::box_theme::kColor;
    b.box_color = kColor;
    w.send(desk::kMsgApplyBoxLook, &b);
    frame::icon_theme i;
    i.id = k;
    i.mask = frame::icon_theme::kItemFont;
    i.item_font = kFont;
    w.send(desk::kMsgApplyIconLook, &i);
    EXPECT_EQ(w.K->item_font(), kFont);
  }
  // A bare rig and not a look_world, which would create the boxes again; the views here have to
  // come from the cache.
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr again = c->view_by_box_id(k);
  ASSERT_TRUE(again);
  EXPECT_TRUE(kColoured(again));
  EXPECT_EQ(again->category()->item_font(), kFont);
  EXPECT_EQ(again->item_font(), kFont);
}

// A box's look changed from one background picture, title font and item font to others: what the first look
// made (the decoded picture, the fonts) goes, and what the box shows now stays.
TEST_F(BoxLooks, WhatALookNoBoxShowsAnyMoreIsLetGo) {
  ASSERT_TRUE(x_gdiplus_started());
  const std::wstring pictures = test_support::make_scratch_subdir(L"pictures");
  const std::wstring a_png = pictures + L"\\a.png", b_png = pictures + L"\\b.png";
  for (const std::wstring& path : {a_png, b_png}) {
    // Both pictures have the same pixels; the test tells them apart by name, which is their path.
    xtest::canvas c(8, 8, 0xFF336699);
    ASSERT_TRUE(xtest::save_png(c, path));
  }
  look_world w(cache_);
  folder_view& box = desk_test::box_of(w.K);
  struct shown {
    // Weak, so that the test does not keep alive the picture whose release it checks. The fonts
    // are bare handles, which own nothing either.
    std::weak_ptr<xbitmap> picture;
    HFONT title = nullptr, items = nullptr;
  };
  auto apply = [&](const std::wstring& picture, const wchar_t* face) {
    frame::box_theme b;
    b.id = w.K->box_id();
    b.mask = frame::box_theme::kImage | frame::box_theme::kTitleFont;
    b.bk_image = picture;
    b.title_font = frame::font_info{face, 15, 0xFE112233u, 0};
    w.send(desk::kMsgApplyBoxLook, &b);
    frame::icon_theme i;
    i.id = w.K->box_id();
    i.mask = frame::icon_theme::kItemFont;
    i.item_font = frame::font_info{face, 11, 0xFE112233u, 0};
    w.send(desk::kMsgApplyIconLook, &i);
    // The picture is read on another thread and arrives while messages are pumped, so the picture
    // and fonts are recorded only once the new one shows.
    EXPECT_TRUE(desk_test::pump_until([&] {
      return box.background_picture() && box.background_picture()->name() == picture;
    })) << "the picture never showed";
    return shown{box.background_picture(), box.title().font_handle(), box.item_font()};
  };
  const shown a = apply(a_png, L"Courier New");
  ASSERT_FALSE(a.picture.expired());
  // GetObjectType gives OBJ_FONT for a live font handle and 0 for a deleted one, which is how the
  // test sees a release further down.
  ASSERT_EQ(::GetObjectType(a.title), static_cast<DWORD>(OBJ_FONT));
  ASSERT_EQ(::GetObjectType(a.items), static_cast<DWORD>(OBJ_FONT));

  const shown b = apply(b_png, L"Liberation Serif");
  EXPECT_TRUE(a.picture.expired()) << "the first picture is still decoded";
  EXPECT_EQ(::GetObjectType(a.title), 0u) << "the first title font is still made";
  EXPECT_EQ(::GetObjectType(a.items), 0u) << "the first item font is still made";
  EXPECT_FALSE(b.picture.expired());
  EXPECT_EQ(::GetObjectType(b.title), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(::GetObjectType(b.items), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(box.title().font_handle(), b.title);
  EXPECT_EQ(box.item_font(), b.items);
}

// A look whose picture names a local file that is no picture (a text file named .png): the file is read and
// decoded once, the boxes paint without it however often they paint, another box with the same look reads
// nothing, and the user is told once.
TEST_F(BoxLooks, APictureFileThatIsNoPictureIsReadOnceAndTold) {
  const std::wstring notes = test_support::make_scratch_subdir(L"pictures") + L"\\notes.png";
  ASSERT_TRUE(test_support::write_file(notes, "These are notes, not a picture.\r\n"));
  look_world w(cache_);
  // Counts the reads of the file (on the reading thread).
  struct reads_counted : desk_test::test_texts {
    using desk_test::test_texts::test_texts;
    bool read_picture_file(const std::wstring& path, std::string& bytes) override {
      // Counts only this file, then reads it as usual, so the decoder gets the real bytes and
      // fails on them.
      if (path == file) ++reads;
      return test_texts::read_picture_file(path, bytes);
    }
    std::wstring file;
    // Atomic because it is raised on the reading thread and checked on the test's.
    std::atomic<int> reads{0};
  } services(std::map<std::wstring, std::wstring>{{L"STRID_DESK_PICTURE_NOT_DECODED", L"no picture"}});
  services.file = notes;
  // Removes a tip left from earlier, which could otherwise pass for the one this test waits for.
  get_xtips().destroy_tip();
  auto tip_shown = [] {
    HWND tip = get_xtips().hwnd();
    return tip && ::IsWindowVisible(tip) && get_xtips().element() &&
           get_xtips().element()->get_name() == L"no picture";
  };
  auto apply = [&](const view_ptr& v) {
    frame::box_theme b;
    b.id = v->box_id();
    b.mask = frame::box_theme::kImage;
    b.bk_image = notes;
    w.send(desk::kMsgApplyBoxLook, &b);
  };
  auto paint = [&](const view_ptr& v) {
    // Three rounds, each drained, so a paint that leads to a new read gets the chance to show it.
    for (int i = 0; i < 3; ++i) {
      v->element().invalidate(nullptr, XPART_BOTH);
      ::RedrawWindow(v->element().get_host(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      w.drain();
    }
  };
  auto picture_of = [](const view_ptr& v) { return dynamic_cast<xbox&>(v->element()).background_picture(); };

  apply(w.K);
  EXPECT_TRUE(desk_test::pump_until(tip_shown)) << "the user was not told";
  paint(w.K);
  EXPECT_EQ(picture_of(w.K).get(), nullptr) << "the box keeps a picture that does not decode";
  // Hidden so that a second telling would make it visible again and fail the check below.
  get_xtips().hide_tip();
  apply(w.M);
  paint(w.M);
  paint(w.K);
  EXPECT_EQ(picture_of(w.M).get(), nullptr);
  // One read for two boxes and nine paints, three calls of three rounds each.
  EXPECT_EQ(services.reads.load(), 1);
  EXPECT_FALSE(tip_shown()) << "told again";
  EXPECT_EQ(dynamic_cast<xbox&>(w.M->element()).get_background_image(), notes) << "the box's setting was dropped";
  get_xtips().destroy_tip();
}

}  // namespace
