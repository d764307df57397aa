#include "ui/animation_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ui {
namespace {

// A clock the test moves by hand; ticks run only when the test calls Tick().
class FakeClock : public IAnimationClock {
 public:
  struct State {
    double now = 1000;
    std::function<void()> tick;
  };
  explicit FakeClock(State* state) : s_(state) {}
  double NowMs() override { return s_->now; }
  void StartTicks(std::function<void()> tick) override { s_->tick = std::move(tick); }
  void StopTicks() override { s_->tick = nullptr; }

 private:
  State* s_;
};

class AnimationPlayerTest : public ::testing::Test {
 protected:
  AnimationPlayerTest() : player(std::make_unique<FakeClock>(&clock)) {
    player.SetCallback([this](int64_t v) { values.push_back(v); });
    player.SetCompleteCallback([this] { ++completions; });
  }
  // Moves the clock on and lets the player take a step.
  void Advance(double ms) {
    clock.now += ms;
    if (auto tick = clock.tick) tick();  // a copy: the tick may stop (and drop) itself
  }
  // The box roll-up setup: 260 ms, speed up for 30 %, slow down for 70 %.
  void ExpansionSetup(int64_t start, int64_t end) {
    player.SetTotalMillSeconds(260);
    player.SetSpeedUpfactorA(0.006);
    player.SetSpeedUpRatio(0.3);
    player.SetSpeedDownRatio(0.7);
    player.SetStartValue(start);
    player.SetEndValue(end);
  }

  FakeClock::State clock;
  AnimationPlayer player;
  std::vector<int64_t> values;
  int completions = 0;
};

TEST_F(AnimationPlayerTest, RunsFromStartToEndEasedAndCompletesOnce) {
  ExpansionSetup(30, 330);
  player.Start();
  EXPECT_TRUE(player.IsPlaying());
  for (int i = 0; i < 30; ++i) Advance(10);
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(completions, 1);
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(values.front(), 30);
  EXPECT_EQ(values.back(), 330);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
  // Speeding up: the first 10 % of the time covers less than 10 % of the way; slowing down: so does the last.
  EXPECT_LT(player.ValueAt(26) - 30, 30);
  EXPECT_LT(330 - player.ValueAt(234), 30);
  // Ticks after the end change nothing.
  Advance(10);
  EXPECT_EQ(completions, 1);
}

TEST_F(AnimationPlayerTest, EasingValuesAtKnownTimes) {
  ExpansionSetup(0, 1000);
  // distance = v × total × (0.3/2 + 0.7/2) = v × 130, so v = 1000/130 px per ms.
  const double v = 1000.0 / 130.0;
  EXPECT_EQ(player.ValueAt(0), 0);
  EXPECT_EQ(player.ValueAt(78), static_cast<int64_t>(std::llround(0.5 * v * 78)));   // end of speeding up
  EXPECT_EQ(player.ValueAt(260), 1000);
  EXPECT_EQ(player.ValueAt(500), 1000);
  player.SetStartValue(1000);
  player.SetEndValue(0);  // downwards mirrors it
  EXPECT_EQ(player.ValueAt(78), 1000 - static_cast<int64_t>(std::llround(0.5 * v * 78)));
}

TEST_F(AnimationPlayerTest, ReversingMidwayContinuesFromTheMirroredTime) {
  ExpansionSetup(300, 30);  // the collapse orientation, as the box sets it first
  player.ReverseContinue();  // first run, expanding: swaps to 30 -> 300, from elapsed 0
  EXPECT_EQ(player.GetStartValue(), 30);
  EXPECT_EQ(player.GetEndValue(), 300);
  EXPECT_EQ(player.GetElapsedMillSeconds(), 0);
  Advance(100);
  player.Continue();  // collapse midway: back from 300 to 30, 160 ms into that run
  EXPECT_EQ(player.GetStartValue(), 300);
  EXPECT_EQ(player.GetEndValue(), 30);
  EXPECT_DOUBLE_EQ(player.GetElapsedMillSeconds(), 160);
  EXPECT_EQ(completions, 0);
  Advance(99);
  EXPECT_TRUE(player.IsPlaying());
  Advance(1);
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(values.back(), 30);
}

TEST_F(AnimationPlayerTest, ContinuingTheSameWayGoesOnOrStartsAgainAfterTheEnd) {
  ExpansionSetup(30, 300);
  player.ReverseContinue();  // the first run, reversed: 300 -> 30
  Advance(100);
  player.ReverseContinue();  // same direction while playing: no restart
  EXPECT_DOUBLE_EQ(player.GetElapsedMillSeconds(), 100);
  Advance(160);
  EXPECT_EQ(completions, 1);
  player.ReverseContinue();  // same direction after the end: again from the beginning
  EXPECT_DOUBLE_EQ(player.GetElapsedMillSeconds(), 0);
  Advance(260);
  EXPECT_EQ(completions, 2);
}

TEST_F(AnimationPlayerTest, WithoutTotalTimeTheFirstRunWorksItOutAndKeepsIt) {
  player.SetSpeedUpRatio(0);
  player.SetSpeedDownfactorA(-0.006);
  player.SetSpeedDownRatio(0.5);
  player.SetStartValue(0);
  player.SetEndValue(120);
  player.Start();
  // v = 0.006 × 0.5 T and 120 = v × T × 0.75  ->  T = sqrt(120 / 0.00225)
  const double expected = std::sqrt(120 / 0.00225);
  EXPECT_NEAR(player.GetTotalMillSeconds(), expected, 1e-6);
  Advance(expected + 1);
  EXPECT_EQ(completions, 1);
  player.SetStartValue(120);
  player.SetEndValue(600);  // a longer way later keeps the time
  player.Start();
  EXPECT_NEAR(player.GetTotalMillSeconds(), expected, 1e-6);
  // Constant speed first, slowing down in the second half.
  const double half = expected / 2;
  EXPECT_NEAR(static_cast<double>(player.ValueAt(half / 2) - 120), (player.ValueAt(half) - 120) / 2.0, 1.0);
}

TEST_F(AnimationPlayerTest, NothingToAnimateCompletesAtOnce) {
  ExpansionSetup(50, 50);
  player.Start();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(values, std::vector<int64_t>{50});
}

TEST_F(AnimationPlayerTest, WeakCallbacksDoNothingOnceTheirOwnerIsGone) {
  struct Owner : nbase::SupportWeakCallback {
    int steps = 0;
  };
  auto owner = std::make_unique<Owner>();
  int* counter = &owner->steps;
  int after = 0;
  player.SetCallback(owner->ToWeakCallback([counter](int64_t) { ++*counter; }));
  player.SetCompleteCallback(owner->ToWeakCallback([&after] { ++after; }));
  ExpansionSetup(0, 100);
  player.Start();
  Advance(50);
  EXPECT_EQ(owner->steps, 2);
  owner.reset();
  Advance(300);  // the run ends; neither callback reaches the gone owner
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(AnimationPlayerTest, APlayerDestroyedByItsOwnCallbackStopsCleanly) {
  auto* doomed = new AnimationPlayer(std::make_unique<FakeClock>(&clock));
  int steps = 0;
  doomed->SetTotalMillSeconds(100);
  doomed->SetStartValue(0);
  doomed->SetEndValue(10);
  doomed->SetCallback([&](int64_t) {
    if (++steps == 2) delete doomed;
  });
  doomed->Start();
  Advance(10);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(clock.tick);  // the player stopped its ticks when it went
}

}  // namespace
}  // namespace ui
