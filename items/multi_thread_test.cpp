#include "items/multi_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/pump.h"
#include "win/handle.h"

using test_support::pump_until;

namespace {

// Records runs (worker) and finished calls (UI); the task "gate" blocks until released.
class recorder : public Imulti_thread_event {
 public:
  recorder() : gate_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), in_gate_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  void run(const wchar_t* task) override {
    std::wstring name = task;
    if (name == L"gate") {
      SetEvent(in_gate_.get());
      WaitForSingleObject(gate_.get(), 60000);
      gate_left = true;
    }
    std::lock_guard<std::mutex> l(lock_);
    runs_.push_back(name);
  }
  void finished(const wchar_t* task) override {
    EXPECT_EQ(GetCurrentThreadId(), ui_thread_);
    finished_.push_back(task);
  }

  std::vector<std::wstring> runs() {
    std::lock_guard<std::mutex> l(lock_);
    return runs_;
  }
  bool wait_in_gate() { return WaitForSingleObject(in_gate_.get(), test_support::kWaitLimitMs) == WAIT_OBJECT_0; }
  void open_gate() { SetEvent(gate_.get()); }

  std::vector<std::wstring> finished_;
  std::atomic<bool> gate_left{false};

 private:
  DWORD ui_thread_ = GetCurrentThreadId();
  win::unique_handle gate_;
  win::unique_handle in_gate_;
  std::mutex lock_;
  std::vector<std::wstring> runs_;
};

TEST(MultiThread, RefusesEmptyListenerOrName) {
  multi_thread worker;
  recorder r;
  EXPECT_FALSE(worker.post_task(nullptr, L"a", false));
  EXPECT_FALSE(worker.post_task(&r, nullptr, false));
  EXPECT_FALSE(worker.post_task(&r, L"", false));
  EXPECT_FALSE(worker.has_worker());
}

TEST(MultiThread, RunsInQueueOrderFrontTasksFirstAndBackgroundTasksLast) {
  multi_thread worker;
  recorder r;
  ASSERT_TRUE(worker.post_task(&r, L"gate", false));
  ASSERT_TRUE(r.wait_in_gate());
  // While the gate blocks the worker: a and c at the back, b in front of them, a again (runs twice); the
  // background tasks t1 and t2, posted among them, after all of them.
  ASSERT_TRUE(worker.post_background_task(&r, L"t1"));
  ASSERT_TRUE(worker.post_task(&r, L"a", false));
  ASSERT_TRUE(worker.post_task(&r, L"c", false));
  ASSERT_TRUE(worker.post_background_task(&r, L"t2"));
  ASSERT_TRUE(worker.post_task(&r, L"b", true));
  ASSERT_TRUE(worker.post_task(&r, L"a", false));
  r.open_gate();
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 7; }));
  std::vector<std::wstring> expected{L"gate", L"b", L"a", L"c", L"a", L"t1", L"t2"};
  EXPECT_EQ(r.runs(), expected);
  EXPECT_EQ(r.finished_, expected);
  worker.stop();
}

TEST(MultiThread, StopDropsQueuedTasksLetsTheRunningOneFinishAndPostRestarts) {
  multi_thread worker;
  recorder r;
  ASSERT_TRUE(worker.post_task(&r, L"gate", false));
  ASSERT_TRUE(r.wait_in_gate());
  ASSERT_TRUE(worker.post_task(&r, L"queued", false));
  EXPECT_FALSE(worker.stop_requested());
  // The running task outlives the wait of stop(): it is not cut off, it finishes on its own.
  EXPECT_TRUE(worker.stop());
  EXPECT_TRUE(worker.stop_requested());
  EXPECT_FALSE(r.gate_left);
  r.open_gate();
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 1; }));
  EXPECT_TRUE(r.gate_left);
  EXPECT_EQ(r.finished_, std::vector<std::wstring>{L"gate"});

  // A post after stop() runs on a (fresh or still living) worker; "queued" never ran.
  ASSERT_TRUE(worker.post_task(&r, L"after", false));
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 2; }));
  EXPECT_EQ(r.runs(), (std::vector<std::wstring>{L"gate", L"after"}));
  EXPECT_TRUE(worker.stop());
  EXPECT_FALSE(worker.has_worker());
  ASSERT_TRUE(worker.post_task(&r, L"again", false));
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 3; }));
  EXPECT_TRUE(worker.has_worker());
}

