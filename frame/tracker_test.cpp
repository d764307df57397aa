// The analytics sender: its hits as the loopback server receives them, encoding, and what is never sent.
#include "frame/http_queue.h"  // first: it brings winsock2.h before windows.h
#include "frame/tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "frame/app_paths.h"
#include "frame/module.h"
#include "testing/http_test_server.h"
#include "testing/pump.h"

namespace frame {
namespace {

// Made of unreserved characters only, so it appears in the query unchanged.
constexpr wchar_t kClientId[] = L"0123456789abcdef0123456789abcdef";

// Gives each test its own HTTPS server, while the tracker and the module record are shared by the
// whole process. SetUp therefore sets the URL, client id and locale anew each time, and TearDown
// stops the queue.
class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because its certificate and URL are needed below. A failed ASSERT
    // ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(server_.start()) << server_.error().c_str();
    curlpp::trust_only_ca_for_tests(server_.ca_pem());
    module& m = app_module();
    m.device_id = kClientId;
    m.locale_name = L"en-US";
    tracker::instance().set_collect_url(server_.url("https", L"/g/collect"));
    ASSERT_TRUE(tracker::instance().start());
  }
  void TearDown() override {
    // Stops the queue while server_ still exists, since members are destroyed after TearDown. One
    // test has already called stop() itself, so a second call must be harmless.
    tracker::instance().stop();
    curlpp::trust_only_ca_for_tests("");
  }

  // The query of the n-th hit the server received, with its "_et" value checked as digits and replaced by "<n>".
  std::string hit(size_t n) {
    // Hits are sent in the background, so the log is read only after the wait. n counts from 0,
    // hence n + 1 requests. On a problem the function returns a text in parentheses, which fails
    // the caller's comparison and shows the reason.
    EXPECT_TRUE(server_.wait_for_requests(n + 1));
    const auto log = server_.requests();
    if (log.size() <= n) return "(none)";
    std::string path = log[n].path;
    const std::string prefix = "/g/collect?";
    if (path.compare(0, prefix.size(), prefix) != 0) return "(not a hit) " + path;
    path = path.substr(prefix.size());
    const size_t et = path.find("&_et=");
    if (et == std::string::npos) return "(no _et) " + path;
    // Skips the five characters of "&_et=" and then the digits, so "&_et=123&aip=0" becomes
    // "&_et=<n>&aip=0". The tick differs from run to run and could not be compared.
    size_t end = et + 5;
    while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
    EXPECT_GT(end, et + 5) << "_et is not a number";
    EXPECT_TRUE(end == path.size() || path[end] == '&');
    return path.substr(0, et) + "&_et=<n>" + path.substr(end);
  }

  test_support::http_test_server server_;
};

