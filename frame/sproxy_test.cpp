/*
 * Checks the proxy settings against the registry: the password's two stored forms and the change
 * from one to the other, what reaches the sink, and the JSON export and import. The fixture's sink
 * copies each handover into its members, where the tests compare it. Values in the text form are
 * written straight to the registry, since set_password() would store them protected.
 */
#include "frame/sproxy.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "win/registry.h"

using namespace frame;

namespace {

// REG_NONE stands for a missing key or value, so a test that expects a real type fails when
// nothing was stored.
DWORD stored_type(const sproxy& p) {
  win::reg_key key;
  DWORD type = 0, size = 0;
  if (!key.open(HKEY_CURRENT_USER, p.key_path(), KEY_READ) || !key.query_info(sproxy::kPassword, &type, &size)) {
    return REG_NONE;
  }
  return type;
}

std::vector<BYTE> stored_bytes(const sproxy& p) {
  win::reg_key key;
  std::vector<BYTE> data;
  if (key.open(HKEY_CURRENT_USER, p.key_path(), KEY_READ)) key.query_binary(sproxy::kPassword, data);
  return data;
}

// The sink is static and outlives each fixture, while the lambda holds `this`. TearDown therefore
// empties it; otherwise a later hand_over() would write into a destroyed object. `handovers` tells
// a sink that was not called from one called with empty strings.
class ProxySettings : public fresh_profile {
 protected:
  void SetUp() override {
    fresh_profile::SetUp();
    sproxy::set_proxy_sink([this](const std::string& s, const std::string& u, const std::string& pw) {
      ++handovers;
      server = s;
      user = u;
      password = pw;
    });
  }
  void TearDown() override { sproxy::set_proxy_sink(nullptr); }
  int handovers = 0;
  std::string server, user, password;
  sproxy p;
};

}  // namespace

TEST_F(ProxySettings, TextFormDecodes) {
  // Text forms can be read only with the key they were made with, so a build set to another key
  // fails here.
  EXPECT_STREQ(sproxy::text_form_key(), "bdbdkkr");
  // 7 bytes are padded to 8, which Base64 writes as 12 characters with one "=". The 9 bytes below
  // are padded to 16 and give 24 characters with two.
  const std::wstring seven = sproxy::encode_text_form(L"abcdefg");
  EXPECT_EQ(seven.size(), 12u);
  EXPECT_EQ(seven.back(), L'=');
  EXPECT_NE(seven[10], L'=');
  const std::wstring nine = sproxy::encode_text_form(L"abcdefghi");
  EXPECT_EQ(nine.size(), 24u);
  EXPECT_EQ(nine.substr(22), L"==");
  std::wstring pw;
  EXPECT_TRUE(sproxy::decode_text_form(seven, pw));
  EXPECT_EQ(pw, L"abcdefg");
  EXPECT_TRUE(sproxy::decode_text_form(nine, pw));
  EXPECT_EQ(pw, L"abcdefghi");
  // Five characters but eight UTF-8 bytes (1 + 2 + 1 + 1 + 3), so the round trip covers characters
  // of two and three bytes.
  EXPECT_TRUE(sproxy::decode_text_form(sproxy::encode_text_form(L"p\u00E4ss\u20AC"), pw));
  EXPECT_EQ(pw, L"p\u00E4ss\u20AC");
  // In order: a length of 3, a digit after "=", "=" in the second place, a character outside the
  // alphabet, padding before the last group, and a leading "=".
  for (const wchar_t* bad : {L"abc", L"ab=c", L"a===", L"ab!d", L"QQ==QQ==", L"=AAA"}) {
    pw = L"untouched";
    EXPECT_FALSE(sproxy::decode_text_form(bad, pw)) << bad;
    EXPECT_EQ(pw, L"untouched");
  }
}

TEST_F(ProxySettings, PasswordIsStoredProtected) {
  EXPECT_EQ(p.password(), L"");
  ASSERT_TRUE(p.set_password(L"s3cret \u00E4\u20AC"));
  EXPECT_EQ(stored_type(p), static_cast<DWORD>(REG_BINARY));
  const std::vector<BYTE> blob = stored_bytes(p);
  const std::string utf8 = "s3cret \xC3\xA4\xE2\x82\xAC";
  EXPECT_EQ(std::search(blob.begin(), blob.end(), utf8.begin(), utf8.end()), blob.end());  // not in clear
  EXPECT_EQ(p.password(), L"s3cret \u00E4\u20AC");

  // The empty password replaces the protected value with an empty string, hence the change of
  // type.
  ASSERT_TRUE(p.set_password(L""));
  EXPECT_EQ(p.password(), L"");
  EXPECT_EQ(stored_type(p), static_cast<DWORD>(REG_SZ));

  // Damaged data reads as no password.
  reg_write_string(HKEY_CURRENT_USER, p.key_path(), sproxy::kPassword, L"not*base64");
  // Ten characters are no multiple of 4, so the text is refused before its "*" is looked at.
  EXPECT_EQ(p.password(), L"");
  win::reg_key key;
  ASSERT_TRUE(key.create(HKEY_CURRENT_USER, p.key_path()));
  ASSERT_TRUE(key.set_binary(sproxy::kPassword, "garbage", 7));
  EXPECT_EQ(p.password(), L"");
}

