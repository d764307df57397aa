/*
 * Runs real box views as child windows of a popup host and checks their layout, sorting, moves,
 * renames, scaling, JSON and painting. The fixture puts a fixed shell state and a hand-driven
 * clock in place before the host opens, gives each test a scratch folder, and takes the host down
 * before it removes the fakes. Tests call the view directly or send it the messages its window
 * would get, then compare slots, the category record and the files on disk. Slots and records are
 * checked apart, because an item can leave the view and stay in the record. The painting tests
 * read the items' dirty flags and cached pictures to learn what was drawn. The record test at the
 * end needs no window.
 */
#include "items/folder_view.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/items/id_texts.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/gdi.h"
#include "xlib/xhost.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace {

box_shell_state test_shell() {
  box_shell_state s;
  s.single_click = false;  // Wine reports single-click mode; these tests want double clicks
  s.icons_only = false;
  // The sizes expected below rest on this spacing: with 48 icons it gives cells of 75 x 91.
  s.spacing = {75, 75};
  return s;
}

// Shared by all tests and not reset between them, so tests move it forward and do not rely on its
// value.
DWORD g_now = 500000;
DWORD fake_tick() { return g_now; }
UINT fake_dct() { return 500; }

class box_host : public xhost {
 public:
  box_host() { set_class_name(L"_cls_boxview_test_host_"); }
  HWND open(const RECT& rc) { return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW); }
};

// A container that creates each view it is given under the parent (or itself), as the desktop does.
class test_container : public xwnd, public Icontainer {
 public:
  // The container id is set before the window is created, so it is already there while the view
  // handles its creation messages. The order is noted before creation too, so children created
  // from within it would still come after their parent.
  void add_view(const std::shared_ptr<folder_view>& view, int parent_id) override {
    RECT rc = view->category()->rect();
    // A record without a usable width gets a default rectangle, as a window of no size would have
    // nothing to lay out.
    if (rc.right <= rc.left) rc = {10, 10, 300, 300};
    order.push_back({parent_id, view.get()});
    view->set_container_id(get_id());
    view->create(parent_id ? parent_id : get_id(), rc, view->category()->name(),
                 WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL);
    views.push_back(view);
  }
  // `views` keeps its pointers, so a view told as removed lives on until the container goes.
  void view_removed(const std::shared_ptr<folder_view>&) override {}
  std::vector<std::pair<int, folder_view*>> order;
  std::vector<std::shared_ptr<folder_view>> views;
};

// Members are built from top to bottom and destroyed in reverse, so OLE is ready before the host
// exists and outlives it.
struct FolderView : ::testing::Test {
  win::ole_init ole;
  box_host host;
  int root = 0;
  std::wstring dir;

  void SetUp() override {
    x_init();
    set_box_shell_state_source(test_shell);
    item_view::set_clock(fake_tick, fake_dct);
    // If the host does not open, the test's body is skipped, while TearDown still runs and puts
    // the globals back.
    ASSERT_TRUE(host.open(RECT{0, 0, 900, 700}));
    root = host.root()->get_id();
    dir = test_support::make_scratch_subdir(L"box");
  }
  void TearDown() override {
    // The windows go first, while the shell state and the clock they may ask for are still the
    // fakes.
    host.destroy_window();
    set_box_shell_state_source(nullptr);
    item_view::set_clock(nullptr, nullptr);
    x_uninit();
  }

  // A box with a record of the given arrangement, 300 x 400 at (20, 20).
  std::shared_ptr<folder_view> make_box(unsigned arrange, int type = category_data::type_category, int parent = 0) {
    auto cat = category_data::create(L"Box", 0, RECT{20, 20, 320, 420}, type, L"", nullptr);
    cat->set_arrange_type(arrange);
    cat->set_icon_size({48, 48});
    auto v = std::make_shared<folder_view>();
    v->set_category(cat);
    // Arrangement 4 runs sideways and so gets the horizontal scroll bar.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CAPTION | (arrange == 4 ? WS_HSCROLL : WS_VSCROLL);
    // An EXPECT, as the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EXPECT_NE(v->create(parent ? parent : root, RECT{20, 20, 320, 420}, L"Box", style), 0);
    return v;
  }
  std::shared_ptr<app_data> make_app(const std::wstring& name) {
    std::wstring path = dir + L"\\" + name;
    // The file must exist before the item is created from its path.
    EXPECT_TRUE(test_support::write_file(path, "x"));
    return app_data::create(path);
  }
  // The keys of items() are the slots, so gaps in a hand-placed box show up as missing numbers.
  static std::vector<int> slots_of(const folder_view& v) {
    std::vector<int> out;
    for (auto& e : v.items()) out.push_back(e.first);
    return out;
  }
};

TEST_F(FolderView, CellsFollowTheRecordAndTheViewCommands) {
  auto v = make_box(3);
  EXPECT_EQ(75, v->cell_size().cx);
  EXPECT_EQ(91, v->cell_size().cy);
  EXPECT_EQ(48, v->icon_size().cx);
  // The command must change both the view and its record; a change in the view alone would be lost
  // when the box is saved and loaded.
  v->on_view_command(kCmdViewList);
  EXPECT_TRUE(v->list_view());
  EXPECT_TRUE(v->category()->list_view());
  EXPECT_EQ(260, v->cell_size().cx);
  // The 16 icon plus 8 around it.
  EXPECT_EQ(16 + 8, v->cell_size().cy);
  // Back from list view to the size remembered before it.
  v->on_view_command(kCmdViewBack);
  EXPECT_FALSE(v->list_view());
  EXPECT_EQ(48, v->category()->icon_size().cx);
  v->on_view_command(kCmdViewLarge);
  EXPECT_EQ(104, v->cell_size().cx);
  EXPECT_EQ(139, v->cell_size().cy);
  // Nothing remembered: 48 x 48.
  v->category()->set_before_icon_size({0, 0});
  v->set_list_view(true);
  v->category()->set_list_view(true);
  v->on_view_command(kCmdViewBack);
  EXPECT_EQ(48, v->category()->icon_size().cx);
  // The title button switches between the two.
  v->send_message(WM_COMMAND, kBtnViewSwitch, 0);
  EXPECT_TRUE(v->list_view());
  v->send_message(WM_COMMAND, kBtnViewSwitch, 0);
  EXPECT_FALSE(v->list_view());
}

// Arrangement 9 comes from the record unchecked. The box must still give each item a cell of its
// own instead of piling them up in one.
TEST_F(FolderView, ABoxWithAnArrangementOfNoKindShowsItsItemsSideBySide) {
  auto box = make_box(9);  // a damaged record
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) box->add_app(make_app(name));
  ASSERT_EQ(box->items().size(), 3u);
  std::vector<RECT> cells;
  for (const auto& e : box->items()) {
    RECT rc{};
    ASSERT_TRUE(box->item_rect(e.second, rc));
    // Each cell is held against the ones before it, which covers all three pairs. Cells that
    // merely share an edge do not intersect.
    for (const RECT& other : cells) {
      RECT common{};
      EXPECT_FALSE(::IntersectRect(&common, &rc, &other)) << "two items in one cell";
    }
    cells.push_back(rc);
  }
}

