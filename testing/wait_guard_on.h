#pragma once
// Test aid: the wait guard switched on for a scope (its notes and longest message cleared first), off again at
// its end. The calling thread is marked as the desktop's while it lives, unless told otherwise.
#include <string>
#include <vector>

#include "win/wait_guard.h"

namespace test_support {

class wait_guard_on {
 public:
  explicit wait_guard_on(win::ui_thread mark = win::ui_thread::desktop) : mark_(mark) { win::wait_guard::switch_on(true); }
  ~wait_guard_on() { win::wait_guard::switch_on(false); }
  wait_guard_on(const wait_guard_on&) = delete;
  wait_guard_on& operator=(const wait_guard_on&) = delete;

  std::vector<win::wait_guard::note> notes() const { return win::wait_guard::notes(); }
  // The notes as lines, for a failure message.
  std::wstring described() const { return win::wait_guard::describe(notes()); }
  double longest_ms() const { return win::wait_guard::longest_message().ms; }
  void clear() const { win::wait_guard::clear(); }

 private:
  win::ui_thread_mark mark_;
};

}  // namespace test_support
