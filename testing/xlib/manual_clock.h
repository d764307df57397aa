#pragma once
// A clock that tests step by hand, for the desktop window library's animations (roll-up, smooth scrolling).
// While a manual_clock lives, every animation player an element makes takes its time and ticks from it: time
// moves only in advance(), which then lets every running player take one step. Nothing sleeps.
//
//   test_support::manual_clock clock;   // installed
//   box->animate_expand(true, 1001);
//   clock.advance(100);                 // 100 ms later
//   clock.run_out();                    // until every player finished
#include <functional>
#include <memory>
#include <vector>

#include "ui/animation_player.h"
#include "xlib/xutil.h"

namespace test_support {

class manual_clock {
 public:
  manual_clock() {
    x_set_animation_clock([state = state_] { return std::unique_ptr<ui::IAnimationClock>(new one(state)); });
  }
  ~manual_clock() { x_set_animation_clock(nullptr); }
  manual_clock(const manual_clock&) = delete;
  manual_clock& operator=(const manual_clock&) = delete;

  double now() const { return state_->now; }
  // Moves the time on and gives every running player one tick.
  void advance(double ms) {
    state_->now += ms;
    std::vector<std::shared_ptr<std::function<void()>>> ticks;
    for (const auto& t : state_->ticks)
      if (*t) ticks.push_back(t);
    for (const auto& t : ticks) {
      if (!*t) continue;  // stopped by an earlier tick
      std::function<void()> tick = *t;  // a copy: the tick may stop (and drop) itself
      tick();
    }
  }
  // Steps of `ms` until no player runs (at most `limit` steps); true when all finished.
  bool run_out(double ms = 10, int limit = 1000) {
    for (int i = 0; i < limit; ++i) {
      if (running() == 0) return true;
      advance(ms);
    }
    return running() == 0;
  }
  int running() const {
    int n = 0;
    for (const auto& t : state_->ticks) n += *t ? 1 : 0;
    return n;
  }

 private:
  struct state {
    double now = 1000;
    std::vector<std::shared_ptr<std::function<void()>>> ticks;
  };
  class one : public ui::IAnimationClock {
   public:
    explicit one(std::shared_ptr<state> s) : s_(std::move(s)), tick_(std::make_shared<std::function<void()>>()) {
      s_->ticks.push_back(tick_);
    }
    ~one() override {
      *tick_ = nullptr;
      std::erase(s_->ticks, tick_);
    }
    double NowMs() override { return s_->now; }
    void StartTicks(std::function<void()> tick) override { *tick_ = std::move(tick); }
    void StopTicks() override { *tick_ = nullptr; }

   private:
    std::shared_ptr<state> s_;
    std::shared_ptr<std::function<void()>> tick_;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

}  // namespace test_support