TEST_F(FolderView, AddedItemsTakeFreeSlotsOrTheirDropPoint) {
  auto v = make_box(1);
  auto a = make_app(L"a.txt"), b = make_app(L"b.txt"), c = make_app(L"c.txt");
  ASSERT_TRUE(v->add_app(a));
  ASSERT_TRUE(v->add_app(b));
  EXPECT_EQ(0, a->position());
  EXPECT_EQ(1, b->position());
  EXPECT_TRUE(a->in_view());
  EXPECT_EQ(2u, v->selection().size()) << "new items join the selection";
  // A pending drop of kind 1 at (120, 140) in a hand-placed box: the slot under the point (row 1, column 1).
  POINT p{120, 140};
  // The kinds are queued in reverse, 2 before 1, so that taking the oldest placement first would
  // be noticed.
  v->add_drop_placements(2, nullptr, 1);
  v->add_drop_placements(1, &p, 1);
  ASSERT_TRUE(v->add_app(c));
  int cols = v->columns();
  // Slots count along the rows. With cells of 75 x 91 the point (120, 140) is in column 120 / 75 =
  // 1 and row 140 / 91 = 1, hence one full row plus one.
  EXPECT_EQ(cols + 1, c->position());
  EXPECT_EQ(1u, v->drop_placement_count()) << "kind 1 is taken before kind 2";
  POINT left{};
  // What is left is the kind 2 placement queued without a point; it hands back kNoPoint to say so.
  EXPECT_EQ(2, v->take_drop_placement(&left, false));
  EXPECT_EQ(kNoPoint.x, left.x);
  // A placement without a point gives the first free slot.
  auto d = make_app(L"d.txt");
  ASSERT_TRUE(v->add_app(d));
  // Slots 0 and 1 are taken and the dropped item sits further down, so 2 is the first free one.
  EXPECT_EQ(2, d->position());
  EXPECT_EQ(0u, v->drop_placement_count());
  EXPECT_EQ(4u, v->category()->apps().size());
}

TEST_F(FolderView, AutoArrangedBoxesAppendAndCloseGaps) {
  auto v = make_box(3);
  std::vector<std::shared_ptr<app_data>> apps;
  for (const wchar_t* n : {L"1.txt", L"2.txt", L"3.txt"}) {
    apps.push_back(make_app(n));
    v->add_app(apps.back());
  }
  // In a hand-placed box this point would choose a slot. Here it must be used up without effect,
  // or it would wait for some later, unrelated item.
  POINT p{120, 100};
  v->add_drop_placements(1, &p, 1);
  auto last = make_app(L"4.txt");
  ASSERT_TRUE(v->add_app(last));
  EXPECT_EQ(3, last->position()) << "auto-arranged: the end, the placement consumed anyway";
  EXPECT_EQ(0u, v->drop_placement_count());
  ASSERT_TRUE(v->remove_app(apps[1]));
  // Of the slots 0 to 3 the second was emptied, and the two items behind it moved up by one.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), slots_of(*v));
  EXPECT_EQ(3u, v->category()->apps().size());
  ASSERT_TRUE(v->hide_app(apps[0]));
  // Hiding closes the gap as removing does; the difference lies in the record, checked next.
  EXPECT_EQ((std::vector<int>{0, 1}), slots_of(*v));
  EXPECT_EQ(3u, v->category()->apps().size()) << "hiding keeps the item in the record";
  EXPECT_FALSE(v->add_app_item(apps[2])) << "already shown";
  // The hidden item is still in the record, so it can be shown again without a new entry there.
  EXPECT_TRUE(v->add_app_item(apps[0]));

  auto h = make_box(1);
  auto x = make_app(L"x.txt"), y = make_app(L"y.txt"), z = make_app(L"z.txt");
  h->add_app(x);
  h->add_app(y);
  h->add_app(z);
  h->remove_app(y);
  EXPECT_EQ((std::vector<int>{0, 2}), slots_of(*h)) << "a hand-placed box keeps the gap";
}

TEST_F(FolderView, MovingInsideABoxEndsSortingAndShiftsOccupants) {
  auto v = make_box(1);
  std::vector<std::shared_ptr<app_data>> apps;
  for (const wchar_t* n : {L"a.txt", L"b.txt", L"c.txt"}) {
    apps.push_back(make_app(n));
    v->add_app(apps.back());
  }
  v->category()->sort(kSortName);
  ASSERT_EQ(kSortName, v->category()->sort_type());
  // A drop on the item's own slot succeeds but changes nothing, so it must not end the sorting.
  ASSERT_TRUE(v->move_app_to(apps[2], v, 2, false));  // its own slot
  EXPECT_EQ(kSortName, v->category()->sort_type());
  // The third item goes to slot 0 and pushes the others on: a from 0 to 1, b from 1 to 2. An order
  // made by hand is no longer a sorted one, so the sort type falls back to kSortHand.
  ASSERT_TRUE(v->move_app_to(apps[2], v, 0, true));
  EXPECT_EQ(kSortHand, v->category()->sort_type());
  EXPECT_EQ(0, apps[2]->position());
  EXPECT_EQ(1, apps[0]->position());
  EXPECT_EQ(2, apps[1]->position());
  EXPECT_EQ(3u, v->category()->apps().size()) << "moving keeps the list";

  // To another box: the entry is handed over.
  auto other = make_box(3);
  // Slot -1 asks for no particular place.
  ASSERT_TRUE(v->move_app_to(apps[1], other, -1, false));
  EXPECT_EQ(2u, v->category()->apps().size());
  EXPECT_EQ(1u, other->category()->apps().size());
  // The item's own category id must follow the move, as well as the lists of the two boxes.
  EXPECT_EQ(other->category()->id(), apps[1]->category_id());
  EXPECT_TRUE(other->entry_of(apps[1]));
  EXPECT_FALSE(v->entry_of(apps[1]));
}

