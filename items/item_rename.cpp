/*
 * Works out the names a rename gives as text only; the disk is asked just through the callback
 * handed to group_rename_paths. The two functions for a single rename build the name by the same
 * steps, one returning it and the other telling whether it is over the limit, so a change to these
 * steps belongs in both. A group rename strips the first item's extension from the new name, then
 * tries numbers for each item until a path is free.
 */
#include "items/item_rename.h"

#include <windows.h>

#include <set>

#include "items/file_name_text.h"

namespace {

// Changes its own copy in place; the result serves both to compare names and as the key of a path
// already given out.
std::wstring lower(std::wstring s) {
  if (!s.empty()) ::CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

bool same_name(const std::wstring& a, const std::wstring& b) { return lower(a) == lower(b); }

void drop_trailing_dots(std::wstring& name) {
  while (!name.empty() && name.back() == L'.') name.pop_back();
}

bool usable_name(const std::wstring& name) {
  return is_valid_file_name_text(name) && name.size() <= kMaxFileNameLength;
}

}  // namespace

std::wstring rename_file_part(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring rename_folder_part(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring rename_extension(const std::wstring& file_name) {
  size_t dot = file_name.rfind(L'.');
  return dot == std::wstring::npos || dot == 0 ? std::wstring() : file_name.substr(dot);
}

// Refused and unchanged text both give an empty result; rename_text_too_long lets a caller tell
// the length case apart.
std::wstring rename_target_name(const std::wstring& text, const std::wstring& old_path, const std::wstring& title) {
  size_t start = 0;
  while (start < text.size() && (text[start] == L' ' || text[start] < 30)) ++start;
  std::wstring name = text.substr(start);
  // Checked before the extension goes on: empty text for old.txt shown as old would otherwise
  // become .txt and pass as a name.
  if (name.empty() || !is_valid_file_name_text(name)) return {};
  const std::wstring old_name = rename_file_part(old_path);
  // A title that is not the file name is shown without its extension: the typed name gets it back.
  if (!same_name(old_name, title)) name += rename_extension(old_name);
  // Runs after the extension is added, so only dots at the very end go: new. for old.txt shown as
  // old gives new..txt.
  drop_trailing_dots(name);
  // The comparison is exact, so a change of letter case alone still counts as a rename.
  if (!usable_name(name) || name == old_name) return {};
  return name;
}

bool rename_text_too_long(const std::wstring& text, const std::wstring& old_path, const std::wstring& title) {
  size_t start = 0;
  while (start < text.size() && (text[start] == L' ' || text[start] < 30)) ++start;
  std::wstring name = text.substr(start);
  if (name.empty() || !is_valid_file_name_text(name)) return false;
  const std::wstring old_name = rename_file_part(old_path);
  if (!same_name(old_name, title)) name += rename_extension(old_name);
  drop_trailing_dots(name);
  // The added extension counts: 252 typed characters plus .txt make 256, one over the limit.
  return name.size() > kMaxFileNameLength;
}

std::vector<std::wstring> group_rename_paths(const std::vector<rename_member>& group, const std::wstring& new_name,
                                             const std::function<bool(const std::wstring&)>& taken) {
  std::vector<std::wstring> out(group.size());
  if (group.empty() || !usable_name(new_name)) return out;
  std::wstring base = new_name;
  const std::wstring first_ext = group.front().directory ? L"" : rename_extension(rename_file_part(group.front().path));
  // Letter case is ignored, so report.TXT for a first item a.txt leaves report. The base must be
  // longer than the extension, so a new name of just .txt is kept whole instead of becoming empty.
  if (!first_ext.empty() && base.size() > first_ext.size() &&
      same_name(base.substr(base.size() - first_ext.size()), first_ext))
    base.resize(base.size() - first_ext.size());
  // Keys are whole lower-cased paths, so the same name in two folders is no clash.
  std::set<std::wstring> given;
  for (size_t i = 0; i < group.size(); ++i) {
    const rename_member& m = group[i];
    const std::wstring folder = rename_folder_part(m.path);
    const std::wstring old_name = rename_file_part(m.path);
    const std::wstring ext = m.directory ? L"" : rename_extension(old_name);
    for (int n = 1;; ++n) {
      std::wstring name = n == 1 ? base + ext : base + L" (" + std::to_wstring(n) + L")" + ext;
      if (name.size() > kMaxFileNameLength) break;  // no number fits: the item keeps its name
      const std::wstring path = folder + name;
      if (given.count(lower(path))) continue;
      if (name == old_name) {  // already so named
        // The path is claimed although out[i] stays empty, so that later items are numbered past
        // it.
        given.insert(lower(path));
        break;
      }
      // The item's own name in other letters is no conflict.
      if (!same_name(name, old_name) && taken && taken(path)) continue;
      given.insert(lower(path));
      out[i] = path;
      break;
    }
  }
  return out;
}

size_t rename_selection_end(const std::wstring& title, const std::wstring& path, bool shortcut, bool folder) {
  size_t end = title.size();
  const std::wstring file = rename_file_part(path);
  const bool shows_extension = !file.empty() && ::lstrcmpiW(file.c_str(), title.c_str()) == 0;
  if (shows_extension && !shortcut && !folder) {
    const size_t dot = title.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) end = dot;
  }
  return end > 0xFFFF ? 0xFFFF : end;
}
