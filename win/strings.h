#pragma once
// UTF-8 <-> UTF-16 conversion for the boundaries (JSON, HTTP, files); the program works in UTF-16 inside.
// Ill-formed input never fails: each invalid sequence becomes U+FFFD (or "\xEF\xBF\xBD" in UTF-8).
#include <string>
#include <string_view>

namespace win {

std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view utf8);

}  // namespace win