// Adding and moving many items at once (a listing, the organiser) ends as adding and moving them one by one: the
// same slots, order, records, selection and scroll position, in a hand-placed box with a gap, an arranged one and
// a sorted one.
TEST_F(FolderView, AddingAndMovingManyAtOnceEndsAsOneByOne) {
  struct world {
    std::shared_ptr<folder_view> from, to;
    std::vector<std::shared_ptr<app_data>> apps;
  };
  // Files are compared by name, as the two worlds hold different objects for the same files.
  // Captions have no app and show as "-".
  auto name_of = [](const std::shared_ptr<app_data>& a) {
    return a ? std::wstring(::PathFindFileNameW(a->file_path())) : std::wstring(L"-");
  };
  // Everything that has to match, as one flat list. The "|" entries part the sections, so an item
  // that slipped from one list into the next cannot give the same result.
  auto picture = [&](const world& w) {
    std::vector<std::wstring> out;
    for (auto& e : w.to->items()) out.push_back(std::to_wstring(e.first) + L":" + name_of(e.second->app()));
    out.push_back(L"|");
    for (auto& e : w.from->items()) out.push_back(std::to_wstring(e.first) + L":" + name_of(e.second->app()));
    out.push_back(L"|");
    for (auto& a : w.to->category()->apps()) out.push_back(name_of(a) + L"@" + std::to_wstring(a->position()));
    out.push_back(L"|");
    for (auto& a : w.from->category()->apps()) out.push_back(name_of(a));
    out.push_back(L"|");
    for (auto& e : w.from->selection()) out.push_back(name_of(e.second->app()));
    out.push_back(L"|" + std::to_wstring(w.from->scroll_pos().y) + L"|");
    for (auto& e : w.to->selection()) out.push_back(name_of(e.second->app()));
    out.push_back(L"|" + std::to_wstring(w.to->scroll_pos().y));
    return out;
  };
  struct target_case {
    unsigned arrange;
    bool sorted;
  };
  for (const target_case& c : {target_case{1, false}, target_case{3, false}, target_case{3, true}}) {
    SCOPED_TRACE(testing::Message() << "arrangement " << c.arrange << (c.sorted ? ", sorted" : ""));
    // Both worlds are set up by the same steps and differ only in how the 40 items are added to
    // `from`.
    auto make_world = [&](bool at_once) {
      world w;
      w.from = make_box(c.arrange == 1 ? 1 : 3);
      w.from->add_app(make_app(L"first.txt"));
      w.from->add_app(make_app(L"gap.txt"));
      w.from->remove_app(w.from->item_at(1)->app());
      w.to = make_box(c.arrange);
      for (const wchar_t* n : {L"k.txt", L"m.txt", L"z.txt"}) w.to->add_app(make_app(n));
      // Leaves slots 0 and 2 taken, so the first item to arrive must fill the gap and the
      // following ones go behind z.txt.
      if (c.arrange == 1) w.to->remove_app(w.to->item_at(1)->app());  // a gap at slot 1
      if (c.sorted) {
        // The sort is set on the record alone; the relayout that follows brings the view in line
        // with it.
        w.to->category()->sort(kSortName);
        w.to->relayout(true);
      }
      // Added items join the selection, so it is cleared to let the later comparison show what the
      // move itself selects.
      w.to->select_item(nullptr, false, false);
      for (int i = 0; i < 40; ++i) {
        // Starting at 100 keeps three digits in each name, so the order by name is also the order
        // of adding.
        w.apps.push_back(make_app(L"item" + std::to_wstring(100 + i) + L".txt"));
        if (!at_once) w.from->add_app(w.apps.back());
      }
      if (at_once) w.from->add_apps(w.apps);
      return w;
    };
    world one = make_world(false), batch = make_world(true);
    EXPECT_EQ(picture(one), picture(batch)) << "added";
    std::vector<std::shared_ptr<app_data>> moved;
    // Every second item is moved, 20 of the 40, so the source box loses entries from between
    // others that stay.
    for (size_t i = 0; i < one.apps.size(); i += 2) {
      // The single moves run in the order in which `moved` is filled, since the target hands out
      // its slots in order of arrival.
      ASSERT_TRUE(one.from->move_app_to(one.apps[i], one.to, -1, true));
      moved.push_back(batch.apps[i]);
    }
    ASSERT_TRUE(batch.from->move_apps_to(moved, batch.to, true));
    EXPECT_EQ(picture(one), picture(batch)) << "moved";
    EXPECT_EQ(batch.to->category()->id(), moved.front()->category_id());
    EXPECT_TRUE(batch.to->entry_of(moved.back()));
    EXPECT_FALSE(batch.from->entry_of(moved.back()));
  }
  // A move within one box is refused here; move_app_to does that, with a slot to go to.
  auto v = make_box(3);
  EXPECT_FALSE(v->move_apps_to({}, v, false)) << "into itself: not a batch move";
}

TEST_F(FolderView, SortingFlipsAndGroupsByTimeUnderCaptions) {
  auto v = make_box(3);
  // A clock at 2024-05-15 10:00 UTC in a zone at UTC.
  local_clock clock;
  // Fixed, so that what counts as today does not depend on when or where the test runs.
  clock.now = [] { return std::time_t(1715767200); };
  // The Windows function takes the result first and the time second, and returns 0 on success.
  clock.to_local = [](std::time_t t, std::tm& out) { return _gmtime64_s(&out, &t) == 0; };
  clock.from_local = [](std::tm& tm) { return static_cast<std::time_t>(_mkgmtime64(&tm)); };
  v->set_local_clock(clock);
  auto set_time = [&](const std::wstring& name, std::time_t t) {
    auto app = make_app(name);
    EXPECT_TRUE(test_support::set_write_time(app->file_path(), t));
    // The time is changed after the item was created, so its facts are read again before the sort
    // uses them.
    app->read_file_facts();
    v->add_app(app);
    return app;
  };
  // At 09:00 on the clock's day, with today2 at 09:30 and older 20 days back, on 25 April: two
  // groups, one of them with two files.
  auto today = set_time(L"today.txt", 1715767200 - 3600);
  auto older = set_time(L"older.txt", 1715767200 - 20 * 86400);
  auto today2 = set_time(L"today2.txt", 1715767200 - 1800);

  v->sort(0, kCmdSortBase + kSortGroupByTime);  // menu choice, descending
  v->sort(kCmdSortDescending, kCmdSortBase + kSortGroupByTime);
  // Three files and a caption for each of the two groups.
  ASSERT_EQ(5u, v->items().size());
  EXPECT_EQ(nullptr, v->item_at(0)->app()) << "a caption leads the group";
  EXPECT_EQ(L"Today", v->item_at(0)->title);
  // Descending order puts 09:30 before 09:00 within the group.
  EXPECT_EQ(today2, v->item_at(1)->app());
  EXPECT_EQ(today, v->item_at(2)->app());
  EXPECT_EQ(nullptr, v->item_at(3)->app());
  EXPECT_EQ(older, v->item_at(4)->app());
  // The caption takes slot 0 and counts, so the first file of the group is at 1.
  EXPECT_EQ(1, today2->position());

  // The name sort chosen twice flips its direction; re-applying keeps it.
  v->sort(0, kCmdSortBase + kSortName);
  // The direction after the first choice is noted rather than assumed; what matters is that the
  // second choice turns it round.
  bool upper = v->category()->sort_upper();
  v->sort(0, kCmdSortBase + kSortName);
  EXPECT_NE(upper, v->category()->sort_upper());
  // Applying the sort again goes another way than a menu choice and must not flip the direction.
  v->resort();
  EXPECT_NE(upper, v->category()->sort_upper());
  EXPECT_EQ(3u, v->items().size()) << "captions live only until the next sort";
}