// A task held by a call that does not come back (a share that stopped answering) keeps neither the destruction
// nor the end of the program waiting, and its worker is not ended inside the task (where it may hold a lock the
// end needs): it comes back from the call when it can and leaves without another call into the job.
TEST(MultiThread, DestroyingAWorkerStuckInATaskLeavesItToComeBack) {
  recorder r;
  auto worker = std::make_unique<multi_thread>();
  ASSERT_TRUE(worker->post_task(&r, L"gate", false));
  ASSERT_TRUE(r.wait_in_gate());
  worker->stop();
  const DWORD start = GetTickCount();
  worker.reset();  // returns while the gate still holds the task
  EXPECT_LT(GetTickCount() - start, multi_thread::kDestroyWaitMs + 1000);
  EXPECT_FALSE(r.gate_left);
  r.open_gate();
  ASSERT_TRUE(pump_until([&] { return r.runs().size() == 1; })) << "the worker was ended inside its task";
  EXPECT_TRUE(r.gate_left);
  test_support::pump_pending();
  EXPECT_TRUE(r.finished_.empty());
}

// A long task sees the stop request and leaves early.
class polling_job : public Imulti_thread_event {
 public:
  explicit polling_job(multi_thread& w) : worker(w) {}
  void run(const wchar_t*) override {
    started = true;
    while (!worker.stop_requested()) Sleep(5);
    saw_stop = true;
  }
  void finished(const wchar_t*) override { finished_calls++; }
  multi_thread& worker;
  std::atomic<bool> started{false}, saw_stop{false};
  int finished_calls = 0;
};

TEST(MultiThread, LongTaskPollsTheStopFlagAndTheWorkerEnds) {
  multi_thread worker;
  polling_job job(worker);
  ASSERT_TRUE(worker.post_task(&job, L"long", false));
  ASSERT_TRUE(pump_until([&] { return job.started.load(); }));
  worker.stop();
  EXPECT_TRUE(job.saw_stop);
  EXPECT_FALSE(worker.has_worker());
  ASSERT_TRUE(pump_until([&] { return job.finished_calls == 1; }));
}

TEST(MultiThread, TwoWorkersMadeTogetherBothDeliver) {
  multi_thread one;
  multi_thread two;  // very likely the same millisecond, so the same window class name
  ASSERT_NE(one.sink_window(), nullptr);
  ASSERT_NE(two.sink_window(), nullptr);
  recorder r1, r2;
  ASSERT_TRUE(one.post_task(&r1, L"x", false));
  ASSERT_TRUE(two.post_task(&r2, L"y", false));
  ASSERT_TRUE(pump_until([&] { return r1.finished_.size() == 1 && r2.finished_.size() == 1; }));
  EXPECT_EQ(r1.finished_[0], L"x");
  EXPECT_EQ(r2.finished_[0], L"y");
}

TEST(MultiThread, ForgedWakeUpsCarryNothingAndACloseRequestLeavesTheSink) {
  multi_thread worker;
  recorder r;
  // Arbitrary arguments, as another process could post them: nothing is read from them. A close request (as
  // another program's) leaves the window: the finished tasks still reach this thread.
  PostMessageW(worker.sink_window(), multi_thread::kTaskDoneMessage, 0x12345678, 0x87654321);
  PostMessageW(worker.sink_window(), multi_thread::kTaskDoneMessage, reinterpret_cast<WPARAM>(&r), 1);
  PostMessageW(worker.sink_window(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(worker.post_task(&r, L"real", false));
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 1; }));
  EXPECT_EQ(r.finished_, std::vector<std::wstring>{L"real"});
  EXPECT_TRUE(IsWindow(worker.sink_window()));
}

// A worker with an idle exit ends its thread when no task comes, and every task posted later runs, also one
// posted just as the worker decides to leave (the idle time of 1 ms makes that moment come often).
TEST(MultiThread, AnIdleWorkerEndsAndTasksPostedLaterStillRun) {
  multi_thread worker(1);
  recorder r;
  ASSERT_TRUE(worker.post_task(&r, L"first", false));
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == 1 && !worker.has_worker(); }));
  constexpr int kTasks = 300;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(worker.post_task(&r, (L"t" + std::to_wstring(i)).c_str(), false));
    if (i % 3 == 0) ASSERT_TRUE(pump_until([&] { return r.finished_.size() == static_cast<std::size_t>(i) + 2; }));
    if (i % 3 == 1) Sleep(i % 2);  // now and then just as the worker times out
  }
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == kTasks + 1; })) << r.finished_.size();
  EXPECT_EQ(r.runs().size(), static_cast<std::size_t>(kTasks + 1));
  EXPECT_TRUE(pump_until([&] { return !worker.has_worker(); }));
  worker.stop();
}

}  // namespace

