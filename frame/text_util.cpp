#include "frame/text_util.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <regex>

#include "win/strings.h"

namespace frame {
namespace {

// The conversions of win/strings.h, ending at the first NUL character of the result.
template <typename Text>
Text up_to_nul(Text text) {
  const size_t nul = text.find(typename Text::value_type{});
  if (nul != Text::npos) text.resize(nul);
  return text;
}

wchar_t upper(wchar_t c) {
  return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(::CharUpperW(reinterpret_cast<LPWSTR>(
      static_cast<ULONG_PTR>(static_cast<unsigned short>(c))))));
}

// A part as the C library's string-to-long would read it in base 10; empty when it does not begin with a
// number or is out of range.
std::optional<long> read_part(const std::wstring& part) {
  const wchar_t* begin = part.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  const long v = std::wcstol(begin, &end, 10);
  if (end == begin) return std::nullopt;
  if (errno == ERANGE) return std::nullopt;
  return v;
}

}  // namespace

std::string to_utf8(const std::wstring& text) { return up_to_nul(win::to_utf8(text)); }
std::string to_ansi(const std::wstring& text) { return up_to_nul(win::to_ansi(text)); }
std::wstring from_utf8(const std::string& utf8) { return up_to_nul(win::to_wide(utf8)); }

bool wildcard_match(const std::wstring& text, const std::wstring& pattern) {
  // Iterative form of the backtracking match: remember the last star and retry from one character further.
  size_t t = 0, p = 0;
  size_t star = std::wstring::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == L'?' || upper(pattern[p]) == upper(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool regex_split(const std::wstring& text, const std::wstring& pattern, std::vector<std::wstring>& pieces) {
  if (text.empty() || pattern.empty()) return false;
  std::vector<std::wstring> out;
  try {
    const std::wregex re(pattern, std::regex_constants::ECMAScript);
    std::wsregex_token_iterator it(text.begin(), text.end(), re, -1), end;
    for (; it != end; ++it) out.push_back(it->str());
  } catch (const std::regex_error&) {
    return false;
  }
  // The token iterator keeps an empty piece before the first match and between matches, and drops an empty
  // one after the last match.
  pieces = std::move(out);
  return true;
}

std::optional<int> compare_version(const std::wstring& a, const std::wstring& b) {
  std::vector<std::wstring> pa, pb;
  regex_split(a, L"[.]", pa);
  regex_split(b, L"[.]", pb);
  const size_t common = pa.size() < pb.size() ? pa.size() : pb.size();
  for (size_t i = 0; i < common; ++i) {
    if (pa[i] == pb[i]) continue;
    const std::optional<long> va = read_part(pa[i]);
    const std::optional<long> vb = read_part(pb[i]);
    if (!va || !vb) return std::nullopt;
    const long long diff = static_cast<long long>(*va) - static_cast<long long>(*vb);
    if (diff > INT_MAX) return INT_MAX;
    if (diff < INT_MIN) return INT_MIN;
    return static_cast<int>(diff);
  }
  if (pa.size() == pb.size()) return 0;
  return pa.size() > pb.size() ? 1 : -1;
}

bool is_newer_version(const std::wstring& candidate, const std::wstring& current) {
  const std::optional<int> c = compare_version(candidate, current);
  return c && *c > 0;
}

}  // namespace frame