TEST_F(FolderView, ATabsSortReachesItsMultiBox) {
  auto multi = make_box(3, category_data::type_multi);
  // The tab is a real child window of the multi box; that is how its sort finds the box above it.
  auto tab = make_box(3, category_data::type_category, multi->get_id());
  tab->sort(kCmdSortDescending, kCmdSortBase + kSortTime);
  EXPECT_EQ(kSortTime, multi->category()->sort_type());
  EXPECT_FALSE(multi->category()->sort_upper());
  // Re-applying never touches the parent.
  multi->category()->set_sort_upper(true);
  tab->sort(kCmdSortReapply, kCmdSortBase + kSortTime);
  EXPECT_TRUE(multi->category()->sort_upper());
}

TEST_F(FolderView, RenameCommitRefusesInvalidNamesAndRenamesTheFile) {
  auto v = make_box(1);
  auto app = make_app(L"old name.txt");
  v->add_app(app);
  auto e = v->entry_of(app);
  ASSERT_TRUE(e);
  v->request_rename(e, false);
  ASSERT_EQ(e, v->rename_item());
  // On NTFS a colon names a stream, so "new:name" used as a path would create a file called "new".
  // The check for that file below makes sure this does not happen.
  std::wstring bad = L"new:name";
  // The text travels as a plain pointer. That holds because send_message returns after the handler
  // is done, while the string is still alive.
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(bad.c_str()));
  // A refused name ends the renaming too; the editor does not stay open.
  EXPECT_EQ(nullptr, v->rename_item());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(app->file_path())) << "nothing renamed";
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\new").c_str()));

  // Puts 10 seconds between the two requests, twenty times the fake double-click time of 500 ms.
  g_now += 10000;
  v->request_rename(e, false);
  std::wstring good = L"fresh name.txt";
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(good.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\fresh name.txt").c_str()));
}

// A container that keeps the old paths of the renames it was told to expect (a withdrawn one taken out again).
class rename_recorder : public xwnd {
 public:
  std::vector<std::wstring> expected;  // in the order told
  WIN_BEGIN_MSG_MAP(rename_recorder)
    WIN_MESSAGE_HANDLER(frame::kMsgExpectRenames, on_renames)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()
  LRESULT on_renames(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
    // The list belongs to the sender and is read during the message, so the paths are copied.
    for (const std::wstring& path : *reinterpret_cast<const std::vector<std::wstring>*>(lparam)) {
      if (wparam != frame::kRenamesWithdrawn) {
        expected.push_back(path);
      } else if (auto it = std::find(expected.begin(), expected.end(), path); it != expected.end()) {
        // One entry is removed for each withdrawn path, so a path announced twice would stay once.
        expected.erase(it);
      }
    }
    handled = true;
    return 0;
  }
};

TEST_F(FolderView, AGroupRenameKeepsEachItemsExtensionAndNumbersTakenNames) {
  auto recorder = std::make_shared<rename_recorder>();
  ASSERT_NE(recorder->create(root, RECT{0, 0, 10, 10}, L"recorder", WS_CHILD), 0);
  auto v = make_box(1);
  // Announcements of renames go to the container, so the recorder takes that role for this box.
  v->set_container_id(recorder->get_id());
  auto a = make_app(L"a.txt"), b = make_app(L"b.pdf"), c = make_app(L"c.txt"), d = make_app(L"d.jpg");
  for (auto& app : {a, b, c, d}) v->add_app(app);
  // Three selected; the fourth stays as it is.
  v->select_item(nullptr, false, false);
  for (auto& app : {a, b, c}) v->select_item(v->entry_of(app), true, false);
  g_now += 10000;
  // The rename starts at one item, but it covers the selection that item belongs to.
  v->request_rename(v->entry_of(a), false);
  ASSERT_EQ(v->entry_of(a), v->rename_item());
  std::wstring text = L"report.txt";
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // The typed extension does not spread: a and b become report.txt and report.pdf. For c the name
  // report.txt is taken by then, so it gets the number 2. The d.jpg was not selected and stays.
  for (const wchar_t* name : {L"report.txt", L"report.pdf", L"report (2).txt", L"d.jpg"})
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\" + name).c_str())) << name;
  for (const wchar_t* name : {L"a.txt", L"b.pdf", L"c.txt"})
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\" + name).c_str())) << name;
  // The old paths are announced, in the order of the items, and none is withdrawn since all three
  // renames worked.
  EXPECT_EQ(recorder->expected, (std::vector<std::wstring>{dir + L"\\a.txt", dir + L"\\b.pdf", dir + L"\\c.txt"}));

  // A text that would leave the folder renames nothing and tells the container nothing.
  g_now += 10000;
  v->request_rename(v->entry_of(d), false);
  std::wstring escape = L"..\\escaped.jpg";
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(escape.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\d.jpg").c_str()));
  // Still the three of the group: the refused text is not even announced.
  EXPECT_EQ(3u, recorder->expected.size());
  recorder->destroy_window();
}

// An item of a group rename that cannot be renamed (another program removed its file meanwhile) is told, as a
// single rename is; the others are renamed.
TEST_F(FolderView, AGroupRenameTellsTheItemsThatKeptTheirNames) {
  // The tip below is compared with a text id rather than a translated sentence, which this object
  // makes possible.
  test_support::id_texts texts;
  auto recorder = std::make_shared<rename_recorder>();
  ASSERT_NE(recorder->create(root, RECT{0, 0, 10, 10}, L"recorder", WS_CHILD), 0);
  auto v = make_box(1);
  v->set_container_id(recorder->get_id());
  auto a = make_app(L"a.txt"), b = make_app(L"b.txt"), c = make_app(L"c.txt");
  for (auto& app : {a, b, c}) v->add_app(app);
  v->select_item(nullptr, false, false);
  for (auto& app : {a, b, c}) v->select_item(v->entry_of(app), true, false);
  // Clears a tip left from before, so the one read at the end comes from this rename.
  get_xtips().destroy_tip();
  g_now += 10000;
  v->request_rename(v->entry_of(a), false);
  ASSERT_EQ(v->entry_of(a), v->rename_item());
  // The file goes after the rename has begun and before the text is committed, so the group still
  // counts c as a member.
  ASSERT_TRUE(::DeleteFileW((dir + L"\\c.txt").c_str()));
  std::wstring text = L"note.txt";
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(text.c_str()));
  for (const wchar_t* name : {L"note.txt", L"note (2).txt"})
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\" + name).c_str())) << name;
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_RENAME_FAILED");
  // All three were announced before the attempt; c is taken out again, or the container would wait
  // for a change that does not come.
  const std::vector<std::wstring> renamed{dir + L"\\a.txt", dir + L"\\b.txt"};
  EXPECT_EQ(renamed, recorder->expected) << "the one that failed is withdrawn";
  recorder->destroy_window();
}