namespace {

// A worker held inside a task takes every task posted meanwhile, more than its wake-ups count: none is refused (a
// refused one was written or read by the poster itself, on the UI thread).
TEST(MultiThread, AWorkerHeldInATaskTakesEveryTaskPostedMeanwhile) {
  multi_thread worker;
  recorder r;
  ASSERT_TRUE(worker.post_task(&r, L"gate", false));
  ASSERT_TRUE(r.wait_in_gate());
  constexpr int kTasks = static_cast<int>(multi_thread::kMaxSignals) + 100;
  int refused = 0;
  for (int i = 0; i < kTasks; ++i) refused += !worker.post_task(&r, (L"t" + std::to_wstring(i)).c_str(), false);
  EXPECT_EQ(refused, 0);
  r.open_gate();
  ASSERT_TRUE(pump_until([&] { return r.finished_.size() == kTasks + 1u; })) << r.finished_.size();
}

// Every wake-up window is of one window class, registered once: a class per window (named by the time it was
// made) was never given back, and a session's classes run out.
TEST(MultiThread, EveryWakeUpWindowIsOfOneClass) {
  auto class_of = [](HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return std::wstring(name);
  };
  multi_thread first;
  const DWORD made = GetTickCount();
  ASSERT_TRUE(test_support::wait_until([&] { return GetTickCount() != made; }));
  multi_thread later;
  ASSERT_NE(first.sink_window(), nullptr);
  ASSERT_NE(later.sink_window(), nullptr);
  EXPECT_EQ(class_of(first.sink_window()), class_of(later.sink_window()));
}

}  // namespace

namespace {

// The end of a worker's thread held by the system (a thread's end waits for the loader's lock): the thread-end
// callback of a fiber-local slot its task filled waits until the test lets it go.
struct held_thread_end {
  static held_thread_end* current;
  win::unique_handle in_end{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::unique_handle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD slot = FlsAlloc([](void*) {
    SetEvent(current->in_end.get());
    WaitForSingleObject(current->release.get(), test_support::kWaitLimitMs);
  });
  held_thread_end() { current = this; }
  ~held_thread_end() {
    SetEvent(release.get());
    if (slot != FLS_OUT_OF_INDEXES) FlsFree(slot);
    current = nullptr;
  }
};
held_thread_end* held_thread_end::current = nullptr;

class holds_its_end : public recorder {
 public:
  explicit holds_its_end(held_thread_end& end) : end_(end) {}
  void run(const wchar_t* task) override {
    if (std::wstring(task) == L"held end") FlsSetValue(end_.slot, this);
    recorder::run(task);
  }

 private:
  held_thread_end& end_;
};

// A worker that left for want of tasks and whose thread's end is held holds no poster: the next task is taken at once
// (a poster waiting for that end held the desktop with it), and runs once a thread can start again.
TEST(MultiThread, AWorkerWhoseEndIsHeldHoldsNoPoster) {
  held_thread_end end;
  ASSERT_NE(end.slot, FLS_OUT_OF_INDEXES);
  // Should the poster wait for that end after all, the end is let go after a while instead of the test hanging.
  // (Started first: while a thread's end is held, no thread starts.)
  std::atomic<bool> posted{false}, let_go_by_watch{false}, watched{false};
  std::thread watch([&] {
    if (!test_support::wait_until([&] { return posted.load(); }, 30000)) {
      let_go_by_watch = true;
      SetEvent(end.release.get());
    }
    watched = true;
  });
  multi_thread worker(multi_thread::kIdleExitMs);
  holds_its_end r(end);
  ASSERT_TRUE(worker.post_task(&r, L"held end", false));
  const bool in_end = test_support::wait_until(
      [&] { return WaitForSingleObject(end.in_end.get(), 0) == WAIT_OBJECT_0; });
  const bool taken = worker.post_task(&r, L"next", false);
  posted = true;
  EXPECT_TRUE(test_support::wait_until([&] { return watched.load(); }));
  EXPECT_FALSE(let_go_by_watch) << "the poster waited for the old worker's end";
  SetEvent(end.release.get());
  watch.join();  // (its thread's end waits for the held one's)
  ASSERT_TRUE(in_end);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(pump_until([&] { return r.finished_.size() == 2; }));
  worker.stop();
}

}  // namespace
