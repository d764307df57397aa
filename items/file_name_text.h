#pragma once
// Text that becomes a file name: the characters a file name cannot hold, and the checks the rename paths use.
#include <string>

// Control characters (below 32) and \ / : * ? " < > |.
bool is_invalid_file_name_char(wchar_t c);
// The text without those characters (what a rename editor keeps of typed or pasted text).
std::wstring strip_invalid_file_name_chars(const std::wstring& text);
// A name a rename may use: not empty, not only spaces and dots, and no invalid character.
bool is_valid_file_name_text(const std::wstring& text);
