#include "items/item_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// 3 columns x 2 rows: cells 100 x 80 with gaps 10 x 10 in a 320 x 200 client area.
item_grid make_grid(unsigned arrange = 1) {
  item_grid g;
  g.set_cell_size({100, 80});
  g.set_icon_size({48, 48});
  g.set_gaps(10, 10);
  g.set_arrange_type(arrange);
  grid_frame f;
  f.client_rect = {0, 0, 320, 200};
  f.client_size = {320, 200};
  g.set_frame(f);
  return g;
}

item_ptr entry(int text_height = 16) {
  auto e = std::make_shared<ui_item>();
  e->text_width = 40;
  e->text_height = text_height;
  e->two_line_height = 32;
  e->margin = 2;
  return e;
}

std::vector<int> keys(const slot_map& m) {
  std::vector<int> out;
  for (const auto& e : m) out.push_back(e.first);
  return out;
}

// Every entry is keyed by the slot it holds, and no entry is there twice.
void expect_consistent(const item_grid& g) {
  std::set<ui_item*> seen;
  for (const auto& e : g.items()) {
    ASSERT_TRUE(e.second);
    EXPECT_EQ(e.first, e.second->slot());
    EXPECT_TRUE(seen.insert(e.second.get()).second);
  }
}

TEST(ItemGridGeometry, ColumnsAndRows) {
  struct row {
    SIZE cell;
    bool list;
    unsigned arrange;
    int columns, rows;
  } cases[] = {
      {{100, 80}, false, 1, 3, 2},
      {{100, 80}, false, 2, 3, 2},
      {{100, 80}, true, 1, 1, 2},   // list view, horizontal: one column
      {{100, 80}, true, 3, 1, 2},
      {{100, 80}, true, 2, 3, 2},   // list view, vertical: columns as cells allow
      {{0, 80}, false, 1, 0, 2},    // no cell size yet
      {{100, 0}, false, 1, 3, 0},
  };
  for (const auto& c : cases) {
    item_grid g = make_grid(c.arrange);
    g.set_cell_size(c.cell);
    g.set_list_view(c.list);
    EXPECT_EQ(c.columns, g.columns()) << c.cell.cx << " list " << c.list << " arrange " << c.arrange;
    EXPECT_EQ(c.rows, g.rows()) << c.cell.cy << " list " << c.list << " arrange " << c.arrange;
  }
}

TEST(ItemGridGeometry, CellPlacesFollowTheArrangementPaddingAndScroll) {
  auto e = entry();
  e->set_slot(4);
  RECT rc;
  item_grid h = make_grid(1);
  ASSERT_TRUE(h.item_rect(e, rc));
  EXPECT_EQ(110, rc.left);  // row 1, column 1
  EXPECT_EQ(90, rc.top);
  EXPECT_EQ(210, rc.right);

  item_grid v = make_grid(2);
  ASSERT_TRUE(v.item_rect(e, rc));
  EXPECT_EQ(220, rc.left);  // column 2, row 0
  EXPECT_EQ(0, rc.top);

  item_grid s = make_grid(3);
  grid_frame f = s.frame();
  f.client_rect = {2, 5, 322, 205};
  f.scroll = {0, 30};
  s.set_frame(f);
  ASSERT_TRUE(s.item_rect(e, rc));
  EXPECT_EQ(112, rc.left);
  EXPECT_EQ(90 + 5 - 30, rc.top);

  EXPECT_FALSE(h.item_rect(nullptr, rc));
}

TEST(ItemGridGeometry, IconViewHeightShowsTwoLinesExceptForTheCurrentItem) {
  item_grid g = make_grid(1);
  auto shortt = entry(16), tall = entry(60), current = entry(60);
  shortt->set_slot(0);
  tall->set_slot(1);
  current->set_slot(2);
  g.set_current(current);
  RECT rc;
  ASSERT_TRUE(g.item_rect(shortt, rc));
  EXPECT_EQ(16 + 4 + 48, rc.bottom - rc.top);  // shorter than the cell: its own height
  ASSERT_TRUE(g.item_rect(tall, rc));
  EXPECT_EQ(32 + 4 + 48, rc.bottom - rc.top);  // at most two lines
  ASSERT_TRUE(g.item_rect(current, rc));
  EXPECT_EQ(60 + 4 + 48, rc.bottom - rc.top);  // the whole title, reaching below the cell

  // In single-click mode the hot item plays that part.
  g.set_single_click(true);
  ASSERT_TRUE(g.item_rect(current, rc));
  EXPECT_EQ(32 + 4 + 48, rc.bottom - rc.top);
  g.set_hot(tall);
  ASSERT_TRUE(g.item_rect(tall, rc));
  EXPECT_EQ(60 + 4 + 48, rc.bottom - rc.top);

  g.set_only_icon(true);
  ASSERT_TRUE(g.item_rect(tall, rc));
  EXPECT_EQ(80, rc.bottom - rc.top);
}

