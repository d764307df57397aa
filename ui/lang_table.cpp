/*
 * Parses the bytes of a language file into a map from id to text and answers lookups from it. Load
 * first decodes the whole input to wide characters, so the line parsing is the same for both
 * encodings. Escapes stay untouched in the map and are resolved on each GetText call.
 */
#include "ui/lang_table.h"

#include "win/strings.h"

namespace ui {

namespace {

// The result is a view into the argument and is valid only as long as the text behind it.
std::wstring_view Trim(std::wstring_view s) {
  const wchar_t* ws = L" \t\r\n\f\v\xFEFF";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::wstring_view::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::wstring DecodeText(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring text;
    // Low byte first: the bytes 2D 4E become 0x4E2D. An odd byte at the end is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return win::to_wide(bytes);
}

}  // namespace

bool LangTable::Load(std::string_view bytes) {
  texts_.clear();
  const std::wstring text = DecodeText(bytes);
  size_t pos = 0;
  while (pos < text.size()) {
    // Either character ends a line, so "\r\n" yields an extra empty line, which is skipped below.
    size_t end = text.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring_view line = Trim(std::wstring_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == L';' || line[0] == L'#' || line[0] == L'[' || line.substr(0, 2) == L"//")
      continue;
    // Only the first '=' splits the line: "A=b=c" gives the text "b=c".
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    std::wstring_view id = Trim(line.substr(0, eq));
    if (id.empty()) continue;
    texts_[std::wstring(id)] = std::wstring(Trim(line.substr(eq + 1)));
  }
  return !texts_.empty();
}

std::wstring LangTable::GetRaw(const std::wstring& id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? std::wstring() : it->second;
}

std::wstring LangTable::GetText(const std::wstring& id) const { return UnescapeLangText(GetRaw(id)); }

std::vector<std::wstring> LangTable::Ids() const {
  std::vector<std::wstring> ids;
  ids.reserve(texts_.size());
  for (const auto& [id, text] : texts_) ids.push_back(id);
  return ids;
}

std::wstring UnescapeLangText(std::wstring_view text) {
  std::wstring result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end or before another letter is copied as it is.
    if (text[i] == L'\\' && i + 1 < text.size() && (text[i + 1] == L'r' || text[i + 1] == L'n')) {
      result += text[i + 1] == L'r' ? L'\r' : L'\n';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace ui
