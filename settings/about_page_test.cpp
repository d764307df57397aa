#include "settings/about_page.h"

#include <gtest/gtest.h>

#include "frame/app_paths.h"
#include "frame/configure.h"
#include "testing/settings/settings_test_support.h"

namespace settings {
namespace {

class AboutPage : public settings_test::settings_window_test {
 protected:
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"about");
  }
};

TEST_F(AboutPage, VersionLinkUpdateButtonAndSwitch) {
  show();
  EXPECT_EQ(driver_.find(L"lb_ver")->GetText(), L"Version 1.2.3.4");  // the module's version in the text's form

  driver_.click(L"hb_tessari");  // a link-like label: it acts when the button goes up over it
  ASSERT_EQ(services_->urls.size(), 1u);
  EXPECT_EQ(services_->urls[0].first, driver_.hwnd());
  EXPECT_EQ(services_->urls[0].second, frame::make_site_url(L"setting"));
  EXPECT_NE(services_->urls[0].second.find(L"utm_source=setting"), std::wstring::npos);
  // Pressed on the link and released elsewhere: nothing.
  const RECT& link = driver_.find(L"hb_tessari")->GetPos();
  ::SendMessageW(driver_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(link.left + 2, link.top + 2));
  ::SendMessageW(driver_.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(link.left + 2, link.bottom + 60));
  EXPECT_EQ(services_->urls.size(), 1u);

  driver_.click(L"btn_update");
  ASSERT_EQ(services_->updates.size(), 1u);
  EXPECT_EQ(services_->updates[0].first, driver_.hwnd());  // opened over the settings window
  EXPECT_TRUE(services_->updates[0].second);                // shown

  const frame::configure& config = frame::configure::instance();
  EXPECT_TRUE(driver_.ticked(L"cb_auto_update"));
  driver_.click(L"cb_auto_update");
  EXPECT_FALSE(config.auto_update());
  driver_.click(L"cb_auto_update");
  EXPECT_TRUE(config.auto_update());
}

}  // namespace
}  // namespace settings
