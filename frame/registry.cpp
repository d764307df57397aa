/*
 * Reads, writes and deletes registry values through a key object local to each call, and removes
 * whole trees with RegDeleteTreeW. Reads check everything before they assign the caller's
 * variable; deletes count a key or value that is already missing as success.
 */
#include "frame/registry.h"

#include <vector>

#include "win/registry.h"

namespace frame {

namespace {
// Counts the terminating NUL too: 4094 bytes are 2047 characters, so the longest text has 2046.
constexpr DWORD kMaxStringBytes = 4094;
}

bool reg_read_dword(HKEY root, const std::wstring& sub_key, const std::wstring& name, DWORD& value) {
  win::reg_key key;
  if (!key.open(root, sub_key, KEY_READ)) return false;
  DWORD stored = 0;  // query_dword answers false for any other type or size
  if (!key.query_dword(name.c_str(), stored)) return false;
  value = stored;
  return true;
}

bool reg_read_string(HKEY root, const std::wstring& sub_key, const std::wstring& name, std::wstring& value) {
  win::reg_key key;
  if (!key.open(root, sub_key, KEY_READ)) return false;
  DWORD type = 0, size = 0;
  // Type and size are asked first, so an oversized value or one of another type is refused before
  // its data is fetched.
  if (!key.query_info(name.c_str(), &type, &size)) return false;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kMaxStringBytes) return false;
  std::vector<BYTE> data;
  if (!key.query_binary(name.c_str(), data, &type)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;  // changed meanwhile
  if (data.empty()) {
    value.clear();
    return true;
  }
  // The value may have changed since query_info(), so the size is checked again on the data
  // actually read.
  if (data.size() % 2 != 0 || data.size() > kMaxStringBytes) return false;
  const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
  const size_t count = data.size() / 2;
  // The final NUL bounds the scan below. Six bytes holding "ab" and a NUL give count 3 and length
  // 2.
  if (chars[count - 1] != L'\0') return false;
  size_t length = 0;
  while (chars[length] != L'\0') ++length;
  value.assign(chars, length);
  return true;
}

bool reg_write_dword(HKEY root, const std::wstring& sub_key, const std::wstring& name, DWORD value) {
  win::reg_key key;
  return key.create(root, sub_key, KEY_ALL_ACCESS) && key.set_dword(name.c_str(), value);
}

bool reg_write_string(HKEY root, const std::wstring& sub_key, const std::wstring& name, const std::wstring& value) {
  win::reg_key key;
  return key.create(root, sub_key, KEY_ALL_ACCESS) && key.set_string(name.c_str(), value, REG_SZ);
}

bool reg_delete_value(HKEY root, const std::wstring& sub_key, const std::wstring& name) {
  win::reg_key key;
  // A missing key means the value is gone too; any other failure to open gives false.
  if (!key.open(root, sub_key, KEY_READ | KEY_SET_VALUE)) return key.last_status() == ERROR_FILE_NOT_FOUND;
  return key.delete_value(name.c_str()) || key.last_status() == ERROR_FILE_NOT_FOUND;
}

bool reg_delete_tree(HKEY root, const std::wstring& sub_key) {
  if (sub_key.empty()) return false;  // never the root itself
  LSTATUS rc = RegDeleteTreeW(root, sub_key.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace frame
