/*
 * Runs a list of twelve rows, each 40 high in a view of 200, inside a host window and drives it by
 * calls and by window messages. The fixture records select and scroll events in seen_, and Take
 * empties that record, so each check sees only what happened since the last one. A shared counter
 * of destroyed rows shows who owns a row after it is removed.
 */
#include "ui/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ui/ui_test_support.h"
#include "ui/markup.h"
#include "ui/rich_edit.h"

namespace ui {
namespace {

// The defaulted comparison lets a whole sequence of events be checked in one EXPECT_EQ.
struct Seen {
  EventType type;
  WPARAM w;
  LPARAM l;
  bool operator==(const Seen&) const = default;
};

// A row that says when it is deleted.
class CountedRow : public ListContainerElement {
 public:
  explicit CountedRow(int* deleted) : deleted_(deleted) {}
  // Writes to a counter of the fixture, so rows must be gone before the fixture is.
  ~CountedRow() override { ++*deleted_; }

 private:
  int* deleted_;
};

class ListBoxTest : public ui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ui_test::ToolkitTest::SetUp();
    ASSERT_TRUE(host_.Open(R"(<VBox>
        <ListBox name="list" height="200" scrollstep="30">
          <Label name="floating" float="true" visible="false" width="50" height="20" bkcolor="#FFFF0000"/>
        </ListBox>
        <Label name="outside" height="30"/>
      </VBox>)"));
    list_ = host_.Find<ListBox>(L"list");
    ASSERT_NE(list_, nullptr);
    for (int i = 0; i < 12; ++i) {
      auto* row = new CountedRow(&deleted_);
      row->SetFixedHeight(40);
      row->SetText(L"row " + std::to_wstring(i));
      row->SetName(L"row" + std::to_wstring(i));
      list_->Add(row);
    }
    // The comma expression records the event and then returns true, so the recorder does not end
    // the event.
    list_->AttachSelect([this](const EventArgs& a) { return seen_.push_back({a.type, a.wParam, a.lParam}), true; });
    list_->AttachEvent(kEventScrollChange,
                       [this](const EventArgs& a) { return seen_.push_back({a.type, a.wParam, a.lParam}), true; });
    host_.EnsureLayout();
  }
  void TearDown() override {
    // The window goes first, while the toolkit set up by the base fixture is still there.
    host_.Destroy();
    ui_test::ToolkitTest::TearDown();
  }
  HWND hwnd() { return host_.GetHWND(); }
  std::vector<Seen> Take() {
    std::vector<Seen> out;
    out.swap(seen_);
    return out;
  }
  Control* Row(int i) { return list_->GetItemAt(static_cast<size_t>(i)); }

