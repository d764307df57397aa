// The whole road under Wine on the stand-in desktop: the program starts with a prepared desktop (files of
// several kinds and a box from an earlier run), writes both caches, follows a new and a renamed file, saves on
// the end of the session, and a second start brings back the same boxes with the same items at the same places.
// The desktop's system icons are items of its boxes and follow the desktop icon settings while it runs.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gdiplus.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/json_doc.h"
#include "frame/private_messages.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "items/item_sort.h"
#include "testing/clipboard.h"
#include "testing/desk/program_cache.h"
#include "testing/desk/program_test_support.h"
#include "testing/items/preview_pipe_server.h"
#include "testing/test_support.h"
#include "testing/xlib/xtest_canvas.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "tools/standin_shell/standin_client.h"
#include "win/registry.h"
#include "win/strings.h"
#include "xlib/xtab.h"
#include "testing/hotkey_holder.h"

namespace {

using program_test::end_leftover_copies;
using program_test::owner;
using program_test::program;

using program_test::wait_for_desk_window;

std::wstring folder_of_csidl(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path);
  return path;
}

bool exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool write_text(const std::wstring& path, const char* text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  WriteFile(h, text, static_cast<DWORD>(strlen(text)), &n, nullptr);
  CloseHandle(h);
  return true;
}

using snapshot = program_test::cache_snapshot;

bool read_cache(const std::wstring& path, snapshot& out) { return program_test::read_desk_cache(path, out); }

std::wstring lower(std::wstring s) {
  for (auto& ch : s) ch = static_cast<wchar_t>(towlower(ch));
  return s;
}

// When the file was last written (zero when it cannot be read).
FILETIME last_write(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return FILETIME{};
  return d.ftLastWriteTime;
}

ULONGLONG write_time(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return ULARGE_INTEGER{{a.ftLastWriteTime.dwLowDateTime, a.ftLastWriteTime.dwHighDateTime}}.QuadPart;
}

// The program's desktop window, whichever process runs it: inside the shell's window or, while peek lifts it out,
// a top-level window (null when none runs).
HWND running_desk_window() {
  if (HWND lifted = FindWindowW(L"_cls_desk_", L"_name_desk_")) return lifted;
  for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
    if (HWND desk = FindWindowExW(top, nullptr, L"_cls_desk_", L"_name_desk_")) return desk;
  }
  return nullptr;
}

// Waits until the cache file was written after `after` (a write_time) and satisfies `ok`. The file is read only
// when it was written again: a reader that holds it open keeps the program's save from replacing it (under Wine
// any open handle does), and reading it all the time would fail saves for the program.
//
// The program saves five seconds after the last change. Once a change has had a moment to arrive, the wait asks
// for the save at once, as the end of a session does (answered after the save), and again each second
// until the cache shows what is awaited; the program's own delayed save still comes as well.
bool wait_for_cache(const std::wstring& path, snapshot& out, const std::function<bool(const snapshot&)>& ok,
                    ULONGLONG after = 0) {
  constexpr DWORD kFirstAskMs = 1500, kAskEveryMs = 1000;
  ULONGLONG read_at = 0;
  DWORD next_ask = GetTickCount() + kFirstAskMs;
  return test_support::wait_until([&] {
    if (static_cast<LONG>(GetTickCount() - next_ask) >= 0) {
      if (HWND desk = running_desk_window()) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(desk, frame::kMsgSessionEnd, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer);
      }
      next_ask = GetTickCount() + kAskEveryMs;
    }
    const ULONGLONG written = write_time(path);
    if (written <= after || written == read_at) return false;
    snapshot s;
    if (!read_cache(path, s)) return false;
    read_at = written;
    if (!ok(s)) return false;
    out = s;
    return true;
  });
}

// Saves the screen's `area` as a PNG file.
bool save_screen(const RECT& area, const std::wstring& path) {
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput in;
  if (Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    const int w = area.right - area.left, h = area.bottom - area.top;
    xtest::canvas shot(w, h);
    HDC screen = GetDC(nullptr);
    BitBlt(shot.dc(), 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) shot.row(y)[x] |= 0xFF000000u;  // the screen has no alpha
    saved = xtest::save_png(shot, path);
  }
  Gdiplus::GdiplusShutdown(gdiplus);
  return saved;
}

// The screen around `r`, `margin` pixels wider on every side, within the screen.
RECT around(RECT r, int margin) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  return RECT{std::max(0L, r.left - margin), std::max(0L, r.top - margin), std::min<LONG>(cx, r.right + margin),
              std::min<LONG>(cy, r.bottom + margin)};
}

