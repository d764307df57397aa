// The update window end to end against the loopback HTTPS server: the check, the download of a stand-in installer
// and its start, what closing remembers, opening rules, and screenshots of its pages.
#include "settings/update.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/app_paths.h"
#include "frame/file_digest.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/ui_start.h"
#include "settings/setting_wnd.h"
#include "settings/update_wnd.h"
#include "testing/http_test_server.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "ui/box.h"
#include "ui/controls.h"
#include "win/registry.h"

namespace settings {
namespace {

constexpr wchar_t kRunning[] = L"1.0.0.1";
constexpr wchar_t kLogVariable[] = L"TESSARINE_STANDIN_INSTALLER_LOG";
constexpr wchar_t kReleaseFile[] = L"tessarine-desktop\\release2.json";  // below the server's www folder

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Whether a file is gone, or goes (it is removed on a thread of its own).
bool gone(const std::wstring& path) {
  return test_support::wait_until([&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Records the close code the window ends with (the wParam of its WM_CLOSE).
class close_watch : public ui::IUIMessageFilter {
 public:
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM, bool& handled) override {
    if (msg == WM_CLOSE) code = static_cast<int>(wparam);
    handled = false;
    return 0;
  }
  int code = -1;
};

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::init_ui(L"en-US");
    ASSERT_TRUE(server_.start()) << narrow(server_.error());
    curlpp::trust_only_ca_for_tests(server_.ca_pem());
    curlpp::set_http_proxy("", "", "");
    SetEnvironmentVariableW(frame::k_loopback_server_variable,
                            (L"localhost:" + std::to_wstring(server_.port("https"))).c_str());
    frame::app_module().version = kRunning;
    // The stand-in installer, served as the download.
    std::string program;
    std::string path = TESSARINE_STANDIN_INSTALLER_EXE;
    ASSERT_TRUE(test_support::read_file(L"Z:" + widen(path), program));
    ASSERT_TRUE(test_support::write_file(server_.www_dir() + L"\\standin.exe", program));
    installer_sha256_ = frame::sha256_hex(program);
    installer_size_ = program.size();
    CreateDirectoryW((server_.www_dir() + L"\\tessarine-desktop").c_str(), nullptr);
    log_ = test_support::make_scratch_subdir(L"installer") + L"\\started.log";
    SetEnvironmentVariableW(kLogVariable, log_.c_str());
  }
  void TearDown() override {
    // This process's update windows (tests of other processes may have theirs open at the same time).
    std::vector<HWND> own;
    for (HWND h = FindWindowExW(nullptr, nullptr, k_update_wnd_class, nullptr); h;
         h = FindWindowExW(nullptr, h, k_update_wnd_class, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) own.push_back(h);
    }
    for (HWND h : own) DestroyWindow(h);
    test_support::pump_pending();
    SetEnvironmentVariableW(frame::k_loopback_server_variable, nullptr);
    SetEnvironmentVariableW(kLogVariable, nullptr);
    curlpp::trust_only_ca_for_tests("");
    frame::uninit_ui();
  }

  // The release description the server hands out; `status` other than 200 answers with that status.
  void put_release(const std::string& json, int status = 200) {
    const std::wstring file = server_.www_dir() + L"\\" + kReleaseFile;
    ASSERT_TRUE(test_support::write_file(file, json));
    DeleteFileW((file + L".status").c_str());
    if (status != 200) {
      ASSERT_TRUE(test_support::write_file(file + L".status", std::to_string(status)));
    }
  }
  // The check's request waits for its answer until the test lets it go (the check runs for as long as the test
  // needs it to, however slow the machine).
  void hold_the_check() { ASSERT_TRUE(server_.hold(kReleaseFile)); }
  void let_the_check_go() { ASSERT_TRUE(server_.let_go(kReleaseFile)); }
  // A release of the stand-in installer; a `url` that starts with "/" is on the https server.
  std::string release(const std::string& ver, const std::string& url = "/standin.exe", long long size = -1,
                      const std::string& sha256 = "") {
    const std::string full = url[0] == '/' ? narrow(server_.url("https", L"")) + url : url;
    return R"({"x64":{"download":")" + full + R"(","ver":")" + ver + R"(","sha256":")" +
           (sha256.empty() ? installer_sha256_ : sha256) + R"(","size":)" +
           std::to_string(size < 0 ? static_cast<long long>(installer_size_) : size) + "}}";
  }

