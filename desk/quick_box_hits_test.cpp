// The quick box's usage hits as the loopback collection receives them: its window's page view names only the
// page (the desktop's own page view carries the version and the start), and a quick box window that cannot be
// made is reported as the exception "cquick".
#include "frame/http_queue.h"  // first: it brings winsock2.h before windows.h

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "frame/http_request.h"
#include "frame/module.h"
#include "frame/tracker.h"
#include "testing/desk/desk_test_support.h"
#include "testing/http_test_server.h"
#include "testing/test_support.h"

namespace {

// The query of a logged hit without its "/g/collect?" and "_et" (which carries a time).
std::vector<std::string> hits(const test_support::http_test_server& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    if (r.path.rfind("/g/collect?", 0) != 0) continue;
    std::string q = r.path.substr(11);
    const size_t et = q.find("&_et=");
    if (et != std::string::npos) q.erase(et, q.find('&', et + 1) - et);
    out.push_back(q);
  }
  return out;
}

class QuickBoxHits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << std::string(server_.error().begin(), server_.error().end());
    curlpp::trust_only_ca_for_tests(server_.ca_pem());
    frame::module& m = frame::app_module();
    m.device_id = L"0123456789abcdef0123456789abcdef";
    m.locale_name.clear();
    m.version = L"1.2.3.4";  // what the desktop's page view carries, and the quick box's must not
    frame::tracker::instance().set_collect_url(server_.url("https", L"/g/collect"));
    ASSERT_TRUE(frame::tracker::instance().start());
  }
  void TearDown() override {
    frame::tracker::instance().stop();
    curlpp::trust_only_ca_for_tests("");
  }
  std::string common() const { return "v=2&tid=G-K7TQ3ZMP5D&cid=0123456789abcdef0123456789abcdef"; }

  test_support::http_test_server server_;
};

TEST_F(QuickBoxHits, TheQuickBoxWindowsPageViewNamesOnlyThePage) {
  HWND quick = desk::SmartBox::create(10);
  ASSERT_NE(quick, nullptr);
  const bool sent = server_.wait_for_requests(1);
  ::DestroyWindow(quick);
  test_support::pump_pending();
  ASSERT_TRUE(sent);
  EXPECT_EQ(hits(server_), std::vector<std::string>{common() + "&en=page_view&aip=0&dl=quick"});
}

TEST_F(QuickBoxHits, AQuickBoxWindowThatCannotBeMadeIsReported) {
  desk_test::container_rig rig(test_support::make_scratch_subdir(L"cache"));
  int tries = 0;
  rig.seams.create_quick_box = [&](desk::desk_container&, int) {
    ++tries;
    return static_cast<HWND>(nullptr);
  };
  auto c = rig.start();
  // The quick box's hot key, as the message window hands it on.
  c->send_message(desk::kMsgQuickBox, desk::kQuickShowCentred, 0);
  ASSERT_TRUE(server_.wait_for_requests(1));
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(hits(server_),
            std::vector<std::string>{common() + "&en=exception&aip=0&ep.event_description=cquick&ep.event_fatal=0"});
  // The next request tries again.
  c->send_message(desk::kMsgQuickBox, desk::kQuickShowCentred, 0);
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(server_.wait_for_requests(2));
}

}  // namespace
