#pragma once
// Test aid: the wait guard at the system's boundary. The test main patches this test executable's import table
// once, before any test: each system call of one table (testing/wait_hooks.cpp, kCalls) that can wait on a path, a
// share or another program passes through a judge first, whatever code of the executable makes it (the product's
// statically linked code, a library's, a test's). Made on a marked thread (win::ui_thread_mark) while the guard is
// on, a call that can wait (its argument says so: a path on a share or removable media, a path outside the
// program's own folders, another program's window, a server out of process, a wait longer than a message's
// budget) is noted as win::note_wait notes it, unless the thread holds a win::user_wait_allowed. An address taken
// with GetProcAddress for a call of the table is the judged one too.
//
// The program itself carries none of this: the release executables link no hook, and nothing of the program
// switches the guard on.
#include <windows.h>

#include <string>
#include <vector>

namespace test_support::wait_hooks {

// Patches this executable's imports (once; later calls do nothing). False when the table found no import to patch.
bool install();
// The calls of the table ("kernel32.dll CreateFileW"), in its order, and whether each was found among the imports
// (a call nobody imports is still judged when its address is asked for).
struct call_row {
  std::string dll, name;
  bool imported = false;
};
std::vector<call_row> calls();

// Folders taken for a share's (a mapped drive's) while this lives: a call of the table with a path inside one is a
// wait on a marked thread; while held, such a call on a marked thread waits first until answered (at most its
// limit: a call that came back by the limit was a call that waited), so that it shows in the longest message too.
// Declare it before what may call into it.
class stand_in_share {
 public:
  static constexpr DWORD kHoldLimitMs = 20000;

  stand_in_share();
  ~stand_in_share();
  stand_in_share(const stand_in_share&) = delete;
  stand_in_share& operator=(const stand_in_share&) = delete;

  // A folder of the share (a redirected desktop's too): from now on its paths are the share's.
  void add(const std::wstring& folder);
  // From now on the share does not answer until answer().
  void hold();
  void answer();
  // Whether a held call came to the share.
  bool asked() const;

  struct state;

 private:
  state* state_;  // kept for the process: a call held on another thread comes back to it
};

}  // namespace test_support::wait_hooks
