// The main of every test executable: isolates the process, then runs GoogleTest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/wait_hooks.h"
#include "win/wait_guard.h"

namespace {

// The runner (tools/wine/wine-run.sh) may name a file for the process's own trace: that it started, what its
// standard output was, each failure and how it ended. The runner shows it when a test fails without printing
// anything, so such a failure still says how far the process got.
void trace(const std::string& text) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"TESSARINE_TEST_TRACE", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = "process " + std::to_string(GetCurrentProcessId()) + ": " + text + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

class trace_failures : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    trace(std::string("running ") + info.test_suite_name() + "." + info.name());
  }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    trace(std::string("failure at ") + (result.file_name() ? result.file_name() : "?") + ":" +
          std::to_string(result.line_number()) + ": " + std::string(result.summary()).substr(0, 600));
  }
};

// The whole run goes with the wait guard on: a call that can wait, made on a UI thread while a test runs (its
// own teardown included), fails that test, unless the test held a wait_guard_on meanwhile and read it itself.
class unexpected_waits : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { win::wait_guard::clear(); }
  void OnTestEnd(const testing::TestInfo&) override { test_support::fail_on_unexpected_waits("during the test"); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Unbuffered: should the process die, what it printed up to then still reaches the test's log.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The runner shows Wine's errors of this process only: the programs a test starts get the caller's setting back.
  wchar_t debug[256];
  const DWORD n = GetEnvironmentVariableW(L"TESSARINE_CHILD_WINEDEBUG", debug, 256);
  if (n > 0 && n < 256) SetEnvironmentVariableW(L"WINEDEBUG", debug);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char started[96];
  std::snprintf(started, sizeof started, "started; standard output %p of type %lu", static_cast<void*>(out),
                static_cast<unsigned long>(out && out != INVALID_HANDLE_VALUE ? GetFileType(out) : 0));
  trace(started);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new trace_failures);
  // Listeners hear a test's end in the reverse order: this one fails it before the result is printed.
  testing::UnitTest::GetInstance()->listeners().Append(new unexpected_waits);
  // The wait guard sees the system's calls that can wait, whatever code of this executable makes them.
  if (!test_support::wait_hooks::install()) std::fprintf(stderr, "test_main: the wait guard's calls were not hooked\n");
  win::wait_guard::switch_on(true);
  test_support::begin_isolation();
  int rc = RUN_ALL_TESTS();
  test_support::end_isolation();
  trace("ended with " + std::to_string(rc));
  // The result is out: end here, without the libraries' clean-up at exit. Under Wine that clean-up runs after the
  // wineserver counted the process as ended, and the server kills a process that has not gone a second later; a
  // process that drew with Direct2D (Wine's OpenGL underneath) can take that long on a busy machine, and the kill
  // would turn a passed test into a failed one.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
  return rc;
}