  static update* window_of(HWND hwnd) { return dynamic_cast<update*>(ui::Window::FromHWND(hwnd)); }
  static ui::Control* find(HWND hwnd, const wchar_t* name) {
    ui::Window* w = ui::Window::FromHWND(hwnd);
    if (!w) return nullptr;
    w->EnsureLayout();
    return w->FindControl(name);
  }
  static std::wstring page(HWND hwnd) {
    auto* tabs = dynamic_cast<ui::TabBox*>(find(hwnd, L"tb_update"));
    if (!tabs) return L"(gone)";
    ui::Control* c = tabs->GetItemAt(static_cast<size_t>(tabs->GetCurSel()));
    return c ? c->GetName() : L"?";
  }
  static std::wstring text(HWND hwnd, const wchar_t* name) {
    ui::Control* c = find(hwnd, name);
    return c ? c->GetText() : L"(none)";
  }
  static void click(HWND hwnd, const wchar_t* name) {
    ui::Control* c = find(hwnd, name);
    ASSERT_NE(c, nullptr) << narrow(name);
    const RECT& r = c->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  }
  // Waits until the check has an outcome: the window left "vfinding", was shown, or is gone.
  static bool wait_checked(HWND hwnd) {
    return test_support::pump_until(
        [&] { return !IsWindow(hwnd) || (IsWindowVisible(hwnd) && page(hwnd) != L"vfinding") ||
                     (page(hwnd) != L"vfinding" && window_of(hwnd)->IsClosing()); },
        60000);
  }
  // Opens visibly and waits for the check.
  HWND open_checked() {
    HWND hwnd = update_opener().open(nullptr, true);
    EXPECT_NE(hwnd, nullptr);
    EXPECT_TRUE(wait_checked(hwnd));
    return hwnd;
  }
  // Opens silently; true when the window was shown, false when it closed without ever being visible.
  bool silent_shows() {
    HWND hwnd = update_opener().open(nullptr, false);
    EXPECT_NE(hwnd, nullptr);
    bool seen = false;
    EXPECT_TRUE(test_support::pump_until(
        [&] {
          seen = seen || (IsWindow(hwnd) && IsWindowVisible(hwnd));
          return !IsWindow(hwnd) || seen;
        },
        60000));
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    test_support::pump_pending();
    return seen;
  }
  static std::wstring dismissed() {
    win::reg_key key;
    std::wstring v;
    if (key.open(HKEY_CURRENT_USER, k_update_key, KEY_READ)) key.query_string(k_update_close_ver, v);
    return v;
  }
  std::vector<std::string> installer_starts() const {
    std::string text;
    std::vector<std::string> lines;
    if (!test_support::read_file(log_, text)) return lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
      lines.push_back(text.substr(from, at - from));
    return lines;
  }

  test_support::http_test_server server_;
  std::string installer_sha256_;
  size_t installer_size_ = 0;
  std::wstring log_;
};