TEST_F(TrackerTest, HitsReachTheServerAsTheProtocolWantsThem) {
  tracker& t = tracker::instance();
  const std::string common = "v=2&tid=G-K7TQ3ZMP5D&cid=0123456789abcdef0123456789abcdef";
  // Each row gives the complete query, so a parameter that is extra, missing or out of order fails
  // too. In the last row a raw "&" or "=" would start a new parameter or value, and "é" must come
  // out as its two UTF-8 bytes.
  const struct {
    const char* name;
    std::function<void()> send;
    std::string query;
  } cases[] = {
      {"run event", [&] { t.event(L"active", L"run", L"boot", 0); },
       common + "&en=event&_et=<n>&aip=0&ep.event_action=run&ep.event_category=active&ep.event_value=0"
                "&ep.event_label=boot&ul=en-US"},
      {"no label, no value", [&] { t.event(L"active", L"run", L"", -1); },
       common + "&en=event&_et=<n>&aip=0&ep.event_action=run&ep.event_category=active&ul=en-US"},
      {"exception", [&] { t.exception(L"cdesk", 0); },
       common + "&en=exception&_et=<n>&aip=0&ep.event_description=cdesk&ep.event_fatal=0&ul=en-US"},
      {"exception without description", [&] { t.exception(L"", 1); },
       common + "&en=exception&_et=<n>&aip=0&ep.event_fatal=1&ul=en-US"},
      {"desk page", [&] { t.page_view(L"desk", L"1.0.0.1", L"boot"); },
       common + "&en=page_view&_et=<n>&aip=0&dl=desk&dr=boot&dt=1.0.0.1&ul=en-US"},
      {"quick page", [&] { t.page_view(L"quick", L"", L""); },
       common + "&en=page_view&_et=<n>&aip=0&dl=quick&ul=en-US"},
      {"a label that must not split the hit", [&] { t.event(L"active", L"run", L"a b&c=d/\u00e9", 0); },
       common + "&en=event&_et=<n>&aip=0&ep.event_action=run&ep.event_category=active&ep.event_value=0"
                "&ep.event_label=a%20b%26c%3Dd%2F%C3%A9&ul=en-US"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    // Waits for this hit before the next is sent, which keeps n in step with the server's log.
    EXPECT_EQ(hit(n++), c.query);
  }
  // Without a locale the hit has no "ul".
  app_module().locale_name.clear();
  // fill_common reads the module at every hit, so clearing the locale takes effect without a
  // restart.
  t.event(L"active", L"exit", L"udesk", 0);
  EXPECT_EQ(hit(n++), common + "&en=event&_et=<n>&aip=0&ep.event_action=exit&ep.event_category=active"
                               "&ep.event_value=0&ep.event_label=udesk");
}

TEST_F(TrackerTest, NothingIsSentWithoutAnHttpsUrlAndHitsWaitingAtStopAreDropped) {
  tracker& t = tracker::instance();
  for (const wchar_t* url : {L"", L"http://localhost/g/collect"}) {
    t.set_collect_url(url);
    auto p = std::make_shared<tparameters>();
    t.fill_common(*p);
    p->en = L"event";
    // event() takes the same path but drops the result; the count of requests at the end shows
    // that neither call got through.
    EXPECT_FALSE(t.send(p));
    t.event(L"active", L"run", L"boot", 0);
  }
  // The first hit stalls, three more wait behind it; stopping drops them.
  t.set_collect_url(server_.url("https", L"/stall"));
  t.event(L"active", L"run", L"first", 0);
  // The first hit must have reached the server before the others are queued, or stop() could drop
  // it as well.
  ASSERT_TRUE(server_.wait_for_requests(1));
  // A hit's URL is built when it is queued, so this does not touch the stalled one; the three that
  // follow would show up under the other path.
  t.set_collect_url(server_.url("https", L"/g/collect"));
  for (int i = 0; i < 3; ++i) t.event(L"active", L"run", L"waiting", i);
  t.stop();
  const auto log = server_.requests();
  // Four hits were queued after the refused ones, and only the stalled one may be in the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path.compare(0, 7, "/stall?"), 0);
  // The record is not null and the URL is still https, so the stopped queue is what makes send
  // refuse.
  EXPECT_FALSE(t.send(std::make_shared<tparameters>())) << "a stopped sender sends nothing";
}

// Needs neither server nor queue, because only the choice of URL is checked. A port is optional
// but must be a whole number from 1 to 65535, and the host must match entirely: "localhost.evil"
// merely begins like a permitted one.
TEST(TrackerUrl, TheLoopbackServerVariableOnlyTakesLoopbackHosts) {
  SetEnvironmentVariableW(k_loopback_server_variable, nullptr);
  const std::wstring built_in = default_collect_url();  // the build setting
  // rfind with position 0 tests for a prefix. A built-in URL without it would make make_url return
  // an empty string.
  EXPECT_EQ(built_in.rfind(L"https://", 0), 0u);
  const struct {
    const wchar_t* value;
    bool taken;
  } cases[] = {{L"localhost:8443", true}, {L"127.0.0.1:1", true},    {L"localhost", true},
               {L"example.com:443", false}, {L"localhost:0", false}, {L"localhost:99999", false},
               {L"localhost:44x", false},   {L"localhost.evil:1", false}, {L"", false}};
  for (const auto& c : cases) {
    SetEnvironmentVariableW(k_loopback_server_variable, c.value);
    EXPECT_EQ(loopback_server(), c.taken ? std::wstring(c.value) : std::wstring()) << c.value;
    EXPECT_EQ(default_collect_url(), c.taken ? L"https://" + std::wstring(c.value) + L"/g/collect" : built_in);
  }
  // The environment belongs to the process, so the variable is removed again before other tests
  // run.
  SetEnvironmentVariableW(k_loopback_server_variable, nullptr);
  EXPECT_EQ(site_host(), L"www.tessarine.example");
}

}  // namespace
}  // namespace frame