// The visible message box of process `pid`, once it shows.
HWND wait_for_message_box(DWORD pid, DWORD ms = test_support::kWaitLimitMs) {
  HWND found = nullptr;
  test_support::wait_until(
      [&] {
        for (HWND w = FindWindowW(L"_cls_msgbox_", nullptr); w; w = FindWindowExW(nullptr, w, L"_cls_msgbox_", nullptr)) {
          if (owner(w) == pid && IsWindowVisible(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

// A click of the mouse at a point of a window's client area, as the window receives it.
void click_at(HWND w, POINT p) {
  const LPARAM at = MAKELPARAM(p.x, p.y);
  PostMessageW(w, WM_MOUSEMOVE, 0, at);
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(w, WM_LBUTTONUP, 0, at);
}

// The folder of the user's recent files, made when the prefix has none yet.
std::wstring recent_folder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_RECENT | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// Sets a file's last write time `hours` hours back.
bool age_file(const std::wstring& path, int hours) {
  HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(hours) * 36000000000ULL;
  const FILETIME then{t.LowPart, t.HighPart};
  const bool ok = SetFileTime(f, nullptr, nullptr, &then) != FALSE;
  CloseHandle(f);
  return ok;
}

class DesktopRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.start()) << shell_.error();
    end_leftover_copies();
    desktop_ = folder_of_csidl(CSIDL_DESKTOPDIRECTORY);
    cache_ = folder_of_csidl(CSIDL_APPDATA) + L"\\Tessarine\\cache";
    ASSERT_FALSE(desktop_.empty());
    SHCreateDirectoryExW(nullptr, cache_.c_str(), nullptr);
    // Keep what an earlier run (make run) left, and put it back afterwards.
    for (const wchar_t* name : {L"desk.cache", L"mirror.cache"}) {
      const std::wstring p = cache_ + L"\\" + name;
      if (exists(p)) {
        MoveFileExW(p.c_str(), (p + L".e2e-kept").c_str(), MOVEFILE_REPLACE_EXISTING);
        kept_.push_back(p);
      }
    }
    prefix_ = L"e2e" + std::to_wstring(GetCurrentProcessId()) + L" ";
    // The organise hot key the tests press as the user does (another program cannot ask for organising).
    config_ = program_test::real_user_key(L"Software\\Tessarine\\config");
    DWORD size = sizeof(organize_key_kept_);
    organize_key_was_set_ = RegGetValueW(HKEY_USERS, config_.c_str(), L"organizeHotkey", RRF_RT_REG_DWORD, nullptr,
                                         &organize_key_kept_, &size) == ERROR_SUCCESS;
    const DWORD ctrl_alt_f11 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F11;
    ASSERT_EQ(RegSetKeyValueW(HKEY_USERS, config_.c_str(), L"organizeHotkey", REG_DWORD, &ctrl_alt_f11,
                              sizeof(ctrl_alt_f11)),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    end_leftover_copies();
    if (organize_key_was_set_) {
      RegSetKeyValueW(HKEY_USERS, config_.c_str(), L"organizeHotkey", REG_DWORD, &organize_key_kept_,
                      sizeof(organize_key_kept_));
    } else {
      RegDeleteKeyValueW(HKEY_USERS, config_.c_str(), L"organizeHotkey");
    }
    for (const std::wstring& p : made_) {
      DeleteFileW(p.c_str());
      RemoveDirectoryW(p.c_str());
    }
    for (const wchar_t* name : {L"desk.cache", L"mirror.cache"}) DeleteFileW((cache_ + L"\\" + name).c_str());
    for (const std::wstring& p : kept_) MoveFileExW((p + L".e2e-kept").c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // Presses the organise hot key once the running program holds it.
  void organise() {
    ASSERT_TRUE(test_support::wait_until([] { return test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F11); }));
    ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_MENU}, VK_F11));
  }
  std::wstring config_;
  DWORD organize_key_kept_ = 0;
  bool organize_key_was_set_ = false;
  // Writes desk.cache as an earlier run left it: the primary monitor's desktop view holding one box with these
  // items; the box's id, 0 when the cache could not be written.
  std::uint32_t write_cache_with_box(const wchar_t* name, const RECT& rect, const std::vector<std::wstring>& items) {
    return program_test::write_desk_cache_with_box(cache_ + L"\\desk.cache", desktop_, name, rect, items);
  }
  std::wstring file(const std::wstring& name) {
    const std::wstring p = desktop_ + L"\\" + prefix_ + name;
    made_.push_back(p);
    return p;
  }
  standin::shell_process shell_;
  std::wstring desktop_;
  std::wstring cache_;
  std::wstring prefix_;
  std::vector<std::wstring> kept_;
  std::vector<std::wstring> made_;
};

TEST_F(DesktopRoad, BoxesAndItemsSurviveARestart) {
  // Files of several kinds on the desktop.
  const std::wstring note = file(L"note.txt"), sheet = file(L"sheet.csv"), photo = file(L"photo.png"),
                     archive = file(L"archive.zip"), folder = file(L"folder");
  for (const std::wstring& p : {note, sheet, photo, archive}) ASSERT_TRUE(write_text(p, "x"));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

  // A box from an earlier run holding two of them, on the desktop view of the primary monitor.
  const std::uint32_t box_id = write_cache_with_box(L"Kept box", RECT{600, 200, 870, 520}, {note, sheet});
  ASSERT_NE(box_id, 0u);

  // First start: both caches within seconds, every file in a box.
  program first;
  // "-tlimited": no hand-over to an un-elevated copy, so this process is the program.
  ASSERT_TRUE(first.start(L"-tlimited"));
  ASSERT_NE(wait_for_desk_window(first.id()), nullptr) << "exit code " << first.wait(0);
  snapshot s1;
  // The start's listing is organised: the loose files go into the category tabs of "My boxes" (1000).
  auto all_there = [&](const snapshot& s) {
    for (const std::wstring& p : {note, sheet, photo, archive, folder}) {
      if (!s.items.count(lower(p))) return false;
    }
    return s.items.at(lower(photo)).first == 1005u;
  };
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s1, all_there));
  EXPECT_TRUE(test_support::wait_until([&] { return exists(cache_ + L"\\mirror.cache"); }));  // written right after
  ASSERT_EQ(s1.boxes.count(box_id), 1u);
  EXPECT_EQ(s1.boxes[box_id].rect.left, 600);
  EXPECT_EQ(s1.boxes[box_id].rect.top, 200);
  EXPECT_EQ(s1.items[lower(note)].first, box_id);
  EXPECT_EQ(s1.items[lower(sheet)].first, box_id);
  EXPECT_EQ(s1.boxes[1005].parent, 1000u);
  EXPECT_EQ(s1.boxes[1000].type, category_data::type_multi);
  EXPECT_EQ(s1.items[lower(archive)].first, 1004u);
  EXPECT_EQ(s1.items[lower(folder)].first, 1002u);

  // A new file and a renamed file are followed.
  const std::wstring fresh = file(L"fresh.txt");
  ASSERT_TRUE(write_text(fresh, "new"));
  const std::wstring renamed = file(L"renamed.zip");
  ASSERT_TRUE(MoveFileW(archive.c_str(), renamed.c_str()));
  snapshot s2;
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s2,
      [&](const snapshot& s) { return s.items.count(lower(fresh)) && s.items.count(lower(renamed)) && !s.items.count(lower(archive)); }));
  // Without real-time arranging the new file lies loose until the organise hot key (3086) sorts it; the
  // renamed one stays in its box.
  EXPECT_EQ(s2.boxes[s2.items[lower(fresh)].first].type, category_data::type_desktop);
  EXPECT_EQ(s2.items[lower(renamed)].first, 1004u);
  HWND desk_window = wait_for_desk_window(first.id(), 1000);
  ASSERT_NE(desk_window, nullptr);
  organise();
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s2, [&](const snapshot& s) { return s.items.count(lower(fresh)) && s.items.at(lower(fresh)).first == 1003u; }));

  // The end of the session saves at once; the system then ends the process.
  HWND msg = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg, nullptr);
  DeleteFileW((cache_ + L"\\desk.cache").c_str());
  DWORD_PTR r = 0;
  ASSERT_TRUE(SendMessageTimeoutW(msg, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &r));
  snapshot at_end;
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", at_end));
  first.kill();
  EXPECT_EQ(at_end.items, s2.items);

  // Second start: the same boxes with the same items at the same places.
  const ULONGLONG saved_at_end = write_time(cache_ + L"\\desk.cache");
  program second;
  ASSERT_TRUE(second.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(second.id());
  ASSERT_NE(desk, nullptr);
  // Let it settle: it enumerates the desktop and saves a few seconds later; then ask for a save.
  snapshot settled;
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", settled,
      [&](const snapshot& s) {
        for (const auto& [path, place] : at_end.items) {
          if (path.find(lower(prefix_)) != std::wstring::npos && !s.items.count(path)) return false;
        }
        return true;
      },
      saved_at_end));
  HWND msg2 = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg2, nullptr);
  ASSERT_TRUE(SendMessageTimeoutW(msg2, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &r));
  snapshot again;
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", again));
  for (const auto& [path, place] : at_end.items) {
    if (path.find(lower(prefix_)) == std::wstring::npos) continue;  // only this test's files
    ASSERT_EQ(again.items.count(path), 1u) << std::string(path.begin(), path.end());
    EXPECT_EQ(again.items[path], place) << std::string(path.begin(), path.end());
  }
  for (const auto& [id, b] : at_end.boxes) {
    ASSERT_EQ(again.boxes.count(id), 1u);
    EXPECT_TRUE(EqualRect(&again.boxes[id].rect, &b.rect));
    EXPECT_EQ(again.boxes[id].parent, b.parent);
  }
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(second.wait(test_support::kWaitLimitMs), 0u);
}

// The prefix's own user keys of the desktop icon settings, as the program reads them: made (empty) before the
// program starts, since a key that is missing then is not watched, and removed again when this test made them.
class desktop_icon_keys {
 public:
  static constexpr const wchar_t* kPanel =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
  static constexpr const wchar_t* kNamespace = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";

  bool make() {
    for (const wchar_t* sub : {kPanel, kNamespace}) {
      const std::wstring path = program_test::real_user_key(sub);
      bool created = false;
      win::reg_key k;
      if (path.empty() || !k.create(HKEY_USERS, path, KEY_ALL_ACCESS, &created)) return false;
      if (created) made_.push_back(path);
      keys_.push_back(std::move(k));
    }
    return true;
  }
  win::reg_key& panel() { return keys_[0]; }
  win::reg_key& names() { return keys_[1]; }
  ~desktop_icon_keys() {
    keys_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) RegDeleteTreeW(HKEY_USERS, it->c_str());
  }

 private:
  std::vector<win::reg_key> keys_;
  std::vector<std::wstring> made_;
};

