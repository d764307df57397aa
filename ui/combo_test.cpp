#include "ui/combo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/ui/ui_test_support.h"

namespace ui {
namespace {

struct Seen {
  WPARAM w;
  LPARAM l;
  bool operator==(const Seen&) const = default;
};

class ComboTest : public ui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ui_test::ToolkitTest::SetUp();
    ASSERT_TRUE(host_.Open(R"(<VBox>
        <Combo name="combo" height="30" width="200" textpadding="6,0,22,0"/>
        <Label name="elsewhere" height="30"/>
      </VBox>)"));
    combo_ = host_.Find<Combo>(L"combo");
    ASSERT_NE(combo_, nullptr);
    for (const wchar_t* text : {L"Apple", L"Banana", L"Cherry", L"Damson"}) {
      auto* entry = new ListContainerElement();
      entry->SetText(text);
      entry->SetFixedHeight(26);
      entry->SetDataID(text);
      combo_->Add(entry);
    }
    combo_->GetListBox()->AttachSelect([this](const EventArgs& a) { return seen_.push_back({a.wParam, a.lParam}), true; });
  }
  void TearDown() override {
    host_.Destroy();
    ui_test::Pump();
    ui_test::ToolkitTest::TearDown();
  }
  std::vector<Seen> Take() {
    std::vector<Seen> out;
    out.swap(seen_);
    return out;
  }
  HWND hwnd() { return host_.GetHWND(); }
  // Opens the list by a click on the combo. The list is guarded as the host is: another test process taking the
  // foreground meanwhile must not close it (its own closing on another program's activation is what the tests
  // below send it).
  void OpenList() {
    ui_test::Click(hwnd(), combo_);
    ASSERT_TRUE(combo_->IsDroppedDown());
    drop_guard_.attach(combo_->GetDropDownHwnd());
  }
  // The open list's entry as a point of the pop-up window.
  void ClickEntry(int index) {
    HWND drop = combo_->GetDropDownHwnd();
    ASSERT_NE(drop, nullptr);
    Window* popup = Window::FromHWND(drop);
    ASSERT_NE(popup, nullptr);
    popup->EnsureLayout();
    ui_test::Click(drop, combo_->GetItem(static_cast<size_t>(index)));
  }

