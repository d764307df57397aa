#pragma once
// file_presence: whether a file is there, judged by one rule wherever the program looks. A file is gone only when a
// look at it answers "not found" (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) while its folder answers at that
// moment. Any other answer (a network error, access denied, a time-out, a device not ready, a drive letter that is
// not there), or a "not found" whose folder does not answer, is not known: the caller keeps what it has and lets
// the folder be listed again later. A folder that cannot be reached is never taken for an empty one. A folder
// answers as it is reached: a junction, symbolic link or mount point (a link to a stick's folder) answers for the
// folder it leads to, never for itself.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

enum class file_presence { found, gone, unknown };

// What one look says of a path (its folder not asked: `gone` here means only "not found"). Tests replace it.
using presence_look_fn = std::function<file_presence(const std::wstring& path)>;

// What a look's error (ERROR_SUCCESS for a look that worked) says, before the folder is asked.
file_presence presence_of_error(DWORD error);
// One look of the system's at a path (a link answers for itself: it is an entry of its folder).
file_presence look_at_path(const std::wstring& path);
// One look of the system's at a folder as it is reached: a link is followed to the folder it leads to (a link whose
// folder does not answer is not known).
file_presence look_at_folder(const std::wstring& path);
// The folder a path's file lies in ("C:\\a\\b.txt" -> "C:\\a", "C:\\b.txt" -> "C:\\"); empty for a root.
std::wstring folder_of_path(const std::wstring& path);

// The rule for the paths of one look-round (a folder's lane): every path is looked at first, then the folder of each
// path not found, once per folder: a folder that answers after its file was not found says the file is gone.
// `look` null: look_at_path for the paths, look_at_folder for their folders (a stand-in answers for a folder as it
// is reached). The answers are in the order of `paths`.
std::vector<file_presence> judge_presence(const std::vector<std::wstring>& paths, const presence_look_fn& look = {});
file_presence judge_presence(const std::wstring& path, const presence_look_fn& look = {});
// The same for a file the program keeps in a folder it makes when it first saves (its cache): the file counts as
// gone (never saved yet) while the nearest folder above it that is there answers; a chain of folders that ends at a
// drive or a share that does not answer leaves it not known.
file_presence judge_kept_file(const std::wstring& path, const presence_look_fn& look = {});

// Test seam: the system's answers for a path (its attributes, or INVALID_FILE_ATTRIBUTES and the error), for the path
// itself (`follow` false: a link answers for itself) or for what it leads to (`follow` true). Tests stand in a link
// with it where the system under test cannot make one. Null: the system's.
struct path_answer {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD error = ERROR_SUCCESS;
};
using system_path_look = std::function<path_answer(const std::wstring& path, bool follow)>;
void set_system_path_look(system_path_look look);
// The system's own answer (the seam not asked).
path_answer system_path_answer(const std::wstring& path, bool follow);
