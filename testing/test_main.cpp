// The main of every test executable: isolates the process, then runs GoogleTest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/test_support.h"

int wmain(int argc, wchar_t** argv) {
  // Unbuffered: should the process die, what it printed up to then still reaches the test's log.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  testing::InitGoogleTest(&argc, argv);
  test_support::begin_isolation();
  int rc = RUN_ALL_TESTS();
  test_support::end_isolation();
  // The result is out: end here, without the libraries' clean-up at exit. Under Wine that clean-up runs after the
  // wineserver counted the process as ended, and the server kills a process that has not gone a second later; a
  // process that drew with Direct2D (Wine's OpenGL underneath) can take that long on a busy machine, and the kill
  // would turn a passed test into a failed one.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
  return rc;
}
