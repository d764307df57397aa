#pragma once
// One installation or removal of an install folder at a time. Two that ran at once would undo each other: one's
// clean-up deletes the other's staged files or puts a kept copy back over a file the other just swapped in, and
// the record written last lacks the other's sums. Every installation, removal and remover's finishing run holds
// the folder's lock while it works; a second one is told and does nothing.
//
// The lock is a named mutex of the folder's long full path (any letter case), in the machine's namespace, so that
// another user's setup program of the same folder is seen too. A mutex belongs to the thread that took it: the
// lock is taken and let go by the thread that runs the work.
#include <windows.h>

#include <string>

#include "win/handle.h"

namespace setup {

class folder_lock {
 public:
  // Waits up to `wait_ms` for another setup program of the folder to end (0: not at all).
  explicit folder_lock(const std::wstring& install_dir, DWORD wait_ms = 0);
  ~folder_lock();
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  // False when another setup program works on the folder now.
  bool held() const { return held_; }

  // The mutex's name for a folder (without its namespace).
  static std::wstring name_of(const std::wstring& install_dir);

 private:
  win::unique_handle mutex_;
  bool held_ = false;
};

}  // namespace setup