// Entries come in unmeasured; the grid has a title measured the first time it places or hits its entry, once.
TEST(ItemGridGeometry, ATitleIsMeasuredWhenTheGridFirstNeedsIt) {
  item_grid g = make_grid(1);
  std::vector<ui_item*> measured;
  g.set_title_measure([&](const item_ptr& e) {
    measured.push_back(e.get());
    e->text_width = 40;
    e->text_height = 16;
    e->two_line_height = 32;
    e->measured = true;
  });
  auto a = std::make_shared<ui_item>(), b = std::make_shared<ui_item>(), away = std::make_shared<ui_item>();
  ASSERT_TRUE(g.insert_item(a, 0));
  ASSERT_TRUE(g.insert_item(b, 1));
  ASSERT_TRUE(g.insert_item(away, 5));
  EXPECT_TRUE(measured.empty());
  RECT rc;
  ASSERT_TRUE(g.item_rect(a, rc));
  EXPECT_EQ(16 + 4 + 48, rc.bottom - rc.top);  // as a measured entry's
  ASSERT_TRUE(g.item_rect(a, rc));
  EXPECT_EQ(measured, std::vector<ui_item*>{a.get()});
  // A point on b's title finds b, measured on the way.
  EXPECT_EQ(g.hit_test(POINT{110 + 50, 48 + 4 + 8}), b);
  EXPECT_EQ(measured, (std::vector<ui_item*>{a.get(), b.get()}));
  EXPECT_FALSE(away->measured);
}

TEST(ItemGridGeometry, ListRowsFitTheirTitleOrSpanTheRow) {
  item_grid g = make_grid(1);
  g.set_list_view(true);
  auto e = entry();
  e->set_slot(1);
  RECT rc;
  ASSERT_TRUE(g.item_rect(e, rc));
  EXPECT_EQ(0, rc.left);
  EXPECT_EQ(90, rc.top);
  EXPECT_EQ(40 + 6 + 48, rc.right);
  g.set_fit_to_title(false);
  ASSERT_TRUE(g.item_rect(e, rc));
  EXPECT_EQ(320, rc.right);

  // Vertical list view: never wider than the cell.
  item_grid v = make_grid(2);
  v.set_list_view(true);
  e->text_width = 300;
  ASSERT_TRUE(v.item_rect(e, rc));
  EXPECT_EQ(100, rc.right - rc.left);

  RECT label;
  g.set_fit_to_title(true);
  e->text_width = 40;
  ASSERT_TRUE(g.label_rect(e, label));
  EXPECT_EQ(48 + 4, label.left);
}

TEST(ItemGridGeometry, LabelRectSitsUnderTheIcon) {
  item_grid g = make_grid(1);
  auto e = entry(16);
  e->set_slot(0);
  RECT rc;
  ASSERT_TRUE(g.label_rect(e, rc));
  EXPECT_EQ(1, rc.left);
  EXPECT_EQ(99, rc.right);
  EXPECT_EQ(52, rc.top);
  g.set_only_icon(true);
  ASSERT_TRUE(g.label_rect(e, rc));
  EXPECT_EQ(rc.top, rc.bottom);
}

