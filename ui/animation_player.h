#pragma once
// ui::AnimationPlayer: moves a value from a start to an end value over time with an eased speed, and reports
// every step and the completion through callbacks on the UI thread.
//
// Easing: the value accelerates evenly during the speed-up part of the run (speed-up ratio × total time), moves
// at constant speed in the middle, and slows down evenly to rest during the speed-down part (speed-down ratio ×
// total time). With a total time the speeds are worked out from the distance and that time at the start of each
// run. Without one (total time 0), the first run works the time out from the distance and the given speed-up or
// speed-down factor (pixels per ms², the acceleration of that part) and keeps it for later runs.
//
// Directions: Start() plays start -> end from the beginning. Continue() plays forwards, ReverseContinue()
// backwards; a change of direction swaps the start and end values and continues from the mirrored elapsed time
// (total - elapsed), so a reversal midway runs back from about where the value was. The very first run starts at
// elapsed 0. A continuation in the direction of the run that is playing goes on with it; one after a finished
// run in the same direction plays it again from the beginning.
//
// Time and ticks come from an IAnimationClock: by default a thread timer of the UI thread; tests inject one.
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/weak_callback.h"

namespace ui {

class IAnimationClock {
 public:
  virtual ~IAnimationClock() = default;
  // Milliseconds of a steady clock.
  virtual double NowMs() = 0;
  // Calls `tick` again and again on this thread (through its message loop) until StopTicks.
  virtual void StartTicks(std::function<void()> tick) = 0;
  virtual void StopTicks() = 0;
};

// The default clock: the performance counter and a thread timer (about 60 ticks a second).
std::unique_ptr<IAnimationClock> MakeTimerAnimationClock();

class AnimationPlayer : public nbase::SupportWeakCallback {
 public:
  using PlayCallback = std::function<void(int64_t value)>;
  using CompleteCallback = std::function<void()>;

  AnimationPlayer();
  explicit AnimationPlayer(std::unique_ptr<IAnimationClock> clock);
  ~AnimationPlayer() override;
  AnimationPlayer(const AnimationPlayer&) = delete;
  AnimationPlayer& operator=(const AnimationPlayer&) = delete;

  void SetStartValue(int64_t value) { start_ = value; }
  int64_t GetStartValue() const { return start_; }
  void SetEndValue(int64_t value) { end_ = value; }
  int64_t GetEndValue() const { return end_; }
  // Total time of a run in ms; 0 lets the first run work it out from the factors.
  void SetTotalMillSeconds(double ms) { total_ms_ = ms > 0 ? ms : 0; }
  double GetTotalMillSeconds() const { return total_ms_; }
  // Acceleration of the speed-up part and deceleration of the speed-down part (px/ms², sign ignored); used only
  // to work out a missing total time.
  void SetSpeedUpfactorA(double a) { up_factor_ = a; }
  void SetSpeedDownfactorA(double a) { down_factor_ = a; }
  // Shares of the total time spent speeding up and slowing down (0 to 1, together at most 1).
  void SetSpeedUpRatio(double ratio);
  void SetSpeedDownRatio(double ratio);
  double GetSpeedUpRatio() const { return up_ratio_; }
  double GetSpeedDownRatio() const { return down_ratio_; }

  void SetCallback(PlayCallback cb) { play_cb_ = std::move(cb); }
  void SetCompleteCallback(CompleteCallback cb) { complete_cb_ = std::move(cb); }

  void Start();
  void Continue();
  void ReverseContinue();
  // Halts without completing; a later continuation goes on from here.
  void Stop();
  // Halts and forgets the run: elapsed 0, forward direction, first run again (the total time stays).
  void Reset();

  bool IsPlaying() const { return playing_; }
  bool IsFirstRun() const { return first_run_; }
  // True after ReverseContinue until the next Continue or Start.
  bool IsReversed() const { return reversed_; }
  double GetElapsedMillSeconds() const { return elapsed_ms_; }
  int64_t GetCurrentValue() const { return current_; }

  // One tick: takes the clock's time, reports the value, and completes the run at its end. The clock calls it.
  void Step();

  // The value `elapsed_ms` into a run from the current start to the current end with the current total time.
  int64_t ValueAt(double elapsed_ms) const;

 private:
  void Resume(bool reverse);
  void Begin();
  void Finish();
  // Works out the total time when it is missing; false when the run has nothing to animate.
  bool PrepareRun();

  std::unique_ptr<IAnimationClock> clock_;
  int64_t start_ = 0;
  int64_t end_ = 0;
  int64_t current_ = 0;
  double total_ms_ = 0;
  double up_factor_ = 0;
  double down_factor_ = 0;
  double up_ratio_ = 0;
  double down_ratio_ = 0;
  double elapsed_ms_ = 0;     // elapsed time of the run at `base_time_`
  double base_elapsed_ = 0;
  double base_time_ = 0;
  bool playing_ = false;
  bool first_run_ = true;
  bool reversed_ = false;
  PlayCallback play_cb_;
  CompleteCallback complete_cb_;
};

}  // namespace ui
