/*
 * Asks the file system for the raw reparse data stored on a path, checks it against the byte count
 * received, and rebuilds the target from the substitute name. Absolute targets pass through
 * win32_path to lose their NT prefix; relative ones are joined to the link's own directory.
 */
#include "win/links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "win/handle.h"

namespace win {

namespace {

// The reparse data of a junction or a symbolic link (as the file system gives it; the headers keep it for drivers).
struct link_data {
  ULONG tag;
  USHORT length;
  USHORT reserved;
  // Offsets and lengths count bytes; offsets start at the name area, which follows this header
  // directly for a junction and after a four-byte flags field for a symbolic link.
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;

// "\\??\\C:\\x" -> "C:\\x", "\\??\\UNC\\server\\share" -> "\\\\server\\share".
std::wstring win32_path(std::wstring nt) {
  // Tested first because the shorter prefix matches these paths too.
  if (nt.rfind(L"\\??\\UNC\\", 0) == 0) return L"\\\\" + nt.substr(8);
  if (nt.rfind(L"\\??\\", 0) == 0) return nt.substr(4);
  return nt;
}

}  // namespace

std::optional<std::wstring> link_target(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  // Backup semantics lets a directory be opened; the reparse flag opens the link instead of its
  // target.
  unique_handle link(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link) return std::wstring();
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
      got < sizeof(link_data)) {
    return std::wstring();
  }
  link_data head;
  std::memcpy(&head, buffer.data(), sizeof(head));
  std::size_t names = sizeof(link_data);
  ULONG flags = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    if (got < names + sizeof(ULONG)) return std::wstring();
    std::memcpy(&flags, buffer.data() + names, sizeof(flags));
    names += sizeof(ULONG);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;  // another kind of reparse point (a cloud file's, a deduplicated one's): no link
  }
  // Junction names start at byte 16, so offset 0 and length 20 need 36 bytes.
  if (names + head.substitute_offset + head.substitute_length > got) return std::wstring();
  std::wstring target(reinterpret_cast<const wchar_t*>(buffer.data() + names + head.substitute_offset),
                      head.substitute_length / sizeof(wchar_t));
  if (target.empty()) return std::wstring();
  if (flags & kSymlinkRelative) {
    // "C:\\a\\link" with target "b" gives "C:\\a\\b"; ".." parts stay as they are.
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1) + target;
  }
  return win32_path(std::move(target));
}

}  // namespace win
