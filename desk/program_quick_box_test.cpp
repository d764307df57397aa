// The real tessarine.exe with the quick box switched on, on the stand-in desktop: a hidden quick box window about
// a second after start (and its "quick" page view), the quick hot key shows it centred (again after a hide), its
// caption dragged across the left edge with autohide on docks it with a strip of 3 pixels and stores edge and
// rectangle, the mouse on the strip slides it in, addresses forged from another process leave it running, and
// after a restart it is docked at the same place. Its content is a tab per drive; 3035 writes "quick.cache" at
// once, and after the restart it holds the same tabs. (Hiding by the hot key or Esc and sliding out are driven in the
// window's own tests: under Wine the stand-in's desktop windows may lie above the box in the Z order, which the
// hot key rightly reads as covered, and a window of a test running beside this one may take the keyboard.)
#include <winsock2.h>  // before windows.h, for the test server
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>
#include <shlobj.h>

#include "frame/app_paths.h"
#include "frame/json_doc.h"
#include "frame/shell_windows.h"
#include "testing/desk/program_test_support.h"
#include "testing/http_test_server.h"
#include "testing/screenshot.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"
#include "win/registry.h"

namespace {

using program_test::owner;
using program_test::program;
using program_test::real_user_key;

// DWORD values of the prefix's real user key, set for one test and removed afterwards.
class real_user_dwords {
 public:
  explicit real_user_dwords(const std::wstring& key) : key_(real_user_key(key)) {}
  ~real_user_dwords() {
    win::reg_key k;
    if (!k.open(HKEY_USERS, key_)) return;
    for (const auto& name : names_) k.delete_value(name.c_str());
  }
  bool set(const wchar_t* name, DWORD value) {
    names_.push_back(name);
    win::reg_key k;
    return !key_.empty() && k.create(HKEY_USERS, key_) && k.set_dword(name, value);
  }
  void remove(const wchar_t* name) {
    names_.push_back(name);
    win::reg_key k;
    if (k.open(HKEY_USERS, key_)) k.delete_value(name);
  }
  bool get(const wchar_t* name, DWORD& value) const {
    win::reg_key k;
    return k.open(HKEY_USERS, key_, KEY_READ) && k.query_dword(name, value);
  }

 private:
  std::wstring key_;
  std::vector<std::wstring> names_;
};

bool wait_for(const std::function<bool()>& done, DWORD ms = 30000) {
  for (DWORD waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

std::string describe(HWND h) {
  if (!h) return "null";
  wchar_t cls[64] = {}, title[64] = {};
  GetClassNameW(h, cls, 64);
  GetWindowTextW(h, title, 64);
  std::string out;
  for (const wchar_t* p = cls; *p; ++p) out += static_cast<char>(*p);
  out += "/";
  for (const wchar_t* p = title; *p; ++p) out += static_cast<char>(*p);
  return out;
}

// What lies where, for failure messages.
std::string scene(HWND quick) {
  RECT rc{};
  GetWindowRect(quick, &rc);
  std::string out = "visible " + std::to_string(IsWindowVisible(quick)) + " rect " + std::to_string(rc.left) + "," +
                    std::to_string(rc.top) + " fg " + describe(GetForegroundWindow());
  GUITHREADINFO gui{sizeof(gui)};
  if (GetGUIThreadInfo(GetWindowThreadProcessId(quick, nullptr), &gui)) {
    out += " focus " + describe(gui.hwndFocus) + " active " + describe(gui.hwndActive);
  }
  for (POINT pt : {POINT{rc.left + 10, rc.top + 10}, POINT{rc.right - 10, rc.top + 10},
                   POINT{rc.left + 10, rc.bottom - 10}, POINT{rc.right - 10, rc.bottom - 10}}) {
    out += " | " + describe(GetAncestor(WindowFromPoint(pt), GA_ROOT));
  }
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  RECT box{};
  const int kind = GetWindowRgn(quick, region);
  GetRgnBox(region, &box);
  DeleteObject(region);
  char more[160];
  std::snprintf(more, sizeof more, " exstyle %08lx region kind %d box %ld,%ld-%ld,%ld",
                static_cast<unsigned long>(GetWindowLongW(quick, GWL_EXSTYLE)), kind, box.left, box.top, box.right,
                box.bottom);
  out += more;
  out += " z-order:";
  int shown = 0;
  for (HWND w = GetTopWindow(nullptr); w && shown < 10; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w)) continue;
    ++shown;
    RECT r{};
    GetWindowRect(w, &r);
    char z[200];
    std::snprintf(z, sizeof z, " [%s ex %08lx %ld,%ld-%ld,%ld]", describe(w).c_str(),
                  static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE)), r.left, r.top, r.right, r.bottom);
    out += z;
  }
  return out;
}

