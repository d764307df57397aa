/*
 * Checks three helpers with real threads and real lambdas: a singleton built on first use, a
 * thread wrapper that can be joined and started again, and callbacks that fall silent once their
 * owner is gone. Thread classes carry their own results or events, and the tests read them only
 * after a successful Join. The callback tests share one local counter per test, so each expected
 * value depends on the calls made before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ui/singleton.h"
#include "ui/thread.h"
#include "ui/weak_callback.h"

namespace {

// Counts constructor runs; it is atomic because a second construction could happen on another
// thread at the same time.
std::atomic<int> g_made{0};

class Counter : public nbase::Singleton<Counter> {
  NBASE_SINGLETON_FRIEND(Counter);

 public:
  int value = 0;

 private:
  Counter() {
    ++g_made;
    ::Sleep(20);  // make concurrent first calls overlap
  }
};

class Runner : public nbase::Thread {
 public:
  void Run() override {
    // Each runner fills only its own vector, which the test reads after Join, so no lock is
    // needed.
    for (int i = 0; i < 8; ++i) seen.push_back(Counter::GetInstance());
  }
  std::vector<Counter*> seen;
};

TEST(Singleton, MadeOnceAndSharedByEveryThread) {
  Runner a, b, c;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(c.Start());
  ASSERT_TRUE(a.Join(10000));
  ASSERT_TRUE(b.Join(10000));
  ASSERT_TRUE(c.Join(10000));
  EXPECT_FALSE(a.IsRunning());
  Counter* one = Counter::GetInstance();
  for (Runner* r : {&a, &b, &c})
    for (Counter* p : r->seen) EXPECT_EQ(p, one);
  EXPECT_EQ(g_made.load(), 1);
}

class Waiter : public nbase::Thread {
 public:
  void Run() override { ::WaitForSingleObject(go, INFINITE); }
  // Manual reset keeps the event signalled after SetEvent, so it must be reset before the second
  // Start or that run would end at once.
  HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Waiter() override { ::CloseHandle(go); }
};

TEST(Thread, JoinWaitsForRunAndASecondStartIsRefusedWhileRunning) {
  Waiter w;
  EXPECT_TRUE(w.Join(0));  // never started
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.IsRunning());
  EXPECT_NE(w.GetThreadId(), 0u);
  EXPECT_FALSE(w.Start());
  EXPECT_FALSE(w.Join(10));
  ::SetEvent(w.go);
  EXPECT_TRUE(w.Join(10000));
  EXPECT_FALSE(w.IsRunning());
  ::ResetEvent(w.go);
  EXPECT_TRUE(w.Start());  // a finished thread can be started again
  ::SetEvent(w.go);
  EXPECT_TRUE(w.Join(10000));
}

struct Owner : nbase::SupportWeakCallback {};

TEST(WeakCallback, RunsWhileTheOwnerLivesAndReturnsDefaultsAfterwards) {
  auto owner = std::make_unique<Owner>();
  int calls = 0;
  auto cb = owner->ToWeakCallback([&calls](int add) {
    calls += add;
    return true;
  });
  std::function<bool(int)> stored = cb;
  EXPECT_TRUE(stored(2));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(cb.Expired());
  owner.reset();
  EXPECT_TRUE(cb.Expired());
  // The lambda itself returns true, so false shows that it did not run.
  EXPECT_FALSE(stored(5));  // default bool
  EXPECT_EQ(calls, 2);
}

TEST(WeakCallback, ACopyOfTheOwnerHasItsOwnFlagAndCancelCutsOldCallbacks) {
  auto original = std::make_unique<Owner>();
  Owner copy(*original);
  int calls = 0;
  auto of_original = original->ToWeakCallback([&calls] { ++calls; });
  original.reset();
  of_original();
  EXPECT_EQ(calls, 0);
  auto of_copy = copy.ToWeakCallback([&calls] { ++calls; });
  of_copy();
  EXPECT_EQ(calls, 1);

  nbase::WeakCallbackFlag flag;
  auto before = flag.ToWeakCallback([&calls] { ++calls; });
  flag.Cancel();
  // A callback made after Cancel is live again: only `after` counts, taking calls from 1 to 2.
  auto after = flag.ToWeakCallback([&calls] { ++calls; });
  before();
  after();
  EXPECT_EQ(calls, 2);
}

}  // namespace
