#pragma once
// file_presence: whether a file is there, judged by one rule wherever the program looks. A file is gone only when a
// look at it answers "not found" (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) while its folder answers at that
// moment. Any other answer (a network error, access denied, a time-out, a device not ready, a drive letter that is
// not there), or a "not found" whose folder does not answer, is not known: the caller keeps what it has and lets
// the folder be listed again later. A folder that cannot be reached is never taken for an empty one.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

enum class file_presence { found, gone, unknown };

// What one look says of a path (its folder not asked: `gone` here means only "not found"). Tests replace it.
using presence_look_fn = std::function<file_presence(const std::wstring& path)>;

// What a look's error (ERROR_SUCCESS for a look that worked) says, before the folder is asked.
file_presence presence_of_error(DWORD error);
// One look of the system's at a path.
file_presence look_at_path(const std::wstring& path);
// The folder a path's file lies in ("C:\\a\\b.txt" -> "C:\\a", "C:\\b.txt" -> "C:\\"); empty for a root.
std::wstring folder_of_path(const std::wstring& path);

// The rule for the paths of one look-round (a folder's lane): every path is looked at first, then the folder of each
// path not found, once per folder: a folder that answers after its file was not found says the file is gone.
// `look` null: look_at_path. The answers are in the order of `paths`.
std::vector<file_presence> judge_presence(const std::vector<std::wstring>& paths, const presence_look_fn& look = {});
file_presence judge_presence(const std::wstring& path, const presence_look_fn& look = {});
// The same for a file the program keeps in a folder it makes when it first saves (its cache): the file counts as
// gone (never saved yet) while the nearest folder above it that is there answers; a chain of folders that ends at a
// drive or a share that does not answer leaves it not known.
file_presence judge_kept_file(const std::wstring& path, const presence_look_fn& look = {});
