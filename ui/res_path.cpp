/*
 * Works on path strings alone, without touching the disk, and accepts both slashes as separators.
 * ArchiveKey runs NormalizeArchivePath and then AsciiLower, so spellings that differ in slashes or
 * ASCII case share one key. The two functions with an output parameter write it only on success.
 */
#include "ui/res_path.h"

#include <vector>

namespace ui {

namespace {
bool IsSep(wchar_t c) { return c == L'/' || c == L'\\'; }
}  // namespace

bool IsAbsolutePath(std::wstring_view path) {
  if (path.empty()) return false;
  if (IsSep(path[0])) return true;
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

bool NormalizeArchivePath(std::wstring_view path, std::wstring& out) {
  if (IsAbsolutePath(path)) return false;
  std::vector<std::wstring_view> parts;
  size_t i = 0;
  // The bound includes the end, where substr gives an empty segment that is skipped. "a/b" yields
  // "a" at 0 and "b" at 2, then i becomes 4 and the loop stops.
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    std::wstring_view seg = path.substr(i, j - i);
    if (seg == L"..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!seg.empty() && seg != L".") {
      // A segment that the file system would read as a drive or stream ("c:", "a:b") cannot be an entry name.
      if (seg.find(L':') != std::wstring_view::npos) return false;
      parts.push_back(seg);
    }
    i = j + 1;
  }
  if (parts.empty()) return false;
  std::wstring result;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) result += L'/';
    result.append(parts[k]);
  }
  // Assigned only after the last read of `path`, so `path` may even be a view of `out`.
  out = std::move(result);
  return true;
}

bool ArchiveKey(std::wstring_view path, std::wstring& key) {
  std::wstring normal;
  if (!NormalizeArchivePath(path, normal)) return false;
  key = AsciiLower(normal);
  return true;
}

std::wstring GetDpiImagePath(std::wstring_view path) {
  size_t pos = path.rfind(L'/');
  const wchar_t* folder = L"/dpi@250";
  if (pos == std::wstring_view::npos) {
    pos = path.rfind(L'\\');
    folder = L"\\dpi@250";
  }
  if (pos == std::wstring_view::npos) return std::wstring(path);
  std::wstring result(path.substr(0, pos));
  result += folder;
  // The tail keeps its own separator: "a/b/c.png" splits into "a/b" and "/c.png".
  result.append(path.substr(pos));
  return result;
}

std::wstring JoinPath(std::wstring_view base, std::wstring_view rel) {
  // With no base, `rel` comes back as it is, leading separators included.
  if (base.empty()) return std::wstring(rel);
  std::wstring result(base);
  while (!rel.empty() && IsSep(rel.front())) rel.remove_prefix(1);
  if (!IsSep(result.back())) result += (result.find(L'/') != std::wstring::npos ? L'/' : L'\\');
  result.append(rel);
  return result;
}

std::wstring WithTrailingSeparator(std::wstring_view path) {
  std::wstring result(path);
  if (!result.empty() && !IsSep(result.back())) result += (result.find(L'/') != std::wstring::npos ? L'/' : L'\\');
  return result;
}

bool IsPlainName(std::wstring_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (wchar_t c : name) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                    c == L'_';
    if (!ok) return false;
  }
  return true;
}

std::wstring AsciiLower(std::wstring_view text) {
  std::wstring result(text);
  for (wchar_t& c : result)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return result;
}

}  // namespace ui
