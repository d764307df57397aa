#pragma once
// Test aid: shell folders redirected onto a share that stops answering, as the system names them
// (frame::set_shell_folder_source, put back at the end). A folder told to it is named where it was told (or where the
// system has it); every other folder is the system's. While held, the system's look at one of them (an ask without
// CSIDL_FLAG_DONT_VERIFY) waits until answered, at most 20 s (its own limit: a caller that came back by it waited
// that long), and is noted by the wait guard as the system's call; once a look gave up, later ones do not wait. A
// look finds the folder as the disk has it: one that is not there fails the ask, unless it asks for the folder to
// be made. Declare it before whatever asks, so that it outlives the workers that do.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "frame/app_paths.h"
#include "win/handle.h"
#include "win/wait_guard.h"

namespace test_support {

class away_shell_folders {
 public:
  away_shell_folders() {
    frame::set_shell_folder_source([this](int csidl, wchar_t* path) { return ask(csidl, path); });
  }
  ~away_shell_folders() {
    answer();
    frame::set_shell_folder_source(nullptr);
  }
  away_shell_folders(const away_shell_folders&) = delete;
  away_shell_folders& operator=(const away_shell_folders&) = delete;

  // The folder `csidl` lies on the share, at `folder` (empty: where the system has it).
  void redirect(int csidl, std::wstring folder = {}) {
    if (folder.empty()) {
      wchar_t own[MAX_PATH] = {};
      ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, own);
      folder = own;
    }
    std::lock_guard<std::mutex> lock(lock_);
    folders_[csidl] = std::move(folder);
  }
  void hold() { held_ = true; }
  void answer() { ::SetEvent(answered_.get()); }
  // A look at one of them was made (held or not).
  bool looked() const { return looked_; }

 private:
  HRESULT ask(int csidl_and_flags, wchar_t* path) {
    const int csidl = csidl_and_flags & ~CSIDL_FLAG_MASK;
    std::wstring folder;
    {
      std::lock_guard<std::mutex> lock(lock_);
      const auto it = folders_.find(csidl);
      if (it != folders_.end()) folder = it->second;
    }
    if (folder.empty()) return ::SHGetFolderPathW(nullptr, csidl_and_flags, nullptr, SHGFP_TYPE_CURRENT, path);
    if (folder.size() >= MAX_PATH) return E_FAIL;
    if (!(csidl_and_flags & CSIDL_FLAG_DONT_VERIFY)) {
      looked_ = true;
      win::note_wait("shell folder look", folder);
      if (held_ && !gave_up_ && ::WaitForSingleObject(answered_.get(), 20000) != WAIT_OBJECT_0) gave_up_ = true;
      if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
          !((csidl_and_flags & CSIDL_FLAG_CREATE) && ::CreateDirectoryW(folder.c_str(), nullptr))) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      }
    }
    folder.copy(path, folder.size());
    path[folder.size()] = L'\0';
    return S_OK;
  }

  std::mutex lock_;
  std::map<int, std::wstring> folders_;
  win::unique_handle answered_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> held_{false};
  std::atomic<bool> looked_{false};
  std::atomic<bool> gave_up_{false};
};

}  // namespace test_support
