#pragma once
// Test aid: the atomic writer's hook (frame::set_atomic_write_hook) for a scope. At its end, however the test ended,
// `release` (when given) is set first, so that a writer the hook holds ends, and then the hook is removed.
#include <windows.h>

#include <utility>

#include "frame/atomic_file.h"

namespace test_support {

class write_hook_scope {
 public:
  explicit write_hook_scope(frame::atomic_write_hook hook, HANDLE release = nullptr) : release_(release) {
    frame::set_atomic_write_hook(std::move(hook));
  }
  ~write_hook_scope() {
    if (release_) ::SetEvent(release_);
    frame::set_atomic_write_hook(nullptr);
  }
  write_hook_scope(const write_hook_scope&) = delete;
  write_hook_scope& operator=(const write_hook_scope&) = delete;

 private:
  HANDLE release_;
};

}  // namespace test_support
