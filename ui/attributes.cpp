/*
 * Turns the text of layout attributes into numbers, switches, colours, rectangles, sizes and lists
 * of names or pairs. The value parsers report success as a bool, and the number, switch, rectangle
 * and size parsers write their result only on success, so a caller's default survives bad text.
 * Rectangles and sizes are split at commas and each part goes through the integer parser.
 */
#include "ui/attributes.h"

#include <cwchar>
#include <cwctype>

#include "ui/global_manager.h"
#include "ui/res_path.h"

namespace ui {

namespace {

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && std::iswspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && std::iswspace(s.back())) s.remove_suffix(1);
  return s;
}

// Needs exactly `count` numbers: for 4, "1,2,3" fails for want of a comma and "1,2,3,4,5" because
// one is left over. `out` may be partly filled on failure, so callers pass a local array.
bool ParseInts(std::wstring_view text, int* out, size_t count) {
  size_t i = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t comma = text.find(L',', i);
    const std::wstring_view part = text.substr(i, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - i);
    if (!ParseInt(part, out[k])) return false;
    if (k + 1 < count) {
      if (comma == std::wstring_view::npos) return false;
      i = comma + 1;
    } else if (comma != std::wstring_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseInt(std::wstring_view text, int& value) {
  text = Trim(text);
  if (text.empty()) return false;
  // The view need not end in a null character, which wcstol relies on, hence the copy.
  std::wstring s(text);
  wchar_t* end = nullptr;
  const long v = std::wcstol(s.c_str(), &end, 10);
  // Refuses text without digits and text with a tail, such as "12px".
  if (end == s.c_str() || *end != 0) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseDouble(std::wstring_view text, double& value) {
  text = Trim(text);
  if (text.empty()) return false;
  std::wstring s(text);
  wchar_t* end = nullptr;
  const double v = std::wcstod(s.c_str(), &end);
  if (end == s.c_str() || *end != 0) return false;
  value = v;
  return true;
}

bool ParseBool(std::wstring_view text, bool& value) {
  const std::wstring t = AsciiLower(Trim(text));
  if (t == L"true" || t == L"1") {
    value = true;
    return true;
  }
  if (t == L"false" || t == L"0") {
    value = false;
    return true;
  }
  return false;
}

bool ParseColor(std::wstring_view text, uint32_t& argb) {
  text = Trim(text);
  if (text.empty()) return false;
  if (text[0] == L'#') {
    std::wstring hex(text.substr(1));
    if (hex.size() != 6 && hex.size() != 8) return false;
    // wcstoul alone would accept a sign or stop quietly at a bad character.
    for (wchar_t c : hex)
      if (!std::iswxdigit(c)) return false;
    uint32_t v = static_cast<uint32_t>(std::wcstoul(hex.c_str(), nullptr, 16));
    // Six digits carry no alpha, so "#102030" becomes 0xFF102030.
    if (hex.size() == 6) v |= 0xFF000000u;
    argb = v;
    return true;
  }
  return GlobalManager::GetTextColor(std::wstring(text), argb);
}

bool ParseRect(std::wstring_view text, RECT& rect) {
  int v[4];
  if (!ParseInts(text, v, 4)) return false;
  rect = RECT{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(std::wstring_view text, SIZE& size) {
  int v[2];
  if (!ParseInts(text, v, 2)) return false;
  size = SIZE{v[0], v[1]};
  return true;
}

// Stops at the first malformed pair and returns those read before it: "a='1' b=2" yields only a.
// Spaces around the equals sign are allowed.
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text) {
  std::vector<std::pair<std::wstring, std::wstring>> result;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::iswspace(text[i])) ++i;
    const size_t name_start = i;
    while (i < text.size() && text[i] != L'=' && !std::iswspace(text[i])) ++i;
    std::wstring name(text.substr(name_start, i - name_start));
    while (i < text.size() && std::iswspace(text[i])) ++i;
    if (name.empty() || i >= text.size() || text[i] != L'=') break;
    ++i;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    if (i >= text.size() || (text[i] != L'"' && text[i] != L'\'')) break;
    // Only the same quote ends the value, so the other kind can appear inside it.
    const wchar_t quote = text[i++];
    const size_t value_start = i;
    while (i < text.size() && text[i] != quote) ++i;
    if (i >= text.size()) break;
    result.emplace_back(std::move(name), std::wstring(text.substr(value_start, i - value_start)));
    ++i;
  }
  return result;
}

std::vector<std::wstring> SplitClassNames(std::wstring_view classes) {
  std::vector<std::wstring> names;
  size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && classes[i] == L' ') ++i;
    size_t j = i;
    while (j < classes.size() && classes[j] != L' ') ++j;
    // Trailing spaces leave an empty last piece, which is dropped here.
    if (j > i) names.emplace_back(classes.substr(i, j - i));
    i = j;
  }
  return names;
}

}  // namespace ui
