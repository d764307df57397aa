#pragma once
// An open registry key, closed when the owner goes.
//
//   win::reg_key key;
//   if (key.create(HKEY_CURRENT_USER, L"Software\\Tessarine")) key.set_dword(L"Count", 3);
//   DWORD n = 0;
//   if (key.open(HKEY_CURRENT_USER, L"Software\\Tessarine", KEY_READ) && key.query_dword(L"Count", n)) ...
//
// Every operation answers false (or an empty result) on failure; last_status() then tells the system's error
// code (ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_UNSUPPORTED_TYPE for a value of another type).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win {

class reg_key {
 public:
  reg_key() = default;
  explicit reg_key(HKEY adopt) : key_(adopt) {}
  reg_key(reg_key&& other) noexcept;
  reg_key& operator=(reg_key&& other) noexcept;
  reg_key(const reg_key&) = delete;
  reg_key& operator=(const reg_key&) = delete;
  ~reg_key() { close(); }

  // Opens or creates `subkey` under `parent` (closing the key held before). `created` tells whether it is new.
  bool create(HKEY parent, const std::wstring& subkey, REGSAM access = KEY_READ | KEY_WRITE,
              bool* created = nullptr, DWORD options = REG_OPTION_NON_VOLATILE);
  // Opens an existing key (closing the key held before).
  bool open(HKEY parent, const std::wstring& subkey, REGSAM access = KEY_READ | KEY_WRITE);
  void close();

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  void attach(HKEY key);  // closes the held key and takes `key`
  HKEY release();          // gives up the key without closing it
  LSTATUS last_status() const { return status_; }

  // Values. A null or empty name is the key's default value.
  bool query_dword(const wchar_t* name, DWORD& value) const;
  bool query_qword(const wchar_t* name, std::uint64_t& value) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded); a missing terminating null is tolerated, the text ends at the
  // first null.
  bool query_string(const wchar_t* name, std::wstring& value) const;
  bool query_multi_string(const wchar_t* name, std::vector<std::wstring>& values) const;
  // Any type; `type` receives the value's type when not null.
  bool query_binary(const wchar_t* name, std::vector<BYTE>& value, DWORD* type = nullptr) const;
  // The value's type and size in bytes; false when it does not exist.
  bool query_info(const wchar_t* name, DWORD* type, DWORD* size) const;
  bool has_value(const wchar_t* name) const { return query_info(name, nullptr, nullptr); }

  bool set_dword(const wchar_t* name, DWORD value);
  bool set_qword(const wchar_t* name, std::uint64_t value);
  bool set_string(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ);  // or REG_EXPAND_SZ
  bool set_multi_string(const wchar_t* name, const std::vector<std::wstring>& values);
  bool set_binary(const wchar_t* name, const void* data, DWORD size, DWORD type = REG_BINARY);
  bool delete_value(const wchar_t* name);

  // Sub-keys of this key.
  bool delete_subkey(const std::wstring& subkey);  // an empty key only
  bool delete_tree(const std::wstring& subkey);    // the key and everything below it
  bool has_subkey(const std::wstring& subkey) const;

  // Enumeration: false when `index` is past the end (last_status() ERROR_NO_MORE_ITEMS) or on error.
  bool enum_subkey(DWORD index, std::wstring& name) const;
  bool enum_value(DWORD index, std::wstring& name, DWORD* type = nullptr) const;
  std::vector<std::wstring> subkey_names() const;
  std::vector<std::wstring> value_names() const;

  // RegNotifyChangeKeyValue: signals `event` at the next change (asynchronous when an event is given).
  bool notify_change(bool watch_subtree, DWORD filter, HANDLE event);

 private:
  bool done(LSTATUS status) const {
    status_ = status;
    return status == ERROR_SUCCESS;
  }
  HKEY key_ = nullptr;
  mutable LSTATUS status_ = ERROR_SUCCESS;
};

}  // namespace win