TEST(ItemGridHitTest, GapsRowEndsAndTheCurrentItemsWholeTitle) {
  item_grid g = make_grid(1);
  slot_map m;
  for (int s : {0, 1, 2, 3}) {
    auto e = entry(16);
    e->set_slot(s);
    m[s] = e;
  }
  g.set_items(m);
  int slot = -2;
  EXPECT_EQ(m[1], g.hit_test({150, 20}, &slot));
  EXPECT_EQ(1, slot);
  EXPECT_EQ(nullptr, g.hit_test({105, 20}, &slot));  // in the gap between two cells
  EXPECT_EQ(nullptr, g.hit_test({150, 75}, &slot));  // below a short title, inside the cell
  EXPECT_EQ(nullptr, g.hit_test({325, 20}, &slot));  // right of the last column
  EXPECT_EQ(nullptr, g.hit_test({20, 85}, &slot));   // in the gap between two rows
  EXPECT_EQ(m[3], g.hit_test({20, 95}, &slot));

  // A long title of the current item reaches into the row below and wins there.
  auto longer = entry(80);
  longer->set_slot(1);
  m[1] = longer;
  g.set_items(m);
  g.set_current(longer);
  EXPECT_EQ(longer, g.hit_test({150, 120}, &slot));
  EXPECT_EQ(4, slot);

  item_grid none = make_grid(0);
  none.set_items(m);
  EXPECT_EQ(nullptr, none.hit_test({10, 10}, &slot));
  EXPECT_EQ(-1, slot);

  // List view: the rest of a row hits nothing.
  item_grid list = make_grid(1);
  list.set_list_view(true);
  list.set_items(m);
  EXPECT_EQ(m[0], list.hit_test({10, 10}, &slot));
  EXPECT_EQ(nullptr, list.hit_test({300, 10}, &slot));
  EXPECT_EQ(0, slot);
}

TEST(ItemGridRects, EdgesOnACellBoundary) {
  item_grid g = make_grid(1);
  slot_map cells;
  // Top edge exactly on the boundary of row 1 (y = 90) also touches row 0.
  g.items_in_rect({0, 90, 50, 120}, cells, true);
  EXPECT_EQ((std::vector<int>{0, 3}), keys(cells));
  // Bottom edge on the boundary does not touch row 1.
  g.items_in_rect({0, 10, 50, 90}, cells, true);
  EXPECT_EQ((std::vector<int>{0}), keys(cells));
  // Without a scroll style the range is clamped to the grid.
  g.items_in_rect({0, 0, 2000, 2000}, cells, true);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), keys(cells));
  // An empty rectangle leaves the output alone.
  g.items_in_rect({10, 10, 10, 50}, cells, true);
  EXPECT_EQ(6u, cells.size());
  // So does a grid without a cell size.
  item_grid zero = make_grid(1);
  zero.set_cell_size({0, 0});
  zero.items_in_rect({0, 0, 100, 100}, cells, true);
  EXPECT_EQ(6u, cells.size());

  // Vertical arrangement: slot = column * rows + row.
  item_grid v = make_grid(2);
  v.items_in_rect({120, 100, 130, 110}, cells, true);
  EXPECT_EQ((std::vector<int>{3}), keys(cells));

  // Entries: only those whose rectangles meet.
  slot_map m;
  auto a = entry(16), b = entry(16);
  a->set_slot(0);
  b->set_slot(4);
  m[0] = a;
  m[4] = b;
  g.set_items(m);
  slot_map hit;
  g.items_in_rect({0, 0, 320, 200}, hit);
  EXPECT_EQ((std::vector<int>{0, 4}), keys(hit));
  g.items_in_rect({0, 75, 320, 89}, hit);  // under the short titles
  EXPECT_TRUE(hit.empty());
}

TEST(ItemGridPlacement, CoveredCellsOnlyForHandPlacedGrids) {
  item_grid g = make_grid(1);
  // A box over the right half of the first row.
  std::set<int> covered = g.covered_slots({RECT{150, 10, 400, 60}});
  EXPECT_EQ((std::set<int>{1, 2}), covered);
  item_grid a = make_grid(3);
  EXPECT_TRUE(a.covered_slots({RECT{150, 10, 400, 60}}).empty());
}

TEST(ItemGridPlacement, FindFree) {
  struct row {
    int p;
    std::set<int> taken;
    int capacity;
    bool found;
    int slot;
  } cases[] = {
      {0, {}, 6, true, 0},
      {2, {0, 1}, 6, true, 2},
      {0, {0, 1, 3}, 6, true, 2},      // a gap
      {0, {0, 1, 2}, 6, true, 3},      // past the last member, inside the capacity
      {0, {0, 1, 2}, 3, false, 0},     // past the last member and the capacity
      {7, {7, 8, 10}, 6, true, 9},     // a gap beyond the capacity is free
      {7, {7, 8}, 6, false, 0},
  };
  for (const auto& c : cases) {
    int slot = -1;
    EXPECT_EQ(c.found, item_grid::find_free(c.p, c.taken, c.capacity, slot)) << c.p;
    if (c.found) {
      EXPECT_EQ(c.slot, slot) << c.p;
    }
  }
}

