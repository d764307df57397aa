/*
 * Filters and checks text for file names against one shared test of forbidden characters.
 */
#include "items/file_name_text.h"

#include <cwchar>

bool is_invalid_file_name_char(wchar_t c) {
  return c < 32 || std::wcschr(L"\\/:*?\"<>|", c) != nullptr;
}

std::wstring strip_invalid_file_name_chars(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text)
    if (!is_invalid_file_name_char(c)) out.push_back(c);
  return out;
}

bool is_valid_file_name_text(const std::wstring& text) {
  bool meaningful = false;
  for (wchar_t c : text) {
    if (is_invalid_file_name_char(c)) return false;
    // One character other than a space or dot is enough; "..." and an empty text fail.
    if (c != L' ' && c != L'.') meaningful = true;
  }
  return meaningful;
}
