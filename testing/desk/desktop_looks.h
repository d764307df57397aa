#pragma once
// Test aid: the looks at the files of a folder made on the thread that made it (the desktop's, in a test): an
// item's own looks (its facts read one by one, its shell name, type or info tip asked: set_file_look_watch) and the
// container's presence checks (as container_env::file_look). Looks of other threads (the workers) are let
// through and not noted. Recording starts with start(); one at a time. Declare it before the container that asks
// it, so that it outlives the container's workers.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "items/app_data.h"
#include "items/file_presence.h"

namespace desk_test {

class desktop_looks {
 public:
  explicit desktop_looks(std::wstring folder) : prefix_(std::move(folder) + L"\\"), thread_(GetCurrentThreadId()) {
    std::lock_guard<std::mutex> l(lock());
    current() = this;
    set_file_look_watch(&watch);
  }
  desktop_looks(const desktop_looks&) = delete;
  desktop_looks& operator=(const desktop_looks&) = delete;
  ~desktop_looks() {
    set_file_look_watch(nullptr);
    std::lock_guard<std::mutex> l(lock());
    current() = nullptr;
  }

  // Looks are noted from now on (those before are forgotten).
  void start() {
    std::lock_guard<std::mutex> l(lock());
    seen_.clear();
    recording_ = true;
  }
  // The paths looked at on the desktop's thread since start(), in order.
  std::vector<std::wstring> seen() const {
    std::lock_guard<std::mutex> l(lock());
    return seen_;
  }
  // As container_env::file_look: notes the look, then asks the disk.
  presence_look_fn probe() {
    return [this](const std::wstring& path) {
      note(path);
      return look_at_path(path);
    };
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static desktop_looks*& current() {
    static desktop_looks* c = nullptr;
    return c;
  }
  static void watch(const std::wstring& path) {
    std::lock_guard<std::mutex> l(lock());
    if (desktop_looks* c = current()) c->note_locked(path);
  }
  void note(const std::wstring& path) {
    std::lock_guard<std::mutex> l(lock());
    note_locked(path);
  }
  void note_locked(const std::wstring& path) {
    if (!recording_ || GetCurrentThreadId() != thread_) return;
    if (_wcsnicmp(path.c_str(), prefix_.c_str(), prefix_.size()) == 0) seen_.push_back(path);
  }

  std::wstring prefix_;
  DWORD thread_;
  bool recording_ = false;
  std::vector<std::wstring> seen_;
};

}  // namespace desk_test
