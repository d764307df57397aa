#pragma once
// Test aids of an editor's safe save: the file's new content written under another name, the file deleted, the
// new file renamed onto its name; and a look that is taken between the delete and the rename.
#include <windows.h>

#include <atomic>
#include <string>

#include "items/file_presence.h"
#include "win/handle.h"

namespace desk_test {

// A container's file_look. Once armed, its next look at `path` answers "not found", as a look made between the
// delete and the rename would; with `hold` that look first waits until answer() (at most 20 s). Every other look
// is the disk's. Declare it before the container that asks it; it answers a held look when it goes.
class gone_once_look {
 public:
  gone_once_look(std::wstring path, bool hold) : path_(std::move(path)), hold_(hold) {}
  ~gone_once_look() { answer(); }
  gone_once_look(const gone_once_look&) = delete;
  gone_once_look& operator=(const gone_once_look&) = delete;

  void arm() { armed_ = true; }
  bool asked() const { return asked_; }
  void answer() { SetEvent(answered_.get()); }
  presence_look_fn look() {
    return [this](const std::wstring& p) {
      if (_wcsicmp(p.c_str(), path_.c_str()) == 0 && armed_.exchange(false)) {
        asked_ = true;
        if (hold_) WaitForSingleObject(answered_.get(), 20000);
        return file_presence::gone;
      }
      return look_at_path(p);
    };
  }

 private:
  const std::wstring path_;
  const bool hold_;
  std::atomic<bool> armed_{false}, asked_{false};
  win::unique_handle answered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// The delete and the rename of a safe save of `path` whose new content `temp` holds, with `pause_ms` before
// the rename; false (with GetLastError) when either failed.
inline bool replace_by_safe_save(const std::wstring& path, const std::wstring& temp, DWORD pause_ms = 0) {
  if (!DeleteFileW(path.c_str())) return false;
  if (pause_ms) Sleep(pause_ms);
  return MoveFileW(temp.c_str(), path.c_str()) != FALSE;
}

}  // namespace desk_test
