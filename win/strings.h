#pragma once
// UTF-8 <-> UTF-16 conversion for the boundaries (JSON, HTTP, files); the program works in UTF-16 inside.
// Ill-formed input never fails: each invalid sequence becomes U+FFFD (or "\xEF\xBF\xBD" in UTF-8).
// The whole input is converted, NUL characters included. Failure (a text beyond 2 GiB, no memory for the
// result) gives an empty result.
#include <string>
#include <string_view>

namespace win {

std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view utf8);
// The text in the system's ANSI code page; characters it lacks become its default character.
std::string to_ansi(std::wstring_view text);

}  // namespace win
