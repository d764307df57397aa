// The whole road under Wine on the stand-in desktop: the program starts with a prepared desktop (files of
// several kinds and a box from an earlier run), writes both caches, follows a new and a renamed file, saves on
// the end of the session, and a second start brings back the same boxes with the same items at the same places.
// The desktop's system icons are items of its boxes and follow the desktop icon settings while it runs.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "testing/desk/program_test_support.h"
#include "testing/pump.h"
#include "tools/standin_shell/standin_client.h"
#include "win/registry.h"
#include "win/strings.h"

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

// What a desk cache says: box id -> (rect, parent box id), and item path (lower case) -> (box id, position).
struct snapshot {
  struct box {
    RECT rect{};
    std::uint32_t parent = 0;
    int type = 0;
  };
  std::map<std::uint32_t, box> boxes;
  std::map<std::wstring, std::pair<std::uint32_t, int>> items;
};

void walk(const Json::Value& view, std::uint32_t parent, snapshot& out) {
  const Json::Value& c = view["category"];
  const std::uint32_t id = c["id"].asUInt();
  snapshot::box b;
  b.rect = RECT{c["pos_left"].asInt(), c["pos_top"].asInt(), c["pos_right"].asInt(), c["pos_bottom"].asInt()};
  b.parent = parent;
  b.type = c["category_type"].asInt();
  out.boxes[id] = b;
  for (const Json::Value& a : c["apps"]) {
    std::wstring path;
    frame::json_to_wstring(a["file_path"], path);
    for (auto& ch : path) ch = static_cast<wchar_t>(towlower(ch));
    out.items[path] = {id, a["position"].asInt()};
  }
  for (const Json::Value& f : view["folders"]) walk(f, id, out);
}

bool read_cache(const std::wstring& path, snapshot& out) {
  Json::Value doc;
  if (!frame::load_json_file(path, doc, frame::cache_document_key()) || !doc["fence"].isArray()) return false;
  out = {};
  for (const Json::Value& v : doc["fence"]) walk(v, 0, out);
  return true;
}

std::wstring lower(std::wstring s) {
  for (auto& ch : s) ch = static_cast<wchar_t>(towlower(ch));
  return s;
}

ULONGLONG write_time(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return ULARGE_INTEGER{{a.ftLastWriteTime.dwLowDateTime, a.ftLastWriteTime.dwHighDateTime}}.QuadPart;
}

// Waits until the cache file was written after `after` (a write_time) and satisfies `ok`.
bool wait_for_cache(const std::wstring& path, snapshot& out, const std::function<bool(const snapshot&)>& ok,
                    ULONGLONG after = 0) {
  return test_support::wait_until([&] {
    snapshot s;
    if (write_time(path) <= after || !read_cache(path, s) || !ok(s)) return false;
    out = s;
    return true;
  });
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
  }
  void TearDown() override {
    end_leftover_copies();
    for (const std::wstring& p : made_) {
      DeleteFileW(p.c_str());
      RemoveDirectoryW(p.c_str());
    }
    for (const wchar_t* name : {L"desk.cache", L"mirror.cache"}) DeleteFileW((cache_ + L"\\" + name).c_str());
    for (const std::wstring& p : kept_) MoveFileExW((p + L".e2e-kept").c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // Writes desk.cache as an earlier run left it: the primary monitor's desktop view holding one box with these
  // items; the box's id, 0 when the cache could not be written.
  std::uint32_t write_cache_with_box(const wchar_t* name, const RECT& rect, const std::vector<std::wstring>& items) {
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    const std::wstring monitor = lower(mi.szDevice);
    auto desk_view = category_data::create(monitor.c_str(), 0, mi.rcWork, category_data::type_desktop,
                                           monitor.c_str(), desktop_.c_str());
    auto box = category_data::create(name, 0, rect, category_data::type_category, L"", desktop_.c_str());
    if (!desk_view || !box) return 0;
    for (const std::wstring& p : items) {
      auto a = app_data::create(p);
      a->set_position(static_cast<int>(box->apps().size()));
      box->add_app(a);
    }
    Json::Value doc(Json::objectValue), dv(Json::objectValue), bv(Json::objectValue);
    desk_view->to_json(dv["category"]);
    box->to_json(bv["category"]);
    bv["folders"] = Json::Value(Json::arrayValue);
    dv["folders"].append(bv);
    doc["fence"].append(dv);
    return frame::save_json_file(cache_ + L"\\desk.cache", doc, frame::cache_document_key()) ? box->id() : 0;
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
  auto all_there = [&](const snapshot& s) {
    for (const std::wstring& p : {note, sheet, photo, archive, folder}) {
      if (!s.items.count(lower(p))) return false;
    }
    return true;
  };
  ASSERT_TRUE(wait_for_cache(cache_ + L"\\desk.cache", s1, all_there));
  EXPECT_TRUE(test_support::wait_until([&] { return exists(cache_ + L"\\mirror.cache"); }));  // written right after
  ASSERT_EQ(s1.boxes.count(box_id), 1u);
  EXPECT_EQ(s1.boxes[box_id].rect.left, 600);
  EXPECT_EQ(s1.boxes[box_id].rect.top, 200);
  EXPECT_EQ(s1.items[lower(note)].first, box_id);
  EXPECT_EQ(s1.items[lower(sheet)].first, box_id);
  EXPECT_EQ(s1.boxes[s1.items[lower(photo)].first].type, category_data::type_desktop);

  // A new file and a renamed file are followed.
  const std::wstring fresh = file(L"fresh.txt");
  ASSERT_TRUE(write_text(fresh, "new"));
  const std::wstring renamed = file(L"renamed.zip");
  ASSERT_TRUE(MoveFileW(archive.c_str(), renamed.c_str()));
  snapshot s2;
  ASSERT_TRUE(wait_for_cache(
      cache_ + L"\\desk.cache", s2,
      [&](const snapshot& s) { return s.items.count(lower(fresh)) && s.items.count(lower(renamed)) && !s.items.count(lower(archive)); }));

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