TEST_F(DesktopRoad, SystemIconsFollowTheDesktopIconSettings) {
  const std::wstring this_pc = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  const std::wstring bin_clsid = L"{645FF040-5081-101B-9F08-00AA002F954E}";
  const std::wstring bin = L"::" + bin_clsid;
  const std::wstring network_clsid = L"{208D2C60-3AEA-1069-A2D7-08002B30309D}";  // "My Network Places" under Wine
  desktop_icon_keys keys;
  ASSERT_TRUE(keys.make());
  keys.panel().delete_value(bin_clsid.c_str());
  keys.names().delete_tree(network_clsid);

  // A box from an earlier run holds This PC and the Recycle Bin.
  const std::uint32_t box_id = write_cache_with_box(L"System", RECT{600, 200, 870, 420}, {this_pc, bin});
  ASSERT_NE(box_id, 0u);
  const std::wstring cache = cache_ + L"\\desk.cache";
  // Dated an hour back, so that a save of the program is told apart from this file.
  FILETIME written{};
  {
    HANDLE f = CreateFileW(cache.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    GetSystemTimeAsFileTime(&written);
    ULARGE_INTEGER t{{written.dwLowDateTime, written.dwHighDateTime}};
    t.QuadPart -= 36000000000ULL;
    written = {t.LowPart, t.HighPart};
    SetFileTime(f, nullptr, nullptr, &written);
    CloseHandle(f);
  }
  const auto saved_by_program = [&] {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    return GetFileAttributesExW(cache.c_str(), GetFileExInfoStandard, &a) && CompareFileTime(&a.ftLastWriteTime, &written) > 0;
  };

  program p;
  ASSERT_TRUE(p.start(L"-tlimited"));
  ASSERT_NE(wait_for_desk_window(p.id(), 60000), nullptr) << "exit code " << p.wait(0);
  const auto in_box = [&](const std::wstring& item, std::uint32_t id) {
    return [item = lower(item), id](const snapshot& s) { return s.items.count(item) && s.items.at(item).first == id; };
  };
  const auto has = [](const std::wstring& item, bool there) {
    return [item = lower(item), there](const snapshot& s) { return s.items.count(item) == (there ? 1u : 0u); };
  };
  snapshot s;
  // Saved once the desktop was listed: both system icons still in their box.
  ASSERT_TRUE(wait_for_cache(
      cache, s, [&](const snapshot& x) { return saved_by_program() && in_box(this_pc, box_id)(x) && in_box(bin, box_id)(x); }));

  // Switched off in the desktop icon settings: the Recycle Bin leaves its box; switched on: it is back.
  ASSERT_TRUE(keys.panel().set_dword(bin_clsid.c_str(), 1));
  ASSERT_TRUE(wait_for_cache(cache, s, has(bin, false)));
  EXPECT_TRUE(in_box(this_pc, box_id)(s));
  ASSERT_TRUE(keys.panel().set_dword(bin_clsid.c_str(), 0));
  ASSERT_TRUE(wait_for_cache(cache, s, has(bin, true)));

  // A NameSpace entry of the user's brings its item; its removal takes it away.
  win::reg_key entry;
  ASSERT_TRUE(entry.create(keys.names().get(), network_clsid));
  entry.close();
  ASSERT_TRUE(wait_for_cache(cache, s, has(L"::" + network_clsid, true)));
  ASSERT_TRUE(keys.names().delete_tree(network_clsid));
  ASSERT_TRUE(wait_for_cache(cache, s, has(L"::" + network_clsid, false)));
  EXPECT_TRUE(has(bin, true)(s));

  keys.panel().delete_value(bin_clsid.c_str());
  HWND desk = wait_for_desk_window(p.id(), 1000);
  ASSERT_NE(desk, nullptr);
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(p.wait(60000), 0u);
}

// Clicks of the mouse as the desktop window receives them (client coordinates of the desktop window).
void click(HWND desk, POINT p) {
  PostMessageW(desk, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageW(desk, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
void double_click(HWND desk, POINT p) {
  click(desk, p);
  PostMessageW(desk, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageW(desk, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

// Pastes into the editor of the program as the user does (Ctrl+V, as the system queues the key), and waits until the
// editor shows the text (the clipboard must hold it until then).
void paste(HWND editor, const std::wstring& text) {
  PostMessageW(editor, WM_CHAR, 0x16, 0);
  test_support::wait_until([&] {
    wchar_t shown[MAX_PATH] = {};
    SendMessageW(editor, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(shown));
    return text == shown;
  });
}

// The rename editor of a process, once it is open.
HWND wait_for_editor(DWORD pid, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 50) {
    for (HWND w = FindWindowW(L"_cls_xedit_", nullptr); w; w = FindWindowExW(nullptr, w, L"_cls_xedit_", nullptr)) {
      if (owner(w) != pid || !IsWindowVisible(w)) continue;
      // The container shows before its edit control is made.
      if (HWND edit = FindWindowExW(w, nullptr, L"_cls_xedit_edit_", nullptr)) return edit;
    }
    Sleep(50);
  }
  return nullptr;
}

// A desk cache of the primary monitor's desktop view holding `boxes` (views with their folders).
bool write_desk_cache(const std::wstring& path, const std::wstring& desktop, const std::vector<Json::Value>& boxes) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  const std::wstring monitor = lower(mi.szDevice);
  auto view = category_data::create(monitor.c_str(), 0, mi.rcWork, category_data::type_desktop, monitor.c_str(),
                                    desktop.c_str());
  Json::Value dv(Json::objectValue);
  view->to_json(dv["category"]);
  dv["folders"] = Json::Value(Json::arrayValue);
  for (const Json::Value& b : boxes) dv["folders"].append(b);
  Json::Value doc(Json::objectValue);
  doc["fence"].append(dv);
  return frame::save_json_file(path, doc, frame::cache_document_key());
}

// One box of a cache: {"category", "folders"} with its pages.
Json::Value box_json(const std::shared_ptr<category_data>& c, const std::vector<std::shared_ptr<category_data>>& pages = {}) {
  Json::Value v(Json::objectValue);
  c->to_json(v["category"]);
  v["folders"] = Json::Value(Json::arrayValue);
  for (const auto& p : pages) v["folders"].append(box_json(p));
  return v;
}

// A point of the primary monitor's desktop view in the desktop window's client coordinates.
POINT on_view(int x, int y) {
  MONITORINFO mi{sizeof(mi)};
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  return POINT{mi.rcWork.left - mi.rcMonitor.left + x, mi.rcWork.top - mi.rcMonitor.top + y};
}

// A category box, and a multi box with two pages of which the second is selected. In the program: a click on
// the first tab, a title renamed by pasting a name with a slash (a title keeps it), the category box rolled up;
// all of it in the cache after the exit, and the box rolled up again after a restart.
TEST_F(DesktopRoad, TabsTitlesAndRollUpsAreUsedThroughTheMouseAndSurviveARestart) {
  const std::wstring marker = file(L"marker.txt");
  ASSERT_TRUE(write_text(marker, "x"));
  auto docs = category_data::create(L"Docs", 0, RECT{200, 150, 470, 470}, category_data::type_category, L"",
                                    desktop_.c_str());
  auto multi = category_data::create(L"Multi", 0, RECT{600, 150, 900, 470}, category_data::type_multi, L"",
                                     desktop_.c_str());
  auto first_page = category_data::create(L"First", 0, RECT{}, category_data::type_category, L"", desktop_.c_str());
  auto second_page = category_data::create(L"Second", 0, RECT{}, category_data::type_category, L"", desktop_.c_str());
  ASSERT_TRUE(docs && multi && first_page && second_page);
  multi->set_sel_tab_id(second_page->id());
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_,
                               {box_json(docs), box_json(multi, {first_page, second_page})}));

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << run.wait(0);
  snapshot s;
  // The program is up with the boxes of the cache once it has saved the desktop's files.
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.items.count(lower(marker)) > 0; }));
  EXPECT_EQ(s.boxes[multi->id()].sel_tab, second_page->id()) << "the stored page is the selected one";

  // The first tab of the bar under the multi box's title.
  const xtab_geometry bar{300, 2, XTAB_GAP};
  click(desk, on_view(600 + bar.tab_offset(0) + bar.tab_length() / 2, 150 + 30 + 15));
  // The title text of the category box, renamed: a title is no file name, so the pasted name keeps its slash.
  double_click(desk, on_view(200 + 135, 150 + 15));
  HWND editor = wait_for_editor(run.id(), 20000);
  ASSERT_NE(editor, nullptr) << "no rename editor opened";
  {
    test_support::clipboard_lock lock;
    ASSERT_TRUE(test_support::put_text_on_clipboard(L"Papers/2026"));
    ASSERT_TRUE(test_support::wait_until_clipboard_reads(L"Papers/2026")) << test_support::clipboard_report();
    paste(editor, L"Papers/2026");
  }
  PostMessageW(editor, WM_CHAR, L'\r', 0);
  // The expand button at the near end of the category box's title strip rolls it up.
  click(desk, on_view(200 + 2 + 12, 150 + 15));
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return x.boxes.count(docs->id()) && !x.boxes.at(docs->id()).expand && x.boxes.at(docs->id()).name == L"Papers/2026" &&
           x.boxes.at(multi->id()).sel_tab == first_page->id();
  })) << "name " << std::string(s.boxes[docs->id()].name.begin(), s.boxes[docs->id()].name.end());
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.wait(60000), 0u);
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", s));
  EXPECT_EQ(s.boxes[docs->id()].name, L"Papers/2026");
  EXPECT_FALSE(s.boxes[docs->id()].expand);
  EXPECT_EQ(s.boxes[multi->id()].sel_tab, first_page->id());

  // After a restart the box is rolled up: its expand button now rolls it out.
  // The program has read the cache once it has saved it again (deleting it earlier could come before the read).
  const FILETIME before = last_write(cache_ + L"\\desk.cache");
  program again;
  ASSERT_TRUE(again.start(L"-tlimited"));
  desk = wait_for_desk_window(again.id(), 60000);
  ASSERT_NE(desk, nullptr);
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    const FILETIME now = last_write(cache_ + L"\\desk.cache");
    return CompareFileTime(&now, &before) > 0 && x.items.count(lower(marker)) > 0;
  }));
  EXPECT_FALSE(s.boxes[docs->id()].expand);
  EXPECT_EQ(s.boxes[docs->id()].name, L"Papers/2026");
  EXPECT_EQ(s.boxes[multi->id()].sel_tab, first_page->id());
  click(desk, on_view(200 + 2 + 12, 150 + 15));
  EXPECT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return x.boxes.count(docs->id()) && x.boxes.at(docs->id()).expand;
  }));
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(again.wait(60000), 0u);
}