TEST(ItemGridPlacement, FreeSlotAvoidsCoveredCellsWhileOthersRemain) {
  item_grid g = make_grid(1);
  slot_map m;
  for (int s : {0, 3}) {
    auto e = entry();
    e->set_slot(s);
    m[s] = e;
  }
  g.set_items(m);
  EXPECT_EQ(1, g.free_slot(0));
  EXPECT_EQ(4, g.free_slot(0, {1, 2}));
  EXPECT_EQ(5, g.free_slot(5, {1, 2}));
  // Everything free is covered: a covered cell is better than none.
  EXPECT_EQ(1, g.free_slot(0, {1, 2, 4, 5}));
  // Auto-arranged: the end.
  g.set_arrange_type(3);
  EXPECT_EQ(2, g.free_slot(0));
  // No cell size: nothing has room, the number of entries.
  item_grid zero = make_grid(1);
  zero.set_cell_size({0, 0});
  zero.set_items(m);
  EXPECT_EQ(1, zero.free_slot(0)) << "a gap is free even without a capacity";
  slot_map run;
  for (int s : {0, 1, 2}) {
    run[s] = entry();
    run[s]->set_slot(s);
  }
  zero.set_items(run);
  EXPECT_EQ(3, zero.free_slot(0));
}

// Where a new loose item goes on a desktop view (columns from the top, hand-placed, the cells on the monitor's
// work area): the first cell no box shown over the view covers; a rolled-up box covers only its title strip;
// under a box only when every other cell is taken; past the cells only when all are.
TEST(ItemGridPlacement, ANewItemTakesTheFirstCellOnTheViewThatNoBoxCovers) {
  struct row {
    const char* name;
    int taken;  // slots 0 .. taken - 1 hold entries
    std::vector<RECT> boxes;
    int slot;
  } rows[] = {
      {"no box", 2, {}, 2},
      {"a box over the next column", 2, {RECT{120, 0, 200, 200}}, 4},
      {"that box rolled up to its strip", 2, {RECT{120, 0, 200, 20}}, 3},
      {"a box beyond the view", 2, {RECT{400, 0, 600, 200}}, 2},
      {"boxes over every free cell", 2, {RECT{110, 0, 320, 100}, RECT{110, 100, 320, 200}}, 2},
      {"every cell taken", 6, {RECT{120, 0, 200, 200}}, 6},
  };
  for (const row& r : rows) {
    item_grid g = make_grid(2);  // 3 columns of 2 cells
    slot_map m;
    for (int s = 0; s < r.taken; ++s) {
      m[s] = entry();
      m[s]->set_slot(s);
    }
    g.set_items(m);
    EXPECT_EQ(r.slot, g.free_slot(0, g.covered_slots(r.boxes))) << r.name;
  }
}

// The search remembers how far the slots are full from 0; a slot freed later, by any way, is found again.
TEST(ItemGridPlacement, FreeSlotFindsSlotsFreedAfterTheGridFilled) {
  item_grid g = make_grid(1);
  g.set_cell_size({0, 0});  // no capacity: new entries go on at the end
  std::vector<item_ptr> all;
  for (int i = 0; i < 6; ++i) {
    all.push_back(entry());
    ASSERT_TRUE(g.insert_item(all.back(), -1));
    EXPECT_EQ(i, all.back()->slot());
  }
  EXPECT_EQ(6, g.free_slot(0));
  ASSERT_TRUE(g.remove_item(all[2]));
  EXPECT_EQ(2, g.free_slot(0)) << "removed";
  ASSERT_TRUE(g.insert_item(all[2], -1));
  EXPECT_EQ(2, all[2]->slot());
  ASSERT_TRUE(g.insert_item(all[1], 7));  // moved away: its old slot is free
  EXPECT_EQ(1, g.free_slot(0)) << "moved";
  slot_map gap = g.items();
  gap.erase(0);
  g.set_items(gap);
  EXPECT_EQ(0, g.free_slot(0)) << "replaced";
  g.renumber_slots();
  EXPECT_EQ(5, g.free_slot(0)) << "renumbered";
  EXPECT_EQ(5, g.free_slot(0, {5})) << "a covered cell with no capacity left";
}

