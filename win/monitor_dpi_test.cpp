#include "win/monitor_dpi.h"

#include <gtest/gtest.h>

namespace {

// The primary monitor answers with a scale; no monitor gets no answer, and the caller's value stays as it was.
TEST(MonitorDpi, AnswersForAMonitorAndNotForNone) {
  UINT dpi = 0;
  ASSERT_TRUE(win::monitor_dpi(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), dpi));
  EXPECT_GE(dpi, 96u);
  UINT untouched = 77;
  EXPECT_FALSE(win::monitor_dpi(nullptr, untouched));
  EXPECT_EQ(untouched, 77u);
}

}  // namespace
