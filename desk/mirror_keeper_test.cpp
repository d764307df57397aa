// The remembered places of each monitor set, on a container with injected monitors: a table of display changes
// and edits between them, each checked by the exact rectangles of the boxes and the slots of the loose items.
#include "desk/mirror_keeper.h"

#include <gtest/gtest.h>

#include <functional>

#include "desk/cache_files.h"
#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "items/item_sort.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"
#include "xlib/xbox.h"

namespace {

using desk::view_ptr;
using desk_test::container_rig;
using desk_test::entry_at;

bool same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Two monitors with two boxes and two loose items on the second, one box on the first.
struct world {
  // Client coordinates of the view the box stands on. Each box is 270 x 320; A ends at x 370 and C
  // begins at 400, so the first arrangement has no overlap and its snapshot is accepted.
  static constexpr RECT kBoxA{100, 100, 370, 420};   // on DISPLAY2
  static constexpr RECT kBoxB{1500, 50, 1770, 370};  // on DISPLAY1
  static constexpr RECT kBoxC{400, 100, 670, 420};   // on DISPLAY2, beside A

  // start() has to come first, since d() and make_box() work on the container it assigns.
  explicit world(const std::wstring& cache, const std::wstring& files) : rig(cache), cache(cache), files(files) {
    start();
    a = make_box(d(1), kBoxA);
    b = make_box(d(0), kBoxB);
    box_c = make_box(d(1), kBoxC);
    l1 = add_loose(L"one.txt", 3);
    l2 = add_loose(L"two.txt", 5);
  }
  void start() { c = rig.start(); }
  // The container in c is replaced here. The world keeps box ids and item hashes instead of view
  // or item pointers, so its checks still work on the new one.
  void restart() {
    rig.stop();
    start();
  }
  view_ptr d(size_t i) const { return i < c->desktop_views().size() ? c->desktop_views()[i] : nullptr; }
  view_ptr box(std::uint32_t id) const { return c->view_by_box_id(id); }
  std::uint32_t make_box(const view_ptr& on, RECT rc) {
    view_ptr v = c->create_view(L"Box", 0, rc, on->element_id(), category_data::type_category, L"", nullptr);
    return v ? v->box_id() : 0;
  }
  // Adding the item does not choose its place; the move within the same view puts it into the
  // wanted slot. The hash returned is also the key under which a mirror remembers the item.
  std::uint64_t add_loose(const wchar_t* name, int slot) {
    const std::wstring path = files + L"\\" + name;
    test_support::write_file(path, "x");
    auto item = app_data::create(path);
    c->add_item_to_view(d(1), item);
    d(1)->move_app_to(item, d(1), slot, false);
    return item->hash();
  }
  std::shared_ptr<app_data> item(std::uint64_t hash) const {
    auto it = c->item_map().find(hash);
    return it == c->item_map().end() ? nullptr : it->second;
  }
  // The list is changed before the message, because the relayout compares the views with the
  // monitors it finds while handling it. The message is sent, not posted, so the checks can follow
  // at once.
  void unplug() {
    rig.monitors().list.pop_back();
    c->send_message(desk::kMsgDisplayChange, 0, 0);
  }
  // With kMsgApplyLayout as `how`, the relayout leaves the remembered places alone.
  void replug(WPARAM how = 0) {
    rig.monitors().list = desk_test::two_monitors();
    c->send_message(desk::kMsgDisplayChange, how, 0);
  }
  // The box's full rectangle in the client area of the view it stands on.
  RECT place(std::uint32_t id) const {
    view_ptr v = box(id);
    RECT r{};
    if (!v) return r;
    v->element().get_window_rect(r, true);
    if (view_ptr parent = desk::find_view(v->element().get_parent_id())) parent->element().screen_rect_to_client(r);
    return r;
  }
  int parent_of(std::uint32_t id) const { return box(id) ? box(id)->element().get_parent_id() : 0; }
  // A failed ASSERT leaves just this helper, not the case that called it; the case runs on.
  void expect_box(std::uint32_t id, size_t view, RECT rc) const {
    ASSERT_TRUE(box(id));
    EXPECT_EQ(parent_of(id), d(view)->element_id()) << "box " << id;
    EXPECT_TRUE(same(place(id), rc)) << "box " << id << " at " << text(place(id)) << ", expected " << text(rc);
  }
  // Checks both sides of a placement: what the item records about itself and which entry the view
  // holds at that slot.
  void expect_loose(std::uint64_t hash, size_t view, int slot) const {
    auto i = item(hash);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->category_id(), d(view)->box_id());
    EXPECT_EQ(i->position(), slot);
    auto e = entry_at(d(view), slot);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->app(), i);
  }
  // The places of the first start, on their monitors.
  void expect_start_places() const {
    expect_box(a, 1, kBoxA);
    expect_box(b, 0, kBoxB);
    expect_box(box_c, 1, kBoxC);
    expect_loose(l1, 1, 3);
    expect_loose(l2, 1, 5);
  }

  // Declared first and so destroyed last: c releases its container before the rig goes.
  container_rig rig;
  std::wstring cache;
  std::wstring files;
  std::shared_ptr<desk::desk_container> c;
  std::uint32_t a = 0, b = 0, box_c = 0;
  std::uint64_t l1 = 0, l2 = 0;
};

