/*
 * Decides from the error codes of attribute lookups whether files are found, gone or unknown.
 * Paths are looked at through look_once, which uses the caller's function when there is one and
 * the system otherwise. A "not found" is then checked against the folders above: the batch judge
 * asks only the holding folder, the kept-file judge climbs until a folder gives a decisive answer.
 * Nothing is remembered between calls.
 */
#include "items/file_presence.h"

#include <map>

#include "win/wait_guard.h"

namespace {

file_presence look_unnoted(const std::wstring& path) {
  // An empty path names nothing, so the system is not asked and the answer is unknown, never gone.
  if (path.empty()) return file_presence::unknown;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return file_presence::found;
  // The error must be read straight after the failed call, before another call can replace it.
  return presence_of_error(GetLastError());
}

// Every look of the rule, the system's or a test's, passes here: the UI threads must not make one.
file_presence look_once(const presence_look_fn& look, const std::wstring& path) {
  win::note_wait("file look", path);
  return look ? look(path) : look_unnoted(path);
}

}  // namespace

file_presence presence_of_error(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return file_presence::found;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return file_presence::gone;
    default:
      return file_presence::unknown;
  }
}

file_presence look_at_path(const std::wstring& path) { return look_once(nullptr, path); }

std::wstring folder_of_path(const std::wstring& path) {
  std::wstring p = path;
  while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  const size_t cut = p.find_last_of(L"\\/");
  // A root such as "C:\" is cut at its last character (2 + 1 >= 3), so it has no folder to give.
  if (cut == std::wstring::npos || cut + 1 >= p.size()) return {};
  // A file at a drive's root lies in the root itself ("C:\\").
  return cut == 2 && p[1] == L':' ? p.substr(0, 3) : p.substr(0, cut);
}

std::vector<file_presence> judge_presence(const std::vector<std::wstring>& paths, const presence_look_fn& look) {
  std::vector<file_presence> answers;
  answers.reserve(paths.size());
  for (const std::wstring& p : paths) answers.push_back(look_once(look, p));
  // The folders afterwards: one that answers now answered while its files were looked at.
  std::map<std::wstring, bool> folder_answers;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (answers[i] != file_presence::gone) continue;
    const std::wstring folder = folder_of_path(paths[i]);
    if (folder.empty()) {
      answers[i] = file_presence::unknown;  // a root not found: its drive is away
      continue;
    }
    // Folders that differ only in case share one look; the look itself gets the folder as it was
    // spelled.
    std::wstring key = folder;
    CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    auto [it, fresh] = folder_answers.try_emplace(key, false);
    if (fresh) it->second = look_once(look, folder) == file_presence::found;
    if (!it->second) answers[i] = file_presence::unknown;
  }
  return answers;
}

file_presence judge_presence(const std::wstring& path, const presence_look_fn& look) {
  return judge_presence(std::vector<std::wstring>{path}, look).front();
}

file_presence judge_kept_file(const std::wstring& path, const presence_look_fn& look) {
  const file_presence file = look_once(look, path);
  if (file != file_presence::gone) return file;
  // Only a "not found" folder sends the climb one level up. It ends because folder_of_path gives a
  // shorter path each time and an empty one at a root.
  for (std::wstring folder = folder_of_path(path); !folder.empty(); folder = folder_of_path(folder)) {
    const file_presence there = look_once(look, folder);
    if (there == file_presence::found) return file_presence::gone;
    if (there == file_presence::unknown) return file_presence::unknown;
  }
  return file_presence::unknown;
}