HWND quick_window() { return FindWindowW(L"_cls_desk_", L"_name_smart_"); }

// The program's "quick.cache" (the cache folder of the prefix's user).
std::wstring quick_cache_path() {
  wchar_t appdata[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata);
  return std::wstring(appdata) + L"\\Tessarine\\cache\\quick.cache";
}

// The quick box switched on with its hot key Ctrl+Alt+Q, no place of its own, on top, double Alt off (the Alt of the
// hot key pressed twice would toggle it once more), and with no content of its own: "quick.cache" is moved aside
// (to "quick.cache.e2e-kept"), so it starts with the drive tabs. The values go with this object.
struct quick_box_settings {
  real_user_dwords config{L"Software\\Tessarine\\config"};
  real_user_dwords topbox{L"Software\\Tessarine\\setting\\topbox"};
  bool apply(bool autohide) {
    if (!config.set(L"showQuick", 1) || !config.set(L"quickHotkey", 0x0651)) return false;
    for (const wchar_t* name : {L"quickMode", L"quickL", L"quickT", L"quickR", L"quickB"}) config.remove(name);
    if (!topbox.set(L"autohide", autohide ? 1 : 0) || !topbox.set(L"autohideFocus", 0) || !topbox.set(L"alt2", 0) ||
        !topbox.set(L"topmost", 1)) {
      return false;
    }
    const std::wstring cache = quick_cache_path();
    MoveFileExW(cache.c_str(), (cache + L".e2e-kept").c_str(), MOVEFILE_REPLACE_EXISTING);
    return true;
  }
};

// The tags of the root view's tabs that "quick.cache" holds; false while it cannot be read or holds no root view.
bool quick_cache_tabs(std::vector<std::string>& tags) {
  Json::Value doc;
  if (frame::load_json_document(quick_cache_path(), doc, frame::cache_document_key()) != frame::document_load::ok) {
    return false;
  }
  const Json::Value& root = doc["mfolder"];
  if (!root.isObject() || root["category"]["id"].asUInt() != 999) return false;
  tags.clear();
  for (const Json::Value& tab : root["folders"]) {
    std::string tag = tab["category"]["category_tag"].asString();
    std::transform(tag.begin(), tag.end(), tag.begin(), [](char ch) { return static_cast<char>(tolower(ch)); });
    tags.push_back(tag);
  }
  return true;
}

// The number of items "quick.cache" holds in the drive tab of `root` ("c:\\"); -1 while it cannot be read.
int quick_cache_items_of(const std::string& root) {
  Json::Value doc;
  if (frame::load_json_document(quick_cache_path(), doc, frame::cache_document_key()) != frame::document_load::ok) {
    return -1;
  }
  for (const Json::Value& tab : doc["mfolder"]["folders"]) {
    std::string tag = tab["category"]["category_tag"].asString();
    std::transform(tag.begin(), tag.end(), tag.begin(), [](char ch) { return static_cast<char>(tolower(ch)); });
    if (tag != root) continue;
    // A drive tab is a folder box: its items are those of its leading tab, among its own pages.
    int items = static_cast<int>(tab["category"]["apps"].size());
    for (const Json::Value& page : tab["folders"]) items += static_cast<int>(page["category"]["apps"].size());
    return items;
  }
  return -1;
}

RECT rect_of(HWND h) {
  RECT rc{};
  GetWindowRect(h, &rc);
  return rc;
}

// Ctrl+Alt+Q, the hot key the test gives the quick box (0x0651).
void press_quick_hotkey() { ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_MENU}, 'Q')); }