struct mirror_case {
  const char* name;
  std::function<void(world&)> run;  // changes and checks
};

// 270 x 320 like kBoxA, so the move changes the place and not the size.
const RECT kMoved{300, 500, 570, 820};

const mirror_case kCases[] = {
    {"unplug and replug bring every box and loose item back",
     [](world& w) {
       w.unplug();
       ASSERT_EQ(w.c->desktop_views().size(), 1u);
       // Shows that the box and the item really left, so the check after the replug cannot pass
       // merely because nothing moved.
       EXPECT_EQ(w.parent_of(w.a), w.d(0)->element_id());
       EXPECT_EQ(w.item(w.l1)->category_id(), w.d(0)->box_id());
       w.replug();
       ASSERT_EQ(w.c->desktop_views().size(), 2u);
       w.expect_start_places();
     }},
    {"a box moved while unplugged comes back at the next unplug",
     [](world& w) {
       w.unplug();
       // No mirror exists yet for the single monitor. The replug takes its snapshot with A at
       // kMoved, and the second unplug finds that one.
       w.box(w.a)->element().set_pos(kMoved, 0);
       w.replug();
       w.expect_box(w.a, 1, world::kBoxA);
       w.unplug();
       w.expect_box(w.a, 0, kMoved);
     }},
    {"overlapping boxes stay where the user put them at 3052 and after a restart",
     [](world& w) {
       w.c->snapshot_mirror();  // a valid, older arrangement of this set
       // C covers 400 to 670 across and 100 to 420 down, so the overlap runs from 620 to 670 and
       // from 370 to 420, well above the 10 x 10 allowed.
       const RECT over{620, 370, 890, 690};  // 50 x 50 over box C
       w.box(w.a)->element().set_pos(over, 0);
       // The set is unchanged and its snapshot is refused, so the older mirror is still stored
       // under the current key. It must not pull A back.
       w.c->send_message(desk::kMsgDisplayChange, 0, 0);
       w.expect_box(w.a, 1, over);
       w.restart();
       w.expect_box(w.a, 1, over);
       w.c->send_message(desk::kMsgDisplayChange, 0, 0);
       w.expect_box(w.a, 1, over);
       // Unplugging and plugging in again still brings back the last valid arrangement of the set.
       w.box(w.a)->element().set_pos(world::kBoxA, 0);
       // A is clear of C again, so the snapshot taken by this unplug is accepted.
       w.unplug();
       w.replug();
       w.expect_box(w.a, 1, world::kBoxA);
     }},
    {"an applied layout brings no remembered places",
     [](world& w) {
       w.unplug();
       // Where the merge put A on the remaining view; the replug below has to leave it there.
       const RECT on_primary = w.place(w.a);
       w.replug(desk::kMsgApplyLayout);
       w.expect_box(w.a, 0, on_primary);
     }},
    {"a box that became a tab stays a tab",
     [](world& w) {
       w.unplug();
       view_ptr m = w.c->create_view(L"Multi", 0, RECT{10, 600, 280, 920}, w.d(0)->element_id(),
                                     category_data::type_multi, L"", nullptr);
       ASSERT_TRUE(m);
       // From here the parent of A is the Multi box and not a desktop view, so restore_view passes
       // over the rectangle the mirror still holds for A.
       ASSERT_TRUE(x_find_box(m->element_id())->attach_tab(w.box(w.a)->element_ptr(), -1));
       w.replug();
       EXPECT_EQ(w.parent_of(w.a), m->element_id());
       EXPECT_EQ(x_find_box(m->element_id())->tab_index(w.box(w.a)->element_id()), 0);
     }},
    {"an item moved into a box stays, one on the other monitor comes back",
     [](world& w) {
       w.unplug();
       // Box B now holds the first item, while the second lies loose on the primary view. A
       // restore takes items from desktop views and leaves those in boxes.
       w.d(0)->move_app_to(w.item(w.l1), w.box(w.b), -1, false);
       w.replug();
       EXPECT_EQ(w.item(w.l1)->category_id(), w.b);
       w.expect_loose(w.l2, 1, 5);
     }},
    {"a rolled-up box over another box's body is stored and restored",
     [](world& w) {
       // Measured by their full bodies, C and A would share 270 x 260 pixels (y 100 to 360) and
       // the snapshot would be refused.
       const RECT rolled{100, 40, 370, 360};  // its title strip lies above box A, its body over it
       w.box(w.box_c)->element().set_pos(rolled, 0);
       w.box(w.box_c)->element().set_expanded(false);
       w.unplug();
       w.replug();
       w.expect_box(w.box_c, 1, rolled);
       EXPECT_FALSE(w.box(w.box_c)->element().is_expanded());
       w.expect_box(w.a, 1, world::kBoxA);
     }},
    {"a change of the primary monitor alone leaves the boxes on the new primary view",
     [](world& w) {
       // Taken before the flags change: it is the key under which the relayout files its snapshot.
       const std::uint64_t leaving = w.c->mirrors().current_key(nullptr);
       // Swapping the flags changes the first key but not the second, which leaves the primary
       // flag out.
       w.rig.monitors().list[0].primary = false;
       w.rig.monitors().list[1].primary = true;
       w.c->send_message(desk::kMsgDisplayChange, 0, 0);
       EXPECT_EQ(w.parent_of(w.b), w.d(1)->element_id());
       EXPECT_EQ(w.parent_of(w.a), w.d(1)->element_id());
       // The set just left is the only one its second key finds: it is never restored.
       EXPECT_EQ(w.c->mirror_map().count(w.c->mirrors().current_key(nullptr)), 0u);
       // The second key does match a stored mirror, but that mirror lies under `leaving`, so find
       // passes it over and nothing is applied.
       EXPECT_FALSE(w.c->mirrors().restore(leaving));
       EXPECT_EQ(w.parent_of(w.b), w.d(1)->element_id());
     }},
    {"a set met before with the other monitor primary comes back through its second key",
     [](world& w) {
       w.unplug();
       // Here the set being left is the single monitor, so the second key may bring back the
       // two-monitor mirror. In the case above the same match was barred.
       w.rig.monitors().list = desk_test::two_monitors();
       w.rig.monitors().list[0].primary = false;
       w.rig.monitors().list[1].primary = true;
       w.c->send_message(desk::kMsgDisplayChange, 0, 0);
       ASSERT_EQ(w.c->mirror_map().count(w.c->mirrors().current_key(nullptr)), 0u);  // only the second key finds it
       w.expect_start_places();
     }},
    {"a remembered sort comes back with the places",
     [](world& w) {
       const std::wstring path = w.files + L"\\zeta.txt";  // sorts after the items that come over
       test_support::write_file(path, "x");
       auto zeta = app_data::create(path);
       w.c->add_item_to_view(w.d(0), zeta);
       // The command is the base plus the sort type.
       desk_test::box_of(w.d(0)).sort(0, kCmdSortBase + kSortName);
       ASSERT_EQ(w.d(0)->category()->sort_type(), kSortName);
       w.unplug();  // the second monitor's items sort in ahead of it
       ASSERT_NE(zeta->position(), 0);
       // Restoring moves items by hand, which drops the sort; the remembered type has to be set
       // after those moves to survive.
       w.replug();
       EXPECT_EQ(w.d(0)->category()->sort_type(), kSortName);
       EXPECT_EQ(zeta->category_id(), w.d(0)->box_id());
       w.expect_start_places();
     }},
    {"a remembered sort that is no sort keeps the view's own",
     [](world& w) {
       desk_test::box_of(w.d(0)).sort(0, kCmdSortBase + kSortSize);
       // Read while both monitors are present; after the unplug current_key answers for one
       // monitor.
       const std::uint64_t key = w.c->mirrors().current_key(nullptr);
       w.unplug();
       // The values a damaged mirror.cache gives for the set's primary view.
       for (const std::int32_t bad : {99, -1}) {
         // 99 lies above the range of sort types and -1 below it, so both bounds are tried. The
         // mirror is looked up anew each round, because the unplug at the end of the round stores
         // a fresh one under the key.
         for (auto& [name, screen] : w.c->mirror_map().at(key)->smirrors) screen->sort_type = bad;
         w.replug();
         EXPECT_EQ(w.d(0)->category()->sort_type(), kSortSize) << bad;
         w.unplug();
       }
     }},
    {"a remembered arrangement that is none keeps the view's own",
     [](world& w) {
       const std::uint32_t own = w.d(0)->category()->arrange_type();
       ASSERT_TRUE(category_data::arrange_type_ok(own));
       w.unplug();
       w.rig.stop();  // the places of both monitors go to mirror.cache
       // A damaged file: an arrangement beyond the last one on every monitor.
       const std::wstring file = w.cache + L"\\" + desk::kMirrorCacheFile;
       Json::Value doc;
       ASSERT_TRUE(frame::load_json_file(file, doc, frame::cache_document_key()));
       for (Json::Value& set : doc[desk::kMirrorMember]) {
         // restore_view filters out zero alone, so a 5 gets as far as set_arrange_type. The checks
         // below expect the view to turn it down there.
         for (Json::Value& screen : set[desk::multi_mirror::kKeyScreens]) screen[desk::screen_mirror::kKeyArrangeType] = 5;
       }
       ASSERT_TRUE(frame::save_json_file(file, doc, frame::cache_document_key()));
       // The container reads the edited file here, still with one monitor; the replug then asks
       // for the damaged mirror.
       w.start();
       w.replug();
       w.expect_box(w.a, 1, world::kBoxA);  // the rest of the mirror is applied
       // The category's record and the box control each keep an arrangement, and both must be
       // unchanged.
       EXPECT_EQ(w.d(0)->category()->arrange_type(), own);
       EXPECT_EQ(desk_test::box_of(w.d(0)).arrange_type(), own);
     }},
    {"boxes and items that no longer exist are skipped",
     [](world& w) {
       w.unplug();
       w.c->disband_view(w.box(w.box_c));
       // The item is taken from the primary view, where the unplug put it. The two-monitor mirror
       // still names both it and box C.
       w.c->remove_item_from_view(w.d(0), w.item(w.l2));
       w.replug();
       EXPECT_FALSE(w.box(w.box_c));
       EXPECT_FALSE(w.item(w.l2));
       w.expect_box(w.a, 1, world::kBoxA);
       w.expect_loose(w.l1, 1, 3);
     }},
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const mirror_case& c, std::ostream* os) { *os << c.name; }

class MirrorCases : public ::testing::TestWithParam<mirror_case> {};

TEST_P(MirrorCases, PlacesPerMonitorSet) {
  world w(test_support::make_scratch_subdir(L"cache"), test_support::make_scratch_subdir(L"files"));
  // Run before the case changes anything, so a fault in the set-up shows up as such.
  w.expect_start_places();
  GetParam().run(w);
}

// GoogleTest accepts letters, digits and underscores in these names, so "a rolled-up box" becomes
// "a_rolled_up_box". Two case names must still differ after that. The cast keeps a negative char
// out of isalnum, where it is undefined.
INSTANTIATE_TEST_SUITE_P(Mirrors, MirrorCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(MirrorCache, TheSecondKeyTravelsWithTheMirrorAndOlderFilesReadWithoutIt) {
  desk::multi_mirror m;
  m.hash = 12;
  m.second_hash = 34;
  Json::Value v;
  m.to_json(v);
  desk::multi_mirror back;
  back.from_json(v);
  EXPECT_EQ(back.second_hash, 34u);
  // Without this member the document looks like a file written before second keys were kept. The
  // first key must still be read, and the second must come out as 0, which find treats as none.
  v.removeMember(desk::multi_mirror::kKeySecondHash);
  desk::multi_mirror old;
  old.from_json(v);
  EXPECT_EQ(old.hash, 12u);
  EXPECT_EQ(old.second_hash, 0u);
}

}  // namespace
