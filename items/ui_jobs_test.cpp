#include "items/ui_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "testing/pump.h"
#include "win/handle.h"

using test_support::pump_for;
using test_support::pump_until;

namespace {

// A gate a piece of work waits at until the test opens it (as a share that stops answering holds a look).
struct gate {
  win::unique_handle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::unique_handle open{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  ~gate() { SetEvent(open.get()); }  // a lane held by a failed check ends
  void pass() const {
    SetEvent(entered.get());
    WaitForSingleObject(open.get(), INFINITE);
  }
  bool wait_entered() const { return WaitForSingleObject(entered.get(), test_support::kWaitLimitMs) == WAIT_OBJECT_0; }
  void let_go() const { SetEvent(open.get()); }
};

// The work's end, seen from the test: the lane's thread leaves its work (the gate's lambda is gone).
bool work_left(const std::shared_ptr<gate>& g) {
  return test_support::wait_until([&] { return g.use_count() == 1; });
}

TEST(UiJobs, OneLaneAnswersInTheOrderPostedOnTheUiThread) {
  ui_jobs jobs;
  const DWORD ui = GetCurrentThreadId();
  std::vector<int> answered;
  std::atomic<int> ran_on_ui{0};
  for (int i = 0; i < 40; ++i) {
    const ui_jobs::ticket t = jobs.post<int>(
        ui_jobs::kOneLane,
        [i, ui, &ran_on_ui](const ui_jobs::stop_token&) {
          if (GetCurrentThreadId() == ui) ++ran_on_ui;
          return i;
        },
        [&answered, ui](int&& n) {
          EXPECT_EQ(GetCurrentThreadId(), ui);
          answered.push_back(n);
        });
    EXPECT_EQ(t, static_cast<ui_jobs::ticket>(i + 1));
  }
  ASSERT_TRUE(pump_until([&] { return answered.size() == 40u; }));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(answered[i], i);
  EXPECT_EQ(ran_on_ui.load(), 0);
  EXPECT_FALSE(jobs.pending());
  EXPECT_EQ(jobs.running(), 0);
}

TEST(UiJobs, AHeldLaneHoldsNoOther) {
  ui_jobs jobs;
  auto held = std::make_shared<gate>();
  bool held_answered = false, other_answered = false;
  jobs.post(L"\\\\server\\gone", [held](const ui_jobs::stop_token&) { held->pass(); }, [&] { held_answered = true; });
  ASSERT_TRUE(held->wait_entered());
  jobs.post(L"c:\\here", [](const ui_jobs::stop_token&) {}, [&] { other_answered = true; });
  // The same lane waits behind the held work.
  bool behind = false;
  jobs.post(L"\\\\server\\gone", [](const ui_jobs::stop_token&) {}, [&] { behind = true; });
  EXPECT_TRUE(pump_until([&] { return other_answered; }));
  EXPECT_FALSE(held_answered);
  EXPECT_FALSE(behind);
  held->let_go();
  EXPECT_TRUE(pump_until([&] { return held_answered && behind; }));
}

// What ends the replies: stop(), or the end of the owner the object is a member of. Work held meanwhile comes back
// to nothing (its stop token says so); what it made is freed unread; nothing is answered, and nothing more is taken.
TEST(UiJobs, NoReplyAfterTheStopOrTheOwnersEnd) {
  struct owner {
    std::vector<std::string> replies;
    ui_jobs jobs;
  };
  struct ending_case {
    const char* name;
    bool destroy;  // the owner goes (else it stops its jobs)
  };
  for (const ending_case c : {ending_case{"stopped", false}, ending_case{"owner destroyed", true}}) {
    SCOPED_TRACE(c.name);
    auto o = std::make_unique<owner>();
    auto held = std::make_shared<gate>();
    auto made = std::make_shared<std::weak_ptr<int>>();
    auto saw_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string>* replies = &o->replies;
    o->jobs.post<std::shared_ptr<int>>(
        L"c:\\a",
        [held, made, saw_stop](const ui_jobs::stop_token& stop) {
          held->pass();
          *saw_stop = stop.stop_requested();
          auto result = std::make_shared<int>(7);
          *made = result;
          return result;
        },
        [replies](std::shared_ptr<int>&&) { replies->push_back("held"); });
    // A queued one behind it on the same lane never runs.
    auto queued_ran = std::make_shared<std::atomic<bool>>(false);
    o->jobs.post(L"c:\\a", [queued_ran](const ui_jobs::stop_token&) { *queued_ran = true; }, nullptr);
    ASSERT_TRUE(held->wait_entered());
    if (c.destroy) {
      o.reset();
    } else {
      o->jobs.stop();
      EXPECT_EQ(o->jobs.post(L"c:\\b", [](const ui_jobs::stop_token&) {}, nullptr), 0u);
    }
    held->let_go();
    ASSERT_TRUE(work_left(held));
    pump_for(200);
    EXPECT_TRUE(saw_stop->load());
    EXPECT_FALSE(queued_ran->load());
    EXPECT_TRUE(test_support::wait_until([&] { return made->expired(); })) << "the result was kept";
    if (o) {
      EXPECT_TRUE(o->replies.empty());
    }
  }
}

// A result made and waiting for the UI thread when the replies end is freed with its reply.
TEST(UiJobs, AnUndeliveredResultIsFreed) {
  ui_jobs jobs;
  auto made = std::make_shared<std::weak_ptr<int>>();
  bool replied = false;
  auto done = std::make_shared<gate>();
  jobs.post<std::shared_ptr<int>>(
      L"c:\\a",
      [made, done](const ui_jobs::stop_token&) {
        auto result = std::make_shared<int>(1);
        *made = result;
        SetEvent(done->entered.get());
        return result;
      },
      [&replied](std::shared_ptr<int>&&) { replied = true; });
  ASSERT_TRUE(done->wait_entered());
  ASSERT_TRUE(test_support::wait_until([&] { return jobs.running() == 0; }));  // answered, not yet taken
  EXPECT_FALSE(made->expired());
  jobs.stop();
  // Freed with the reply; the lane lets go of the work it ran when its thread comes to it.
  EXPECT_TRUE(test_support::wait_until([&] { return made->expired(); }));
  pump_for(100);
  EXPECT_FALSE(replied);
}

// The end's rule: a runner of reads goes at once and drops what is queued; a runner of writes waits for the writes
// posted before its end, and no longer than its limit for one that does not come back.
TEST(UiJobs, TheEndWaitsForWritesOnlyAndNoLongerThanItsLimit) {
  struct end_case {
    const char* name;
    ui_jobs::at_end rule;
    DWORD limit;
    bool first_held;  // the lane's first work does not come back
    bool written;     // the work posted after it ran
  };
  const end_case cases[] = {
      {"reads are dropped", ui_jobs::at_end::drop, 0, true, false},
      {"writes are waited for", ui_jobs::at_end::finish, test_support::kWaitLimitMs, false, true},
      {"a held write is waited for up to the limit", ui_jobs::at_end::finish, 300, true, false}};
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<gate>();
    auto written = std::make_shared<std::atomic<bool>>(false);
    {
      ui_jobs jobs(c.rule, c.limit);
      jobs.post(L"c:\\a", [held, c](const ui_jobs::stop_token&) { if (c.first_held) held->pass(); }, nullptr);
      if (c.first_held) ASSERT_TRUE(held->wait_entered());
      for (int i = 0; i < 20; ++i) {
        jobs.post(L"c:\\a", [written, i](const ui_jobs::stop_token&) { if (i == 19) *written = true; }, nullptr);
      }
    }
    EXPECT_EQ(written->load(), c.written);
    held->let_go();
    ASSERT_TRUE(work_left(held));
  }
}

// Without a thread for its lane, work is refused: it never runs on the thread that posts it (the UI thread).
TEST(UiJobs, ALaneWithoutAThreadRefusesTheWork) {
  ui_jobs jobs(ui_jobs::at_end::drop, 0, [](LPTHREAD_START_ROUTINE, void*) -> HANDLE {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  });
  bool ran = false, replied = false;
  EXPECT_EQ(jobs.post(L"c:\\a", [&ran](const ui_jobs::stop_token&) { ran = true; }, [&replied] { replied = true; }),
            0u);
  pump_for(100);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(replied);
  EXPECT_FALSE(jobs.pending());
  EXPECT_EQ(jobs.running(), 0);
}

}  // namespace
