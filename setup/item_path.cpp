/*
 * Turns paths into full ones, tests whether one lies inside another, and looks at links and
 * read-only marks on the disk. safe_item_disk_path works on the text alone: it refuses suspicious
 * parts, resolves the rest against the install folder and checks the result with path_is_inside.
 * Links do not show in the text, so passes_reparse_point walks the same kind of relative path on
 * the disk, through the two lookup functions it is given.
 */
#include "setup/item_path.h"

#include <windows.h>

#include <vector>

#include "win/handle.h"

namespace setup {
namespace {

// The first call returns the size with the terminator, the second the length without it: 7 and
// then 6 for "C:\dir". A larger second result means that the path grew in between, as when the
// current folder changes, and gives an empty string like any other failure.
std::wstring full_path(const std::wstring& path) {
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return {};
  std::vector<wchar_t> buffer(need + 1);
  const DWORD got = ::GetFullPathNameW(path.c_str(), need + 1, buffer.data(), nullptr);
  if (got == 0 || got > need) return {};
  return std::wstring(buffer.data(), got);
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring full_folder_path(const std::wstring& dir) {
  if (dir.empty()) return {};
  std::wstring full = full_path(dir);
  // A drive root keeps its separator ("C:\"); any other folder loses it.
  while (full.size() > 3 && is_separator(full.back())) full.pop_back();
  return full;
}

// Compares text only, so both paths must be full ones already. The folder itself is not inside
// itself, and "C:\dir2\a" is not inside "C:\dir": the first 6 characters agree, but the next is
// "2" and no separator.
bool path_is_inside(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (::CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  // "C:\" ends in its separator already; "C:\dir" needs one next.
  return is_separator(folder.back()) || is_separator(path[folder.size()]);
}

DWORD file_attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

// Opens the link itself, not its target; FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be
// opened. Zero stands both for "no reparse point" and for "could not be read", so callers look at
// the attribute first.
DWORD reparse_tag(const std::wstring& path) {
  win::unique_handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return 0;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof(info))) return 0;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
}

// True also when there is nothing to clear, including a file whose attributes could not be read.
bool clear_read_only(const std::wstring& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  // Looked at without following a link: the file's only name, or one of several.
  win::unique_handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // The read-only mark belongs to the file, not to the name, so clearing it on a file with several
  // hard links would change it under the other names too.
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks != 1 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  return ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

// A tag of 0 on a reparse point means that it could not be read, and it is then treated as a link.
bool tag_redirects(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

// Checks each part below install_dir, the last one included, but not install_dir itself: for
// "licenses\ZLIB" first the folder, then the file in it.
bool passes_reparse_point(const std::wstring& install_dir, const std::wstring& relative,
                          const attributes_fn& attributes_of, const reparse_tag_fn& tag_of) {
  std::wstring path = install_dir;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    if (end > start) {
      if (!path.empty() && !is_separator(path.back())) path += L'\\';
      path += relative.substr(start, end - start);
      const DWORD attributes = attributes_of(path);
      // Nothing below a part that does not exist.
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag_redirects(tag_of(path))) return true;
    }
    start = end + 1;
  }
  return false;
}

std::wstring safe_item_disk_path(const std::wstring& install_dir, const std::wstring& item) {
  if (item.empty() || is_separator(item[0])) return {};
  // A colon would name a drive or an alternate data stream.
  if (item.find(L':') != std::wstring::npos) return {};
  std::wstring relative;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < item.size() && !is_separator(item[end])) ++end;
    const std::wstring part = item.substr(start, end - start);
    // An empty part comes from a doubled or a trailing separator, so "licenses\" is refused as
    // well.
    if (part.empty() || part == L"..") return {};
    if (!relative.empty()) relative += L'\\';
    relative += part;
    if (end == item.size()) break;
    start = end + 1;
  }
  const std::wstring folder = full_folder_path(install_dir);
  if (folder.empty()) return {};
  // Windows may still rewrite the text, dropping trailing dots for instance, so the resolved path
  // is what gets tested. "licenses/ZLIB" in "D:\Apps\" becomes "D:\Apps\licenses\ZLIB".
  const std::wstring disk = full_path(folder + (is_separator(folder.back()) ? L"" : L"\\") + relative);
  if (!path_is_inside(disk, folder)) return {};
  return disk;
}

}  // namespace setup