TEST_F(ProxySettings, TextFormIsMigratedAtLoad) {
  reg_write_string(HKEY_CURRENT_USER, p.key_path(), sproxy::kPassword, sproxy::encode_text_form(L"hunter2"));
  p.set_username(L"u");
  p.set_server(L"http://proxy:8080");
  p.load();  // switched off: nothing handed over, but the password is protected now
  EXPECT_EQ(handovers, 0);
  EXPECT_EQ(stored_type(p), static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(p.password(), L"hunter2");

  // Puts the text form back over the protected value, this time to be converted by password()
  // without load().
  reg_write_string(HKEY_CURRENT_USER, p.key_path(), sproxy::kPassword, sproxy::encode_text_form(L"texted"));
  EXPECT_EQ(p.password(), L"texted");  // reading migrates too
  EXPECT_EQ(stored_type(p), static_cast<DWORD>(REG_BINARY));
}

// User name and password go apart (either may hold a ':'), and only as a pair.
TEST_F(ProxySettings, CredentialsAndHandOver) {
  // `user_sent` also tells the expected result of credentials(): true exactly when it is not
  // empty.
  const struct Case {
    const wchar_t* user;
    const wchar_t* password;
    const char* user_sent;
    const char* password_sent;
  } cases[] = {
      {L"u", L"", "", ""},  // a user with an empty password: no credentials
      {L"", L"pw", "", ""},
      {L"user", L"pw", "user", "pw"},
      {L"corp:alice", L"p:w", "corp:alice", "p:w"},
      {L"\u00E9mile", L"m\u00F6t", "\xC3\xA9mile", "m\xC3\xB6t"},
  };
  p.set_server(L"http://proxy.example:3128");
  // The switch has not been set yet and reads as 0, so load() must not call the sink.
  p.load();
  EXPECT_EQ(handovers, 0);
  p.set_enabled(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_sent);
    p.set_username(c.user);
    p.set_password(c.password);
    std::wstring u, pw;
    EXPECT_EQ(p.credentials(u, pw), *c.user_sent != 0);
    const int before = handovers;
    p.load();
    // One call per load even in the first two cases, where the server goes out with no
    // credentials.
    EXPECT_EQ(handovers, before + 1);
    EXPECT_EQ(server, "http://proxy.example:3128");
    EXPECT_EQ(user, c.user_sent);
    EXPECT_EQ(password, c.password_sent);
  }
}

TEST_F(ProxySettings, JsonNeverCarriesThePassword) {
  p.set_enabled(1);
  p.set_server(L"srv:80");
  p.set_username(L"me");
  p.set_password(L"topsecret");
  Json::Value v;
  EXPECT_TRUE(p.to_json(v));
  EXPECT_EQ(v.size(), 3u);
  // JsonCpp compares the type as well as the number, so the expected value has to be unsigned like
  // the one to_json() writes.
  EXPECT_EQ(v["open"], Json::Value(1u));
  EXPECT_EQ(v["server"], Json::Value("srv:80"));
  EXPECT_EQ(v["username"], Json::Value("me"));
  EXPECT_FALSE(v.isMember("pwd"));
  // Searching the written text finds the password under whatever member it might appear.
  EXPECT_EQ(Json::writeString(Json::StreamWriterBuilder(), v).find("topsecret"), std::string::npos);

  // Switched off first, so that the import has a visible change to make.
  p.set_enabled(0);
  EXPECT_TRUE(p.from_json(v));
  EXPECT_EQ(p.enabled(), 1);
  EXPECT_EQ(p.server(), L"srv:80");
  EXPECT_EQ(p.password(), L"topsecret");  // no "pwd" member, the same server and user: the stored password stays

  // A backup that carries the password: it is taken and stored protected.
  Json::Value old;
  // Server and user differ from the stored ones, but a "pwd" member is taken whatever they are.
  ASSERT_TRUE(parse_json_text(R"({"open": 0, "server": "s", "username": "u", "pwd": "fromBackup"})", old));
  EXPECT_TRUE(p.from_json(old));
  EXPECT_EQ(p.password(), L"fromBackup");
  EXPECT_EQ(stored_type(p), static_cast<DWORD>(REG_BINARY));
  // An array is not an object, so read_json() refuses it before anything is written.
  EXPECT_FALSE(p.from_json(Json::Value(Json::arrayValue)));
}