// A box dragged by its title strip to another place, resized at its bottom-right corner and its icons made larger
// with Ctrl and the wheel: all of it in its record at once, so the next start shows it so.
TEST_F(DesktopRoad, ABoxMovedResizedAndZoomedKeepsItAfterARestart) {
  const std::wstring marker = file(L"marker.txt");
  ASSERT_TRUE(write_text(marker, "x"));
  auto docs = category_data::create(L"Docs", 0, RECT{200, 150, 470, 470}, category_data::type_category, L"",
                                    desktop_.c_str());
  ASSERT_TRUE(docs);
  docs->set_icon_size({48, 48});
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_, {box_json(docs)}));
  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << run.wait(0);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.items.count(lower(marker)) > 0; }));

  // Pressed on the title strip (away from its buttons and its text), moved by 100 x 80, released. The real
  // cursor waits where the drag ends: what the program reads of it (the end of a drag whose capture was taken,
  // the pointer leaving the window) then agrees with the posted messages.
  auto to_screen = [&](POINT p) {
    ClientToScreen(desk, &p);
    return p;
  };
  auto drag = [&](POINT from, POINT to) {
    const POINT rest = to_screen(to);
    SetCursorPos(rest.x, rest.y);
    PostMessageW(desk, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    for (int i = 1; i <= 5; ++i) {
      POINT p{from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5};
      PostMessageW(desk, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    PostMessageW(desk, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  };
  auto box_is = [&](const RECT& want, int icons) {
    const ULONGLONG after = write_time(cache_ + L"\\desk.cache");
    return wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
      if (!x.boxes.count(docs->id())) return false;
      const auto& b = x.boxes.at(docs->id());
      return EqualRect(&b.rect, &want) && b.icon_cx == icons;
    }, after);
  };
  // What the cache says now, for a failure.
  auto where = [&] {
    snapshot now;
    if (!read_cache(cache_ + L"\\desk.cache", now)) return std::string("no cache");
    if (!now.boxes.count(docs->id())) return std::string("no box");
    const auto& b = now.boxes.at(docs->id());
    return std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) + "," + std::to_string(b.rect.right) + "," +
           std::to_string(b.rect.bottom) + " icons " + std::to_string(b.icon_cx);
  };
  drag(on_view(200 + 60, 150 + 15), on_view(300 + 60, 230 + 15));
  ASSERT_TRUE(box_is(RECT{300, 230, 570, 550}, 48)) << where();
  // The bottom-right corner (its last pixel, in the frame outside the items' area), 50 further out: the corner
  // follows the cursor.
  drag(on_view(570 - 1, 550 - 1), on_view(620 - 1, 600 - 1));
  ASSERT_TRUE(box_is(RECT{300, 230, 619, 599}, 48)) << where();
  // Ctrl and the wheel over the box's items: one notch up.
  const POINT inside = to_screen(on_view(300 + 100, 230 + 200));
  SetCursorPos(inside.x, inside.y);
  PostMessageW(desk, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), MAKELPARAM(inside.x, inside.y));
  ASSERT_TRUE(box_is(RECT{300, 230, 619, 599}, 50)) << where();
  const RECT moved = s.boxes[docs->id()].rect;
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.wait(60000), 0u);

  const FILETIME before = last_write(cache_ + L"\\desk.cache");
  program again;
  ASSERT_TRUE(again.start(L"-tlimited"));
  desk = wait_for_desk_window(again.id(), 60000);
  ASSERT_NE(desk, nullptr);
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    const FILETIME now = last_write(cache_ + L"\\desk.cache");
    return CompareFileTime(&now, &before) > 0 && x.items.count(lower(marker)) > 0;
  }));
  const RECT kept = s.boxes[docs->id()].rect;
  EXPECT_EQ(kept.left, moved.left);
  EXPECT_EQ(kept.top, moved.top);
  EXPECT_EQ(kept.right, moved.right);
  EXPECT_EQ(kept.bottom, moved.bottom);
  EXPECT_EQ(s.boxes[docs->id()].icon_cx, 50);
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(again.wait(60000), 0u);
}

// The top-level windows of a process that are shown, with their titles.
std::vector<std::pair<HWND, std::wstring>> shown_windows_of(DWORD pid) {
  std::vector<std::pair<HWND, std::wstring>> out;
  for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
    if (owner(top) != pid || !IsWindowVisible(top)) continue;
    wchar_t title[256] = {};
    GetWindowTextW(top, title, 256);
    out.push_back({top, title});
  }
  return out;
}

// The shown window of a process whose title holds `part` (a dialog box: `dialog_only`), once it is there.
HWND wait_for_window_titled(DWORD pid, const std::wstring& part, bool dialog_only = false) {
  HWND found = nullptr;
  test_support::wait_until([&] {
    for (const auto& w : shown_windows_of(pid)) {
      wchar_t cls[64] = {};
      GetClassNameW(w.first, cls, 64);
      if (dialog_only && std::wstring(cls) != L"#32770") continue;
      if (lower(w.second).find(lower(part)) != std::wstring::npos) found = w.first;
    }
    return found != nullptr;
  });
  return found;
}