// The keys of the hot key are up again (so the next key is not read with Ctrl or Alt).
bool modifiers_up() {
  return (GetAsyncKeyState(VK_CONTROL) & 0x8000) == 0 && (GetAsyncKeyState(VK_MENU) & 0x8000) == 0;
}

// Mouse input at a point of the primary screen (absolute coordinates, so every call is a real move).
void mouse(DWORD flags, POINT at) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(at.x, 65536, cx) + 1;
  in.mi.dy = MulDiv(at.y, 65536, cy) + 1;
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof(in));
}

// True while the window's thread runs the system's move loop for it. Mouse input is given to a window when it is
// queued: moves sent before the loop took the mouse would go to whatever lies under the cursor, so a drag goes on
// only once the program is in its loop (on a busy machine that can take a while after the button went down).
bool in_move_loop(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && (info.flags & GUI_INMOVESIZE) != 0;
}

TEST(Program, QuickBoxShowsOnItsHotKeyDocksAtTheLeftEdgeAndKeepsItsPlace) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  test_support::http_test_server server;
  ASSERT_TRUE(server.start()) << std::string(server.error().begin(), server.error().end());
  const std::wstring loopback = L"localhost:" + std::to_wstring(server.port("https"));
  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_loopback_server_variable, loopback.c_str()));

  quick_box_settings settings;
  ASSERT_TRUE(settings.apply(true));
  real_user_dwords& config = settings.config;
  const std::wstring cache = quick_cache_path();

  program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);

  // About a second after start: the hidden quick box window.
  ASSERT_TRUE(wait_for([] { return quick_window() != nullptr; }));
  HWND quick = quick_window();
  EXPECT_EQ(owner(quick), owner(desk));
  EXPECT_FALSE(IsWindowVisible(quick));

  // Its content: a tab per drive of the computer, each made when its drive answered; once they are made, log-off
  // (3035) writes "quick.cache" at once (before, it writes nothing).
  std::vector<std::string> drive_tabs;
  ASSERT_TRUE(wait_for([&] {
    DeleteFileW(cache.c_str());
    DWORD_PTR ended = 0;
    return SendMessageTimeoutW(quick, 3035, 0, 0, SMTO_ABORTIFHUNG, 30000, &ended) && quick_cache_tabs(drive_tabs);
  })) << "no quick.cache right after 3035";
  std::string listed;
  for (const std::string& t : drive_tabs) listed += t + " ";
  EXPECT_NE(std::find(drive_tabs.begin(), drive_tabs.end(), "c:\\"), drive_tabs.end()) << listed;

  // The hot key shows it centred on the monitor under the cursor, with the default size.
  SetCursorPos(20, 20);
  const RECT work = frame::monitor_work_area_of_point(POINT{20, 20});
  press_quick_hotkey();
  ASSERT_TRUE(wait_for([&] { return IsWindowVisible(quick) != FALSE; })) << "the hot key did not show it";
  RECT rc = rect_of(quick);
  EXPECT_EQ(rc.right - rc.left, 800);
  EXPECT_EQ(rc.bottom - rc.top, 500);
  EXPECT_EQ(rc.left, (work.left + work.right) / 2 - 400);
  EXPECT_EQ(rc.top, (work.top + work.bottom) / 2 - 250);
  EXPECT_NE(GetWindowLongW(quick, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "shown topmost as set: " << scene(quick);
  // Shown again by the hot key after a hide (Esc is sent by the window's own tests: a window of a test running
  // beside this one may take the keyboard at any moment).
  ShowWindowAsync(quick, SW_HIDE);
  ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(quick); }));
  ASSERT_TRUE(wait_for(modifiers_up));

  // Its caption dragged across the left edge: docked, a strip of 3 pixels left, edge and rectangle stored.
  press_quick_hotkey();
  ASSERT_TRUE(wait_for([&] { return IsWindowVisible(quick) != FALSE; }));
  // Taken near the top of the screen first: the windows of tests running beside this one (settings windows, test
  // hosts) open in the middle and at the top left, and a press is given to whatever window lies under the cursor.
  SetWindowPos(quick, nullptr, work.left + 200, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(wait_for([&] { return rect_of(quick).left == work.left + 200; }));
  rc = rect_of(quick);
  const POINT grip{rc.left + 500, rc.top + 15};
  const auto no_move_loop = [&] {
    return "no move loop: " + scene(quick) + " hit " +
           std::to_string(SendMessageW(quick, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y))) + " button " +
           std::to_string(GetAsyncKeyState(VK_LBUTTON) & 0x8000) + " under " + describe(WindowFromPoint(grip)) +
           " capture " + [&] {
             GUITHREADINFO gi{sizeof(gi)};
             GetGUIThreadInfo(GetWindowThreadProcessId(quick, nullptr), &gi);
             return describe(gi.hwndCapture) + " flags " + std::to_string(gi.flags);
           }();
  };
  // Shown, raised and in front, and taking a press there as its caption. The drag starts with the command a press
  // on the caption gives (the system's move), then the real mouse moves the box and lets go: under Wine on Xvfb a
  // real press sometimes goes through the layered window to the one below it, which then takes the front.
  ASSERT_TRUE(wait_for([&] {
    DWORD_PTR hit = 0;
    return GetAncestor(WindowFromPoint(grip), GA_ROOT) == quick && GetForegroundWindow() == quick &&
           SendMessageTimeoutW(quick, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y), SMTO_ABORTIFHUNG, 5000, &hit) &&
           hit == HTCAPTION;
  })) << "not in front: " << scene(quick);
  mouse(MOUSEEVENTF_MOVE, grip);
  PostMessageW(quick, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(grip.x, grip.y));
  ASSERT_TRUE(wait_for([&] { return in_move_loop(quick); })) << no_move_loop();
  for (int step = 1; step <= 10; ++step) {
    mouse(MOUSEEVENTF_MOVE, POINT{grip.x - (rc.left - work.left + 20) * step / 10, grip.y});
  }
  mouse(MOUSEEVENTF_LEFTUP, POINT{grip.x - (rc.left - work.left + 20), grip.y});
  ASSERT_TRUE(wait_for([&] { return rect_of(quick).right == work.left + 3; }))
      << "not docked: " << scene(quick);
  const RECT docked = rect_of(quick);
  DWORD mode = 0, left = 0, top = 0;
  ASSERT_TRUE(wait_for([&] { return config.get(L"quickMode", mode) && mode == 1; }));
  ASSERT_TRUE(config.get(L"quickL", left));
  ASSERT_TRUE(config.get(L"quickT", top));
  EXPECT_EQ(static_cast<LONG>(left), docked.left);
  EXPECT_EQ(static_cast<LONG>(top), docked.top);

  // The mouse on the strip slides it in (moving there, as a user does, until it does).
  int nudge = 0;
  ASSERT_TRUE(wait_for([&] {
    if (nudge++ % 10 == 0) mouse(MOUSEEVENTF_MOVE, POINT{work.left + 1 + (nudge / 10) % 2, docked.top + 200});
    return rect_of(quick).left == work.left;
  })) << "did not slide in";

  // Addresses forged from another process are dropped; the program goes on.
  for (UINT msg : {3049u, 3055u, 3084u, 3085u, 3093u, 3094u}) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(quick, msg, 0, 0x10, SMTO_ABORTIFHUNG, 5000, &result);
    PostMessageW(quick, msg, 0, 0x20);
  }
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(quick, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result));
  EXPECT_TRUE(p.running());
  EXPECT_TRUE(IsWindow(quick));

  // The page view of the quick box was sent.
  EXPECT_TRUE(wait_for([&] {
    for (const auto& r : server.requests()) {
      if (r.path.find("en=page_view") != std::string::npos && r.path.find("dl=quick") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << "no page view \"quick\"";

  // After a restart it is docked at the same place. The mouse leaves the strip first: the docked window that
  // appears under a cursor still there is given a mouse move and rightly slides in, which a busy machine lets
  // happen before the place is read.
  const POINT away{work.right - 5, work.bottom - 5};
  const RECT slid_in{work.left, docked.top, work.left + (docked.right - docked.left), docked.bottom};
  ASSERT_FALSE(PtInRect(&slid_in, away)) << "no place off the box on this screen";
  mouse(MOUSEEVENTF_MOVE, away);
  ASSERT_TRUE(wait_for([&] {
    POINT at{};
    return GetCursorPos(&at) && at.x == away.x && at.y == away.y;
  }));
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  ASSERT_EQ(p.wait(60000), 0u);
  program again;
  ASSERT_TRUE(again.start(L"-tlimited -fboot"));
  ASSERT_NE(program_test::wait_for_desk_window(shell, 60000), nullptr);
  ASSERT_TRUE(wait_for([] { return quick_window() != nullptr && IsWindowVisible(quick_window()); }));
  const RECT restored = rect_of(quick_window());
  EXPECT_EQ(restored.left, docked.left);
  EXPECT_EQ(restored.top, docked.top);
  EXPECT_EQ(restored.right, work.left + 3);
  // The same tabs as before. The file is read on its folder's lane after the window came, and log-off writes it
  // only once it was read (before, the quick box holds the defaults, which are no part of the user's): sent until
  // the file is written anew.
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExW(cache.c_str(), GetFileExInfoStandard, &before));
  std::vector<std::string> tabs_again;
  ASSERT_TRUE(wait_for([&] {
    DWORD_PTR ended = 0;
    WIN32_FILE_ATTRIBUTE_DATA now{};
    return SendMessageTimeoutW(quick_window(), 3035, 0, 0, SMTO_ABORTIFHUNG, 30000, &ended) &&
           GetFileAttributesExW(cache.c_str(), GetFileExInfoStandard, &now) &&
           CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) != 0 && quick_cache_tabs(tabs_again);
  })) << "quick.cache not written anew after 3035";
  EXPECT_EQ(tabs_again, drive_tabs);
  MoveFileExW((cache + L".e2e-kept").c_str(), cache.c_str(), MOVEFILE_REPLACE_EXISTING);
  SetEnvironmentVariableW(frame::k_loopback_server_variable, nullptr);
}

// Not a check: the pictures docs/shots/quick_box.png and quick_box_window.png (run with
// --gtest_also_run_disabled_tests and TESSARINE_SHOT_DIR; without that folder it takes nothing). The quick box
// switched on with a hot key and no content of its own, shown by the hot key: its drive tabs, the first drive's
// folders listed in its tab (quick_box.png, the window itself), and the window centred over the stand-in desktop
// (quick_box_window.png).
TEST(Program, DISABLED_ShotsOfTheQuickBox) {
  const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
  if (!shots || !*shots) GTEST_SKIP() << "pictures only: TESSARINE_SHOT_DIR names their folder";
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  quick_box_settings settings;
  ASSERT_TRUE(settings.apply(false));
  const std::wstring cache = quick_cache_path();

  program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  ASSERT_TRUE(wait_for([] { return quick_window() != nullptr; }));
  HWND quick = quick_window();
  SetCursorPos(20, 20);
  press_quick_hotkey();
  ASSERT_TRUE(wait_for([&] { return IsWindowVisible(quick) != FALSE; })) << "the hot key did not show it";
  // The first drive's tab listed: its items are in "quick.cache" (written at once by 3035).
  ASSERT_TRUE(wait_for(
      [&] {
        DWORD_PTR ended = 0;
        return SendMessageTimeoutW(quick, 3035, 0, 0, SMTO_ABORTIFHUNG, 30000, &ended) &&
               quick_cache_items_of("c:\\") > 0;
      },
      60000))
      << "the C: tab was not listed";
  Sleep(1500);  // icons extracted and painted
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput in;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr), Gdiplus::Ok);
  const RECT rc = rect_of(quick);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  const RECT around{std::max<LONG>(0, rc.left - 40), std::max<LONG>(0, rc.top - 40), std::min<LONG>(cx, rc.right + 40),
                    std::min<LONG>(cy, rc.bottom + 40)};
  EXPECT_TRUE(test_support::save_screen_area_png(rc, std::wstring(shots) + L"\\quick_box.png"));
  EXPECT_TRUE(test_support::save_screen_area_png(around, std::wstring(shots) + L"\\quick_box_window.png"));
  Gdiplus::GdiplusShutdown(gdiplus);
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(p.wait(60000), 0u);
  MoveFileExW((cache + L".e2e-kept").c_str(), cache.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace
