// The real tessarine.exe talks to the maker's site and the analytics collection, here the loopback server: a start
// with "-fboot" sends the "desk" page view and then the "run" event, every start carries the same client id, the
// removal of the quick box's old Run value is reported, and ten seconds after start the silent update check shows
// the update window for a newer release.
#include <winsock2.h>  // before windows.h, for the test server
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/desk/program_test_support.h"
#include "frame/app_paths.h"
#include "frame/system_info.h"
#include "testing/http_test_server.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"
#include "win/registry.h"

namespace {

using program_test::program;

// The value of one query key of a logged hit ("" when absent).
std::string query_value(const std::string& path, const std::string& key) {
  const size_t q = path.find('?');
  if (q == std::string::npos) return "";
  const std::string query = "&" + path.substr(q + 1);
  const size_t at = query.find("&" + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return query.substr(from, query.find('&', from) - from);
}

std::vector<std::string> hits(const test_support::http_test_server& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests())
    if (r.path.rfind("/g/collect?", 0) == 0) out.push_back(r.path);
  return out;
}

// The index of the first hit from `from` on with these values; -1 when there is none.
int find_hit(const std::vector<std::string>& sent, size_t from, const std::string& en, const std::string& key,
             const std::string& value) {
  for (size_t i = from; i < sent.size(); ++i)
    if (query_value(sent[i], "en") == en && query_value(sent[i], key) == value) return static_cast<int>(i);
  return -1;
}

TEST(ProgramHits, AStartSendsItsHitsWithOneClientIdAndTheSilentCheckShowsANewerRelease) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::end_leftover_copies();
  test_support::http_test_server server;
  ASSERT_TRUE(server.start()) << std::string(server.error().begin(), server.error().end());
  // The program trusts the system's store: under Wine its TLS takes the test server's certificate.
  const std::wstring loopback = L"localhost:" + std::to_wstring(server.port("https"));
  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_loopback_server_variable, loopback.c_str()));
  const std::wstring version = frame::file_version(program_test::program_path());
  ASSERT_FALSE(version.empty());
  const std::string release = R"({"x64":{"download":"https://localhost/setup.exe","ver":"99.0.0.0","sha256":")" +
                              std::string(64, 'a') + R"(","size":10}})";
  CreateDirectoryW((server.www_dir() + L"\\tessarine-desktop").c_str(), nullptr);
  ASSERT_TRUE(test_support::write_file(server.www_dir() + L"\\tessarine-desktop\\release2.json", release));
  const std::wstring run_key = program_test::real_user_key(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_FALSE(run_key.empty());

  std::vector<std::string> client_ids;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run + 1);
    // The second start finds the quick box's old Run value, removes it and says so.
    win::reg_key run_values;
    ASSERT_TRUE(run_values.create(HKEY_USERS, run_key));
    if (run == 1) {
      ASSERT_TRUE(run_values.set_string(L"Tessarine-Topbox", L"\"x\" -fboot -mquick"));
    } else {
      run_values.delete_value(L"Tessarine-Topbox");
    }
    const size_t before = hits(server).size();
    program p;
    ASSERT_TRUE(p.start(L"-tlimited -fboot"));
    int page = -1, started = -1;
    for (int i = 0; i < 600 && started < 0; ++i) {
      Sleep(100);
      const std::vector<std::string> sent = hits(server);
      page = find_hit(sent, before, "page_view", "dl", "desk");
      started = find_hit(sent, before, "event", "ep.event_action", "run");
    }
    const std::vector<std::string> sent = hits(server);
    ASSERT_GE(page, 0) << "no desk page view; exit code " << p.wait(0);
    ASSERT_GT(started, page) << "the run event comes after the page view";
    EXPECT_EQ(query_value(sent[page], "dr"), "boot");
    EXPECT_EQ(query_value(sent[page], "dt"), std::string(version.begin(), version.end()));
    EXPECT_EQ(query_value(sent[page], "tid"), "G-K7TQ3ZMP5D");
    EXPECT_EQ(query_value(sent[started], "ep.event_category"), "active");
    EXPECT_EQ(query_value(sent[started], "ep.event_label"), "boot");
    EXPECT_EQ(query_value(sent[started], "ep.event_value"), "0");
    EXPECT_EQ(query_value(sent[page], "cid"), query_value(sent[started], "cid"));
    client_ids.push_back(query_value(sent[started], "cid"));
    const int removed = find_hit(sent, before, "event", "ep.event_label", "delete_quick");
    if (run == 1) {
      ASSERT_GE(removed, 0) << "the removal of the quick box's Run value was not reported";
      EXPECT_EQ(query_value(sent[removed], "ep.event_action"), "boot");
      EXPECT_FALSE(run_values.has_value(L"Tessarine-Topbox"));
    } else {
      EXPECT_LT(removed, 0);
      // The silent check finds a newer release and shows the program's update window (tests of other
      // processes may show theirs at the same time).
      const DWORD pid = program_test::owner(program_test::wait_for_desk_window(shell, 60000));
      HWND update = nullptr;
      for (int i = 0; i < 600 && !update; ++i) {
        Sleep(100);
        for (HWND h = FindWindowExW(nullptr, nullptr, L"_cls_update_", nullptr); h && !update;
             h = FindWindowExW(nullptr, h, L"_cls_update_", nullptr)) {
          if (program_test::owner(h) == pid && IsWindowVisible(h)) update = h;
        }
      }
      ASSERT_NE(update, nullptr) << "no update window";
      bool checked = false;
      for (const auto& r : server.requests()) checked = checked || r.path == "/tessarine-desktop/release2.json";
      EXPECT_TRUE(checked);
    }
    // Closing the desktop window ends the program normally (the open update window too).
    HWND desk = program_test::wait_for_desk_window(shell, 60000);
    ASSERT_NE(desk, nullptr);
    ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
    EXPECT_EQ(p.wait(60000), 0u);
  }
  EXPECT_EQ(client_ids[0], client_ids[1]);
  SetEnvironmentVariableW(frame::k_loopback_server_variable, nullptr);
  program_test::end_leftover_copies();
}

}  // namespace