// The Unix path of a folder of this Wine prefix (empty when Wine cannot tell).
std::string unix_path_of(const std::wstring& path) {
  using to_unix = char*(CDECL*)(const wchar_t*);
  auto get = reinterpret_cast<to_unix>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  char* unix = get ? get(path.c_str()) : nullptr;
  if (!unix) return {};
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// An item of a box, chosen with the keyboard (a click on the box's empty area gives it the focus, Home picks its
// first item: Wine's single-click mode would open an item clicked), shown to a test previewer with Space, and
// renamed with F2 and typing; after a restart the box holds the renamed file. In the second run Alt+Enter opens
// the item's properties and Delete sends it to the recycle bin (the Unix trash of a scratch folder) once the
// shell's question is answered.
TEST_F(DesktopRoad, AnItemChosenWithTheKeyboardIsPreviewedRenamedAndDeleted) {
  const std::wstring note = file(L"Zo\u00eb note.txt");
  const std::wstring renamed = file(L"renamed.txt");
  ASSERT_TRUE(write_text(note, "x"));
  const RECT box_rect{200, 150, 470, 470};
  const std::uint32_t box_id = write_cache_with_box(L"Docs", box_rect, {note});
  ASSERT_NE(box_id, 0u);
  test_support::preview_pipe_server previewer;
  ASSERT_TRUE(previewer.listening());

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << run.wait(0);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.items.count(lower(note)) > 0; }));
  EXPECT_EQ(s.items[lower(note)].first, box_id);

  // The previewer gets one line per key, the path in UTF-8 (compared without regard to case).
  const std::string note_utf8 = win::to_utf8(lower(note));
  auto previewer_got = [&](const char* message) {
    const std::string line = std::string("QuickLook.App.PipeMessages.") + message + "|" + note_utf8 + "\r\n";
    return test_support::wait_until([&] {
      for (std::string text : previewer.texts()) {
        for (auto& ch : text) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        std::string want = line;
        for (auto& ch : want) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        if (text == want) return true;
      }
      return false;
    });
  };
  const POINT empty_area = on_view(box_rect.left + 200, box_rect.top + 280);
  auto choose_first_item = [&](HWND window) {
    click(window, empty_area);
    PostMessageW(window, WM_KEYDOWN, VK_HOME, 0);
  };
  choose_first_item(desk);
  // A move with the keyboard switches the previewer to the item; Space toggles it.
  ASSERT_TRUE(previewer_got("Switch")) << previewer.texts().size() << " texts";
  PostMessageW(desk, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_TRUE(previewer_got("Toggle")) << previewer.texts().size() << " texts";

  // A shell menu the program opened: shown, kept as a picture with TESSARINE_SHOT_DIR set (its entries cannot
  // be read from another process under Wine), closed with Esc.
  auto menu_opens = [&](DWORD pid, const wchar_t* picture) {
    HWND menu = nullptr;
    if (!test_support::wait_until([&] {
          for (const auto& w : shown_windows_of(pid)) {
            wchar_t cls[16] = {};
            GetClassNameW(w.first, cls, 16);
            if (std::wstring(cls) == L"#32768") menu = w.first;
          }
          return menu != nullptr;
        })) {
      return false;
    }
    if (const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR")) {
      ULONG_PTR gdiplus = 0;
      Gdiplus::GdiplusStartupInput in;
      if (Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr) == Gdiplus::Ok) {
        EXPECT_TRUE(test_support::save_screen_png(std::wstring(shots) + L"\\" + picture));
        Gdiplus::GdiplusShutdown(gdiplus);
      }
    }
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    return test_support::wait_until([&] { return !IsWindow(menu) || !IsWindowVisible(menu); });
  };
  // The menu key opens the item's shell menu.
  PostMessageW(desk, WM_KEYDOWN, VK_APPS, 0);
  ASSERT_TRUE(menu_opens(run.id(), L"item_menu.png")) << "no item menu";
  // The menu leaves no item chosen.
  choose_first_item(desk);

  // F2 opens the editor with the name before ".txt" chosen: typing replaces it, Enter renames the file.
  PostMessageW(desk, WM_KEYDOWN, VK_F2, 0);
  HWND editor = wait_for_editor(run.id(), 60000);
  ASSERT_NE(editor, nullptr) << "no rename editor opened";
  {
    // Typed only once the editor holds the name with its stem chosen: keys sent before would be overwritten.
    const std::wstring name = note.substr(note.find_last_of(L'\\') + 1);
    const std::wstring stem = name.substr(0, name.rfind(L'.'));
    // (The editor chooses the stem as it opens; another program may read its text, not ask its control.)
    std::wstring shown;
    ASSERT_TRUE(test_support::wait_until([&] {
      wchar_t text[MAX_PATH] = {};
      SendMessageW(editor, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(text));
      shown = text;
      return shown == name || shown == stem;
    })) << "the editor shows \"" << win::to_utf8(shown) << "\"";
  }
  // Typed, as the system queues a user's keys.
  for (wchar_t ch : prefix_ + L"renamed") PostMessageW(editor, WM_CHAR, ch, 0);
  PostMessageW(editor, WM_CHAR, L'\r', 0);
  ASSERT_TRUE(test_support::wait_until([&] { return exists(renamed) && !exists(note); }));
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return x.items.count(lower(renamed)) > 0 && x.items.count(lower(note)) == 0;
  }));
  EXPECT_EQ(s.items[lower(renamed)].first, box_id);
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.wait(60000), 0u);

  // The recycle bin of the second run is the trash of a scratch folder.
  const std::wstring data_home = test_support::make_scratch_subdir(L"xdg-data");
  const std::string data_home_unix = unix_path_of(data_home);
  ASSERT_FALSE(data_home_unix.empty());
  SetEnvironmentVariableW(L"XDG_DATA_HOME", win::to_wide(data_home_unix).c_str());
  const FILETIME before = last_write(cache_ + L"\\desk.cache");
  program again;
  const bool started = again.start(L"-tlimited");
  SetEnvironmentVariableW(L"XDG_DATA_HOME", nullptr);
  ASSERT_TRUE(started);
  desk = wait_for_desk_window(again.id(), 60000);
  ASSERT_NE(desk, nullptr);
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    const FILETIME now = last_write(cache_ + L"\\desk.cache");
    return CompareFileTime(&now, &before) > 0 && x.items.count(lower(renamed)) > 0;
  }));
  EXPECT_EQ(s.items[lower(renamed)].first, box_id) << "the renamed file stays in its box";

  // A right click on the box's empty area: the folder's background menu (with the program's box sub-menu).
  PostMessageW(desk, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(empty_area.x, empty_area.y));
  PostMessageW(desk, WM_RBUTTONUP, 0, MAKELPARAM(empty_area.x, empty_area.y));
  ASSERT_TRUE(menu_opens(again.id(), L"background_menu.png")) << "no background menu";

  // Alt+Enter: the shell's properties of the item, named after it.
  choose_first_item(desk);
  PostMessageW(desk, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
  HWND properties = wait_for_window_titled(again.id(), prefix_ + L"renamed");
  ASSERT_NE(properties, nullptr) << "no properties window";
  PostMessageW(properties, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(test_support::wait_until([&] { return !IsWindow(properties) || !IsWindowVisible(properties); }));

  // Delete: the shell asks whether the item goes to the recycle bin; yes sends it there. The box has the focus
  // again first (the properties took it).
  choose_first_item(desk);
  PostMessageW(desk, WM_KEYDOWN, VK_DELETE, 0);
  HWND question = wait_for_window_titled(again.id(), L"", true);
  ASSERT_NE(question, nullptr) << [&] {
    std::string all;
    for (const auto& w : shown_windows_of(again.id())) {
      wchar_t cls[64] = {};
      GetClassNameW(w.first, cls, 64);
      all += win::to_utf8(std::wstring(cls) + L" \"" + w.second + L"\"; ");
    }
    return all;
  }();
  PostMessageW(question, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(test_support::wait_until([&] { return !exists(renamed); }));
  WIN32_FIND_DATAW found{};
  HANDLE in_trash = FindFirstFileW((data_home + L"\\Trash\\files\\" + prefix_ + L"renamed*").c_str(), &found);
  EXPECT_NE(in_trash, INVALID_HANDLE_VALUE) << "not in the trash";
  if (in_trash != INVALID_HANDLE_VALUE) FindClose(in_trash);
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.items.count(lower(renamed)) == 0; }));
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(again.wait(60000), 0u);
}

// Not a check: the picture of docs/shots/box_tabs.png (run by hand with --gtest_also_run_disabled_tests; saved
// in TESSARINE_SHOT_DIR, else the scratch folder): a multi box with three tabs of which one was just renamed,
// beside a rolled-up box and a box whose title is being renamed (a slash typed: a title keeps it).
TEST_F(DesktopRoad, DISABLED_ShotOfTabsRollUpAndRename) {
  const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring shots = dir ? dir : test_support::scratch_dir();
  const std::wstring marker = file(L"marker.txt");
  ASSERT_TRUE(write_text(marker, "x"));
  auto with_files = [&](const std::shared_ptr<category_data>& c, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names) {
      const std::wstring p = file(n);
      write_text(p, "x");
      auto a = app_data::create(p);
      a->set_position(static_cast<int>(c->apps().size()));
      c->add_app(a);
    }
  };
  auto archive = category_data::create(L"Archive", 0, RECT{180, 120, 450, 440}, category_data::type_category, L"",
                                       desktop_.c_str());
  archive->set_expand(false);
  auto notes = category_data::create(L"Notes", 0, RECT{180, 190, 450, 470}, category_data::type_category, L"",
                                     desktop_.c_str());
  with_files(notes, {L"Shopping.txt", L"Ideas.txt", L"Minutes.txt"});
  auto multi = category_data::create(L"Multi", 0, RECT{520, 120, 880, 470}, category_data::type_multi, L"",
                                     desktop_.c_str());
  std::vector<std::shared_ptr<category_data>> pages;
  for (const wchar_t* name : {L"Letters", L"Photos", L"Music"}) {
    pages.push_back(category_data::create(name, 0, RECT{}, category_data::type_category, L"", desktop_.c_str()));
  }
  with_files(pages[2], {L"Song list.txt", L"Lyrics.txt"});
  multi->set_sel_tab_id(pages[2]->id());
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_, {box_json(archive), box_json(notes), box_json(multi, pages)}));

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.items.count(lower(marker)) > 0; }));
  // Out of the shell's window, as the desktop's peek shows it (another process's child windows are not drawn).
  PostMessageW(desk, 3077, 0, 0);
  for (int i = 0; i < 100 && GetAncestor(desk, GA_PARENT) != GetDesktopWindow(); ++i) Sleep(50);
  // The third tab renamed: double click, paste, Enter.
  const xtab_geometry bar{360, 3, XTAB_GAP};
  const POINT music = on_view(520 + bar.tab_offset(2) + bar.tab_length() / 2, 120 + 30 + 15);
  double_click(desk, music);
  HWND editor = wait_for_editor(run.id(), 20000);
  ASSERT_NE(editor, nullptr);
  {
    test_support::clipboard_lock lock;
    ASSERT_TRUE(test_support::put_text_on_clipboard(L"Songs"));
    ASSERT_TRUE(test_support::wait_until_clipboard_reads(L"Songs")) << test_support::clipboard_report();
    paste(editor, L"Songs");
  }
  PostMessageW(editor, WM_CHAR, L'\r', 0);
  {  // closed before the next rename opens the shared editor again
    const HWND box = GetParent(editor);
    ASSERT_TRUE(test_support::wait_until([&] { return !IsWindowVisible(box); }));
  }
  // The box's title in mid-rename: a slash typed.
  double_click(desk, on_view(180 + 135, 190 + 15));
  editor = wait_for_editor(run.id(), 20000);
  ASSERT_NE(editor, nullptr);
  PostMessageW(editor, WM_CHAR, L'/', 0);
  Sleep(800);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_TRUE(save_screen(RECT{0, 0, std::min(cx, 1000), std::min(cy, 640)}, shots + L"\\box_tabs.png"));
  PostMessageW(editor, WM_CHAR, 27, 0);
  PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.wait(60000), 0u);
}

// The general settings of the real user (the program started here reads the prefix's user key).
class general_setting {
 public:
  explicit general_setting(const wchar_t* name) : name_(name) {
    key_ = program_test::real_user_key(L"Software\\Tessarine\\setting\\general");
  }
  ~general_setting() { RegDeleteKeyValueW(HKEY_USERS, key_.c_str(), name_); }
  bool set(DWORD value) {
    return RegSetKeyValueW(HKEY_USERS, key_.c_str(), name_, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
  }

 private:
  std::wstring key_;
  const wchar_t* name_;
};

TEST_F(DesktopRoad, TheFirstStartSortsTheDesktopIntoMyBoxesAndNewFilesFollowTheSettings) {
  const std::wstring report = file(L"report.docx"), notes = file(L"notes.txt"), photo = file(L"photo.png"),
                     readme = file(L"README"), folder = file(L"folder"), link = file(L"site.url"),
                     hidden = file(L"hidden.txt");
  for (const std::wstring& p : {report, notes, photo, readme, hidden}) ASSERT_TRUE(write_text(p, "x"));
  ASSERT_TRUE(write_text(link, "[InternetShortcut]\r\nURL=https://www.tessarine.example/\r\n"));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  general_setting realtime(L"realtime_arrange");

  program first;
  ASSERT_TRUE(first.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(first.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << first.wait(0);
  const std::map<std::wstring, std::uint32_t> sorted{{lower(report), 1003u}, {lower(notes), 1003u},
                                                     {lower(photo), 1005u},  {lower(readme), 1006u},
                                                     {lower(folder), 1002u}};
  snapshot s1;
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s1,
      [&](const snapshot& s) {
        for (const auto& [path, box] : sorted) {
          if (!s.items.count(path) || s.items.at(path).first != box) return false;
        }
        return s.items.count(lower(link)) && s.items.count(lower(hidden));
      }))
      << "the files were not sorted into their tabs";
  ASSERT_EQ(s1.boxes.count(1000), 1u);
  const snapshot::box& multi = s1.boxes[1000];
  EXPECT_EQ(multi.type, category_data::type_multi);
  EXPECT_EQ(multi.name, L"My boxes");
  ASSERT_EQ(s1.boxes.count(multi.parent), 1u);
  EXPECT_EQ(s1.boxes[multi.parent].type, category_data::type_desktop);
  MONITORINFO mi{sizeof(mi)};
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  const LONG work_width = mi.rcWork.right - mi.rcWork.left;
  const RECT expected{work_width - 5 - 270, 5, work_width - 5, 325};
  EXPECT_TRUE(EqualRect(&multi.rect, &expected))
      << multi.rect.left << "," << multi.rect.top << "," << multi.rect.right << "," << multi.rect.bottom;
  for (std::uint32_t tab : {1002u, 1003u, 1005u, 1006u}) {
    ASSERT_EQ(s1.boxes.count(tab), 1u) << tab;
    EXPECT_EQ(s1.boxes[tab].parent, 1000u);
    EXPECT_EQ(s1.boxes[tab].type, category_data::type_category);
  }
  EXPECT_EQ(s1.boxes[1003].name, L"Documents");
  EXPECT_EQ(s1.boxes[1003].tag, L"__catg_document_");
  // Shortcuts (their rule is off) and hidden files stay loose.
  EXPECT_EQ(s1.boxes[s1.items[lower(link)].first].type, category_data::type_desktop);
  EXPECT_EQ(s1.boxes[s1.items[lower(hidden)].first].type, category_data::type_desktop);

  // Real-time arranging on: a new archive lands in a new Archives tab, a new picture in Pictures.
  ASSERT_TRUE(realtime.set(1));
  const std::wstring zip = file(L"setup.zip"), picture = file(L"later.png");
  ASSERT_TRUE(write_text(zip, "x"));
  ASSERT_TRUE(write_text(picture, "x"));
  snapshot s2;
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s2,
      [&](const snapshot& s) {
        return s.items.count(lower(zip)) && s.items.at(lower(zip)).first == 1004u && s.items.count(lower(picture)) &&
               s.items.at(lower(picture)).first == 1005u;
      }));
  EXPECT_EQ(s2.boxes[1004].parent, 1000u);
  EXPECT_EQ(s2.boxes[1004].name, L"Archives");

  // Off again: a new file lies loose until the organise hot key's message puts it into its tab.
  ASSERT_TRUE(realtime.set(0));
  const std::wstring late = file(L"late.txt");
  ASSERT_TRUE(write_text(late, "x"));
  snapshot s3;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s3,
                             [&](const snapshot& s) { return s.items.count(lower(late)) != 0; }));
  EXPECT_EQ(s3.boxes[s3.items[lower(late)].first].type, category_data::type_desktop);
  organise();
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s3,
      [&](const snapshot& s) { return s.items.count(lower(late)) && s.items.at(lower(late)).first == 1003u; }));

  // A second start moves nothing.
  HWND msg = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg, nullptr);
  DWORD_PTR r = 0;
  ASSERT_TRUE(SendMessageTimeoutW(msg, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 10000, &r));
  snapshot at_end;
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", at_end));
  first.kill();
  program second;
  ASSERT_TRUE(second.start(L"-tlimited"));
  HWND desk2 = wait_for_desk_window(second.id(), 60000);
  ASSERT_NE(desk2, nullptr);
  // The start's listing and its organise are followed by a save five seconds later.
  DeleteFileW((cache_ + L"\\desk.cache").c_str());
  snapshot again;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", again,
                             [&](const snapshot& s) { return s.items.count(lower(late)) != 0; }));
  for (const auto& [path, place] : at_end.items) {
    if (path.find(lower(prefix_)) == std::wstring::npos) continue;
    ASSERT_EQ(again.items.count(path), 1u) << std::string(path.begin(), path.end());
    // In the same box (the slots inside a tab that keeps itself sorted follow its sort again at the start).
    EXPECT_EQ(again.items[path].first, place.first) << std::string(path.begin(), path.end());
  }
  ASSERT_TRUE(PostMessageW(desk2, WM_CLOSE, 0, 0));
  EXPECT_EQ(second.wait(60000), 0u);
}

// Not a check: the picture of docs/shots/my_boxes.png (run by hand with --gtest_also_run_disabled_tests; saved in
// TESSARINE_SHOT_DIR, else the scratch folder): the first start on the stand-in desktop, the desktop's files
// sorted into the tabs of "My boxes" at the top right, a shortcut left loose. The files carry their plain names
// (no test prefix), as a user's would; they go again at the end.
TEST_F(DesktopRoad, DISABLED_ShotOfTheFirstStart) {
  const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring shots = dir ? dir : test_support::scratch_dir();
  prefix_.clear();
  for (const wchar_t* name : {L"Report.docx", L"Budget.xlsx", L"Notes.txt", L"Holiday.png", L"Sketch.jpg",
                              L"Backup.zip", L"README"}) {
    ASSERT_TRUE(write_text(file(name), "x"));
  }
  ASSERT_TRUE(CreateDirectoryW(file(L"Projects").c_str(), nullptr));
  ASSERT_TRUE(write_text(file(L"Site.url"), "[InternetShortcut]\r\nURL=https://www.tessarine.example/\r\n"));
  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.boxes.count(1006) > 0; }));
  PostMessageW(desk, 3077, 0, 0);  // out of the shell's window, as peek shows it
  for (int i = 0; i < 100 && GetAncestor(desk, GA_PARENT) != GetDesktopWindow(); ++i) Sleep(50);
  Sleep(1500);  // icons extracted and painted
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_TRUE(save_screen(RECT{cx - std::min(cx, 700), 0, cx, std::min(cy, 420)}, shots + L"\\my_boxes.png"));
  PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.wait(60000), 0u);
}

TEST(ShellRestart, TheProgramOutlivesTheShellAndRestartsWhenTheTaskbarComesBack) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  end_leftover_copies();
  program first;
  ASSERT_TRUE(first.start(L"-tlimited"));
  ASSERT_NE(wait_for_desk_window(first.id()), nullptr) << "exit code " << first.wait(0);
  HWND msg = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg, nullptr);

  // The shell goes away and takes the desktop window with it: the program keeps running. The desktop stays
  // this test's meanwhile (the lock is a mutex of this thread; stop() gives up only the shell's hold).
  standin::desktop_lock hold;
  ASSERT_TRUE(hold.acquire());
  ASSERT_TRUE(shell.stop());
  EXPECT_EQ(first.wait(3000), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(IsWindow(msg));

  // The shell comes back and its taskbar announces itself: the program starts afresh with "-frestart".
  ASSERT_TRUE(shell.start()) << shell.error();
  DWORD_PTR r = 0;
  SendMessageTimeoutW(msg, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &r);
  EXPECT_EQ(first.wait(test_support::kWaitLimitMs), 0u);
  HWND again = wait_for_desk_window(0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(owner(again), first.id());
  PostMessageW(again, WM_CLOSE, 0, 0);
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, owner(again));
  if (p) {
    WaitForSingleObject(p, test_support::kWaitLimitMs);
    CloseHandle(p);
  }
  end_leftover_copies();
}

}  // namespace

