#pragma once
// Test aid: a watched folder on a share that stops answering, as the watcher's stand-ins for its question whether a
// folder is being deleted (monitor_folder::gone_fn) and for the read of a folder's changes (monitor_folder::read_fn).
// While held, either call for the folder waits until answered, at most 20 s (its own limit: a call that came back by
// it means the caller waited); unheld, they answer as the system does. It notes each folder's handle as it opens it
// (open) or issues its reads (read), so that a test can end the pending read as a share that went away would, and
// can keep the folder from being opened again for a while (fail_opens).
// Declare it before the watcher or container that asks it, so that it outlives their threads.
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "items/monitor_folder.h"
#include "win/handle.h"

namespace items_test {

class held_watch {
 public:
  explicit held_watch(std::wstring folder) : folder_(std::move(folder)) {}
  held_watch(const held_watch&) = delete;
  held_watch& operator=(const held_watch&) = delete;
  ~held_watch() { answer(); }

  // While set, the folder cannot be opened for watching.
  void fail_opens(bool fail) { fail_opens_ = fail; }
  // From now on, the folder's question whether it is gone / its next read waits until answer().
  void hold_gone() { hold_gone_ = true; }
  void hold_read() { hold_read_ = true; }
  void answer() { SetEvent(answered_.get()); }
  // A held call was made / came back (by the answer or by its own limit).
  bool asked() const { return asked_; }
  bool came_back() const { return came_back_; }
  bool gave_up() const { return gave_up_; }
  // Ends the folder's pending read, as the system ends it when its share goes away; false when it has none.
  bool end_read() {
    std::lock_guard<std::mutex> l(lock_);
    auto it = handles_.find(key(folder_));
    return it != handles_.end() && CancelIoEx(it->second, nullptr);
  }

  monitor_folder::open_fn open() {
    return [this](const std::wstring& path) {
      if (fail_opens_ && covers(path)) return INVALID_HANDLE_VALUE;
      const HANDLE h = monitor_folder::open_for_watching(path);
      note(path, h);
      return h;
    };
  }
  monitor_folder::gone_fn gone() {
    return [this](HANDLE folder, const std::wstring& path) {
      if (hold_gone_ && covers(path)) wait();
      return monitor_folder::being_deleted(folder);
    };
  }
  monitor_folder::read_fn read() {
    return [this](HANDLE folder, const std::wstring& path, void* buffer, DWORD size, OVERLAPPED* overlapped) {
      note(path, folder);
      if (hold_read_ && covers(path)) wait();
      return monitor_folder::issue_read(folder, path, buffer, size, overlapped);
    };
  }

 private:
  static std::wstring key(std::wstring path) {
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
  }
  void note(const std::wstring& path, HANDLE folder) {
    std::lock_guard<std::mutex> l(lock_);
    handles_[key(path)] = folder;
  }
  bool covers(const std::wstring& path) const { return _wcsicmp(path.c_str(), folder_.c_str()) == 0; }
  void wait() {
    asked_ = true;
    if (WaitForSingleObject(answered_.get(), 20000) != WAIT_OBJECT_0) gave_up_ = true;
    came_back_ = true;
  }

  const std::wstring folder_;
  std::mutex lock_;
  std::map<std::wstring, HANDLE> handles_;
  win::unique_handle answered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> hold_gone_{false}, hold_read_{false}, fail_opens_{false};
  std::atomic<bool> asked_{false}, came_back_{false}, gave_up_{false};
};

}  // namespace items_test