  ui_test::LayoutHost host_;
  ListBox* list_ = nullptr;
  int deleted_ = 0;
  std::vector<Seen> seen_;
};

// Typed as LPARAM to match the old index of -1 that the list casts into lParam.
constexpr LPARAM kNone = -1;

TEST_F(ListBoxTest, SelectionEventsByCallKeyAndMouse) {
  enum How { kCall, kCallSilent, kCallFocus, kClick, kKey };
  const struct Case {
    How how;
    int index_or_key;  // the index (calls, clicks) or the key
    int expect_sel;
    std::vector<Seen> expect;
    bool focused;
  } cases[] = {
      {kCall, 2, 2, {{kEventSelect, 2, kNone}}, false},
      {kCall, 2, 2, {}, false},                        // no change, no event
      {kCallSilent, 5, 5, {}, false},                  // without events
      {kCallFocus, 0, 0, {}, true},                    // takes the focus, silently
      {kClick, 1, 1, {{kEventSelect, 1, 0}}, true},     // a click on a row selects it
      {kKey, VK_DOWN, 2, {{kEventSelect, 2, 1}}, true},
      {kKey, VK_UP, 1, {{kEventSelect, 1, 2}}, true},
      {kKey, VK_HOME, 0, {{kEventSelect, 0, 1}}, true},
      {kKey, VK_UP, 0, {}, true},                      // already at the top
      {kCall, -1, -1, {{kEventSelect, static_cast<WPARAM>(-1), 0}}, true},
  };
  // The cases build on each other: each starts from the selection and focus left by the one
  // before. The Down key reaches row 2 only because the click before it selected row 1.
  for (const Case& c : cases) {
    switch (c.how) {
      case kCall: EXPECT_TRUE(list_->SelectItem(c.index_or_key, false, true)); break;
      case kCallSilent: EXPECT_TRUE(list_->SelectItem(c.index_or_key, false, false)); break;
      case kCallFocus: EXPECT_TRUE(list_->SelectItem(c.index_or_key, true, false)); break;
      case kClick: ui_test::Click(hwnd(), Row(c.index_or_key)); break;
      case kKey: ui_test::Key(hwnd(), static_cast<UINT>(c.index_or_key)); break;
    }
    std::vector<Seen> got = Take();
    // Some selections also scroll: row 5 spans 200 to 240 and moves the view by 40, and row 0
    // moves it back. This test is about selection, so those events are dropped.
    std::erase_if(got, [](const Seen& s) { return s.type == kEventScrollChange; });
    EXPECT_EQ(got, c.expect) << c.how << " " << c.index_or_key;
    EXPECT_EQ(list_->GetCurSel(), c.expect_sel) << c.how << " " << c.index_or_key;
    // Once taken, the focus stays, so the last case expects it although its call does not ask for
    // it.
    EXPECT_EQ(list_->IsFocused(), c.focused) << c.how << " " << c.index_or_key;
  }
  // Index 12 is one past the last row, and -2 is below the -1 that clears the selection.
  EXPECT_FALSE(list_->SelectItem(12));
  EXPECT_FALSE(list_->SelectItem(-2));
  // A row whose click handler ends the click is not selected by it.
  Row(4)->AttachClick([](const EventArgs&) { return false; });
  // Row 4 ends exactly at the bottom of the view, so it is visible without scrolling, and the
  // record must be empty without any filtering.
  ui_test::Click(hwnd(), Row(4));
  EXPECT_EQ(list_->GetCurSel(), -1);
  EXPECT_EQ(Take(), std::vector<Seen>{});
}

TEST_F(ListBoxTest, WheelThumbAndTrackScrollAndSaySo) {
  // 12 rows of 40 in 200: 280 pixels to scroll.
  EXPECT_EQ(list_->GetScrollRange(), 280);
  // Wheel messages carry screen coordinates, unlike the button and move messages further down,
  // which take client coordinates.
  POINT at = ui_test::CenterOf(list_);
  ::ClientToScreen(hwnd(), &at);
  ::SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  // One notch down scrolls by the scrollstep of 30 from the markup.
  EXPECT_EQ(Take(), (std::vector<Seen>{{kEventScrollChange, 30, 0}}));
  ::SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 2 * WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  // Two notches up would lead to 30 - 60 = -30; the clamp makes it 0, reported as a single change.
  EXPECT_EQ(Take(), (std::vector<Seen>{{kEventScrollChange, 0, 30}}));
  ::SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(Take(), std::vector<Seen>{});  // at the top already
  EXPECT_EQ(Row(0)->GetPos().top, list_->GetPos().top);

  // Dragging the thumb down by the free length of the track scrolls to the end.
  const RECT thumb = list_->GetThumbRect();
  const RECT track = list_->GetScrollBarRect();
  ASSERT_GT(thumb.bottom, thumb.top);
  const LPARAM down = MAKELPARAM((thumb.left + thumb.right) / 2, thumb.top + 2);
  // The gap below the thumb is all the way it can travel. With a thumb of 83 in a track of 200
  // that is 117 pixels, which map to the full range of 280.
  const LPARAM moved = MAKELPARAM((thumb.left + thumb.right) / 2, thumb.top + 2 + (track.bottom - thumb.bottom));
  ::SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, down);
  ::SendMessageW(hwnd(), WM_MOUSEMOVE, MK_LBUTTON, moved);
  ::SendMessageW(hwnd(), WM_LBUTTONUP, 0, moved);
  EXPECT_EQ(list_->GetScrollPos(), 280);
  EXPECT_EQ(Take(), (std::vector<Seen>{{kEventScrollChange, 280, 0}}));
  EXPECT_EQ(Row(11)->GetPos().bottom, list_->GetPos().bottom);
  // A click on the track above the thumb goes up a page.
  const RECT thumb2 = list_->GetThumbRect();
  const LPARAM above = MAKELPARAM((thumb2.left + thumb2.right) / 2, track.top + 2);
  ::SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, above);
  ::SendMessageW(hwnd(), WM_LBUTTONUP, 0, above);
  // A page is the height of the view: 280 - 200 = 80.
  EXPECT_EQ(list_->GetScrollPos(), 80);

  // Selecting a row out of sight scrolls it into view; positions outside the range are clamped.
  list_->SelectItem(0, false, false);
  EXPECT_EQ(list_->GetScrollPos(), 0);
  list_->SelectItem(9, false, false);
  // Row 9 spans 360 to 400 in the content, so the least scroll that shows it is 200, with the
  // bottom edges meeting.
  EXPECT_EQ(Row(9)->GetPos().bottom, list_->GetPos().bottom);
  list_->SetScrollPos(100000);
  EXPECT_EQ(list_->GetScrollPos(), 280);
  list_->SetScrollPos(-5);
  EXPECT_EQ(list_->GetScrollPos(), 0);
}