  ui_test::LayoutHost host_;
  Combo* combo_ = nullptr;
  test_support::focus_guard drop_guard_;
  std::vector<Seen> seen_;
};

TEST_F(ComboTest, SelectionEventsWithAndWithoutEventsByCallKeyAndMouse) {
  enum How { kSilent, kWithEvent, kKey, kOpenAndClick, kOpenAndEscape, kOpenKeyEnter };
  const struct Case {
    How how;
    int arg;  // index, key, or entry to click
    int expect_sel;
    const wchar_t* text;
    std::vector<Seen> expect;
  } cases[] = {
      {kSilent, 1, 1, L"Banana", {}},
      {kWithEvent, 2, 2, L"Cherry", {{2, 1}}},
      {kWithEvent, 2, 2, L"Cherry", {}},  // the same entry: no event
      {kKey, VK_DOWN, 3, L"Damson", {{3, 2}}},
      {kKey, VK_DOWN, 3, L"Damson", {}},  // the last one
      {kKey, VK_UP, 2, L"Cherry", {{2, 3}}},
      {kOpenAndClick, 0, 0, L"Apple", {{0, 2}}},
      {kOpenAndEscape, 0, 0, L"Apple", {}},
      {kOpenKeyEnter, VK_DOWN, 1, L"Banana", {{1, 0}}},
      {kSilent, -1, -1, L"", {}},
  };
  for (const Case& c : cases) {
    switch (c.how) {
      case kSilent: EXPECT_TRUE(combo_->SelectItem(c.arg, false)); break;
      case kWithEvent: EXPECT_TRUE(combo_->SelectItem(c.arg, true)); break;
      case kKey:
        host_.SetFocusControl(combo_);
        ui_test::Key(hwnd(), static_cast<UINT>(c.arg));
        break;
      case kOpenAndClick:
        ASSERT_NO_FATAL_FAILURE(OpenList());
        EXPECT_TRUE(::IsWindowVisible(combo_->GetDropDownHwnd()));
        EXPECT_EQ(combo_->GetListBox()->GetWindow(), Window::FromHWND(combo_->GetDropDownHwnd()));
        ClickEntry(c.arg);
        break;
      case kOpenAndEscape:
        ASSERT_NO_FATAL_FAILURE(OpenList());
        ui_test::Key(hwnd(), VK_ESCAPE);  // the combo keeps the keys while its list is open
        break;
      case kOpenKeyEnter:
        ASSERT_NO_FATAL_FAILURE(OpenList());
        ui_test::Key(hwnd(), static_cast<UINT>(c.arg));
        EXPECT_TRUE(combo_->IsDroppedDown());  // moving the selection leaves it open
        ui_test::Key(hwnd(), VK_RETURN);
        break;
    }
    // The open list closes by itself once it has its answer, and gives the list back to the combo.
    ASSERT_TRUE(test_support::pump_until([&] { return !combo_->IsDroppedDown(); })) << c.how;
    EXPECT_EQ(combo_->GetListBox()->GetWindow(), nullptr) << c.how;
    EXPECT_EQ(Take(), c.expect) << c.how << " " << c.arg;
    EXPECT_EQ(combo_->GetCurSel(), c.expect_sel) << c.how << " " << c.arg;
    EXPECT_EQ(combo_->GetText(), c.text) << c.how << " " << c.arg;
  }
  EXPECT_FALSE(combo_->SelectItem(4));
  EXPECT_EQ(combo_->GetItemCount(), 4u);
  EXPECT_EQ(host_.FindControl(L"Apple"), nullptr);  // entries are not in the window's tree
}

TEST_F(ComboTest, TheOpenListTakesNoActivationAndClosesWhenTheComboLosesTheFocus) {
  ASSERT_NO_FATAL_FAILURE(OpenList());
  EXPECT_NE(::GetActiveWindow(), combo_->GetDropDownHwnd());
  EXPECT_TRUE(combo_->IsFocused());
  ui_test::Click(hwnd(), host_.FindControl(L"elsewhere"));
  EXPECT_TRUE(test_support::pump_until([&] { return !combo_->IsDroppedDown(); }));
  EXPECT_EQ(Take(), std::vector<Seen>{});
}

TEST_F(ComboTest, TheOpenListClosesWhenAnotherProgramTakesTheActivationNotWhenItReturnsToThisWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenList());
  HWND drop = combo_->GetDropDownHwnd();
  // A window of another thread stands for another program's.
  std::atomic<HWND> another_thread{nullptr};
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    another_thread = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ::WaitForSingleObject(done, INFINITE);
    ::DestroyWindow(another_thread);
  });
  ASSERT_TRUE(test_support::pump_until([&] { return another_thread.load() != nullptr; }));
  for (HWND back : {hwnd(), ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                              nullptr)}) {
    ::SendMessageW(drop, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(back));
    test_support::pump_pending();
    EXPECT_TRUE(combo_->IsDroppedDown()) << drop_guard_.seen();
    if (back != hwnd()) ::DestroyWindow(back);
  }
  // The system hands the list the activation for a moment (when a window of another program goes away): the
  // window's focus goes to the list, which stays open.
  ::SendMessageW(hwnd(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(drop), 0);
  ::SendMessageW(drop, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(hwnd()));
  test_support::pump_pending();
  EXPECT_TRUE(combo_->IsDroppedDown()) << drop_guard_.seen();
  // The activation then going to no window of this process closes it (the guard would keep that from it).
  drop_guard_.detach();
  ::SendMessageW(hwnd(), WM_SETFOCUS, reinterpret_cast<WPARAM>(drop), 0);
  ::SendMessageW(drop, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(test_support::pump_until([&] { return !combo_->IsDroppedDown(); }));
  ASSERT_NO_FATAL_FAILURE(OpenList());
  ::SendMessageW(combo_->GetDropDownHwnd(), WM_ACTIVATE, WA_INACTIVE,
                 reinterpret_cast<LPARAM>(another_thread.load()));
  EXPECT_TRUE(test_support::pump_until([&] { return !combo_->IsDroppedDown(); }));
  ::SetEvent(done);
  owner.join();
  ::CloseHandle(done);
}

TEST_F(ComboTest, TheOpenListSitsUnderTheComboAndAClickOnTheComboClosesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenList());
  RECT drop{};
  ::GetWindowRect(combo_->GetDropDownHwnd(), &drop);
  POINT corner{combo_->GetPos().left, combo_->GetPos().bottom};
  ::ClientToScreen(hwnd(), &corner);
  EXPECT_EQ(drop.left, corner.x);
  EXPECT_EQ(drop.top, corner.y);
  EXPECT_EQ(drop.right - drop.left, 200);
  EXPECT_GE(drop.bottom - drop.top, 4 * 26);
  ui_test::Click(hwnd(), combo_);
  EXPECT_TRUE(test_support::pump_until([&] { return !combo_->IsDroppedDown(); }));
  EXPECT_EQ(Take(), std::vector<Seen>{});
}

TEST_F(ComboTest, AComboThatGoesWhileItsListIsOpenTakesTheListWithIt) {
  ui_test::Click(hwnd(), combo_);
  HWND drop = combo_->GetDropDownHwnd();
  ASSERT_NE(drop, nullptr);
  host_.Destroy();  // the owner goes first, and with it the pop-up and the combo
  ui_test::Pump();
  EXPECT_FALSE(::IsWindow(drop));
}

}  // namespace
}  // namespace ui
