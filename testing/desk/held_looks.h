#pragma once
// Test aid: a folder on a share that stops answering, as container_env::file_look. While held, a look at a path
// it covers waits until answered, at most 20 s (its own limit: a look that came back by it means the caller
// waited); once answered, the paths it was told are gone answer not found, every other path what the disk says.
// Declare it before the container that asks it, so that it outlives the container's workers.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "items/file_presence.h"
#include "win/handle.h"

namespace desk_test {

class held_looks {
 public:
  using covers_fn = std::function<bool(const std::wstring& path)>;
  // The path itself.
  static covers_fn just(std::wstring path) {
    return [path = std::move(path)](const std::wstring& p) { return _wcsicmp(p.c_str(), path.c_str()) == 0; };
  }
  // Every path inside the folder.
  static covers_fn inside(const std::wstring& folder) {
    return [prefix = folder + L"\\"](const std::wstring& p) {
      return _wcsnicmp(p.c_str(), prefix.c_str(), prefix.size()) == 0;
    };
  }

  explicit held_looks(covers_fn covers, bool held = true) : covers_(std::move(covers)), held_(held) {}
  held_looks(const held_looks&) = delete;
  held_looks& operator=(const held_looks&) = delete;
  ~held_looks() { answer(); }

  // Before the looks start: `path` answers not found once answered.
  void set_gone(std::wstring path) { gone_.push_back(std::move(path)); }
  void hold() { held_ = true; }
  void answer() { SetEvent(answered_.get()); }
  bool asked() const { return asked_; }
  bool gave_up() const { return gave_up_; }

  presence_look_fn probe() {
    return [this](const std::wstring& path) { return look(path); };
  }

 private:
  file_presence look(const std::wstring& path) {
    if (held_ && covers_(path)) {
      asked_ = true;
      if (WaitForSingleObject(answered_.get(), 20000) != WAIT_OBJECT_0) gave_up_ = true;
      for (const std::wstring& g : gone_) {
        if (_wcsicmp(path.c_str(), g.c_str()) == 0) return file_presence::gone;
      }
    }
    return look_at_path(path);
  }

  covers_fn covers_;
  std::vector<std::wstring> gone_;
  win::unique_handle answered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> held_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> gave_up_{false};
};

}  // namespace desk_test
