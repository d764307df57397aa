#pragma once
// Base of the settings tests: every test starts from a profile without the program's keys and Run values,
// also when several tests run in one process. Beside it the small readers the settings tests share.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "win/registry.h"

namespace frame {

class fresh_profile : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Tessarine");
    reg_delete_value(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tessarine");
    reg_delete_value(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tessarine-Topbox");
  }
};

// A document in the stream writer's default form, to compare documents as text.
inline std::string json_text(const Json::Value& v) { return Json::writeString(Json::StreamWriterBuilder(), v); }

// A document from its text; a text that does not parse fails the test.
inline Json::Value json_value(const char* text) {
  Json::Value v;
  EXPECT_TRUE(parse_json_text(text, v)) << text;
  return v;
}

// A REG_DWORD under HKEY_CURRENT_USER, `fallback` when it is missing or of another type.
inline DWORD stored_dword(const std::wstring& key_path, const wchar_t* name, DWORD fallback = 0xDEAD) {
  DWORD v = fallback;
  reg_read_dword(HKEY_CURRENT_USER, key_path, name, v);
  return v;
}

// The names of the sub-keys of a key under HKEY_CURRENT_USER; none when it is missing.
inline std::vector<std::wstring> sub_key_names(const std::wstring& path) {
  win::reg_key key;
  if (!key.open(HKEY_CURRENT_USER, path, KEY_READ)) return {};
  return key.subkey_names();
}

}  // namespace frame
