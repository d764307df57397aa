#include "items/file_presence.h"

#include <atomic>
#include <map>
#include <memory>

#include "win/wait_guard.h"

namespace {

// Read by the lanes' threads while a test may set it.
std::shared_ptr<const system_path_look>& path_look_seam() {
  static std::shared_ptr<const system_path_look> seam;
  return seam;
}

path_answer system_answer(const std::wstring& path, bool follow) {
  if (const auto seam = std::atomic_load(&path_look_seam())) return (*seam)(path, follow);
  return system_path_answer(path, follow);
}

file_presence look_unnoted(const std::wstring& path) {
  if (path.empty()) return file_presence::unknown;
  const path_answer a = system_answer(path, false);
  return a.attributes != INVALID_FILE_ATTRIBUTES ? file_presence::found : presence_of_error(a.error);
}

file_presence folder_look_unnoted(const std::wstring& path) {
  if (path.empty()) return file_presence::unknown;
  const path_answer a = system_answer(path, false);
  if (a.attributes == INVALID_FILE_ATTRIBUTES) return presence_of_error(a.error);
  // A junction, symbolic link or mount point answers for itself: the folder is the one it leads to. A link that is
  // there while what it leads to does not answer (a stick that is out) is not known, never a folder that is gone.
  if (!(a.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return file_presence::found;
  const path_answer reached = system_answer(path, true);
  return reached.attributes != INVALID_FILE_ATTRIBUTES ? file_presence::found : file_presence::unknown;
}

// Every look of the rule, the system's or a test's, passes here: the UI threads must not make one.
file_presence look_once(const presence_look_fn& look, const std::wstring& path) {
  win::note_wait("file look", path);
  return look ? look(path) : look_unnoted(path);
}

// The same for a folder, as it is reached (a test's look answers for it so).
file_presence look_folder(const presence_look_fn& look, const std::wstring& path) {
  win::note_wait("file look", path);
  return look ? look(path) : folder_look_unnoted(path);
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

path_answer system_path_answer(const std::wstring& path, bool follow) {
  if (!follow) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return {attributes, attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS};
  }
  // Opened, a link is followed to what it names (no rights asked beyond its attributes).
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {INVALID_FILE_ATTRIBUTES, GetLastError()};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(h, &info) != FALSE;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  return {read ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES, error};
}

void set_system_path_look(system_path_look look) {
  std::atomic_store(&path_look_seam(), look ? std::make_shared<const system_path_look>(std::move(look))
                                            : std::shared_ptr<const system_path_look>());
}

file_presence look_at_path(const std::wstring& path) { return look_once(nullptr, path); }

file_presence look_at_folder(const std::wstring& path) { return look_folder(nullptr, path); }

std::wstring folder_of_path(const std::wstring& path) {
  std::wstring p = path;
  while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  const size_t cut = p.find_last_of(L"\\/");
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
    std::wstring key = folder;
    CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    auto [it, fresh] = folder_answers.try_emplace(key, false);
    if (fresh) it->second = look_folder(look, folder) == file_presence::found;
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
  for (std::wstring folder = folder_of_path(path); !folder.empty(); folder = folder_of_path(folder)) {
    const file_presence there = look_folder(look, folder);
    if (there == file_presence::found) return file_presence::gone;
    if (there == file_presence::unknown) return file_presence::unknown;
  }
  return file_presence::unknown;
}
