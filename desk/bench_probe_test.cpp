/*
 * Tests the probe against real named Windows objects: a name reaches it through an environment
 * variable, and a wait with zero timeout then tells whether it signalled. The fixture owns the
 * event for the full-paint mark, while the item test makes its own semaphore because it has to
 * count releases.
 */
#include "desk/bench_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The probe acts once per process; each test case runs in a process of its own.
class BenchProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side off each other's event.
    name_ = L"Local\\tessarine-bench-probe-test-" + std::to_wstring(::GetCurrentProcessId());
    // Manual reset: a successful wait in is_set() leaves the event signalled, so a test must clear
    // it with ResetEvent before looking for a second signal.
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(bench_probe::k_event_variable, nullptr);
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle can be null
    // here.
    if (event_) ::CloseHandle(event_);
  }
  bool is_set() const { return ::WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

  std::wstring name_;
  HANDLE event_ = nullptr;
};

TEST_F(BenchProbe, SetsTheNamedEventAtTheFirstCallOnly) {
  ASSERT_TRUE(::SetEnvironmentVariableW(bench_probe::k_event_variable, name_.c_str()));
  bench_probe::mark_all_painted();
  EXPECT_TRUE(is_set());
  // A later full paint does not signal again.
  ::ResetEvent(event_);
  bench_probe::mark_all_painted();
  EXPECT_FALSE(is_set());
}

TEST_F(BenchProbe, DoesNothingOutsideABenchmarkRun) {
  bench_probe::mark_all_painted();
  EXPECT_FALSE(is_set());
}

TEST_F(BenchProbe, AnEventThatDoesNotExistIsNoFault) {
  ASSERT_TRUE(::SetEnvironmentVariableW(bench_probe::k_event_variable, L"Local\\tessarine-bench-probe-missing"));
  bench_probe::mark_all_painted();
  EXPECT_FALSE(is_set());
}

TEST(BenchProbeItems, EachPaintedNewItemReleasesTheNamedSemaphoreOnceAndNothingOutsideARun) {
  const std::wstring name = L"Local\\tessarine-bench-items-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, 1000, name.c_str());
  ASSERT_NE(semaphore, nullptr);
  bench_probe::mark_item_painted();  // no variable: nothing
  EXPECT_EQ(::WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(::SetEnvironmentVariableW(bench_probe::k_items_variable, name.c_str()));
  bench_probe::mark_item_painted();
  bench_probe::mark_item_painted();
  ::SetEnvironmentVariableW(bench_probe::k_items_variable, nullptr);
  // ReleaseSemaphore writes the count from before its own release: 0 at creation, plus 2 marks,
  // less 1 wait, gives 1. The -1 stays if that call fails.
  LONG count = -1;
  EXPECT_EQ(::WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ::ReleaseSemaphore(semaphore, 1, &count);
  EXPECT_EQ(count, 1);  // two releases in all, one taken above
  ::CloseHandle(semaphore);
}

}  // namespace