TEST_F(UpdateWindowTest, TheCheckOffersOnlyAVerifiableNewerHttpsRelease) {
  const std::string digest = R"(,"sha256":")" + std::string(64, 'a') + R"(","size":10)";
  const std::string https = narrow(server_.url("https", L""));
  const std::string http = narrow(server_.url("http", L""));
  const struct {
    const char* name;
    std::string json;
    int status;
    bool newer;
    std::wstring result;  // the text on "vfindno"
    std::string url;      // the offered download
    std::wstring ver;     // and its version
  } cases[] = {
      {"404", "", 404, false, L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"500", release("1.0.0.2"), 500, false, L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"not JSON", "<html>hello</html>", 200, false, L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"empty", "", 200, false, L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"no sha256 or size", R"({"x64":{"download":")" + https + R"(/s.exe","ver":"1.0.0.2"}})", 200, false,
       L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"equal", release("1.0.0.1"), 200, false, L"STRID_DESK_UPDATE_LATEST", ""},
      {"older", release("0.9.0.0"), 200, false, L"STRID_DESK_UPDATE_LATEST", ""},
      {"1.0.x", release("1.0.x"), 200, false, L"STRID_DESK_UPDATE_CHECK_FAILED", ""},
      {"http download", release("1.0.0.2", http + "/standin.exe"), 200, false, L"STRID_DESK_UPDATE_CHECK_FAILED",
       ""},
      {"newer in x64", R"({"download":")" + https + R"(/root.exe","ver":"1.0.0.3")" + digest + R"(,"x64":{"download":")" +
                           https + R"(/x64.exe","ver":"1.0.0.2")" + digest + "}}",
       200, true, L"", https + "/x64.exe", L"1.0.0.2"},
      {"newer only at the root", R"({"download":")" + https + R"(/root.exe","ver":"1.0.0.3")" + digest + "}", 200,
       true, L"", https + "/root.exe", L"1.0.0.3"},
      {"x64 download without ver", R"({"ver":"1.0.0.3","x64":{"download":")" + https + R"(/x64.exe")" + digest + "}}",
       200, true, L"", https + "/x64.exe", L"1.0.0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_release(c.json, c.status);
    HWND hwnd = open_checked();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(page(hwnd), c.newer ? L"vfindok" : L"vfindno");
    if (c.newer) {
      EXPECT_EQ(narrow(window_of(hwnd)->offered().download), c.url);
      EXPECT_EQ(window_of(hwnd)->offered().ver, c.ver);
      EXPECT_EQ(text(hwnd, L"lb_newver"), frame::lang_format(L"STRID_DESK_UPDATE_FOUND", c.ver));
    } else {
      EXPECT_EQ(text(hwnd, L"lb_result"), frame::lang_string(c.result));
    }
    EXPECT_EQ(text(hwnd, L"lb_ver"), L"Version 1.0.0.1");
    DestroyWindow(hwnd);
    // Silently, only a newer version shows the window; everything else closes it unseen.
    EXPECT_EQ(silent_shows(), c.newer);
  }
  for (const auto& r : server_.requests()) EXPECT_NE(r.server, "http") << "a request reached the http port: " << r.path;
}

TEST_F(UpdateWindowTest, ASilentCheckStaysQuietForTheDismissedVersionInAnyLetterCase) {
  // Parts are compared by their leading number, so "1.0.0.2b" is newer than the running "1.0.0.1".
  put_release(release("1.0.0.2b"));
  win::reg_key key;
  ASSERT_TRUE(key.create(HKEY_CURRENT_USER, k_update_key));
  ASSERT_TRUE(key.set_string(k_update_close_ver, L"1.0.0.2B"));
  EXPECT_FALSE(silent_shows());
  ASSERT_TRUE(key.set_string(k_update_close_ver, L"1.0.0.2c"));
  EXPECT_TRUE(silent_shows());
  ASSERT_TRUE(key.set_string(k_update_close_ver, L""));
  EXPECT_TRUE(silent_shows());
}