TEST(ItemGridPlacement, InsertShiftsARunAndAGapStopsIt) {
  item_grid g = make_grid(1);
  std::vector<item_ptr> e;
  for (int i = 0; i < 4; ++i) e.push_back(entry());
  ASSERT_TRUE(g.insert_item(e[0], 0));
  ASSERT_TRUE(g.insert_item(e[1], 1));
  ASSERT_TRUE(g.insert_item(e[2], 3));
  auto n = entry();
  ASSERT_TRUE(g.insert_item(n, 0));
  EXPECT_EQ(n, g.item_at(0));
  EXPECT_EQ(e[0], g.item_at(1));
  EXPECT_EQ(e[1], g.item_at(2));  // the gap at 2 took the shift
  EXPECT_EQ(e[2], g.item_at(3));  // untouched
  expect_consistent(g);

  // Beyond the capacity while there is room: the first free slot.
  ASSERT_TRUE(g.insert_item(e[3], 40));
  EXPECT_EQ(4, e[3]->slot());
  // A negative slot: the first free slot.
  auto m = entry();
  ASSERT_TRUE(g.insert_item(m, -1));
  EXPECT_EQ(5, m->slot());
  // Full: slots past the capacity are kept as asked.
  auto late = entry();
  ASSERT_TRUE(g.insert_item(late, 9));
  EXPECT_EQ(9, late->slot());
  EXPECT_FALSE(g.insert_item(nullptr, 0));
  expect_consistent(g);
}

// The shift of the last entry of a run past the capacity looks for a free slot; the slot the new entry is
// about to take must not count as free, or the displaced entry is overwritten and lost.
TEST(ItemGridPlacement, InsertWithShiftNeverLosesTheDisplacedEntry) {
  item_grid g = make_grid(1);
  g.set_cell_size({150, 80});  // 2 columns x 2 rows = capacity 4
  std::vector<item_ptr> e;
  for (int s = 0; s < 4; ++s) {
    e.push_back(entry());
    g.insert_item(e.back(), s);
  }
  auto n = entry();
  ASSERT_TRUE(g.insert_item(n, 2));  // 2 and 3 shift; the last one leaves the grid's capacity
  EXPECT_EQ(5, g.count());
  EXPECT_EQ(n, g.item_at(2));
  EXPECT_EQ(e[2], g.item_at(3));
  EXPECT_EQ(e[3], g.item_at(4));
  expect_consistent(g);

  // The smallest case: one row of two, both taken.
  item_grid h = make_grid(1);
  h.set_cell_size({150, 190});  // 2 x 1
  auto x = entry(), y = entry(), z = entry();
  h.insert_item(x, 0);
  h.insert_item(y, 1);
  ASSERT_TRUE(h.insert_item(z, 1));
  EXPECT_EQ(3, h.count());
  EXPECT_EQ(x, h.item_at(0));
  EXPECT_EQ(z, h.item_at(1));
  EXPECT_EQ(y, h.item_at(2));
  expect_consistent(h);

  // With room before the run, the displaced entry goes there.
  item_grid r = make_grid(1);
  r.set_cell_size({150, 190});
  auto p = entry(), q = entry();
  r.insert_item(p, 1);
  ASSERT_TRUE(r.insert_item(q, 1));
  EXPECT_EQ(p, r.item_at(0));
  EXPECT_EQ(q, r.item_at(1));
}

TEST(ItemGridPlacement, RemoveOnlyTheEntryItself) {
  item_grid g = make_grid(1);
  auto a = entry(), b = entry();
  g.insert_item(a, 2);
  b->set_slot(2);  // claims a's slot without being in the grid
  EXPECT_FALSE(g.remove_item(b));
  EXPECT_EQ(a, g.item_at(2));
  g.set_current(a);
  EXPECT_TRUE(g.remove_item(a));
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(nullptr, g.current());
  EXPECT_FALSE(g.remove_item(a));
}