TEST_F(FolderView, ARenameOntoATakenNameIsNeverNumberedAndIsTold) {
  test_support::id_texts texts;
  auto recorder = std::make_shared<rename_recorder>();
  ASSERT_NE(recorder->create(root, RECT{0, 0, 10, 10}, L"recorder", WS_CHILD), 0);
  auto v = make_box(1);
  v->set_container_id(recorder->get_id());
  auto a = make_app(L"a.txt");
  v->add_app(a);
  ASSERT_TRUE(test_support::write_file(dir + L"\\taken.txt", "taken"));
  // 304 characters, where a name in a Windows folder may have 255.
  const std::wstring too_long = std::wstring(300, L'x') + L".txt";
  const struct {
    std::wstring typed;
    const wchar_t* tip;
  } cases[] = {{L"taken.txt", L"STRID_DESK_RENAME_TAKEN"},
               {L"TAKEN.txt", L"STRID_DESK_RENAME_TAKEN"},
               {too_long, L"STRID_DESK_RENAME_FAILED"}};  // longer than a file name may be
  for (const auto& c : cases) {
    get_xtips().destroy_tip();
    // The clock moves on in each round, as the same item is renamed again and again.
    g_now += 10000;
    v->request_rename(v->entry_of(a), false);
    ASSERT_EQ(v->entry_of(a), v->rename_item());
    std::wstring text = c.typed;
    v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(text.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\a.txt").c_str())) << "kept its name";
    std::string kept;
    EXPECT_TRUE(test_support::read_file(dir + L"\\taken.txt", kept));
    // The content shows that the other file was not replaced by the renamed one.
    EXPECT_EQ(kept, "taken");
    // Numbering is for groups. A single rename that quietly became "taken (2).txt" would give the
    // user a name they did not type.
    for (const wchar_t* numbered : {L"taken (2).txt", L"TAKEN (2).txt"})
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\" + numbered).c_str())) << numbered;
    EXPECT_EQ(test_support::shown_tip(), c.tip) << c.typed.size();
  }
  EXPECT_TRUE(recorder->expected.empty()) << "no rename expected: none was made";

  // A free name renames, in silence.
  get_xtips().destroy_tip();
  g_now += 10000;
  v->request_rename(v->entry_of(a), false);
  std::wstring text = L"free.txt";
  v->send_message(frame::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(text.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir + L"\\free.txt").c_str()));
  EXPECT_EQ(test_support::shown_tip(), L"");
  EXPECT_EQ(recorder->expected, std::vector<std::wstring>{dir + L"\\a.txt"});
  recorder->destroy_window();
}

TEST_F(FolderView, ScaleChangesReadOldAndNewFromTheirWords) {
  // A desktop view with a box on it.
  auto desk = make_box(1, category_data::type_desktop);
  desk->set_pos(RECT{0, 0, 880, 680}, 0);
  auto box = make_box(3, category_data::type_category, desk->get_id());
  box->set_pos(RECT{100, 40, 300, 240}, 0);
  RECT before{};
  box->get_window_rect(before, true);
  // Old scale 100 (high word), new 150 (low word): the logical rectangle is kept.
  box->send_message(WM_DPICHANGED, MAKEWPARAM(150, 100), 0);
  EXPECT_EQ(150, box->get_dpi());
  EXPECT_EQ(150u, box->category()->factor());
  RECT after{};
  box->get_window_rect(after, true);
  // 200 wide at scale 100 is 300 at 150.
  EXPECT_EQ(300, after.right - after.left);
  // The icons follow the same factor: 48 * 1.5.
  EXPECT_EQ(72, box->icon_size().cx);
  // No old scale: nothing to divide by; the rectangle is taken at the scale it has.
  box->send_message(WM_DPICHANGED, MAKEWPARAM(100, 0), 0);
  EXPECT_EQ(100, box->get_dpi());
  box->get_window_rect(after, true);
  // From 150 down to 100: 300 / 150 * 100 gives back the first width. An old scale of 0 must not
  // be used as a divisor.
  EXPECT_EQ(200, after.right - after.left);
  // A desktop view does not move.
  RECT d0{}, d1{};
  desk->get_window_rect(d0, true);
  // The scale of a desktop view changes as well, but its rectangle is for the desktop to set.
  desk->send_message(WM_DPICHANGED, MAKEWPARAM(125, 100), 0);
  desk->get_window_rect(d1, true);
  EXPECT_TRUE(::EqualRect(&d0, &d1));
}

TEST_F(FolderView, JsonPutsTheParentIntoTheTreeBeforeItsChildren) {
  auto container = std::make_shared<test_container>();
  ASSERT_NE(container->create(root, RECT{0, 0, 880, 680}, L"container", WS_CHILD | WS_VISIBLE), 0);
  Json::Value v(Json::objectValue);
  v["category"]["name"] = "outer";
  v["category"]["category_type"] = 4;
  v["folders"] = Json::Value(Json::arrayValue);
  for (const char* n : {"first", "second"}) {
    Json::Value c(Json::objectValue);
    c["category"]["name"] = n;
    v["folders"].append(c);
  }
  // An entry that is no object must be passed over without stopping the load: three views and two
  // children are expected below.
  v["folders"].append(Json::Value("not a box"));
  std::shared_ptr<folder_view> outer;
  ASSERT_TRUE(load_folder_view(v, outer, 0, container->get_id()));
  ASSERT_EQ(3u, container->order.size());
  // The parent must have its window before its children are created, since they are given its id
  // as their parent.
  EXPECT_EQ(outer.get(), container->order[0].second);
  EXPECT_EQ(outer->get_id(), container->order[1].first);
  EXPECT_EQ(outer->get_id(), container->order[2].first);
  ASSERT_EQ(2u, outer->child_views().size());
  EXPECT_EQ(L"first", outer->child_views()[0]->category()->name());

  Json::Value out;
  ASSERT_TRUE(outer->to_json(out));
  EXPECT_EQ(2u, out["folders"].size());
  Json::Value leaf;
  outer->child_views()[0]->to_json(leaf);
  // A box without children writes an empty array rather than leaving the key out or writing null.
  EXPECT_TRUE(leaf["folders"].isArray());
  EXPECT_EQ(0u, leaf["folders"].size());

  // "folders" that is no array is ignored; the view itself is made.
  Json::Value odd(Json::objectValue);
  odd["category"]["name"] = "odd";
  odd["folders"] = 5;
  std::shared_ptr<folder_view> lone;
  EXPECT_TRUE(load_folder_view(odd, lone, 0, container->get_id()));
  EXPECT_TRUE(lone->is_registered());
  // Without an object at the top there is nothing to make a view from, so the load fails, unlike
  // the odd "folders" above.
  EXPECT_FALSE(load_folder_view(Json::Value("text"), lone, 0, container->get_id()));
}

