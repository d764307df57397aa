#include "frame/picture_path.h"

#include <windows.h>

namespace frame {

namespace {
bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
}  // namespace

bool is_local_picture_path(const std::wstring& path) {
  std::wstring p = path;
  // "\\?\C:\..." is a long form of a drive path; "\\?\UNC\...", "\\.\..." and "\\server\..." are not.
  if (p.size() >= 4 && p[0] == L'\\' && p[1] == L'\\' && p[2] == L'?' && p[3] == L'\\') p.erase(0, 4);
  if (p.size() < 4 || !is_letter(p[0]) || p[1] != L':' || !is_separator(p[2])) return false;
  if (p.find(L':', 2) != std::wstring::npos) return false;  // a stream of a file
  const wchar_t root[] = {p[0], L':', L'\\', L'\0'};
  switch (::GetDriveTypeW(root)) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
      return true;
    default:
      return false;  // a network drive, or no drive at all
  }
}

}  // namespace frame