TEST(ItemGridPlacement, RenumberKeepsOrderAndSkipsCoveredCells) {
  item_grid g = make_grid(1);
  std::vector<item_ptr> e;
  for (int s : {1, 4, 5}) {
    e.push_back(entry());
    g.insert_item(e.back(), s);
  }
  g.renumber_slots({0, 2});
  EXPECT_EQ(1, e[0]->slot());
  EXPECT_EQ(3, e[1]->slot());
  EXPECT_EQ(4, e[2]->slot());
  expect_consistent(g);

  // Auto-arranged: 0, 1, 2 whatever is covered.
  g.set_arrange_type(3);
  g.renumber_slots({0, 2});
  EXPECT_EQ(0, e[0]->slot());
  EXPECT_EQ(2, e[2]->slot());

  // Covered cells and entries fill the grid: every entry still gets a slot of its own, in order, using the
  // covered cells only as distant as needed.
  item_grid full = make_grid(1);  // capacity 6
  std::vector<item_ptr> f;
  for (int s = 0; s < 5; ++s) {
    f.push_back(entry());
    full.insert_item(f.back(), s + 10);
  }
  full.renumber_slots({1, 2, 3});
  std::vector<int> slots;
  for (auto& x : f) slots.push_back(x->slot());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 5}), slots);
  expect_consistent(full);
}

TEST(ItemGridScroll, ContentSize) {
  item_grid g = make_grid(3);
  EXPECT_EQ(0, g.content_size().cy) << "no entries: nothing to scroll, not minus a gap";
  EXPECT_EQ(320, g.content_size().cx);
  for (int i = 0; i < 4; ++i) g.insert_item(entry(), -1);
  EXPECT_EQ(2 * 90 - 10, g.content_size().cy);  // ceil(4 / 3) rows

  item_grid v = make_grid(4);
  EXPECT_EQ(0, v.content_size().cx);
  for (int i = 0; i < 5; ++i) v.insert_item(entry(), -1);
  EXPECT_EQ(3 * 110 - 10, v.content_size().cx);  // ceil(5 / 2) columns
  EXPECT_EQ(200, v.content_size().cy);

  item_grid h = make_grid(1);
  h.insert_item(entry(), 0);
  EXPECT_EQ(0, h.content_size().cx);
  EXPECT_EQ(0, h.content_size().cy);
}

TEST(ItemGridScroll, ScrollToShowBringsTheEntryToTheLeadingEdge) {
  item_grid g = make_grid(3);
  grid_frame f = g.frame();
  f.vscroll = true;
  g.set_frame(f);
  auto distant = entry();
  for (int i = 0; i < 9; ++i) g.insert_item(i == 7 ? distant : entry(), -1);
  POINT p = g.scroll_to_show(distant);  // row 2 at y = 180, below the client bottom
  EXPECT_EQ(180, p.y);
  f.scroll = p;
  g.set_frame(f);
  EXPECT_EQ(180, g.scroll_to_show(distant).y) << "visible now: unchanged";
  auto first = g.item_at(0);
  EXPECT_EQ(0, g.scroll_to_show(first).y);
}

// A view without a scroll bar along its arrangement (a desktop view: hand-placed columns, no bar) keeps its
// offset for an entry beyond its cells: scrolled, every other entry would leave its cell for good.
TEST(ItemGridScroll, AViewWithoutAScrollBarAlongItsArrangementNeverScrolls) {
  struct row {
    unsigned arrange;
    bool vscroll, hscroll;
    POINT expected;
  } rows[] = {
      {2, false, false, {0, 0}},    // the desktop view
      {2, true, false, {0, 0}},     // a bar across the arrangement does not scroll it either
      {2, false, true, {330, 0}},   // column 3 at x = 330
      {1, false, false, {0, 0}},
      {1, true, false, {0, 180}},   // row 2 at y = 180
  };
  for (const row& r : rows) {
    item_grid g = make_grid(r.arrange);
    grid_frame f = g.frame();
    f.vscroll = r.vscroll;
    f.hscroll = r.hscroll;
    g.set_frame(f);
    auto beyond = entry();
    beyond->set_slot(6);  // past the 3 x 2 cells of the client
    slot_map m{{beyond->slot(), beyond}};
    g.set_items(m);
    const POINT p = g.scroll_to_show(beyond);
    EXPECT_EQ(r.expected.x, p.x) << r.arrange << " " << r.vscroll << r.hscroll;
    EXPECT_EQ(r.expected.y, p.y) << r.arrange << " " << r.vscroll << r.hscroll;
  }
}

}  // namespace
