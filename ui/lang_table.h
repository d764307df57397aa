#pragma once
// ui::LangTable: the texts of one language, by text id ("STRID_..."), read from a "gdstrings.ini" file.
//
// File format: UTF-8 (a byte-order mark is allowed) or UTF-16LE with its byte-order mark; one "ID=text" a line;
// spaces around the id and the text are dropped; empty lines, lines starting with ';', '#' or "//" and section
// lines "[...]" are skipped; a later line with the same id replaces the earlier text. Texts are kept as written:
// the two-character sequences "\r" and "\n" are turned into line breaks by UnescapeLangText when a text is used.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LangTable {
 public:
  // Replaces the table with the file's texts; false (table left empty) when the bytes hold no text at all.
  bool Load(std::string_view bytes);
  void Clear() { texts_.clear(); }

  bool Has(const std::wstring& id) const { return texts_.count(id) != 0; }
  // The text as written, or empty when the id is missing.
  std::wstring GetRaw(const std::wstring& id) const;
  // The text with its escapes turned into line breaks, or empty when the id is missing.
  std::wstring GetText(const std::wstring& id) const;
  std::vector<std::wstring> Ids() const;
  size_t Size() const { return texts_.size(); }

 private:
  std::map<std::wstring, std::wstring> texts_;
};

// "\r" -> carriage return, "\n" -> line feed; every other character stays.
std::wstring UnescapeLangText(std::wstring_view text);

}  // namespace ui
