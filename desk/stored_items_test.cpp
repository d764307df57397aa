// A loaded cache's items come into their boxes a part at a time, in posted messages: the boxes come out as the
// one-pass take made them, and whatever happens before the last part (a listing, the watcher's changes, a save,
// a box closed, organising, the program's end) neither loses nor doubles an item.
#include "desk/stored_items.h"

#include <functional>
#include <set>
#include <gtest/gtest.h>

#include "desk/desk_container.h"
#include "frame/private_messages.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"

namespace {

using desk::view_ptr;
using desk_test::container_rig;
using desk_test::describe_views;

constexpr int kManyItems = static_cast<int>(desk::stored_items::kPartItems) * 2 + 100;  // three parts

class StoredItems : public ::testing::Test {
 protected:
  // One cache for the whole suite: a box of many items, a small one, a box of the same items in hand-kept slots on
  // the desktop, and loose items on the desktop view.
  static void SetUpTestSuite() {
    cache_ = test_support::make_scratch_subdir(L"stored cache");
    files_ = test_support::make_scratch_subdir(L"stored files");
    container_rig rig(cache_);
    auto c = rig.start();
    const view_ptr desktop = c->desktop_views()[0];
    view_ptr many = c->create_view(L"Many", 0, RECT{0, 0, 270, 600}, desktop->element_id(), category_data::type_category,
                                   L"", nullptr);
    app_list items;
    for (int i = 0; i < kManyItems; ++i) {
      const std::wstring path = files_ + L"\\item " + std::to_wstring(i) + L".txt";
      test_support::write_file(path, "x");
      items.push_back(app_data::create(path, L"Item " + std::to_wstring(i)));
    }
    c->add_items_to_view(many, items);
    view_ptr few = c->create_view(L"Few", 0, RECT{300, 0, 570, 320}, desktop->element_id(),
                                  category_data::type_category, L"", nullptr);
    for (int i = 0; i < 5; ++i) c->add_item_to_view(few, app_data::create(make_file(L"few " + std::to_wstring(i))));
    auto loose = app_data::create(make_file(L"loose.lnk"));
    c->add_item_to_view(desktop, loose);
    ASSERT_TRUE(desktop->move_app_to(loose, desktop, 40, false));
    c->add_item_to_view(c->desktop_views()[1], app_data::create(make_file(L"second.png")));
    // The same file in a box that waits and on a later view that takes its items at once (a cache edited by hand
    // or damaged could hold that): the box keeps it, as in the one pass.
    c->desktop_views()[1]->category()->add_app(app_data::create(files_ + L"\\few 0"));
    ASSERT_TRUE(c->save_cache());
    ASSERT_TRUE(test_support::read_file(cache_ + L"\\desk.cache", saved_));
    rig.stop();
    // The boxes as the one-pass take makes them.
    container_rig again(cache_);
    whole_ = describe_views(*again.start());
  }
  void SetUp() override { ASSERT_TRUE(test_support::write_file(cache_ + L"\\desk.cache", saved_)); }

  static std::wstring make_file(const std::wstring& name) {
    const std::wstring path = files_ + L"\\" + name;
    test_support::write_file(path, "x");
    return path;
  }
  static std::wstring item_path(int i) { return files_ + L"\\item " + std::to_wstring(i) + L".txt"; }
  // Every item once: in item_map and in exactly one box.
  static void expect_each_item_once(const desk::desk_container& c) {
    std::set<std::wstring> seen;
    std::size_t held = 0;
    for (const auto& [id, v] : c.view_map()) {
      for (const auto& item : v->category()->apps()) {
        ++held;
        EXPECT_TRUE(seen.insert(item->path()).second) << "twice: " << item->path();
        EXPECT_TRUE(item->in_view()) << item->path();
      }
    }
    EXPECT_EQ(held, c.item_map().size());
  }
  static std::size_t held_items(const desk::desk_container& c) {
    std::size_t held = 0;
    for (const auto& [id, v] : c.view_map()) held += v->category()->apps().size();
    return held;
  }
  // Starts a container whose items wait, and checks that they do.
  std::shared_ptr<desk::desk_container> start_loading(container_rig& rig) {
    auto c = rig.start_loading_with(nullptr);
    EXPECT_TRUE(c->stored().pending());
    EXPECT_LT(c->item_map().size(), static_cast<std::size_t>(kManyItems));
    return c;
  }

