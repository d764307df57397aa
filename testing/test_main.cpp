// The main of every test executable: isolates the process, then runs GoogleTest.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_support::begin_isolation();
  int rc = RUN_ALL_TESTS();
  test_support::end_isolation();
  return rc;
}
