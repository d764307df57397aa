/*
 * Converts with two system calls, one that measures and one that fills a string of that size; a
 * failure to measure or allocate ends in an empty string.
 */
#include "win/strings.h"

#include <windows.h>

#include <climits>
#include <new>

namespace win {

namespace {

std::string narrow(UINT code_page, std::wstring_view text) {
  // The system takes the length as an int and fails on a length of 0, so both cases end here.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int len = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(code_page, 0, text.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out;
  try {
    out.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return {};
  }
  ::WideCharToMultiByte(code_page, 0, text.data(), len, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) { return narrow(CP_UTF8, text); }
std::string to_ansi(std::wstring_view text) { return narrow(CP_ACP, text); }

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX)) return {};
  const int len = static_cast<int>(utf8.size());
  // Flags of 0 let ill-formed bytes be replaced; MB_ERR_INVALID_CHARS would make the call fail.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out;
  try {
    out.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return {};
  }
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, out.data(), n);
  return out;
}

}  // namespace win
