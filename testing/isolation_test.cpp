/*
 * Checks that a key created under HKEY_CURRENT_USER really lands below the tests' own registry
 * root.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include "testing/test_support.h"

TEST(TestIsolation, RegistryRootIsPrivate) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY real;
  std::wstring path = test_support::registry_root() + L"\\Software\\Probe";
  // Without the override, HKEY_CURRENT_USER is the user's own hive again, from which path is
  // spelled out.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &real);
  EXPECT_EQ(rc, ERROR_SUCCESS);
  if (rc == ERROR_SUCCESS) RegCloseKey(real);
}
