#pragma once
// Test aid: the reader of items' info tips (set_info_tip_source) while it lives. It counts the reads of each path
// and notes the threads that made them, answers the tip it was given for a path (none: an empty tip), and while it
// holds a path, a read of it waits until answered, at most 10 s (its own limit: a read that came back by it means
// the reader was never let go, the caller waited). One at a time; declare it before what reads, and let it go
// last: a read still held is answered when it goes.
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "items/app_data.h"
#include "win/handle.h"

namespace items_test {

class held_tips {
 public:
  held_tips() : state_(std::make_shared<state>()) {
    std::lock_guard<std::mutex> l(lock());
    current() = state_;
    set_info_tip_source(&read);
  }
  held_tips(const held_tips&) = delete;
  held_tips& operator=(const held_tips&) = delete;
  ~held_tips() {
    set_info_tip_source(nullptr);
    answer();
    std::lock_guard<std::mutex> l(lock());
    current().reset();
  }

  // The tip a path's read answers.
  void give(const std::wstring& path, std::wstring tip) {
    std::lock_guard<std::mutex> l(lock());
    state_->tips[key(path)] = std::move(tip);
  }
  // A read of the path waits until answer().
  void hold(const std::wstring& path) {
    std::lock_guard<std::mutex> l(lock());
    state_->held.insert(key(path));
  }
  void answer() { SetEvent(state_->answered.get()); }

  // The reads of a path begun / ended so far.
  int reads(const std::wstring& path) const { return count(state_->begun, path); }
  int reads_done(const std::wstring& path) const { return count(state_->ended, path); }
  // The threads that read, and whether a held read gave up waiting.
  std::set<DWORD> threads() const {
    std::lock_guard<std::mutex> l(lock());
    return state_->threads;
  }
  bool gave_up() const {
    std::lock_guard<std::mutex> l(lock());
    return state_->gave_up;
  }

 private:
  struct state {
    std::map<std::wstring, std::wstring> tips;
    std::set<std::wstring> held;
    std::map<std::wstring, int> begun, ended;
    std::set<DWORD> threads;
    bool gave_up = false;
    win::unique_handle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::shared_ptr<state>& current() {
    static std::shared_ptr<state> c;
    return c;
  }
  static std::wstring key(std::wstring path) {
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
  }
  static int count(const std::map<std::wstring, int>& counts, const std::wstring& path) {
    std::lock_guard<std::mutex> l(lock());
    auto it = counts.find(key(path));
    return it == counts.end() ? 0 : it->second;
  }
  static std::wstring read(const std::wstring& path) {
    const std::wstring k = key(path);
    std::shared_ptr<state> s;
    bool held = false;
    {
      std::lock_guard<std::mutex> l(lock());
      s = current();
      if (!s) return {};
      ++s->begun[k];
      s->threads.insert(GetCurrentThreadId());
      held = s->held.count(k) != 0;
    }
    const bool late = held && WaitForSingleObject(s->answered.get(), 10000) != WAIT_OBJECT_0;
    std::lock_guard<std::mutex> l(lock());
    if (late) s->gave_up = true;
    ++s->ended[k];
    auto it = s->tips.find(k);
    return it == s->tips.end() ? std::wstring() : it->second;
  }

  std::shared_ptr<state> state_;
};

}  // namespace items_test