  static std::wstring cache_;
  static std::wstring files_;
  static std::string saved_;
  static std::wstring whole_;
};
std::wstring StoredItems::cache_;
std::wstring StoredItems::files_;
std::string StoredItems::saved_;
std::wstring StoredItems::whole_;

TEST_F(StoredItems, PartsGiveTheBoxesOfOneTakeAndNoPartTakesMoreThanItsShare) {
  container_rig rig(cache_);
  auto c = start_loading(rig);
  // The first part takes its share, no more.
  const std::size_t before = c->item_map().size();
  std::size_t parts = 0;
  while (c->stored().pending()) {
    const std::size_t had = c->item_map().size();
    c->stored().take_part();
    EXPECT_LE(c->item_map().size() - had, desk::stored_items::kPartItems);
    ++parts;
  }
  EXPECT_GE(parts, 3u);
  EXPECT_EQ(describe_views(*c), whole_);
  EXPECT_GT(c->item_map().size(), before);

  // The program's own way: the posted parts.
  container_rig posted(cache_);
  auto p = start_loading(posted);
  ASSERT_TRUE(desk_test::pump_until([&] { return !p->stored().pending(); }));
  EXPECT_EQ(describe_views(*p), whole_);
  // The loose shortcut keeps its slot (its name comes with the desktop's listing, which this rig makes none of).
  EXPECT_NE(desk_test::line_of(whole_, L"loose.lnk '").find(L"slot 40"), std::wstring::npos) << whole_;
  EXPECT_NE(whole_.find(L"'Item 1099'"), std::wstring::npos);
  EXPECT_EQ(whole_.find(L"'few 0' slot"), whole_.rfind(L"'few 0' slot"));  // held once
}

// What comes before the last part sees every stored item: nothing is lost or doubled.
TEST_F(StoredItems, WhatComesBeforeTheLastPartNeitherLosesNorDoublesAnItem) {
  const std::wstring late = item_path(kManyItems - 1);  // in the last part
  const std::wstring late_new = files_ + L"\\renamed late.txt";
  struct step {
    const char* what;
    std::function<void(desk::desk_container&)> run;
    int change;  // items held afterwards, against the stored ones
  };
  const step steps[] = {
      {"the listing's result",
       [&](desk::desk_container& c) {
         file_list files;
         for (int i = 0; i < kManyItems; ++i) {
           auto f = std::make_shared<file>();
           f->path = item_path(i);
           files.push_back(f);
         }
         c.on_enum_result(enum_folder::kDesktopTask, files);
       },
       0},
      {"a file added",
       [&](desk::desk_container& c) { c.on_file_added(make_file(L"new while loading.txt")); }, 1},
      {"a file removed",
       [&](desk::desk_container& c) {
         ASSERT_TRUE(DeleteFileW(late.c_str()));
         c.on_file_removed(late);
       },
       -1},
      {"a file renamed",
       [&](desk::desk_container& c) {
         ASSERT_TRUE(MoveFileW(late.c_str(), late_new.c_str()));
         c.on_file_renamed(late, late_new);
       },
       0},
      {"organising",
       [&](desk::desk_container& c) { c.send_message(desk::kMsgOrganize, c.desktop_views()[0]->box_id(), 1); }, 0},
      {"a box closed",
       [&](desk::desk_container& c) {
         view_ptr many;
         for (const auto& [id, v] : c.view_map()) {
           if (v->category()->name() == L"Many") many = v;
         }
         ASSERT_TRUE(many);
         c.disband_view(many);
       },
       0},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(test_support::write_file(cache_ + L"\\desk.cache", saved_));
    std::size_t stored = 0;
    {
      container_rig whole(cache_);
      stored = whole.start()->item_map().size();
    }
    container_rig rig(cache_);
    auto c = start_loading(rig);
    s.run(*c);
    ASSERT_TRUE(desk_test::pump_until([&] { return !c->stored().pending(); }));
    expect_each_item_once(*c);
    EXPECT_EQ(c->item_map().size(), stored + s.change);
    if (std::string(s.what) == "a file renamed") {
      EXPECT_TRUE(c->item_map().count(path_hash(late_new)));
      EXPECT_FALSE(c->item_map().count(path_hash(late)));
      MoveFileW(late_new.c_str(), late.c_str());
    }
    if (std::string(s.what) == "a file removed") test_support::write_file(late, "x");
  }
}

// A save, and the program's end, before the last part write every stored item: the next start has them all.
TEST_F(StoredItems, ASaveOrTheEndBeforeTheLastPartKeepsEveryItemInTheCache) {
  for (const bool end : {false, true}) {
    SCOPED_TRACE(end ? "the program ends" : "a save");
    ASSERT_TRUE(test_support::write_file(cache_ + L"\\desk.cache", saved_));
    {
      container_rig rig(cache_);
      auto c = start_loading(rig);
      if (end) {
        rig.stop();
      } else {
        EXPECT_TRUE(c->save_cache());
        EXPECT_FALSE(c->stored().pending());
      }
    }
    container_rig next(cache_);
    EXPECT_EQ(describe_views(*next.start()), whole_);
  }
}

// A system item the shell stops naming (the user's files folder, which Wine names not at all) leaves its box; one in
// no box changes nothing, nor does its icon's move: the stored items keep coming a part at a time, not all in that
// message.
TEST_F(StoredItems, ASystemItemInNoBoxThatTheShellNamesNoMoreLeavesThePartsComing) {
  container_rig rig(cache_);
  auto c = start_loading(rig);
  c->on_virtual_item_visibility(L"{59031a47-3f72-44a7-89c5-5595fe6b30ee}", false);
  EXPECT_TRUE(c->stored().pending());
  c->on_virtual_item_changed(L"{59031a47-3f72-44a7-89c5-5595fe6b30ee}");  // its icon moved
  EXPECT_TRUE(c->stored().pending());
  ASSERT_TRUE(desk_test::pump_until([&] { return !c->stored().pending(); }));
  EXPECT_EQ(describe_views(*c), whole_);

  const std::wstring bin = L"::{645FF040-5081-101B-9F08-00AA002F954E}";
  c->add_item_to_view(c->desktop_views()[0], app_data::create(bin, L"Recycle Bin"));
  ASSERT_TRUE(c->item_map().count(path_hash(bin)));
  c->on_virtual_item_visibility(bin.substr(2), false);
  EXPECT_FALSE(c->item_map().count(path_hash(bin)));
  EXPECT_EQ(describe_views(*c), whole_);
}

// The clipboard's cut marks that changed while items waited are read once the last item came.
TEST_F(StoredItems, AClipboardChangeWhileItemsWaitMarksThemOnceAllCame) {
  container_rig rig(cache_);
  auto c = start_loading(rig);
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_TRUE(c->stored().pending());  // the marks wait; the items keep coming a part at a time
  ASSERT_TRUE(desk_test::pump_until([&] { return !c->stored().pending(); }));
  EXPECT_EQ(describe_views(*c), whole_);
}

}  // namespace