TEST_F(FolderView, MouseSelectsThroughTheHost) {
  auto v = make_box(3);
  std::vector<std::shared_ptr<app_data>> apps;
  for (const wchar_t* n : {L"1.txt", L"2.txt", L"3.txt"}) {
    apps.push_back(make_app(n));
    v->add_app(apps.back());
  }
  // The added items are selected already, so without this the click would not show that it selects
  // just one.
  v->select_item(nullptr, false, false);
  RECT rc{};
  ASSERT_TRUE(v->item_rect(v->entry_of(apps[1]), rc));
  // A point well inside the cell, in the view's client coordinates as mouse messages carry them.
  LPARAM at = x_pack_point(rc.left + 20, rc.top + 20);
  v->send_message(WM_LBUTTONDOWN, MK_LBUTTON, at);
  v->send_message(WM_LBUTTONUP, 0, at);
  ASSERT_EQ(1u, v->selection().size());
  EXPECT_EQ(apps[1], v->selection().begin()->second->app());
  // The key moves the selection on from the clicked item to its right-hand neighbour.
  v->send_message(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(apps[2], v->selection().begin()->second->app());
  EXPECT_EQ(0, v->content_size().cy == 0 ? 1 : 0) << "three items have a content height";
}

TEST_F(FolderView, AnEmptyAutoArrangedBoxHasNoContentToScroll) {
  auto v = make_box(3);
  v->update_scroll_size();
  EXPECT_EQ(0, v->content_size().cy);
  auto a = make_app(L"only.txt");
  v->add_app(a);
  // One row of cells.
  EXPECT_EQ(91, v->content_size().cy);
  v->remove_app(a);
  // The height must fall back to 0 with the last item; a height left over would keep an empty box
  // scrollable.
  EXPECT_EQ(0, v->content_size().cy);
}

TEST_F(FolderView, NewChildBoxesAvoidVisibleOnes) {
  auto desk = make_box(1, category_data::type_desktop);
  desk->set_pos(RECT{0, 0, 880, 680}, 0);
  // An empty rectangle asks the view to choose both size and place for a new box.
  RECT first = desk->fit_child_rect(RECT{0, 0, 0, 0});
  RECT client = desk->get_client_size();
  // The first box goes to the right edge, 5 in from it.
  EXPECT_EQ(client.right - 5, first.right);
  auto box = make_box(3, category_data::type_category, desk->get_id());
  // The first place counts as taken once a box really lies there, so the box is moved to it before
  // the second is asked for.
  box->set_pos(first, 0);
  RECT second = desk->fit_child_rect(RECT{0, 0, 0, 0});
  // The client area is too low for a second box below the first: the next column, 10 left of it.
  EXPECT_EQ(first.left - 10, second.right);
  EXPECT_EQ(first.top, second.top);
  // A rectangle that is free and inside the view comes back where it was.
  RECT kept = desk->validate_child_rect(RECT{10, 10, 200, 200});
  EXPECT_EQ(10, kept.left);
}

}  // namespace

TEST_F(FolderView, LookupsAlongTheTreeOfBoxes) {
  // desktop view > multi box > directory box > its leader; desktop view > navigation box > directory box > leader.
  auto desk = make_box(2, category_data::type_desktop);
  auto multi = make_box(3, category_data::type_multi, desk->get_id());
  auto dir = make_box(3, category_data::type_folder, multi->get_id());
  auto leader = make_box(3, category_data::type_category, dir->get_id());
  // A second tab gives this directory box two, while nav_dir keeps one; content_box_id treats the
  // two cases differently.
  auto second_tab = make_box(3, category_data::type_category, dir->get_id());
  auto nav = make_box(3, category_data::type_navigation, desk->get_id());
  auto nav_dir = make_box(3, category_data::type_folder, nav->get_id());
  auto nav_leader = make_box(3, category_data::type_category, nav_dir->get_id());

  EXPECT_EQ(find_outermost_box(leader->get_id()), multi);
  EXPECT_EQ(find_outermost_box(multi->get_id()), multi);
  EXPECT_EQ(find_outermost_box(desk->get_id()), desk);
  // Id 0 stands for no window and must end the search instead of failing.
  EXPECT_EQ(find_outermost_box(0), nullptr);

  EXPECT_EQ(find_navigation_box(nav_leader->get_id()), nav) << "up through directory boxes only";
  EXPECT_EQ(find_navigation_box(nav_dir->get_id()), nav);
  EXPECT_EQ(find_navigation_box(leader->get_id()), nullptr) << "a multi box comes first";
  EXPECT_EQ(find_navigation_box(nav->get_id()), nullptr);

  EXPECT_EQ(leader->content_box_id(), leader->get_id());
  // With a single tab nothing has to be chosen, so the box itself is the answer even though no
  // page is current.
  EXPECT_EQ(nav_dir->content_box_id(), nav_dir->get_id()) << "a directory box with only its leader";
  EXPECT_EQ(dir->content_box_id(), 0) << "two tabs and none of them current";
  EXPECT_EQ(multi->content_box_id(), 0);
  EXPECT_EQ(desk->content_box_id(), 0);

  EXPECT_EQ(nav_leader->previous_tab_view(), nullptr) << "the navigation box has no current page";
  EXPECT_EQ(leader->previous_tab_view(), nullptr) << "no navigation box above";
}

TEST_F(FolderView, APageWithoutItsOwnTitleStripShowsItsViewModeOnItsBox) {
  auto multi = make_box(3, category_data::type_multi);
  auto cat = category_data::create(L"Page", 0, RECT{}, category_data::type_category, L"", nullptr);
  cat->set_arrange_type(3);
  auto page = std::make_shared<folder_view>();
  page->set_category(cat);
  // The style leaves out WS_CAPTION, so the page has no title strip and its switch button has to
  // be shown by the box above it.
  ASSERT_NE(page->create(multi->get_id(), RECT{0, 0, 300, 300}, L"Page", WS_CHILD | WS_VISIBLE | WS_VSCROLL), 0);
  auto icon_of = [&](folder_view& v) { return v.title().find_button(kBtnViewSwitch)->icon.name(); };
  // Checked before the first use, because icon_of reads through the button pointer without looking
  // at it.
  ASSERT_TRUE(multi->title().find_button(kBtnViewSwitch));
  // The button shows the mode it would switch to, not the one in use: the page starts with icons,
  // so it offers the list.
  EXPECT_EQ(icon_of(*multi), L"list.png");
  page->on_view_command(kCmdViewList);
  EXPECT_EQ(icon_of(*multi), L"icon.png") << "the box offers icon view for its list page";
  page->on_view_command(kCmdViewMedium);
  EXPECT_EQ(icon_of(*multi), L"list.png");
}

TEST_F(FolderView, TheContainersCutMarkFadesTheItemAtItsSlot) {
  auto v = make_box(3);
  auto a = make_app(L"a.txt"), b = make_app(L"b.txt");
  v->add_app(a);
  v->add_app(b);
  // A new item may still be waiting for its first drawing; the flag is cleared so that finding it
  // set later is due to the message.
  v->entry_of(b)->dirty = false;
  // The slot goes in wparam and the mark in lparam, 1 to set it and 0 to clear it.
  v->send_message(XM_CUT_MARK, static_cast<WPARAM>(b->position()), 1);
  EXPECT_FALSE(v->entry_of(a)->cut);
  EXPECT_TRUE(v->entry_of(b)->cut);
  EXPECT_TRUE(v->entry_of(b)->dirty) << "drawn again";
  v->send_message(XM_CUT_MARK, static_cast<WPARAM>(b->position()), 0);
  EXPECT_FALSE(v->entry_of(b)->cut);
  EXPECT_FALSE(v->set_cut(40, true)) << "no item at that slot";
}