TEST_F(ListBoxTest, RowsMoveAndLeaveWithoutBeingDestroyedWhileAutomaticDestructionIsOff) {
  Control* row3 = Row(3);
  list_->SelectItem(3, false, false);
  // From here Remove hands the row back instead of deleting it, so row3 stays valid for the checks
  // below.
  list_->SetAutoDestroy(false);
  EXPECT_TRUE(list_->Remove(row3));
  EXPECT_EQ(deleted_, 0);
  EXPECT_EQ(row3->GetParent(), nullptr);
  EXPECT_EQ(row3->GetWindow(), nullptr);
  EXPECT_EQ(list_->GetCurSel(), -1);  // the selected row left
  EXPECT_EQ(list_->GetCount(), 11u);
  // Adding the row again gives its ownership back to the list.
  EXPECT_TRUE(list_->AddAt(row3, 0));
  EXPECT_EQ(list_->GetItemIndex(row3), 0);
  EXPECT_EQ(row3->GetWindow(), &host_);
  // The selection follows its row when rows move.
  list_->SelectItem(0, false, false);
  list_->SetAutoDestroy(true);
  EXPECT_TRUE(list_->SetItemIndex(row3, 5));
  // The list remembers the row itself, so its index is found anew after the move.
  EXPECT_EQ(list_->GetCurSel(), 5);
  // On again: a removed row is destroyed.
  EXPECT_TRUE(list_->RemoveAt(0));
  EXPECT_EQ(deleted_, 1);
  // A row before the selected one was removed, so the same row now has index 4 instead of 5.
  EXPECT_EQ(list_->GetCurSel(), 4);
  list_->RemoveAll();
  // One row was destroyed by RemoveAt and the other eleven by RemoveAll.
  EXPECT_EQ(deleted_, 12);
  EXPECT_EQ(list_->GetCurSel(), -1);
  EXPECT_NE(list_->FindControl(L"floating"), nullptr);  // floats are no rows
}

TEST_F(ListBoxTest, AFloatRidesOnTheContentByItsMarginsAndIsNoRow) {
  auto* floating = host_.Find<Label>(L"floating");
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(list_->GetCount(), 12u);
  EXPECT_EQ(list_->GetItemIndex(floating), -1);
  EXPECT_EQ(floating->GetParent(), list_);
  floating->SetVisible(true);
  floating->SetMargin(RECT{20, 90, 0, 0});  // over row 2
  // The new margin takes effect only when the layout has run.
  host_.EnsureLayout();
  const RECT& list = list_->GetPos();
  EXPECT_EQ(floating->GetPos().left, list.left + 20);
  EXPECT_EQ(floating->GetPos().top, list.top + 90);
  // Row 2 also covers this point, but the list asks its floats before its rows.
  EXPECT_EQ(host_.FindControl(ui_test::CenterOf(floating)), floating);  // on top of the row
  list_->SetScrollPos(50);
  // The margin of 90 less the scroll position of 50.
  EXPECT_EQ(floating->GetPos().top, list.top + 40);  // moves with the rows
  // Row 2 starts at 80 in the content, so the float stays 10 below its top at any scroll position.
  EXPECT_EQ(Row(2)->GetPos().top + 10, floating->GetPos().top);
}

TEST_F(ListBoxTest, ARowFilledFromARowLayoutTakesTheLayoutsRootAsItself) {
  auto* row = new ListContainerElement();
  row->SetDataID(L"42");
  // The row is filled before it is in any list, so the host is passed explicitly.
  ASSERT_TRUE(WindowBuilder().FillElement(row, L"test/row.xml", {}, &host_));
  EXPECT_EQ(row->GetName(), L"le_row");  // the row element itself carries the layout's name
  EXPECT_EQ(row->GetFixedHeight(), 30);
  ASSERT_NE(row->FindSubControl(L"ll_title"), nullptr);
  EXPECT_EQ(row->FindSubControl(L"ll_title")->GetParent(), row);
  // The value set before filling has to survive it.
  EXPECT_EQ(row->GetDataID(), L"42");
  list_->Add(row);
  // Once the row is in the list, controls inside it can be found by name from the window.
  EXPECT_EQ(host_.FindControl(L"ll_title"), row->FindSubControl(L"ll_title"));
  EXPECT_FALSE(WindowBuilder().FillElement(row, L"test/missing.xml"));
}

}  // namespace
}  // namespace ui
