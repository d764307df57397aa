#pragma once
// Text conversion and matching used all over the program: UTF-8 and ANSI conversion, the case-insensitive
// wildcard match of the category rules, splitting by a regular expression, and version comparison.
#include <optional>
#include <string>
#include <vector>

namespace frame {

// The conversions of win/strings.h (ill-formed input becomes U+FFFD, failure gives an empty result), except
// that the result ends at its first NUL character: the whole input is converted, then cut there.
std::string to_utf8(const std::wstring& text);
std::string to_ansi(const std::wstring& text);  // the system's ANSI code page
std::wstring from_utf8(const std::string& utf8);

// "*" matches any run of characters (also none), "?" exactly one; other characters compare without regard to
// letter case (the system's per-character upper-casing).
bool wildcard_match(const std::wstring& text, const std::wstring& pattern);

// Replaces `pieces` with the parts of `text` between the matches of the ECMAScript `pattern`: the part before
// the first match and parts between adjacent matches are kept even when empty, the part after the last match
// only when it is not empty. False, with `pieces` untouched, for an empty text or pattern, or a pattern that
// is not a valid expression.
bool regex_split(const std::wstring& text, const std::wstring& pattern, std::vector<std::wstring>& pieces);

// Compares dotted versions ("2.0.0.10"): positive when a is newer, 0 when equal, negative when older.
// At the first pair of parts that differ as text both are read as decimal numbers (leading blanks and a
// sign allowed, trailing characters ignored, so "01" equals "1"); when all common parts are equal the one with
// more parts is newer (1 / -1). Empty when a differing part is not a number or is out of the 32-bit range:
// such a version is unknown.
std::optional<int> compare_version(const std::wstring& a, const std::wstring& b);

// True only when `candidate` is known to be newer than `current`; an unknown comparison is "not newer".
bool is_newer_version(const std::wstring& candidate, const std::wstring& current);

}  // namespace frame