// The looks at items' files made on this thread (the box's), counted while a test watches.
std::atomic<DWORD> g_box_thread{0};
// Atomic, as the watch may be called from worker threads too; their looks are left out of the
// count by the thread id.
std::atomic<int> g_box_looks{0};
void count_box_look(const std::wstring&) {
  if (GetCurrentThreadId() == g_box_thread.load()) ++g_box_looks;
}

// A change shown after its file went (a rename into a folder that is gone by then): the shell gives the item no
// name. The box draws it under its file's name, and its paints ask the shell nothing again (a share that does not
// answer would hold every paint of the box).
TEST_F(FolderView, AnItemTheShellGaveNoNameIsDrawnUnderItsFileNameWithoutAskingAgain) {
  auto box = make_box(3);
  auto a = make_app(L"a.txt");
  box->add_app(a);
  // The folder "gone" was never made, so the shell finds nothing under the new path. The change is
  // still taken into the box.
  ASSERT_TRUE(box->rename_app(a, dir + L"\\gone\\b.txt"));
  const item_ptr entry = box->entry_of(a);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->title.empty()) << "the shell named an item whose folder is not there";
  // The thread and the count are set before the watch is installed, so no look is judged by old
  // values.
  g_box_thread = GetCurrentThreadId();
  g_box_looks = 0;
  set_file_look_watch(&count_box_look);
  // Three paints: the first has to fill in the empty title, and the later ones must be content
  // with what it put there.
  for (int i = 0; i < 3; ++i) {
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    test_support::pump_pending();
  }
  // Removed before the checks, so that neither they nor the following tests add to the count.
  set_file_look_watch(nullptr);
  EXPECT_EQ(g_box_looks.load(), 0) << "a paint asked the shell for the item's name";
  // Filled in by draw_item_title while painting, from the path alone.
  EXPECT_EQ(entry->title, L"b.txt");
}

// Two items far apart change at once (the container marks them cut): the box's window repaints the two where they
// lie, not the whole stretch between them, and shows the same picture as a repaint of everything.
TEST_F(FolderView, TwoItemsFarApartAreRepaintedWithoutTheItemsBetweenThem) {
  auto box = make_box(3);  // cells of 75 x 91, three side by side
  for (int i = 0; i < 9; ++i) box->add_app(make_app(L"item " + std::to_wstring(10 + i) + L".txt"));
  ASSERT_EQ(box->items().size(), 9u);
  auto paint_all = [&] {
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    test_support::pump_pending();
  };
  auto picture = [&] {
    // Every second pixel both ways over the box's 300 x 400 at (20, 20): 30,000 samples, enough to
    // show an item missing or out of place.
    std::vector<COLORREF> pixels;
    win::window_dc dc(host.hwnd());
    for (int y = 20; y < 420; y += 2) {
      for (int x = 20; x < 320; x += 2) pixels.push_back(::GetPixel(dc.get(), x, y));
    }
    return pixels;
  };
  // Draws each item once, so that the later repaint starts from finished pictures and cleared
  // flags.
  paint_all();
  // The first item (top left) and the last (bottom right), with the others around and between them.
  const item_ptr first = box->items().begin()->second, last = box->items().rbegin()->second;
  std::vector<item_ptr> between;
  for (const auto& e : box->items()) {
    if (e.second != first && e.second != last) between.push_back(e.second);
  }
  RECT a{}, b{};
  ASSERT_TRUE(box->item_rect(first, a));
  ASSERT_TRUE(box->item_rect(last, b));
  // The first and last cells of a 3 x 3 grid have a whole cell between them, 75 across and 91
  // down, so a rectangle around both would cover the middle of the grid.
  ASSERT_GT(b.left, a.right + 50);
  ASSERT_GT(b.top, a.bottom + 50);
  // The others are marked as changed without asking for a paint: a paint that reaches one draws it anew.
  for (const item_ptr& item : between) item->dirty = true;

  box->send_message(XM_CUT_MARK, static_cast<WPARAM>(first->slot()), 1);
  box->send_message(XM_CUT_MARK, static_cast<WPARAM>(last->slot()), 1);
  ::UpdateWindow(host.hwnd());
  test_support::pump_pending();
  // Drawing an item clears its flag, so the flags tell which items a paint reached.
  EXPECT_FALSE(first->dirty) << "drawn dimmed";
  EXPECT_FALSE(last->dirty) << "drawn dimmed";
  size_t drawn_between = 0;
  for (const item_ptr& item : between) drawn_between += item->dirty ? 0 : 1;
  EXPECT_EQ(drawn_between, 0u) << "items between the two were drawn again";

  const std::vector<COLORREF> partial = picture();
  paint_all();
  // paint_all draws the other items anew as well, so the comparison also shows that leaving them
  // out of the partial paint left nothing stale on the screen.
  EXPECT_EQ(picture(), partial) << "the two repainted places show what a repaint of everything shows";
}

// Start-up cost of filling one box (run by hand with --gtest_also_run_disabled_tests; prints, asserts nothing
// about time): N items added one by one, as the desktop adds the files it lists, for a hand-placed desktop view
// and an auto-arranged box, then the first paint.
// A box of 2,000 entries scrolled from end to end, a page at a time, keeps the pictures of the entries it shows
// and gives back those scrolled out of view: the pictures held stay near what the first page took (each is a GDI
// object; Windows gives a process 10,000 of them, which a desktop of that many files would reach if a box kept
// every picture it drew).
TEST_F(FolderView, ABoxScrolledEndToEndKeepsPicturesOnlyOfTheEntriesItShows) {
  constexpr int kEntries = 2000;
  auto box = make_box(3);
  app_list apps;
  for (int i = 0; i < kEntries; ++i) {
    const std::wstring name = L"item " + std::to_wstring(i);
    // No files are written here: the name is given along, and the test is about pictures, not
    // about what is on disk.
    apps.push_back(app_data::create(dir + L"\\" + name + L".txt", name));
    // The entries go into the record first; add_app_items then shows what the record already
    // holds, in one go.
    box->category()->add_app(apps.back());
  }
  box->add_app_items(apps);
  box->relayout(true);
  box->set_scroll_pos(POINT{0, 0});
  ASSERT_EQ(box->items().size(), static_cast<size_t>(kEntries));
  auto paint = [&] {
    ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    test_support::pump_pending();
  };
  auto pictured = [&] {
    size_t n = 0;
    // Adds 1 for an item that holds a picture and 0 for one that does not.
    for (const auto& e : box->items()) n += e.second && e.second->has_cache();
    return n;
  };
  paint();
  const size_t first_page = pictured();
  ASSERT_GT(first_page, 0u);
  size_t pictured_peak = first_page;
  int pages = 0;
  // The impossible position -1 lets the loop start at the top, and a page down that no longer
  // moves the view ends it.
  for (LONG last = -1; box->get_scroll_pos().y != last; ++pages) {
    last = box->get_scroll_pos().y;
    box->send_message(WM_VSCROLL, SB_PAGEDOWN, 0);
    paint();
    // The peak is taken after each page, since pictures that pile up midway and go later would
    // count against the limit as well.
    pictured_peak = std::max(pictured_peak, pictured());
  }
  // Guards against a box that does not scroll, which would pass the check below without effort.
  // With three entries to a row, 2000 make 667 rows of 91, some 60,700 in height, or more than 150
  // pages of at most 400.
  ASSERT_GT(pages, 100);  // end to end
  std::printf("%d entries, %d pages: entries with a picture at most %zu (%zu on the first page)\n", kEntries, pages,
              pictured_peak, first_page);
  // Twice the first page leaves room for rows cut by the upper and lower edge.
  EXPECT_LE(pictured_peak, 2 * first_page);
}

