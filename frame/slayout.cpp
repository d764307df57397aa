/*
 * Keeps the list of saved layouts in memory and in step with the registry, and works out where
 * their files lie. load fills the list from the sub-keys, add and remove change both sides at
 * once, and expired only reports names without deleting anything. valid_name guards the ways in
 * and the file paths, so a name read from the registry cannot lead outside the layout folder.
 */
#include "frame/slayout.h"

#include <windows.h>

#include <cwchar>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "win/registry.h"

namespace frame {

namespace {

bool is_folder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return !path.empty() && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds a backslash only when the folder does not already end in a separator, as a drive root such
// as "D:\" does.
std::wstring join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

}  // namespace

bool slayout::valid_name(const std::wstring& name) {
  if (name.size() != 14) return false;
  for (wchar_t c : name) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// 31 January 2024, 23:59:59 gives "20240131235959". Zero padding keeps the length fixed, so
// sorting the names as text sorts them by local time.
std::wstring slayout::name_of_time(std::time_t t) {
  std::tm local{};
  if (localtime_s(&local, &t) != 0) return std::wstring();
  wchar_t buf[32];
  swprintf(buf, 32, L"%d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
           local.tm_min, local.tm_sec);
  return buf;
}

std::wstring slayout::base_folder() const {
  const std::wstring chosen = path();
  return chosen.empty() ? app_cache_path() : chosen;
}

// An empty path means the cache folder is in use, which never counts as away.
bool slayout::folder_away() const {
  const std::wstring chosen = path();
  return !chosen.empty() && !is_folder(chosen);
}

std::wstring slayout::folder(const std::wstring& file_name) const {
  std::wstring layout = join(base_folder(), L"layout");
  return file_name.empty() ? layout : join(layout, file_name);
}

std::wstring slayout::backup_path(const std::wstring& name) const {
  return valid_name(name) ? folder(name + L".backup") : std::wstring();
}

std::wstring slayout::image_path(const std::wstring& name) const {
  return valid_name(name) ? folder(name + L".png") : std::wstring();
}

std::wstring slayout::thumb_path(const std::wstring& name) const {
  return valid_name(name) ? folder(name + L"-thumb.png") : std::wstring();
}

void slayout::write_entry(const layout_entry& e) const {
  const std::wstring sub = key_path() + L"\\" + e.name;
  reg_write_string(HKEY_CURRENT_USER, sub, kEntryId, e.name);
  reg_write_string(HKEY_CURRENT_USER, sub, kEntryTitle, e.title);
  reg_write_dword(HKEY_CURRENT_USER, sub, kEntryManual, e.manual ? 1 : 0);
}

// Does not look for an equal name: a second add appends another entry but writes to the same
// sub-key.
bool slayout::add(const std::wstring& name, const std::wstring& title, bool manual) {
  if (!valid_name(name)) return false;
  entries_.push_back(layout_entry{name, title, manual});
  write_entry(entries_.back());
  return true;
}

bool slayout::remove(const std::wstring& name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->name == name) {
      // Comes before the erase because `name` may refer to the string inside the entry being
      // erased.
      if (valid_name(name)) reg_delete_tree(HKEY_CURRENT_USER, key_path() + L"\\" + name);
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::wstring slayout::latest_backup() const {
  return entries_.empty() ? std::wstring() : backup_path(entries_.back().name);
}

void slayout::copy_to(std::list<layout_entry>& other) const {
  if (&other != &entries_) other = entries_;
}

void slayout::load() {
  // Makes a repeated load replace the list instead of doubling it; without a key the list stays
  // empty.
  entries_.clear();
  win::reg_key key;
  if (key.open(HKEY_CURRENT_USER, key_path(), KEY_READ)) {
    std::wstring sub;
    for (DWORD i = 0; key.enum_subkey(i, sub); ++i) {
      const std::wstring sub_path = key_path() + L"\\" + sub;
      layout_entry e;
      reg_read_string(HKEY_CURRENT_USER, sub_path, kEntryId, e.name);
      // The name becomes a file name and a sub-key: only a layout name that is also the sub-key's own name.
      if (!valid_name(e.name) || e.name != sub) continue;
      reg_read_string(HKEY_CURRENT_USER, sub_path, kEntryTitle, e.title);
      DWORD manual = 0;
      reg_read_dword(HKEY_CURRENT_USER, sub_path, kEntryManual, manual);
      e.manual = manual != 0;
      entries_.push_back(std::move(e));
    }
  }
}

// 604800 seconds are seven days of 86400. With `now` at noon on 8 February 2024 the cutoff is
// "20240201120000": an automatic layout named "20240201115959" has expired, one named exactly like
// the cutoff has not.
std::vector<std::wstring> slayout::expired(std::time_t now) const {
  std::vector<std::wstring> out;
  const std::wstring cutoff = name_of_time(now - 604800);
  if (cutoff.empty()) return out;
  for (const layout_entry& e : entries_) {
    // Comparing as text is enough because both sides are 14 digits long.
    if (!e.manual && e.name < cutoff) out.push_back(e.name);
  }
  return out;
}

}  // namespace frame