namespace {

// Types a path into the file dialog ("#32770") that process `pid` shows, and confirms it.
bool answer_file_dialog(DWORD pid, const std::wstring& path) {
  HWND dialog = nullptr;
  const bool shown = test_support::wait_until([&] {
    for (HWND w = FindWindowW(L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
      if (owner(w) == pid && IsWindowVisible(w)) {
        dialog = w;
        return true;
      }
    }
    return false;
  });
  if (!shown) return false;
  HWND target = GetDlgItem(dialog, 0x47C);  // the file name box
  if (!target) target = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  if (HWND inner = FindWindowExW(target, nullptr, L"Edit", nullptr)) target = inner;
  if (!target) return false;
  SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  return PostMessageW(dialog, WM_COMMAND, IDOK, 0) != FALSE;
}

TEST_F(DesktopRoad, AnImportThroughTheOpenDialogRestartsWithTheExportedBoxes) {
  const std::wstring item = file(L"kept.txt");
  ASSERT_TRUE(write_text(item, "x"));
  const std::uint32_t box = write_cache_with_box(L"Exported", RECT{100, 100, 400, 400}, {item});
  ASSERT_NE(box, 0u);
  const std::wstring backup = cache_ + L"\\" + prefix_ + L"export.backup";
  const std::wstring safety = cache_ + L"\\desk.backup";
  made_.push_back(backup);
  if (exists(safety)) {
    MoveFileExW(safety.c_str(), (safety + L".e2e-kept").c_str(), MOVEFILE_REPLACE_EXISTING);
    kept_.push_back(safety);
  } else {
    made_.push_back(safety);
  }
  const std::wstring theme = program_test::real_user_key(L"Software\\Tessarine\\setting\\theme");
  ASSERT_FALSE(theme.empty());
  const auto set_border = [&](DWORD on) {
    return RegSetKeyValueW(HKEY_USERS, theme.c_str(), L"show_border", REG_DWORD, &on, sizeof(on)) == ERROR_SUCCESS;
  };
  const auto border = [&] {
    DWORD v = 99, size = sizeof(v);
    RegGetValueW(HKEY_USERS, theme.c_str(), L"show_border", RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
  };
  ASSERT_TRUE(set_border(1));

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return x.boxes.count(box) > 0; }));

  // Export through the system's save dialog.
  PostMessageW(desk, 3087, 0, 1);
  ASSERT_TRUE(answer_file_dialog(run.id(), backup));
  ASSERT_TRUE(test_support::wait_until([&] { return exists(backup); }));

  // Settings and boxes change: the border goes off, a loose document is organised into a new box.
  ASSERT_TRUE(set_border(0));
  const std::wstring loose = file(L"loose.docx");
  ASSERT_TRUE(write_text(loose, "x"));
  // Organised once the program has it (the watcher reports files in batches; its save shows it arrived).
  snapshot arrived;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", arrived,
                             [&](const snapshot& x) { return x.items.count(lower(loose)) > 0; }));
  const ULONGLONG written = write_time(cache_ + L"\\desk.cache");
  organise();
  snapshot changed;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", changed,
                             [&](const snapshot& x) { return x.boxes.size() > s.boxes.size(); }, written));

  // Import through the system's open dialog: the program restarts with the exported boxes and settings.
  PostMessageW(desk, 3087, 0, 0);
  ASSERT_TRUE(answer_file_dialog(run.id(), backup));
  EXPECT_EQ(run.wait(), 0u) << "the import ends this copy";
  // What the import wrote for the new copy (which saves its own 5 s after its start).
  snapshot restored;
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", restored));
  EXPECT_EQ(restored.boxes.size(), s.boxes.size());
  EXPECT_TRUE(restored.boxes.count(box));
  EXPECT_EQ(border(), 1u);
  HWND again = wait_for_desk_window(0, 60000);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(owner(again), run.id());
  // The safety copy holds the state from before the import: the second box too.
  Json::Value before;
  ASSERT_TRUE(frame::load_json_file(safety, before, frame::backup_document_key()));
  snapshot safe;
  for (const Json::Value& v : before["container"]["fence"]) program_test::walk_cache_view(v, 0, safe);
  EXPECT_EQ(safe.boxes.size(), changed.boxes.size());

  PostMessageW(again, WM_CLOSE, 0, 0);
  if (HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, owner(again))) {
    WaitForSingleObject(p, test_support::kWaitLimitMs);
    CloseHandle(p);
  }
}

}  // namespace

// A directory box read from the cache, with its leader tab, lists its folder at its first paint and follows the
// folder; the menu's exit, told not to ask, ends the program at once and writes both caches; the next start
// shows the same.
TEST_F(DesktopRoad, AFolderBoxFillsAtItsFirstPaintFollowsItsFolderAndExitsWithoutAsking) {
  const std::wstring folder = test_support::make_scratch_subdir(L"mapped");
  const std::wstring a = folder + L"\\a.txt", b = folder + L"\\b.txt", sub = folder + L"\\sub";
  const std::wstring later = folder + L"\\later.txt";
  ASSERT_TRUE(write_text(a, "x") && write_text(b, "x") && CreateDirectoryW(sub.c_str(), nullptr));
  auto box = category_data::create(L"Mapped", 0, RECT{300, 150, 570, 470}, category_data::type_folder,
                                   folder.c_str(), folder.c_str());
  auto leader = category_data::create(L"Mapped", 0, RECT{}, category_data::type_category, L"__catg_leader_",
                                      folder.c_str());
  ASSERT_TRUE(box && leader);
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_, {box_json(box, {leader})}));
  const std::wstring config = program_test::real_user_key(L"Software\\Tessarine\\config");
  DWORD one = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_USERS, config.c_str(), L"exitPopupNotShow", REG_DWORD, &one, sizeof(one)),
            ERROR_SUCCESS);
  struct reset_flag {
    std::wstring key;
    ~reset_flag() { RegDeleteKeyValueW(HKEY_USERS, key.c_str(), L"exitPopupNotShow"); }
  } reset{config};
  auto under_leader = [&](const snapshot& x, const std::wstring& path) {
    auto it = x.items.find(lower(path));
    return it != x.items.end() && it->second.first == leader->id();
  };

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << run.wait(0);
  PostMessageW(desk, 3077, 0, 0);  // out of the shell's window, as peek shows it, so that it paints
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return under_leader(x, a) && under_leader(x, b) && under_leader(x, sub);
  })) << "the box lists its folder";
  ASSERT_TRUE(write_text(later, "x"));
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return under_leader(x, later); }));
  ASSERT_TRUE(DeleteFileW(b.c_str()));
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) { return !x.items.count(lower(b)); }))
      << "a deleted file leaves the box";

  DeleteFileW((cache_ + L"\\mirror.cache").c_str());
  const ULONGLONG before_exit = write_time(cache_ + L"\\desk.cache");
  ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, 10027, 0));
  EXPECT_EQ(run.wait(60000), 0u);
  EXPECT_GE(write_time(cache_ + L"\\desk.cache"), before_exit);
  EXPECT_TRUE(exists(cache_ + L"\\mirror.cache"));
  ASSERT_TRUE(read_cache(cache_ + L"\\desk.cache", s));
  EXPECT_TRUE(under_leader(s, a) && under_leader(s, sub) && under_leader(s, later));
  EXPECT_EQ(s.items.count(lower(b)), 0u);

  const ULONGLONG before = write_time(cache_ + L"\\desk.cache");
  program again;
  ASSERT_TRUE(again.start(L"-tlimited"));
  desk = wait_for_desk_window(again.id(), 60000);
  ASSERT_NE(desk, nullptr);
  PostMessageW(desk, 3077, 0, 0);
  EXPECT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return under_leader(x, a) && under_leader(x, sub) && under_leader(x, later) && !x.items.count(lower(b));
  }, before));
  // Files the box held from the cache are followed too.
  ASSERT_TRUE(DeleteFileW(later.c_str()));
  ASSERT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return !x.items.count(lower(later)) && !x.items.count(lower(sub)) && under_leader(x, a);
  })) << "a deleted file and folder leave the box after a restart";
  ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, 10027, 0));
  EXPECT_EQ(again.wait(60000), 0u);
}

