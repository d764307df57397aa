// Element timers: the id scheme, precise timers on the multimedia timer service, and their fallback.
#include "xlib/xtimer.h"

#include <gtest/gtest.h>

#include "testing/pump.h"
#include "testing/xlib/xtest_elements.h"

namespace {

using xtest::journal;
using xtest::make_probe;

TEST(xtimer, ids_carry_element_and_host) {
  EXPECT_EQ(x_host_timer_id(5, 3), 0x00050003u);
  EXPECT_EQ(x_timer_element(0x00050003), 5);
  EXPECT_EQ(x_timer_number(0x00050003), 3u);
  EXPECT_EQ(x_host_timer_id(0xFFFE, 0xFFFF), 0xFFFEFFFFu);
  HWND h = reinterpret_cast<HWND>(static_cast<intptr_t>(0x00012345));
  uint64_t key = x_timer_key(h, x_host_timer_id(7, 1000));
  // The low half is 0x00070000 + 1000 = 0x000703E8: the literal's 0x1000 is taken off and decimal
  // 1000 put in its place.
  EXPECT_EQ(key, 0x0001234500071000ull - 0x1000 + 1000);
  EXPECT_EQ(x_timer_key_host(key), h);
  EXPECT_EQ(static_cast<uint32_t>(key), x_host_timer_id(7, 1000));
}

using test_support::pump_until;

size_t ticks(const xtest::probe& e, UINT timer) {
  size_t n = 0;
  // A match adds 1. The element must see its bare timer number, not the host timer id that also
  // carries the element.
  for (const auto& s : e.own) n += s.msg == WM_TIMER && s.wparam == timer;
  return n;
}

class precise : public ::testing::Test {
 protected:
  void SetUp() override {
    x_init();
    // The flag is process-wide, so it is set here whatever an earlier test left behind.
    x_mm_timer_set_available(true);
    hwnd_ = host_.open();
    ASSERT_NE(hwnd_, nullptr);
    e_ = make_probe();
    ASSERT_NE(e_->create(host_.root()->get_id(), {0, 0, 10, 10}, L"", WS_VISIBLE), 0);
  }
  void TearDown() override {
    // One test has destroyed the window itself by now; in the others it goes while the timer
    // service still runs.
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    xtest::pump();
    x_uninit();
    x_mm_timer_set_available(true);
  }
  xtest::test_host host_;
  HWND hwnd_ = nullptr;
  std::shared_ptr<xtest::probe> e_;
};

TEST_F(precise, a_restart_replaces_and_a_stop_releases_the_resolution) {
  EXPECT_EQ(e_->set_timer_mm(1, 5), 0);
  // The second start with the same number must replace the first timer, so that one runs and not
  // two.
  EXPECT_EQ(e_->set_timer_mm(1, 5), 0);
  EXPECT_EQ(x_mm_timer_running(), 1u);
  EXPECT_TRUE(x_mm_timer_resolution_held());
  EXPECT_TRUE(pump_until([&] { return ticks(*e_, 1) >= 2; }));  // the number alone reaches the element
  EXPECT_TRUE(e_->kill_timer_mm(1));
  EXPECT_EQ(x_mm_timer_running(), 0u);
  EXPECT_FALSE(x_mm_timer_resolution_held());
  // Each round goes from no timer to two and back, so a resolution request left without its end
  // would show afterwards.
  for (int i = 0; i < 3; ++i) {
    e_->set_timer_mm(2, 50);
    e_->set_timer_mm(3, 50);
    e_->kill_timer_mm(2);
    e_->kill_timer_mm(3);
  }
  EXPECT_EQ(x_mm_timer_running(), 0u);
  EXPECT_FALSE(x_mm_timer_resolution_held());
}

TEST_F(precise, without_multimedia_timers_a_host_timer_stands_in) {
  x_mm_timer_set_available(false);
  EXPECT_EQ(e_->set_timer_mm(2, 10), 0);
  EXPECT_EQ(x_mm_timer_running(), 0u);
  EXPECT_TRUE(pump_until([&] { return ticks(*e_, 2) >= 1; }));
  EXPECT_TRUE(e_->kill_timer_mm(2));
  // KillTimer returns FALSE for an id it does not know, which shows that kill_timer_mm ended the
  // host timer too.
  EXPECT_FALSE(::KillTimer(hwnd_, x_host_timer_id(e_->get_id(), 2)));  // already killed
}

TEST_F(precise, the_host_window_takes_its_timers_along) {
  auto other = make_probe();
  ASSERT_NE(other->create(host_.root()->get_id(), {0, 0, 10, 10}, L"", WS_VISIBLE), 0);
  e_->set_timer_mm(1, 5);
  other->set_timer_mm(4, 5);
  EXPECT_EQ(x_mm_timer_running(), 2u);
  uint64_t key = x_timer_key(hwnd_, x_host_timer_id(e_->get_id(), 1));
  ::DestroyWindow(hwnd_);
  EXPECT_EQ(x_mm_timer_running(), 0u);
  // This looks at the recorded periods as well as the handles, so a leftover record fails here
  // even with nothing running.
  EXPECT_FALSE(x_mm_timer_has_key(key));
  EXPECT_FALSE(x_mm_timer_resolution_held());
}

TEST_F(precise, elements_that_are_gone_get_no_timers) {
  auto loose = make_probe();  // never created
  // Both calls refuse with -1, which set_timer returns as an unsigned value.
  EXPECT_EQ(loose->set_timer(1, 10), static_cast<UINT_PTR>(-1));
  EXPECT_EQ(loose->set_timer_mm(1, 10), -1);
  e_->destroy_window();
  EXPECT_EQ(e_->set_timer_mm(1, 10), -1);
  EXPECT_EQ(x_mm_timer_running(), 0u);
}

}  // namespace
