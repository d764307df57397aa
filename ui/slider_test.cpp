/*
 * Drives a slider in a real window with key and mouse messages and checks both its value and the
 * change events it raised. The fixture's handler records the events, and Take empties the record
 * after each case. The cases share one slider, so each starts from the value the previous one left
 * and their order matters.
 */
#include "ui/slider.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/ui/ui_test_support.h"

namespace ui {
namespace {

struct Change {
  WPARAM now;
  LPARAM before;
  bool operator==(const Change&) const = default;
};

class SliderTest : public ui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ui_test::ToolkitTest::SetUp();
    ASSERT_TRUE(host_.Open(R"(<VBox>
        <Slider name="slider" width="214" height="20" min="0" max="100" step="5" value="50" thumbsize="14,14"/>
      </VBox>)"));
    slider_ = host_.Find<Slider>(L"slider");
    ASSERT_NE(slider_, nullptr);
    // Attached once the layout is open, so the record starts with the value already at 50.
    slider_->AttachValueChange([this](const EventArgs& a) { return changes_.push_back({a.wParam, a.lParam}), true; });
  }
  void TearDown() override {
    host_.Destroy();
    ui_test::ToolkitTest::TearDown();
  }
  std::vector<Change> Take() {
    std::vector<Change> out;
    out.swap(changes_);
    return out;
  }
  // A point of the track at a share of its length (the thumb's centre travels 200 pixels).
  LPARAM At(double share) {
    // 7 is half the 14 pixel thumb, and 214 - 14 leaves the 200 pixels of travel.
    const RECT& r = slider_->GetPos();
    return MAKELPARAM(r.left + 7 + static_cast<int>(200 * share), (r.top + r.bottom) / 2);
  }

  ui_test::LayoutHost host_;
  Slider* slider_ = nullptr;
  std::vector<Change> changes_;
};

TEST_F(SliderTest, KeysAndTheMouseMoveTheValueOnItsStepsAndSaySo) {
  const HWND h = host_.GetHWND();
  // The key cases need the slider to have the focus.
  host_.SetFocusControl(slider_);
  const struct Case {
    const char* what;
    UINT key;         // 0: the mouse
    double to_share;  // where the mouse goes down (and, with drag_to >= 0, where it is dragged)
    double drag_to;
    int value;
    std::vector<Change> expect;
  } cases[] = {
      {"right", VK_RIGHT, 0, -1, 55, {{55, 50}}},
      {"up", VK_UP, 0, -1, 60, {{60, 55}}},
      {"left", VK_LEFT, 0, -1, 55, {{55, 60}}},
      {"down", VK_DOWN, 0, -1, 50, {{50, 55}}},
      {"page up: a tenth", VK_PRIOR, 0, -1, 60, {{60, 50}}},
      {"end", VK_END, 0, -1, 100, {{100, 60}}},
      {"right at the end", VK_RIGHT, 0, -1, 100, {}},
      {"home", VK_HOME, 0, -1, 0, {{0, 100}}},
      {"left at the start", VK_LEFT, 0, -1, 0, {}},
      {"a click on the track, snapped", 0, 0.74, -1, 75, {{75, 0}}},
      {"dragged to beyond the end", 0, 0.3, 1.4, 100, {{30, 75}, {100, 30}}},
  };
  // An empty expectation means no event: Right at 100 asks for 105, which is clamped to 100 and
  // changes nothing. The drag gives two, 30 from the press and 100 from the move, whose share of
  // 1.4 would be 140; the release adds none.
  for (const Case& c : cases) {
    if (c.key) {
      ui_test::Key(h, c.key);
    } else {
      ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, At(c.to_share));
      if (c.drag_to >= 0) ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, At(c.drag_to));
      ::SendMessageW(h, WM_LBUTTONUP, 0, At(c.drag_to >= 0 ? c.drag_to : c.to_share));
    }
    EXPECT_EQ(static_cast<int>(slider_->GetValue()), c.value) << c.what;
    EXPECT_EQ(Take(), c.expect) << c.what;
  }
  // 12 / 5 = 2.4 rounds to 2 steps and 13 / 5 = 2.6 to 3; -40 is clamped first.
  EXPECT_EQ(slider_->Snap(12), 10);
  EXPECT_EQ(slider_->Snap(13), 15);
  EXPECT_EQ(slider_->Snap(-40), 0);
}

}  // namespace
}  // namespace ui