// The commands of the desktop menu in the real program: the menus themselves are the shell's background menu with
// the program's entries merged in (another process's popup, which a test cannot open under Wine), so the test
// sends what each entry of the desktop menu sends the desk window. "Recent files box" and the removals of a box's
// menu, which reach the container only from inside the program, act on nothing when another program posts them (no
// box is added, no desktop view and no folder box goes); "Exit" asks, and with "Don't ask again" ticked in the box
// (clicked with the mouse) ends the program and asks no more at the next start.
TEST_F(DesktopRoad, AnotherProgramsMenuCommandsAddOrRemoveNoBoxAndAnExitAsksOnce) {
  const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring folder = test_support::make_scratch_subdir(L"mapped");
  const std::wstring a = folder + L"\\a.txt", b = folder + L"\\b.txt", sub = folder + L"\\sub";
  ASSERT_TRUE(write_text(a, "x") && write_text(b, "x") && CreateDirectoryW(sub.c_str(), nullptr));
  auto box = category_data::create(L"Mapped", 0, RECT{60, 150, 330, 470}, category_data::type_folder, folder.c_str(),
                                   folder.c_str());
  auto leader = category_data::create(L"Mapped", 0, RECT{}, category_data::type_category, L"__catg_leader_",
                                      folder.c_str());
  ASSERT_TRUE(box && leader);
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_, {box_json(box, {leader})}));
  const std::wstring kept = file(L"kept.txt");
  ASSERT_TRUE(write_text(kept, "x"));
  const std::wstring recent = recent_folder();
  ASSERT_FALSE(recent.empty());
  const std::wstring report = recent + L"\\" + prefix_ + L"Report.txt", old = recent + L"\\" + prefix_ + L"Old.txt";
  made_.push_back(report);
  made_.push_back(old);
  ASSERT_TRUE(write_text(report, "x") && write_text(old, "x") && age_file(old, 24 * 10));
  const std::wstring config = program_test::real_user_key(L"Software\\Tessarine\\config");
  ASSERT_FALSE(config.empty());
  RegDeleteKeyValueW(HKEY_USERS, config.c_str(), L"exitPopupNotShow");
  struct reset_flag {
    std::wstring key;
    ~reset_flag() { RegDeleteKeyValueW(HKEY_USERS, key.c_str(), L"exitPopupNotShow"); }
  } reset{config};
  auto in_box = [](const snapshot& x, const std::wstring& path, std::uint32_t id) {
    auto it = x.items.find(lower(path));
    return it != x.items.end() && it->second.first == id;
  };

  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << run.wait(0);
  PostMessageW(desk, 3077, 0, 0);  // out of the shell's window, as peek shows it, so that it paints
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return in_box(x, a, leader->id()) && in_box(x, b, leader->id()) && in_box(x, sub, leader->id()) &&
           x.items.count(lower(kept));
  })) << "the folder box lists its folder";

  // "Recent files box" is an entry of a box's own menu inside the program (the folder box tests take it there):
  // posted by another program as the desktop menu's command, it adds no box.
  POINT menu_point{700, 200};
  ClientToScreen(desk, &menu_point);
  ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, 10024, MAKELPARAM(menu_point.x, menu_point.y)));

  // Another program posts the three removals of the box menu naming each desktop view and the folder box: a box is
  // removed only by its own menu inside the program (the folder box tests remove it so), so each desktop view and
  // the folder box stay with their items, the folder is still followed, and nothing on disk changed.
  std::vector<std::uint32_t> desktop_views;
  for (const auto& [id, v] : s.boxes) {
    if (v.type == category_data::type_desktop) desktop_views.push_back(id);
  }
  ASSERT_FALSE(desktop_views.empty());
  std::vector<std::uint32_t> named = desktop_views;
  named.push_back(box->id());
  named.push_back(leader->id());
  for (std::uint32_t view : named) {
    for (WPARAM removal : {10028, 10029, 10030}) {
      ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, removal, static_cast<LPARAM>(view)));
    }
  }
  const std::wstring after = folder + L"\\after.txt", marker = file(L"marker.txt");
  ASSERT_TRUE(write_text(after, "x"));
  ASSERT_TRUE(write_text(marker, "x"));  // the desktop is followed: its file shows the changes arrived
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return x.items.count(lower(marker)) > 0 && in_box(x, after, leader->id());
  })) << "the folder box still follows its folder";
  for (const auto& [id, v] : s.boxes) EXPECT_NE(lower(v.tag), lower(recent)) << "another program added a box";
  for (std::uint32_t view : desktop_views) EXPECT_TRUE(s.boxes.count(view)) << "desktop view " << view;
  EXPECT_TRUE(s.boxes.count(box->id()) && s.boxes.count(leader->id())) << "the folder box went";
  EXPECT_TRUE(in_box(s, a, leader->id()));
  EXPECT_TRUE(s.items.count(lower(kept))) << "the desktop's file stays in its box";
  EXPECT_TRUE(exists(a) && exists(b) && exists(sub) && exists(after));

  // "Exit": the box asks; "Don't ask again" ticked and "Exit" clicked end the program.
  DeleteFileW((cache_ + L"\\mirror.cache").c_str());
  const ULONGLONG before_exit = write_time(cache_ + L"\\desk.cache");
  ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, 10027, 0));
  HWND question = wait_for_message_box(run.id());
  ASSERT_NE(question, nullptr) << "the exit asks first";
  RECT box_rect{};
  GetWindowRect(question, &box_rect);
  HWND top_level = GetAncestor(question, GA_ROOT);
  EXPECT_EQ(top_level, question) << "a top-level window";
  if (HWND o = GetWindow(question, GW_OWNER)) EXPECT_EQ(owner(o), run.id()) << "owned by nothing of the shell";
  RECT client{};
  GetClientRect(question, &client);
  // The bottom row: the check box at the near end, "Exit" at the far end.
  click_at(question, POINT{24 + 10, client.bottom - 36});
  if (dir) {
    Sleep(800);
    EXPECT_TRUE(save_screen(around(box_rect, 40), std::wstring(dir) + L"\\exit_confirmation.png"));
  }
  click_at(question, POINT{client.right - 24 - 12, client.bottom - 36});
  EXPECT_EQ(run.wait(60000), 0u);
  DWORD stored = 0, size = sizeof(stored);
  EXPECT_EQ(RegGetValueW(HKEY_USERS, config.c_str(), L"exitPopupNotShow", RRF_RT_REG_DWORD, nullptr, &stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, 1u);
  EXPECT_GE(write_time(cache_ + L"\\desk.cache"), before_exit);
  EXPECT_TRUE(exists(cache_ + L"\\mirror.cache"));

  // The next start: "Exit" ends it at once.
  program again;
  ASSERT_TRUE(again.start(L"-tlimited"));
  desk = wait_for_desk_window(again.id(), 60000);
  ASSERT_NE(desk, nullptr);
  ASSERT_TRUE(PostMessageW(desk, WM_COMMAND, 10027, 0));
  EXPECT_EQ(again.wait(60000), 0u);
  EXPECT_EQ(wait_for_message_box(again.id(), 0), nullptr);
}

// Not a check: the picture of docs/shots/navigation_box.png (run by hand with --gtest_also_run_disabled_tests;
// saved in TESSARINE_SHOT_DIR, else the scratch folder): a folder box whose sub-folder was opened with a double
// click, now a navigation box with a tab for each folder (Backspace or mouse button X1 goes back).
TEST_F(DesktopRoad, DISABLED_ShotOfANavigationBox) {
  const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring shots = dir ? dir : test_support::scratch_dir();
  const std::wstring folder = test_support::make_scratch_subdir(L"Work");
  const std::wstring projects = folder + L"\\Projects";
  ASSERT_TRUE(CreateDirectoryW(projects.c_str(), nullptr));
  for (const wchar_t* name : {L"Plan.txt", L"Budget.csv", L"Notes.txt"}) ASSERT_TRUE(write_text(folder + L"\\" + name, "x"));
  for (const wchar_t* name : {L"Draft.txt", L"Sketch.png", L"Letter.txt"}) ASSERT_TRUE(write_text(projects + L"\\" + name, "x"));
  const RECT place{300, 150, 570, 470};
  auto box = category_data::create(L"Work", 0, place, category_data::type_folder, folder.c_str(), folder.c_str());
  auto leader = category_data::create(L"Work", 0, RECT{}, category_data::type_category, L"__catg_leader_",
                                      folder.c_str());
  ASSERT_TRUE(box && leader);
  ASSERT_TRUE(write_desk_cache(cache_ + L"\\desk.cache", desktop_, {box_json(box, {leader})}));
  program run;
  ASSERT_TRUE(run.start(L"-tlimited"));
  HWND desk = wait_for_desk_window(run.id(), 60000);
  ASSERT_NE(desk, nullptr);
  PostMessageW(desk, 3077, 0, 0);
  snapshot s;
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    return x.items.count(lower(projects)) && x.items.at(lower(projects)).first == leader->id();
  }));
  Sleep(1500);  // icons extracted and painted
  // "Projects" lies in the second row, first column (the folders sort after the files here).
  double_click(desk, on_view(place.left + 40, place.top + 165));
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s, [&](const snapshot& x) {
    for (const auto& [id, v] : x.boxes) {
      if (v.type != category_data::type_navigation) continue;
      int tabs = 0;
      for (const auto& [tab_id, t] : x.boxes) tabs += t.parent == id && t.type == category_data::type_folder;
      if (tabs == 2 && x.items.count(lower(projects + L"\\Draft.txt"))) return true;
    }
    return false;
  })) << "the sub-folder opens in a navigation box";
  Sleep(1500);
  EXPECT_TRUE(save_screen(around(place, 40), shots + L"\\navigation_box.png"));
  PostMessageW(desk, WM_COMMAND, 10027, 0);
  if (HWND question = wait_for_message_box(run.id(), 5000)) PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.wait(60000), 0u);
}
