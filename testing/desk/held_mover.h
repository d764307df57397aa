#pragma once
// Test aid: the organiser's mover (desk::Iitem_mover) without the shell: each move is made on the disk with
// MoveFileW. It records the folders asked and the thread of each move. A move onto another drive can be held until
// answered (at most 20 s, its own limit: a move that came back by it means its caller waited) or given up (its
// stop token: it then moves nothing and answers a cancel), and can fail; or it can go the program's own road (the
// move with progress, which copies where the shell's engine is missing) with another program at work meanwhile.
// Declare it before the container that uses it.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desk/organizer.h"
#include "items/file_operations.h"
#include "items/shell_pidl.h"
#include "win/handle.h"

namespace desk_test {

class held_mover : public desk::Iitem_mover {
 public:
  HRESULT move_within(const std::wstring& file, const std::wstring& folder) override {
    note(folder);
    return move(file, folder);
  }
  HRESULT move_across(const std::vector<std::wstring>& files, const std::wstring& folder,
                      const ui_jobs::stop_token& stop) override {
    note(folder);
    across_began_ = true;
    const ULONGLONG until = ::GetTickCount64() + 20000;
    while (held_ && !stop.stop_requested() && ::GetTickCount64() < until) ::WaitForSingleObject(answered_.get(), 10);
    if (stop.stop_requested()) {
      ++across_given_up_;
      ++across_ended_;
      return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    if (half_way_) {
      // A folder's move that failed half-way: a part of it made in the folder, the rest where it was.
      for (const std::wstring& f : files) ::CreateDirectoryW((folder + L"\\" + ::PathFindFileNameW(f.c_str())).c_str(), nullptr);
      ++across_ended_;
      return E_FAIL;
    }
    if (meanwhile_) {
      const HRESULT moved = move_as_the_program(files, folder, stop);
      ++across_ended_;
      return moved;
    }
    HRESULT hr = fail_across_ ? E_FAIL : S_OK;
    for (const std::wstring& f : files) {
      if (SUCCEEDED(hr)) hr = move(f, folder);
    }
    ++across_ended_;
    return hr;
  }

  void hold() {
    ::ResetEvent(answered_.get());
    held_ = true;
  }
  void answer() {
    held_ = false;
    ::SetEvent(answered_.get());
  }
  bool held() const { return held_; }
  void fail_across(bool fail) { fail_across_ = fail; }
  void fail_half_way(bool fail) { half_way_ = fail; }
  // A move onto another drive goes the program's road, `meanwhile` called between the pieces of its copy (another
  // program at work in the files); set before the move.
  void copy_as_the_program(std::function<void()> meanwhile) { meanwhile_ = std::move(meanwhile); }

  std::vector<std::wstring> asked() const {
    std::lock_guard<std::mutex> l(lock_);
    return asked_;
  }
  // The threads the moves ran on, in the order asked.
  std::vector<DWORD> threads() const {
    std::lock_guard<std::mutex> l(lock_);
    return threads_;
  }
  bool across_began() const { return across_began_; }
  int across_ended() const { return across_ended_; }
  int across_given_up() const { return across_given_up_; }

 private:
  static HRESULT move(const std::wstring& file, const std::wstring& folder) {
    const std::wstring to = folder + L"\\" + ::PathFindFileNameW(file.c_str());
    return ::MoveFileExW(file.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED) ? S_OK : E_FAIL;
  }
  HRESULT move_as_the_program(const std::vector<std::wstring>& files, const std::wstring& folder,
                              const ui_jobs::stop_token& stop) const {
    const auto parse = [](const std::wstring& path) {
      unique_pidl id;
      return SUCCEEDED(::SHParseDisplayName(path.c_str(), nullptr, id.put(), 0, nullptr)) ? std::move(id) : unique_pidl();
    };
    unique_pidl destination = parse(folder);
    std::vector<unique_pidl> owned;
    pidl_list items;
    for (const std::wstring& f : files) {
      owned.push_back(parse(f));
      items.push_back(owned.back().get());
    }
    return move_items_with_progress(destination.get(), items, [&] {
      meanwhile_();
      return stop.stop_requested();
    });
  }
  void note(const std::wstring& folder) {
    std::lock_guard<std::mutex> l(lock_);
    asked_.push_back(folder);
    threads_.push_back(::GetCurrentThreadId());
  }

  mutable std::mutex lock_;
  std::vector<std::wstring> asked_;
  std::vector<DWORD> threads_;
  std::atomic<bool> held_{false}, fail_across_{false}, half_way_{false}, across_began_{false};
  std::atomic<int> across_ended_{0}, across_given_up_{0};
  std::function<void()> meanwhile_;
  win::unique_handle answered_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace desk_test
