#include "win/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What each destroyed object held when its destructor ran.
std::atomic<int> g_destroyed{0};
std::atomic<unsigned> g_seen_sum{0};

struct marked {
  unsigned mark = 0;
  std::vector<unsigned> held;  // a block of its own, freed by the destructor
  ~marked() {
    g_seen_sum += mark + static_cast<unsigned>(held.size());
    ++g_destroyed;
  }
};

win::per_thread<marked> g_marked;

// Each thread has an object of its own, made on its first use; when the thread ends the object is destroyed once,
// with what the thread left in it (a runtime that frees a thread's variables before their destructors would hand
// the destructor a freed block).
TEST(PerThread, EachThreadHasItsOwnObjectDestroyedWithItsContentsWhenTheThreadEnds) {
  g_destroyed = 0;
  g_seen_sum = 0;
  marked* mine = &g_marked.get();
  EXPECT_EQ(mine, &g_marked.get());
  std::vector<std::thread> threads;
  std::atomic<int> distinct{0};
  for (unsigned i = 1; i <= 4; ++i) {
    threads.emplace_back([i, mine, &distinct] {
      marked& m = g_marked.get();
      if (&m != mine && &m == &g_marked.get()) ++distinct;
      m.mark = 1000 * i;
      m.held.assign(i, i);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(distinct, 4);
  EXPECT_EQ(g_destroyed, 4);
  EXPECT_EQ(g_seen_sum, 1000u * (1 + 2 + 3 + 4) + (1 + 2 + 3 + 4));

  // A thread that never asked has nothing made or destroyed.
  std::thread([] {}).join();
  EXPECT_EQ(g_destroyed, 4);
}

}  // namespace
