#pragma once
// Ending the copies of the main program that run from the install folder, before its files are replaced or
// deleted. A copy is found by the full path of its image, never by its file name alone: a program of the same
// name in another folder keeps running.
#include <windows.h>

#include <string>
#include <vector>

namespace setup {

struct process_info {
  DWORD id = 0;
  DWORD session = 0;
  bool session_known = false;
  std::wstring image;  // full path of the image; empty when it could not be read
};

// The running processes (Toolhelp snapshot), each with its session and image path as far as they can be read.
std::vector<process_info> list_processes();

// The copies to end: processes whose image is the folder's "tessarine-x64.exe" or "tessarine.exe" (full long paths,
// compared without regard to case), that run in `session` and are not `self`. Processes whose path or session
// cannot be read are left alone.
std::vector<DWORD> select_copies(const std::vector<process_info>& processes, const std::wstring& install_dir,
                                 DWORD self, DWORD session);

// Ends one process: its "_cls_msg_" windows are asked to close as the system asks a program it must close
// (WM_QUERYENDSESSION, then WM_ENDSESSION TRUE, both with ENDSESSION_CLOSEAPP; bounded, not when hung), so that it
// gives up a move under way and saves its boxes; then it is terminated and waited for (bounded). True when it is
// gone.
bool end_copy(DWORD process_id);

// select_copies over list_processes for the calling process and its session, then end_copy for each. Answers how
// many were ended.
int close_running_copies(const std::wstring& install_dir);

// The long full form of a path (GetFullPathNameW, then GetLongPathNameW when the path exists), for comparisons.
std::wstring long_full_path(const std::wstring& path);
// Whether two paths name the same file or folder: their long full forms, compared without regard to case. Never
// for an empty path.
bool same_full_path(const std::wstring& a, const std::wstring& b);

}  // namespace setup
