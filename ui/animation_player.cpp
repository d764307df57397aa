/*
 * Moves an integer from a start to an end value along a speed curve that ramps up, holds and ramps
 * down, reading elapsed time from a clock. Start and Resume set the elapsed time and hand over to
 * Begin, which settles the total time, notes a time base and starts the ticks; a tick runs Step,
 * and Finish closes the run. The default clock finds its tick through a per-thread map keyed by
 * timer id, so starting, ticking and stopping belong on one thread that pumps messages.
 */
#include "ui/animation_player.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "win/per_thread.h"

namespace ui {

namespace {

// Thread timers of this thread, by timer id.
win::per_thread<std::map<UINT_PTR, std::function<void()>>> t_timers;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = t_timers->find(id);
  // KillTimer leaves an already posted WM_TIMER in the queue, so a tick can arrive after its entry
  // was erased.
  if (it == t_timers->end()) return;
  std::function<void()> tick = it->second;  // the tick may stop (and erase) its own timer
  tick();
}

class TimerClock final : public IAnimationClock {
 public:
  TimerClock() { ::QueryPerformanceFrequency(&freq_); }
  ~TimerClock() override { StopTicks(); }

  double NowMs() override {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(freq_.QuadPart);
  }
  void StartTicks(std::function<void()> tick) override {
    StopTicks();
    // With no window, SetTimer picks the id itself; 0 means failure, and then no tick is stored
    // and StopTicks has nothing to undo.
    id_ = ::SetTimer(nullptr, 0, 16, &OnTimer);
    if (id_ != 0) (*t_timers)[id_] = std::move(tick);
  }
  void StopTicks() override {
    if (id_ == 0) return;
    ::KillTimer(nullptr, id_);
    t_timers->erase(id_);
    id_ = 0;
  }

 private:
  LARGE_INTEGER freq_{};
  UINT_PTR id_ = 0;
};

}  // namespace

std::unique_ptr<IAnimationClock> MakeTimerAnimationClock() { return std::make_unique<TimerClock>(); }

AnimationPlayer::AnimationPlayer() : clock_(MakeTimerAnimationClock()) {}

// A null clock falls back to the timer clock, so the other methods use clock_ unchecked.
AnimationPlayer::AnimationPlayer(std::unique_ptr<IAnimationClock> clock)
    : clock_(clock ? std::move(clock) : MakeTimerAnimationClock()) {}

AnimationPlayer::~AnimationPlayer() { clock_->StopTicks(); }

void AnimationPlayer::SetSpeedUpRatio(double ratio) { up_ratio_ = std::clamp(ratio, 0.0, 1.0); }

void AnimationPlayer::SetSpeedDownRatio(double ratio) { down_ratio_ = std::clamp(ratio, 0.0, 1.0); }

int64_t AnimationPlayer::ValueAt(double t) const {
  const double distance = std::fabs(static_cast<double>(end_ - start_));
  const double total = total_ms_;
  if (total <= 0 || t >= total || distance == 0) return t <= 0 && total > 0 ? start_ : end_;
  if (t <= 0) return start_;
  double up = up_ratio_;
  // Speeding up takes precedence when the ratios exceed 1 together: 0.7 and 0.6 become 0.7 and
  // 0.3.
  double down = std::min(down_ratio_, 1.0 - up);
  const double t1 = total * up;
  const double t3 = total * down;
  const double t2 = total - t1 - t3;
  // Top speed so that the three parts together cover the distance.
  const double v = distance / (t1 / 2 + t2 + t3 / 2);
  double s;
  if (t < t1) {
    s = 0.5 * (v / t1) * t * t;
  } else if (t < t1 + t2) {
    s = v * t1 / 2 + v * (t - t1);
  } else {
    const double u = t - t1 - t2;
    s = v * t1 / 2 + v * t2 + v * u - 0.5 * (v / t3) * u * u;
  }
  s = std::clamp(s, 0.0, distance);
  const int64_t covered = static_cast<int64_t>(std::llround(s));
  return end_ >= start_ ? start_ + covered : start_ - covered;
}