TEST_F(UpdateWindowTest, AVerifiedDownloadStartsTheInstallerOnceAndClosesTheWindow) {
  put_release(release("1.0.0.2"));
  const std::wstring folder = frame::module_dir_path();
  // Not registered; registered as this copy; registered as another copy (this one is still updated in its own
  // folder, never the registered one).
  struct copy_case {
    const char* name;
    const wchar_t* registered;  // App Paths "Path"; null: none
  };
  const copy_case copies[] = {{"portable", nullptr},
                              {"installed", folder.c_str()},
                              {"another copy registered", L"C:\\Program Files\\Tessarine"}};
  for (const copy_case& copy : copies) {
    SCOPED_TRACE(copy.name);
    const bool installed = copy.registered == folder.c_str();
    DeleteFileW(log_.c_str());
    win::reg_key app_paths;
    if (copy.registered) {
      ASSERT_TRUE(app_paths.create(HKEY_CURRENT_USER, frame::k_app_paths_key));
      ASSERT_TRUE(app_paths.set_string(L"Path", copy.registered));
    }
    HWND hwnd = open_checked();
    ASSERT_EQ(page(hwnd), L"vfindok");
    close_watch watch;
    window_of(hwnd)->AddMessageFilter(&watch);
    {
      // The installer's file is made in the cache folder, checked and started off the window's thread (the
      // folder may lie on a share).
      test_support::wait_guard_on guard;
      click(hwnd, L"btn_update");
      EXPECT_EQ(page(hwnd), L"vdownload");
      ASSERT_TRUE(test_support::pump_until([&] { return !IsWindow(hwnd); }, 60000));
      EXPECT_TRUE(guard.notes().empty()) << guard.described();
    }
    EXPECT_EQ(watch.code, 1);
    ASSERT_TRUE(test_support::pump_until([&] { return !installer_starts().empty(); }));
    const auto starts = installer_starts();
    ASSERT_EQ(starts.size(), 1u);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(widen(starts[0]).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    const std::wstring file = argv[0];
    const std::wstring setup = frame::app_cache_path(L"setup-");
    EXPECT_EQ(_wcsnicmp(file.c_str(), setup.c_str(), setup.size()), 0) << starts[0];
    EXPECT_TRUE(file.ends_with(L".exe")) << starts[0];
    if (installed) {
      EXPECT_EQ(argc, 1) << starts[0];
    } else {
      ASSERT_EQ(argc, 3) << starts[0];
      EXPECT_STREQ(argv[1], L"-mportable");
      EXPECT_EQ(std::wstring(argv[2]), L"-i" + folder);
      EXPECT_NE(starts[0].find(" -mportable -i\"" + narrow(folder) + "\""), std::string::npos) << starts[0];
    }
    LocalFree(argv);
    EXPECT_EQ(dismissed(), L"");
    if (copy.registered) RegDeleteTreeW(HKEY_CURRENT_USER, frame::k_app_paths_key);
    DeleteFileW(file.c_str());
  }
}

TEST_F(UpdateWindowTest, AFailedOrMismatchingDownloadRunsNothingAndLeavesNoFile) {
  const std::string http = narrow(server_.url("http", L""));
  // A file that matches its release but is no program: the system refuses to start it.
  const std::string not_a_program = "this is not a program";
  ASSERT_TRUE(test_support::write_file(server_.www_dir() + L"\\not-a-program.exe", not_a_program));
  const struct {
    const char* name;
    std::string json;
    const wchar_t* text;
  } cases[] = {
      {"404", release("1.0.0.2", "/missing.exe"), L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"},
      {"hash mismatch", release("1.0.0.2", "/standin.exe", -1, std::string(64, '0')),
       L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"},
      {"oversized body", release("1.0.0.2", "/standin.exe", static_cast<long long>(installer_size_) - 1),
       L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"},
      {"redirect to http", release("1.0.0.2", "/redirect?to=" + http + "/standin.exe"),
       L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"},
      {"start refused", release("1.0.0.2", "/not-a-program.exe", static_cast<long long>(not_a_program.size()),
                                frame::sha256_hex(not_a_program)),
       L"STRID_DESK_UPDATE_START_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_release(c.json);
    HWND hwnd = open_checked();
    ASSERT_EQ(page(hwnd), L"vfindok");
    click(hwnd, L"btn_update");
    ASSERT_TRUE(test_support::pump_until([&] { return text(hwnd, L"lb_download") == frame::lang_string(c.text); },
                                         60000));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(page(hwnd), L"vdownload");
    const std::wstring file = window_of(hwnd)->last_installer_path();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(gone(file));
    EXPECT_TRUE(gone(file + L".part"));
    EXPECT_TRUE(window_of(hwnd)->installer_path().empty());
    // Closing after a failed download does not dismiss the version.
    click(hwnd, L"closebtn");
    test_support::pump_until([&] { return !IsWindow(hwnd); });
    EXPECT_EQ(dismissed(), L"");
  }
  test_support::pump_for(300);
  EXPECT_TRUE(installer_starts().empty());
  for (const auto& r : server_.requests()) EXPECT_NE(r.server, "http") << r.path;
}

// "Update now" after a failed download tries again, on the same window.
TEST_F(UpdateWindowTest, AFailedDownloadCanBeTriedAgain) {
  put_release(release("1.0.0.2", "/later.exe"));
  HWND hwnd = open_checked();
  ASSERT_EQ(page(hwnd), L"vfindok");
  EXPECT_FALSE(find(hwnd, L"btn_retry")->IsVisible());
  click(hwnd, L"btn_update");
  ASSERT_TRUE(test_support::pump_until(
      [&] { return text(hwnd, L"lb_download") == frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"); }, 60000));
  EXPECT_TRUE(find(hwnd, L"btn_retry")->IsVisible());
  // The file is there now: the second try downloads it, checks it and starts it.
  std::string program;
  ASSERT_TRUE(test_support::read_file(server_.www_dir() + L"\\standin.exe", program));
  ASSERT_TRUE(test_support::write_file(server_.www_dir() + L"\\later.exe", program));
  click(hwnd, L"btn_retry");
  EXPECT_EQ(text(hwnd, L"lb_download"), frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOADING"));
  EXPECT_FALSE(find(hwnd, L"btn_retry")->IsVisible());
  ASSERT_TRUE(test_support::pump_until([&] { return !IsWindow(hwnd); }, 60000));
  ASSERT_TRUE(test_support::pump_until([&] { return installer_starts().size() == 1; }, 60000));
  size_t downloads = 0;
  for (const auto& r : server_.requests()) downloads += r.path == "/later.exe";
  EXPECT_EQ(downloads, 2u);
}

// A visibly opened window shows the check's result even when it is not visible at that moment (a check that cannot
// even be queued ends inside WM_CREATE, before the window is shown); a silent one closes unseen.
TEST_F(UpdateWindowTest, AVisiblyOpenedWindowShowsAFailedCheckEvenWhileHidden) {
  for (bool visibly : {true, false}) {
    SCOPED_TRACE(visibly ? "opened visibly" : "opened silently");
    put_release("{}", 500);
    hold_the_check();
    HWND hwnd = update_opener().open(nullptr, visibly);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_HIDE);
    let_the_check_go();
    ASSERT_TRUE(test_support::pump_until(
        [&] { return !IsWindow(hwnd) || window_of(hwnd)->IsClosing() || page(hwnd) != L"vfinding"; }, 60000));
    test_support::pump_pending();
    EXPECT_EQ(IsWindow(hwnd) && !window_of(hwnd)->IsClosing(), visibly);
    if (visibly) {
      EXPECT_EQ(page(hwnd), L"vfindno");
      EXPECT_EQ(text(hwnd, L"lb_result"), frame::lang_string(L"STRID_DESK_UPDATE_CHECK_FAILED"));
      DestroyWindow(hwnd);
    }
  }
}

TEST(UpdateLimits, TheDownloadsTimeLimitGrowsWithTheInstallersSize) {
  const struct {
    std::uint64_t bytes;
    long seconds;
  } cases[] = {
      {0, 600},
      {16 * 1024 * 600, 600},
      {16 * 1024 * 1000, 1000},
      {~std::uint64_t{0}, 0x7FFFFFFF},  // an absurd size stays a valid number of seconds
  };
  for (const auto& c : cases) EXPECT_EQ(update::download_time_limit(c.bytes), c.seconds) << c.bytes;
}

TEST_F(UpdateWindowTest, OnlyTheCloseButtonOnAnOfferRemembersTheVersion) {
  const struct {
    const char* name;
    std::string json;
    const wchar_t* button;
    std::wstring remembered;
  } cases[] = {
      {"closebtn on vfindok", release("1.0.0.2"), L"closebtn", L"1.0.0.2"},
      {"btn_known on vfindok", release("1.0.0.3"), L"btn_known", L""},
      {"closebtn on vfindno", release("1.0.0.1"), L"closebtn", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteTreeW(HKEY_CURRENT_USER, k_update_key);
    put_release(c.json);
    HWND hwnd = open_checked();
    close_watch watch;
    window_of(hwnd)->AddMessageFilter(&watch);
    click(hwnd, c.button);
    ASSERT_TRUE(test_support::pump_until([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(watch.code, std::wstring(c.button) == L"closebtn" ? IDCLOSE : 1);
    EXPECT_EQ(dismissed(), c.remembered);
  }
}

TEST_F(UpdateWindowTest, OpeningRules) {
  // The check runs until the test lets it go, so that the second and third opens come while it runs.
  put_release(release("1.0.0.1"));
  hold_the_check();
  update_opener opener;
  HWND silent = opener.open(nullptr, false);
  ASSERT_NE(silent, nullptr);
  EXPECT_FALSE(IsWindowVisible(silent));
  EXPECT_EQ(opener.open(nullptr, false), nullptr) << "a second silent open returns at once";
  // A visible open shows the hidden window, which then stays open on its page.
  ASSERT_EQ(page(silent), L"vfinding");
  EXPECT_EQ(opener.open(nullptr, true), silent);
  EXPECT_TRUE(IsWindowVisible(silent));
  let_the_check_go();
  ASSERT_TRUE(wait_checked(silent));
  EXPECT_TRUE(IsWindow(silent));
  EXPECT_EQ(page(silent), L"vfindno");
  EXPECT_EQ(text(silent, L"lb_result"), frame::lang_string(L"STRID_DESK_UPDATE_LATEST"));
  // Once the window was opened, a silent open does nothing even after it closed.
  DestroyWindow(silent);
  EXPECT_EQ(opener.open(nullptr, false), nullptr);
  // The program's opener follows the same rule.
  hold_the_check();
  HWND first = open_update_wnd(nullptr, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(open_update_wnd(nullptr, false), nullptr);
  // The shut-down closes it, running check and all.
  ASSERT_EQ(page(first), L"vfinding");
  close_update_wnd();
  EXPECT_FALSE(IsWindow(first));
  let_the_check_go();
}

TEST_F(UpdateWindowTest, DestroyingTheWindowDuringAStalledDownloadIsSafe) {
  put_release(release("1.0.0.2", "/stall", 100000, std::string(64, '0')));
  HWND hwnd = open_checked();
  ASSERT_EQ(page(hwnd), L"vfindok");
  click(hwnd, L"btn_update");
  ASSERT_TRUE(test_support::pump_until([&] {
    for (const auto& r : server_.requests())
      if (r.path == "/stall") return true;
    return false;
  }));
  const std::wstring file = window_of(hwnd)->installer_path();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(DestroyWindow(hwnd));
  test_support::pump_for(300);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(gone(file));
  EXPECT_TRUE(gone(file + L".part"));
  EXPECT_TRUE(installer_starts().empty());
}

// Closing the settings window, whose about page asked for the update, while the installer downloads: the update
// window and its download go on.
TEST_F(UpdateWindowTest, ADownloadGoesOnWhenTheSettingsWindowItWasAskedFromCloses) {
  put_release(release("1.0.0.2", "/stall", 100000, std::string(64, '0')));
  frame::scenter::instance().load(frame::scenter::kAll);
  settings_test::page_driver settings_window;
  ASSERT_NE(settings_window.open(nullptr, nullptr), nullptr);
  struct closer {
    ~closer() {
      if (HWND w = find_setting_wnd()) DestroyWindow(w);
    }
  } close_at_end;
  settings_window.show_page(L"about");
  settings_window.click(L"btn_update");  // the program's own services open the update window
  HWND hwnd = nullptr;
  for (HWND h = FindWindowExW(nullptr, nullptr, k_update_wnd_class, nullptr); h;
       h = FindWindowExW(nullptr, h, k_update_wnd_class, nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId()) hwnd = h;
  }
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(wait_checked(hwnd));
  ASSERT_EQ(page(hwnd), L"vfindok");
  click(hwnd, L"btn_update");
  ASSERT_TRUE(test_support::pump_until([&] {
    for (const auto& r : server_.requests())
      if (r.path == "/stall") return true;
    return false;
  }));
  const std::wstring file = window_of(hwnd)->installer_path();
  const HWND settings_hwnd = settings_window.hwnd();
  settings_window.click(L"closebtn");
  ASSERT_TRUE(test_support::pump_until([&] { return !IsWindow(settings_hwnd); }));
  test_support::pump_pending();
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(page(hwnd), L"vdownload");
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the download's file went";
}

// A download that stalls ends at its own time limit and is told; "Update now" can try again.
TEST_F(UpdateWindowTest, AStalledDownloadEndsAtItsTimeLimitAndIsTold) {
  put_release(release("1.0.0.2", "/stall", 100000, std::string(64, '0')));
  HWND hwnd = open_checked();
  ASSERT_EQ(page(hwnd), L"vfindok");
  window_of(hwnd)->set_download_time_rule([](std::uint64_t) { return 2L; });  // seconds
  click(hwnd, L"btn_update");
  EXPECT_TRUE(test_support::pump_until(
      [&] { return text(hwnd, L"lb_download") == frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"); },
      20000))
      << "the download did not end at its time limit";
  const std::wstring file = window_of(hwnd)->last_installer_path();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(gone(file));
  EXPECT_TRUE(installer_starts().empty());
}

// The pages users see, as PNG files in the folder TESSARINE_SHOT_DIR (else the scratch folder).
TEST_F(UpdateWindowTest, Screenshots) {
  const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring folder = dir ? dir : test_support::scratch_dir();
  put_release(release("1.0.0.2", "/stall?sent=45000", 100000));
  HWND hwnd = open_checked();
  ASSERT_EQ(page(hwnd), L"vfindok");
  EXPECT_TRUE(test_support::save_window_png(hwnd, folder + L"\\update_found.png"));
  click(hwnd, L"btn_update");
  ASSERT_TRUE(test_support::pump_until([&] {
    auto* bar = dynamic_cast<ui::Progress*>(find(hwnd, L"pg_download"));
    return bar != nullptr && bar->GetValue() >= 45;
  }));
  EXPECT_TRUE(test_support::save_window_png(hwnd, folder + L"\\update_download.png"));
  DestroyWindow(hwnd);
  put_release(release("1.0.0.2", "/missing.exe"));
  hwnd = open_checked();
  click(hwnd, L"btn_update");
  ASSERT_TRUE(test_support::pump_until(
      [&] { return text(hwnd, L"lb_download") == frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED"); }));
  EXPECT_TRUE(test_support::save_window_png(hwnd, folder + L"\\update_failed.png"));
  DestroyWindow(hwnd);
  put_release("not a release");
  hwnd = open_checked();
  ASSERT_EQ(page(hwnd), L"vfindno");
  EXPECT_TRUE(test_support::save_window_png(hwnd, folder + L"\\update_check_failed.png"));
}

}  // namespace
}  // namespace settings
