/*
 * Checks the registry helpers against the real HKEY_CURRENT_USER, with the test values under one
 * probe key. The reading tests plant their values through the Windows API instead of the helpers
 * under test, so a type or byte count can be wrong on purpose. The tests share that key, and the
 * last one deletes its whole tree.
 */
#include "frame/registry.h"

#include <gtest/gtest.h>

#include <string>

using namespace frame;

namespace {

const wchar_t kKey[] = L"Software\\RegistryProbe";

// The size counts bytes, with the terminator where one is wanted: L"hello" takes (5 + 1) * 2 = 12.
// A failed ASSERT leaves only this helper, so the test that called it goes on.
void put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Stores the bytes exactly as given (RegSetValueExW of Wine adds a missing terminator to REG_SZ data).
void put_raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  using set_value_fn = LONG(WINAPI*)(HANDLE, void*, ULONG, ULONG, const void*, ULONG);
  // Laid out like the native UNICODE_STRING: both lengths are in bytes and leave out the
  // terminator, so the name L"odd" gives 6.
  struct counted_string {
    USHORT length, maximum;
    const wchar_t* buffer;
  } value_name{static_cast<USHORT>(wcslen(name) * 2), static_cast<USHORT>(wcslen(name) * 2), name};
  auto set_value = reinterpret_cast<set_value_fn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey"));
  ASSERT_NE(set_value, nullptr);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // Zero is the native success status. EXPECT rather than ASSERT lets the handle be closed after a
  // failure.
  EXPECT_EQ(set_value(key, &value_name, 0, type, data, size), 0);
  RegCloseKey(key);
}

}  // namespace

TEST(Registry, DwordReadsOnlyRealDwords) {
  DWORD four = 7;
  put(L"dw", REG_DWORD, &four, 4);
  put(L"sz4", REG_SZ, L"ab", 4);     // four bytes, another type
  put(L"bin4", REG_BINARY, "\x01\x02\x03\x04", 4);
  unsigned long long eight = 5;
  put(L"qw", REG_QWORD, &eight, 8);

  // No test value is 99, so a variable left alone can be told from one that was read.
  DWORD v = 99;
  EXPECT_TRUE(reg_read_dword(HKEY_CURRENT_USER, kKey, L"dw", v));
  EXPECT_EQ(v, 7u);
  for (const wchar_t* name : {L"sz4", L"bin4", L"qw", L"missing"}) {
    v = 99;
    EXPECT_FALSE(reg_read_dword(HKEY_CURRENT_USER, kKey, name, v)) << name;
    EXPECT_EQ(v, 99u) << name;  // the caller's default stays
  }
  EXPECT_FALSE(reg_read_dword(HKEY_CURRENT_USER, L"Software\\NoSuchKey", L"dw", v));
  EXPECT_EQ(v, 99u);
}

TEST(Registry, StringRules) {
  put(L"plain", REG_SZ, L"hello", 12);
  put(L"expand", REG_EXPAND_SZ, L"%TEMP%", 14);
  put(L"empty", REG_SZ, L"", 0);
  put_raw(L"unterminated", REG_SZ, L"abc", 6);
  // Three bytes are one and a half UTF-16 units, so they cannot form a whole string.
  put_raw(L"odd", REG_SZ, "a\0b", 3);
  put(L"multi", REG_MULTI_SZ, L"a\0b\0", 10);
  // Six units, the last a terminator; the read is expected to stop at the first null and give
  // L"ab".
  put(L"inner", REG_SZ, L"ab\0cd", 12);
  std::wstring big(2047, L'x');  // 4096 bytes with the terminator: over the limit
  put(L"big", REG_SZ, big.c_str(), static_cast<DWORD>((big.size() + 1) * 2));
  std::wstring fits(2046, L'y');  // 4094 bytes
  put(L"fits", REG_SZ, fits.c_str(), static_cast<DWORD>((fits.size() + 1) * 2));
  DWORD n = 1;
  put(L"number", REG_DWORD, &n, 4);

  struct {
    const wchar_t* name;
    bool ok;
    std::wstring text;
  } cases[] = {
      {L"plain", true, L"hello"}, {L"expand", true, L"%TEMP%"}, {L"empty", true, L""},
      {L"unterminated", false, L""}, {L"odd", false, L""}, {L"multi", false, L""},
      {L"inner", true, L"ab"}, {L"big", false, L""}, {L"fits", true, fits},
      {L"number", false, L""}, {L"missing", false, L""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so a failed read that clears the caller's text shows up.
    std::wstring v = L"default";
    EXPECT_EQ(reg_read_string(HKEY_CURRENT_USER, kKey, c.name, v), c.ok) << c.name;
    EXPECT_EQ(v, c.ok ? c.text : std::wstring(L"default")) << c.name;
  }
}

TEST(Registry, WritesCreateKeysAndReplaceTypes) {
  const std::wstring key = std::wstring(kKey) + L"\\a\\b";
  EXPECT_TRUE(reg_write_string(HKEY_CURRENT_USER, key, L"v", L"text"));
  EXPECT_TRUE(reg_write_dword(HKEY_CURRENT_USER, key, L"v", 3));  // a string replaced by a number
  DWORD d = 0;
  EXPECT_TRUE(reg_read_dword(HKEY_CURRENT_USER, key, L"v", d));
  EXPECT_EQ(d, 3u);
  std::wstring s;
  EXPECT_FALSE(reg_read_string(HKEY_CURRENT_USER, key, L"v", s));

  EXPECT_TRUE(reg_delete_value(HKEY_CURRENT_USER, key, L"v"));
  EXPECT_TRUE(reg_delete_value(HKEY_CURRENT_USER, key, L"v"));  // already gone
  EXPECT_FALSE(reg_read_dword(HKEY_CURRENT_USER, key, L"v", d));
  EXPECT_TRUE(reg_delete_tree(HKEY_CURRENT_USER, kKey));
  // The tree is gone by now, and deleting an absent one still has to count as success.
  EXPECT_TRUE(reg_delete_tree(HKEY_CURRENT_USER, kKey));
  EXPECT_FALSE(reg_delete_tree(HKEY_CURRENT_USER, L""));  // never the root itself
}
