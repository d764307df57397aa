#pragma once
// Test aids of the wait guard. The test main switches the guard on for the whole run (testing/wait_hooks.h notes
// the system's calls that can wait) and fails a test on any note made on a UI thread while it ran: a test that
// means to see such notes holds a wait_guard_on, the one place where it says so, and reads them itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/strings.h"
#include "win/wait_guard.h"

namespace test_support {

// Fails the running test on the notes kept so far (and forgets them).
inline void fail_on_unexpected_waits(const char* when) {
  const std::vector<win::wait_guard::note> notes = win::wait_guard::notes();
  if (notes.empty()) return;
  win::wait_guard::clear();
  ADD_FAILURE() << "calls that can wait were made on a UI thread " << when << ":\n"
                << win::to_utf8(win::wait_guard::describe(notes));
}

// The notes of a scope are the test's own: the guard on (its notes and longest message cleared first, the notes
// made before it failing the test), the calling thread marked as the desktop's while it lives, unless told
// otherwise (another thread, none, or its messages only). At its end the notes are forgotten and the guard is as it
// was.
class wait_guard_on {
 public:
  // With scope own_work the thread is marked as a container marks it: inside its messages only.
  explicit wait_guard_on(win::ui_thread mark = win::ui_thread::desktop,
                         win::ui_thread_mark::scope how = win::ui_thread_mark::scope::whole_thread)
      : was_on_(win::wait_guard::is_on()), mark_(mark, how) {
    mark_.settled();
    fail_on_unexpected_waits("before the test watched them");
    win::wait_guard::switch_on(true);
  }
  ~wait_guard_on() {
    win::wait_guard::clear();
    win::wait_guard::switch_on(was_on_);
  }
  wait_guard_on(const wait_guard_on&) = delete;
  wait_guard_on& operator=(const wait_guard_on&) = delete;

  std::vector<win::wait_guard::note> notes() const { return win::wait_guard::notes(); }
  // The notes as lines, for a failure message.
  std::wstring described() const { return win::wait_guard::describe(notes()); }
  double longest_ms() const { return win::wait_guard::longest_message().ms; }
  void clear() const { win::wait_guard::clear(); }

 private:
  const bool was_on_;
  win::ui_thread_mark mark_;
};

// Calls a test makes itself on a UI thread while the program's road runs (a hook that plays the user or another
// program, a step that sets the road up inside a message): the guard does not judge them. The one place where a
// test says so.
class tests_own_calls {
 public:
  tests_own_calls() = default;
  tests_own_calls(const tests_own_calls&) = delete;
  tests_own_calls& operator=(const tests_own_calls&) = delete;

 private:
  win::user_wait_allowed allowed_;
};

}  // namespace test_support