// Google Test leaves out tests whose names begin with DISABLED_ unless told to run them.
TEST_F(FolderView, DISABLED_AddingManyItemsTimings) {
  const int sizes[] = {500, 1000, 2000, 3000};
  std::vector<std::wstring> paths;
  // The files are written once, outside the timed steps; the smaller sizes use the first of them.
  for (int i = 0; i < 3000; ++i) {
    std::wstring path = dir + L"\\item " + std::to_wstring(i) + L".txt";
    ASSERT_TRUE(test_support::write_file(path, "x"));
    paths.push_back(path);
  }
  LARGE_INTEGER freq;
  ::QueryPerformanceFrequency(&freq);
  auto now_ms = [&] {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
  };
  struct kind {
    const char* name;
    unsigned arrange;
    int type;
    RECT rc;
  };
  const kind kinds[] = {{"desktop view, hand-placed", 1, category_data::type_desktop, RECT{0, 0, 900, 700}},
                        {"box, auto-arranged", 3, category_data::type_category, RECT{20, 20, 320, 420}}};
  // 16 runs in all: names read ahead or not, two kinds of box, four sizes.
  for (bool names_first : {true, false})
  for (const kind& k : kinds) {
    for (int n : sizes) {
      std::vector<std::shared_ptr<app_data>> apps;
      double t0 = now_ms();
      for (int i = 0; i < n; ++i) apps.push_back(app_data::create(paths[i]));
      double t1 = now_ms();
      // Reading the names first puts their cost in a column of its own. Otherwise that column
      // stays near zero and the cost falls on whichever later step first needs a name.
      if (names_first)
        for (auto& a : apps) a->display_name(false);
      double t1b = now_ms();
      auto cat = category_data::create(L"Box", 0, k.rc, k.type, L"", nullptr);
      cat->set_arrange_type(k.arrange);
      cat->set_icon_size({48, 48});
      auto v = std::make_shared<folder_view>();
      v->set_category(cat);
      DWORD style = WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL;
      ASSERT_NE(v->create(root, k.rc, L"Box", style), 0);
      v->clear_sorted();
      // The time for creating the window, between t1b and here, is not printed.
      double t2 = now_ms();
      for (auto& a : apps) v->add_app(a);
      double t3 = now_ms();
      v->relayout(true);
      double t4 = now_ms();
      ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      test_support::pump_pending();
      double t5 = now_ms();
      std::printf("%-28s N=%4d  records %7.1f ms  names %7.1f ms  add %8.1f ms  relayout %7.1f ms  paint %7.1f ms  (%zu shown)\n",
                  k.name, n, t1 - t0, t1b - t1, t3 - t2, t4 - t3, t5 - t4, v->items().size());
      std::fflush(stdout);
      // Each box goes before the next is made, so that the paint times do not include older boxes.
      v->destroy_window();
    }
  }
}

// A cache is written straight from its records: the text must be what the records' tree of values gives, for every
// shape a record takes (no record, keys before and after the items, a stray "apps" key, no items, child views,
// names outside ASCII and with a zero character).
TEST(ViewRecordText, IsTheTextOfTheRecordsTree) {
  auto item = [](std::uint32_t category, const std::wstring& path, const std::wstring& name, std::int32_t position) {
    app_record r;
    r.category_id = category;
    r.path = path;
    r.name = name;
    r.position = position;
    // A value different from the category id, 12 for category 4, so that two ids written in each
    // other's place would show.
    r.bind_category_id = category * 3;
    return r;
  };
  view_record full;
  full.has_category = true;
  full.category["id"] = 4u;
  // The tree holds UTF-8, so the letter is given as its two bytes, while the items' wide strings
  // have to be converted on the way out.
  full.category["name"] = "Docs \xC3\xA4";
  full.category["arrange_type"] = 3;
  full.category["about"] = "before the items";
  full.category["apps"] = "stray";  // replaced by the items
  full.category["rect"]["left"] = -5;
  full.category["list"].append(1.5);
  full.items.push_back(item(4, L"C:\\desk\\a \u00e4\u20ac.txt", L"a \u00e4\u20ac", 0));
  full.items.push_back(item(4, L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", L"Computer", -1));
  // The length 17 is needed: 11 characters, the zero and 5 more. Without it the string would end
  // at the zero. The name adds quotes and a backslash, which must be escaped, and a character
  // outside the 16-bit range.
  full.items.push_back(item(0, std::wstring(L"C:\\desk\\cut\0after", 17), L"\"quoted\" \\ \U0001F600", 7));
  view_record empty_items;
  empty_items.has_category = true;
  empty_items.category["id"] = 9u;
  view_record no_record;  // written as {"category": {}}
  // `parent` holds copies, so the child added to its first folder below does not change
  // empty_items. The nesting is then three levels deep.
  view_record parent = full;
  parent.folders = {empty_items, no_record};
  parent.folders[0].folders.push_back(full);

  for (const view_record* r : {&full, &empty_items, &no_record, &parent}) {
    Json::Value tree;
    ASSERT_TRUE(r->to_json(tree));
    std::string text;
    // The writer hands out its text in pieces, which are joined in the order they come.
    frame::json_text_writer out([&](std::string_view piece) {
      text.append(piece);
      return true;
    }, 16);
    r->write_text(out);
    // The text is compared after finish, when the writer has handed over the last of it.
    ASSERT_TRUE(out.finish());
    // Compared character by character, so spacing, key order and escapes must match the library's
    // own writer, not just the values.
    EXPECT_EQ(text, Json::writeString(Json::StreamWriterBuilder(), tree));
    if (r != &full) continue;
    // And it reads back into the same record.
    Json::Value parsed;
    ASSERT_TRUE(frame::parse_json_text(text, parsed));
    view_record back;
    ASSERT_TRUE(back.from_json(parsed));
    Json::Value again;
    back.to_json(again);
    // The record read back is compared through its text, which covers all the fields that are
    // written.
    EXPECT_EQ(Json::writeString(Json::StreamWriterBuilder(), again), text);
  }
}