bool AnimationPlayer::PrepareRun() {
  const double distance = std::fabs(static_cast<double>(end_ - start_));
  if (distance == 0) return false;
  if (total_ms_ <= 0) {
    const double up = up_ratio_;
    const double down = std::min(down_ratio_, 1.0 - up);
    const double shape = up / 2 + (1.0 - up - down) + down / 2;  // distance = v × total × shape
    // The part with a factor fixes the top speed: v = |a| × (its ratio × total).
    double a = 0, ratio = 0;
    if (down > 0 && down_factor_ != 0) {
      a = std::fabs(down_factor_);
      ratio = down;
    } else if (up > 0 && up_factor_ != 0) {
      a = std::fabs(up_factor_);
      ratio = up;
    }
    if (a == 0 || shape <= 0) return false;
    // Distance 100, down ratio 1 and factor 0.02 give shape 0.5 and sqrt(100 / (0.02 × 1 × 0.5)) =
    // 100 ms. Storing it makes later runs skip this branch.
    total_ms_ = std::sqrt(distance / (a * ratio * shape));
  }
  return total_ms_ > 0;
}

void AnimationPlayer::Start() {
  clock_->StopTicks();
  playing_ = false;
  reversed_ = false;
  elapsed_ms_ = 0;
  Begin();
}

void AnimationPlayer::Continue() { Resume(false); }

void AnimationPlayer::ReverseContinue() { Resume(true); }

void AnimationPlayer::Resume(bool reverse) {
  if (playing_) {
    // Take the time played so far before the direction may change.
    elapsed_ms_ = std::min(base_elapsed_ + (clock_->NowMs() - base_time_), total_ms_);
  }
  if (reverse != reversed_) {
    std::swap(start_, end_);
    reversed_ = reverse;
    // With a total of 200 ms, turning round at 50 ms resumes at 150 ms of the swapped run.
    elapsed_ms_ = first_run_ ? 0 : std::max(0.0, total_ms_ - elapsed_ms_);
  } else if (!playing_ && total_ms_ > 0 && elapsed_ms_ >= total_ms_) {
    elapsed_ms_ = 0;
  }
  Begin();
}

void AnimationPlayer::Begin() {
  clock_->StopTicks();
  playing_ = false;
  // With nothing to animate the value jumps to the end, and both callbacks still fire.
  if (!PrepareRun()) {
    first_run_ = false;
    Finish();
    return;
  }
  first_run_ = false;
  if (elapsed_ms_ >= total_ms_) elapsed_ms_ = 0;
  base_elapsed_ = elapsed_ms_;
  base_time_ = clock_->NowMs();
  playing_ = true;
  std::weak_ptr<void> alive = GetWeakFlag();
  clock_->StartTicks([this, alive] {
    if (!alive.expired()) Step();
  });
  // Reports the first value without waiting for a tick. The callback may destroy the player, so no
  // member may be touched after this.
  Step();
}

void AnimationPlayer::Step() {
  if (!playing_) return;
  // Measured from the time base rather than summed per tick, so late ticks skip values but don't
  // lengthen the run.
  elapsed_ms_ = base_elapsed_ + (clock_->NowMs() - base_time_);
  if (elapsed_ms_ >= total_ms_) {
    Finish();
    return;
  }
  current_ = ValueAt(elapsed_ms_);
  if (play_cb_) {
    PlayCallback cb = play_cb_;  // the callback may replace itself
    cb(current_);
  }
}

void AnimationPlayer::Finish() {
  clock_->StopTicks();
  playing_ = false;
  // A full elapsed time lets Resume replay from 0 in the same direction, and mirrors to 0 in the
  // other.
  if (total_ms_ > 0) elapsed_ms_ = total_ms_;
  current_ = end_;
  std::weak_ptr<void> alive = GetWeakFlag();
  if (play_cb_) {
    PlayCallback cb = play_cb_;
    cb(current_);
  }
  if (alive.expired()) return;  // the callback destroyed the player
  if (complete_cb_) {
    CompleteCallback cb = complete_cb_;
    cb();
  }
}

void AnimationPlayer::Stop() {
  if (playing_) elapsed_ms_ = std::min(base_elapsed_ + (clock_->NowMs() - base_time_), total_ms_);
  clock_->StopTicks();
  playing_ = false;
}

void AnimationPlayer::Reset() {
  clock_->StopTicks();
  playing_ = false;
  elapsed_ms_ = 0;
  reversed_ = false;
  first_run_ = true;
}

}  // namespace ui
