/*
 * Drives the proxy page through the settings window and compares three things: what the fields
 * show, what the proxy settings store and what is handed to the HTTP requests. The fixture puts
 * its own sink in place of the real receiver and records each hand-over in `sink`. Tests call show
 * to open the page, act through the driver and then use take to collect the hand-overs since the
 * last call.
 */
#include "settings/proxy_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/sproxy.h"
#include "testing/settings/settings_test_support.h"

namespace settings {
namespace {

// One hand-over as the sink received it; the defaulted comparison lets whole lists be checked at
// once.
struct handed {
  std::string server;
  std::string user;
  std::string password;
  bool operator==(const handed&) const = default;
};

class ProxyPage : public settings_test::settings_window_test {
 protected:
  void SetUp() override {
    settings_window_test::SetUp();
    // The sink refers to this fixture, so TearDown has to remove it before the fixture is gone.
    frame::sproxy::set_proxy_sink(
        [this](const std::string& server, const std::string& user, const std::string& password) {
          sink.push_back({server, user, password});
        });
  }
  void TearDown() override {
    // The window goes first, with the sink still in place: a hand-over made while it closes lands
    // in a live vector.
    settings_window_test::TearDown();
    frame::sproxy::set_proxy_sink(nullptr);
  }
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"proxy");
    sink.clear();  // whatever the start handed over
  }
  std::shared_ptr<frame::sproxy> proxy() { return frame::scenter::instance().proxy(); }
  // Swapping empties the record, so each step sees only its own hand-overs.
  std::vector<handed> take() {
    std::vector<handed> out;
    out.swap(sink);
    return out;
  }

  std::vector<handed> sink;
};

// The edge cases of the page against what reaches the HTTP requests.
TEST_F(ProxyPage, WhatIsStoredAndWhatTheRequestsGet) {
  show();
  // Three empty strings are a hand-over that says "no proxy"; an empty list means that nothing was
  // handed over.
  const handed none{"", "", ""};
  // The order matters: each case starts from the settings the one before it left. The password
  // typed in the fourth is still stored in the last, where it is not handed over because the user
  // name is empty.
  const struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<handed> expect;
  } cases[] = {
      {"a server typed while off is stored, not used",
       [&] {
         driver_.type_into(L"re_proxy_server", L"http://proxy.example:3128");
         driver_.press_enter();
       },
       {}},
      {"switching on hands it over", [&] { driver_.click(L"cb_open_proxy"); }, {{"http://proxy.example:3128", "", ""}}},
      {"a user with an empty password: no credentials yet",
       [&] {
         driver_.type_into(L"re_proxy_username", L"corp:alice");
         driver_.move_focus();
       },
       {{"http://proxy.example:3128", "", ""}}},
      {"a password", [&] {
         driver_.type_into(L"re_proxy_pwd", L"s3cret");
         driver_.press_enter();
       },
       {{"http://proxy.example:3128", "corp:alice", "s3cret"}}},
      {"clearing the user: no credentials",
       [&] {
         driver_.type_into(L"re_proxy_username", L"");
         driver_.press_enter();
       },
       {{"http://proxy.example:3128", "", ""}}},
      {"switching off: no proxy", [&] { driver_.click(L"cb_open_proxy"); }, {none}},
      {"on again: the stored values without retyping", [&] { driver_.click(L"cb_open_proxy"); },
       {{"http://proxy.example:3128", "", ""}}},
  };
  for (const Case& c : cases) {
    c.act();
    // A field left by Enter commits again when it loses the focus to the next control: only the last hand-over
    // says what the requests use now.
    std::vector<handed> got = take();
    // Keeps the last hand-over only. An empty expectation is not trimmed, so there a single
    // hand-over fails the case; an empty result is left alone, as it has no last element to keep.
    if (!c.expect.empty() && !got.empty()) got.erase(got.begin(), got.end() - 1);
    EXPECT_EQ(got, c.expect) << c.what;
  }
  // The stored side after the last case: the password outlived both the cleared user name and the
  // switching off.
  EXPECT_EQ(proxy()->enabled(), 1);
  EXPECT_EQ(proxy()->server(), L"http://proxy.example:3128");
  EXPECT_EQ(proxy()->username(), L"");
  EXPECT_EQ(proxy()->password(), L"s3cret");
  // Enter then a click elsewhere stores and hands over the same text twice: no harm.
  driver_.type_into(L"re_proxy_server", L"proxy:8080");
  driver_.press_enter();
  driver_.move_focus();
  EXPECT_EQ(take(), (std::vector<handed>{{"proxy:8080", "", ""}, {"proxy:8080", "", ""}}));
}

TEST_F(ProxyPage, ThePasswordFieldIsMaskedAndShowsTheStoredPassword) {
  // Stored before the window opens, because the page reads the values when it is built.
  proxy()->set_password(L"hunter2");
  proxy()->set_username(L"bob");
  show();
  auto* field = driver_.find_as<ui::RichEdit>(L"re_proxy_pwd");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->IsPassword());
  EXPECT_EQ(field->GetText(), L"hunter2");
  // One dot for each of the 7 characters of "hunter2".
  EXPECT_EQ(field->GetDisplayText(), std::wstring(7, L'\u25CF'));
  EXPECT_EQ(field->GetFittedText().find(L"hunter2"), std::wstring::npos);
  EXPECT_EQ(field->GetToolTipText(), L"");
  EXPECT_EQ(driver_.find_as<ui::RichEdit>(L"re_proxy_username")->GetText(), L"bob");
}

TEST_F(ProxyPage, APasswordThatCouldNotBeStoredIsShownAsStoredWithATip) {
  proxy()->set_password(L"old-one");
  show();
  auto* field = driver_.find_as<ui::RichEdit>(L"re_proxy_pwd");
  ASSERT_EQ(field->GetText(), L"old-one");
  // From here the proxy key cannot be written (nor read): it is a link to nowhere.
  ::RegDeleteTreeW(HKEY_CURRENT_USER, proxy()->key_path().c_str());
  HKEY link = nullptr;
  // The old key is deleted first so that this call can create it anew as a link. It is volatile,
  // so it is not written to disk.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, proxy()->key_path().c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &link, nullptr),
            ERROR_SUCCESS);
  // The path names no existing key, so opening the link fails. A link value is stored without its
  // terminating null, hence the shortened size below.
  const wchar_t target[] = L"\\Registry\\Nowhere\\At\\All";
  ::RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target),
                   sizeof(target) - sizeof(wchar_t));
  ::RegCloseKey(link);
  // Proves that storing really fails now; otherwise the checks below would say nothing about the
  // refusal.
  ASSERT_FALSE(proxy()->set_password(L"probe"));

  driver_.type_into(field, L"new-one");
  driver_.press_enter();
  // Compared with the getter instead of "old-one", since the key cannot be read either.
  EXPECT_EQ(field->GetText(), proxy()->password());  // what is stored, not what was typed
  EXPECT_NE(field->GetText(), L"new-one");
  ui::Control* tip = driver_.find(L"lb_proxy_tips");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_PROXY_PWD_NOT_SAVED"));
  // The tip must reveal neither the typed password nor the earlier one.
  EXPECT_EQ(tip->GetText().find(L"new-one"), std::wstring::npos);
  EXPECT_EQ(tip->GetText().find(L"old-one"), std::wstring::npos);
  // The page's handler also returns before its hand-over step when storing fails.
  EXPECT_TRUE(take().empty());  // switched off: nothing handed over
}

}  // namespace
}  // namespace settings
