#pragma once
// Value-at-a-time registry access: each call opens the key, reads or writes one value and closes it again.
// Reads change the caller's variable only when the stored value has the expected type, so a caller that puts
// its default into the variable first keeps that default for a missing value or one of another type.
#include <windows.h>

#include <string>

namespace frame {

// A REG_DWORD of exactly four bytes. Any other type or size leaves `value` as it was and gives false.
bool reg_read_dword(HKEY root, const std::wstring& sub_key, const std::wstring& name, DWORD& value);

// A REG_SZ or REG_EXPAND_SZ (not expanded) of at most 4094 bytes: empty data gives an empty text; otherwise the
// data must have an even byte count and end with a NUL, and the text is the part before its first NUL.
// Anything else leaves `value` as it was and gives false.
bool reg_read_string(HKEY root, const std::wstring& sub_key, const std::wstring& name, std::wstring& value);

// Create the key when it is missing and write a REG_DWORD / a REG_SZ with its terminating NUL.
bool reg_write_dword(HKEY root, const std::wstring& sub_key, const std::wstring& name, DWORD value);
bool reg_write_string(HKEY root, const std::wstring& sub_key, const std::wstring& name, const std::wstring& value);

// Deletes one value; true when it is gone afterwards (also when it was never there).
bool reg_delete_value(HKEY root, const std::wstring& sub_key, const std::wstring& name);
// Deletes a key with everything below it; true when it is gone afterwards.
bool reg_delete_tree(HKEY root, const std::wstring& sub_key);

}  // namespace frame
