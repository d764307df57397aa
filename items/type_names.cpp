/*
 * Asks the shell for type names and keeps one shared copy of each distinct name. A lookup by kind
 * asks the shell on a miss and remembers only a name that is not empty.
 */
#include "items/type_names.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <mutex>
#include <set>

#include "items/app_data.h"

std::wstring read_type_name_of(const std::wstring& path) {
  if (path.empty()) return {};
  note_file_look(path);
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_TYPENAME)) return {};
  return info.szTypeName;
}

const std::wstring* kept_type_name(std::wstring_view name) {
  if (name.empty()) return nullptr;
  static std::mutex lock;
  // Never destroyed: an item may still be read while the process ends.
  static auto* const names = new std::set<std::wstring, std::less<>>();
  std::lock_guard<std::mutex> hold(lock);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(name).first;
  // The address stays valid without the lock: a set's nodes do not move on insertion, and nothing
  // is erased.
  return &*it;
}

type_name_ref type_names_by_kind::of(const std::wstring& path, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The first letter keeps a folder (d) apart from a file without extension (f); A.TXT becomes
  // f.txt.
  kind_.assign(1, folder ? L'd' : L'f');
  if (!folder) kind_ += PathFindExtensionW(path.c_str());
  CharLowerBuffW(kind_.data(), static_cast<DWORD>(kind_.size()));
  if (auto it = names_.find(kind_); it != names_.end()) return it->second;
  const type_name_ref name(read_type_name_of(path));
  if (!name.empty()) names_.emplace(kind_, name);
  return name;
}
