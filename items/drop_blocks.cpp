/*
 * Reads raw clipboard blocks: lists of file names, entry counts and single DWORDs. Counts go
 * through counted and names through split_names, and both stay within the size the caller gives. A
 * block too short to read yields 0 or false.
 */
#include "items/drop_blocks.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWideGroupEntry = 592;    // FILEDESCRIPTORW
constexpr size_t kNarrowGroupEntry = 332;  // FILEDESCRIPTORA

// The smaller of the count the block claims and the entries that fit behind its header. A wide
// file group of 596 bytes claiming 5 entries gives (596 - 4) / 592 = 1.
UINT counted(const void* block, size_t size, size_t header, size_t entry, size_t extra_entries) {
  DWORD count = 0;
  if (!read_block_dword(block, size, count) || size < header) return 0;
  const size_t room = (size - header) / entry;
  // The comparison keeps the unsigned subtraction from wrapping. With 2 extra entries, 16 bytes of
  // 4-byte entries have room for 4 and fit 2; 4 bytes fit 0.
  const size_t fits = room > extra_entries ? room - extra_entries : 0;
  return static_cast<UINT>(std::min<size_t>(count, fits));
}

std::wstring from_ansi(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures, the second fills.
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Splits zero-terminated names until the empty one; false when the list runs past `count` characters.
template <class Char, class Convert>
bool split_names(const BYTE* p, size_t count, std::vector<std::wstring>& names, Convert convert) {
  // Names are gathered here first, so a list without its end leaves the caller's vector unchanged.
  std::vector<std::wstring> found;
  std::basic_string<Char> current;
  for (size_t i = 0; i < count; ++i) {
    Char c;
    std::memcpy(&c, p + i * sizeof(Char), sizeof(Char));  // a foreign block need not be aligned
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) {
      for (std::wstring& n : found) names.push_back(std::move(n));
      return true;
    }
    found.push_back(convert(current));
    current.clear();
  }
  return false;
}

}  // namespace

bool read_hdrop(const void* block, size_t size, std::vector<std::wstring>& names) {
  if (!block || size < sizeof(DROPFILES)) return false;
  DROPFILES header;
  std::memcpy(&header, block, sizeof(header));
  if (header.pFiles >= size) return false;
  const BYTE* list = static_cast<const BYTE*>(block) + header.pFiles;
  const size_t left = size - header.pFiles;
  if (header.fWide) {
    // The division drops an odd last byte, which cannot form a character.
    return split_names<wchar_t>(list, left / sizeof(wchar_t), names, [](const std::wstring& s) { return s; });
  }
  return split_names<char>(list, left, names, from_ansi);
}

UINT cida_count(const void* block, size_t size) {
  // The count and count + 1 offsets of 4 bytes each.
  return counted(block, size, 0, sizeof(UINT), 2);
}

UINT file_group_count(const void* block, size_t size, bool wide) {
  return counted(block, size, sizeof(UINT), wide ? kWideGroupEntry : kNarrowGroupEntry, 0);
}

bool read_block_dword(const void* block, size_t size, DWORD& value) {
  if (!block || size < sizeof(DWORD)) return false;
  std::memcpy(&value, block, sizeof(DWORD));
  return true;
}

std::vector<BYTE> copy_global(HGLOBAL global) {
  std::vector<BYTE> out;
  if (!global) return out;
  const SIZE_T size = ::GlobalSize(global);
  const void* p = ::GlobalLock(global);
  if (!p) return out;
  // The bytes are copied while the block is locked, as the pointer is not valid afterwards.
  out.assign(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + size);
  ::GlobalUnlock(global);
  return out;
}
