#include "items/app_data.h"

#include <functional>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "testing/test_support.h"
#include "win/com.h"
#include "win/strings.h"

namespace {

TEST(PathHash, KnownValuesAndCaseRules) {
  struct row {
    const wchar_t* text;
    std::uint64_t hash;
  };
  const row rows[] = {
      {nullptr, 0},
      {L"", 0},
      {L"a", 0x089be207b544f1e4ull},
      {L"A", 0x089be207b544f1e4ull},
      {L"C:\\Users\\Desktop\\a.txt", 0x561889bc85b5df3full},
      {L"c:\\users\\desktop\\A.TXT", 0x561889bc85b5df3full},
      {L"::{645FF040-5081-101B-9F08-00AA002F954E}", 0x443673fe3e717d08ull},
  };
  for (const row& r : rows) EXPECT_EQ(path_hash(r.text), r.hash) << (r.text ? r.text : L"(null)");
  // Only A-Z are folded: other letters keep their case.
  EXPECT_NE(path_hash(L"\u00C4"), path_hash(L"\u00E4"));
  EXPECT_NE(path_hash(L"a"), path_hash(L"b"));
}

TEST(FarFuture, AfterEveryRealTimeAndStable) {
  FILETIME f = far_future_time();
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(CompareFileTime(&now, &f), -1);
  FILETIME again = far_future_time();
  EXPECT_EQ(CompareFileTime(&f, &again), 0);
  // Local midnight of 3000-12-31: within a day of that date in UTC.
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&f, &st));
  EXPECT_TRUE((st.wYear == 3000 && st.wMonth == 12 && st.wDay >= 30) || (st.wYear == 3001 && st.wMonth == 1));
}

TEST(AppData, CreateReadsFileFacts) {
  EXPECT_EQ(app_data::create(nullptr), nullptr);
  EXPECT_EQ(app_data::create(L""), nullptr);

  std::wstring dir = test_support::make_scratch_subdir(L"app");
  ASSERT_TRUE(test_support::write_file(dir + L"\\five.txt", "12345"));
  auto file = app_data::create(dir + L"\\five.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind(), app_data::kind_file);
  EXPECT_EQ(file->size(), 5u);
  EXPECT_EQ(file->sort_size(), 5u);
  EXPECT_FALSE(file->is_directory());
  EXPECT_EQ(file->folder(), dir);
  EXPECT_EQ(file->position(), -1);
  EXPECT_EQ(file->category_id(), 0u);
  FILETIME future = far_future_time();
  FILETIME wt = file->write_time();
  EXPECT_EQ(CompareFileTime(&wt, &future), -1);

  auto folder = app_data::create(dir);
  EXPECT_EQ(folder->kind(), app_data::kind_folder);
  EXPECT_EQ(folder->sort_size(), 0u);

  struct missing_row {
    const wchar_t* name;
    int kind;
  };
  const missing_row missing[] = {{L"gone.txt", app_data::kind_file}, {L"gone.LNK", app_data::kind_shortcut},
                                 {L"gone.url", app_data::kind_shortcut}};
  for (const auto& m : missing) {
    auto item = app_data::create(dir + L"\\" + m.name);
    EXPECT_EQ(item->kind(), m.kind) << m.name;
    EXPECT_EQ(item->attributes(), static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY)) << m.name;
    EXPECT_EQ(item->size(), 0u);
    FILETIME t = item->write_time();
    EXPECT_EQ(CompareFileTime(&t, &future), 0) << m.name;
    EXPECT_TRUE(item->is_directory());
  }

  auto bin = app_data::create(L"::{645FF040-5081-101B-9F08-00AA002F954E}");
  EXPECT_EQ(bin->kind(), app_data::kind_namespace);
  EXPECT_TRUE(bin->is_namespace());
  EXPECT_EQ(bin->attributes(), static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(bin->sort_size(), 100u);
  EXPECT_FALSE(bin->is_hidden());
  EXPECT_TRUE(bin->is_shown());

  // A wildcard in a path names no file: the facts of a missing file, not those of whatever matches.
  auto pattern = app_data::create(dir + L"\\*.txt");
  EXPECT_EQ(pattern->attributes(), static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(pattern->size(), 0u);
}

// The items of a desktop carry their type names without a copy each: items of one kind point at one name, which
// outlives the text it was made from, and an item without a name reads as empty.
TEST(AppData, ItemsOfOneKindShareTheirTypeName) {
  const file_facts facts{};
  std::wstring text = L"Text Document";
  auto a = app_data::create(L"C:\\d\\a.txt", facts, L"a", text);
  auto b = app_data::create(L"C:\\d\\b.txt", facts, L"b", L"Text Document");
  auto c = app_data::create(L"C:\\d\\c.png", facts, L"c", L"PNG image");
  auto d = app_data::create(L"C:\\d\\d", facts, L"d", L"");
  ASSERT_TRUE(a && b && c && d);
  text.assign(40, L'x');
  EXPECT_STREQ(a->type_name(), L"Text Document");
  EXPECT_EQ(a->type_name(), b->type_name()) << "one copy of a kind's name";
  EXPECT_STREQ(c->type_name(), L"PNG image");
  EXPECT_STREQ(d->type_name(), L"");
  d->set_type_name(L"PNG image");
  EXPECT_EQ(d->type_name(), c->type_name());
  b->set_path(L"C:\\d\\b.zip", facts, L"b", L"Compressed Folder", L"");
  EXPECT_STREQ(b->type_name(), L"Compressed Folder");
  EXPECT_STREQ(a->type_name(), L"Text Document");
}

TEST(AppData, JsonRoundTripAndDefaults) {
  std::wstring dir = test_support::make_scratch_subdir(L"app");
  ASSERT_TRUE(test_support::write_file(dir + L"\\b\u00e4r.txt", "abc"));
  auto item = app_data::create(dir + L"\\b\u00e4r.txt");
  item->set_category_id(60000001);
  item->set_position(7);
  item->set_name(L"B\u00e4r");
  item->set_bind_category_id(42);
  Json::Value v;
  ASSERT_TRUE(item->to_json(v));
  EXPECT_EQ(v.size(), 5u);
  EXPECT_TRUE(v[app_data::kKeyCategoryId].isUInt());
  EXPECT_TRUE(v[app_data::kKeyPosition].isInt());
  EXPECT_EQ(v[app_data::kKeyFilePath].asString(), win::to_utf8(dir + L"\\b\u00e4r.txt"));

  app_data back;
  ASSERT_TRUE(back.from_json(v));
  EXPECT_EQ(back.path(), item->path());
  EXPECT_EQ(back.category_id(), 60000001u);
  EXPECT_EQ(back.position(), 7);
  EXPECT_EQ(back.bind_category_id(), 42u);
  EXPECT_STREQ(back.display_name(), L"B\u00e4r");
  EXPECT_EQ(back.size(), 3u);  // the facts come from the disk, not the document

  // Only "file_path": everything else keeps its default.
  Json::Value only;
  only[app_data::kKeyFilePath] = win::to_utf8(dir + L"\\b\u00e4r.txt");
  app_data sparse;
  ASSERT_TRUE(sparse.from_json(only));
  EXPECT_EQ(sparse.category_id(), 0u);
  EXPECT_EQ(sparse.position(), -1);
  EXPECT_EQ(sparse.bind_category_id(), 0u);

  // Numbers as decimal strings are read; values of the wrong kind leave the member alone.
  Json::Value odd;
  odd[app_data::kKeyPosition] = "12";
  odd[app_data::kKeyCategoryId] = Json::Value(Json::arrayValue);
  app_data o;
  ASSERT_TRUE(o.from_json(odd));
  EXPECT_EQ(o.position(), 12);
  EXPECT_EQ(o.category_id(), 0u);

  EXPECT_FALSE(o.from_json(Json::Value("text")));
  EXPECT_FALSE(o.from_json(Json::Value(Json::arrayValue)));
}

TEST(AppData, StoredPathsAreCheckedBeforeUse) {
  const char* bad[] = {"C:\\Users\\*.txt", "C:\\a?b", "C:\\a\tb", "C:\\a|b"};
  for (const char* p : bad) {
    Json::Value v;
    v[app_data::kKeyFilePath] = p;
    app_data item;
    ASSERT_TRUE(item.from_json(v));
    EXPECT_TRUE(item.path().empty()) << p;
    EXPECT_EQ(item.kind(), app_data::kind_none) << p;
  }
  EXPECT_TRUE(is_usable_item_path(L"::{645FF040-5081-101B-9F08-00AA002F954E}"));
  EXPECT_TRUE(is_usable_item_path(L"C:\\Users\\Public\\Desktop\\a (1).txt"));
}

shell_hidden_state g_state;
shell_hidden_state fake_state() { return g_state; }

TEST(AppData, HiddenItemsFollowTheShellState) {
  set_shell_hidden_state_source(&fake_state);
  std::wstring dir = test_support::make_scratch_subdir(L"app");
  ASSERT_TRUE(test_support::write_file(dir + L"\\h.txt", "h"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\hs.txt", "s"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\plain.txt", "p"));
  ASSERT_TRUE(SetFileAttributesW((dir + L"\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW((dir + L"\\hs.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  auto hidden = app_data::create(dir + L"\\h.txt");
  auto system = app_data::create(dir + L"\\hs.txt");
  auto plain = app_data::create(dir + L"\\plain.txt");
  EXPECT_TRUE(hidden->is_hidden());
  EXPECT_FALSE(hidden->is_protected_system());
  EXPECT_TRUE(system->is_protected_system());

  struct row {
    bool sys_files, super_hidden;
    bool hidden_shown, hidden_faded, system_shown;
  };
  const row rows[] = {
      {false, false, true, true, false},
      {false, true, true, true, true},
      {true, false, false, false, false},
      {true, true, false, false, false},
  };
  for (const row& r : rows) {
    g_state = {r.sys_files, r.super_hidden};
    EXPECT_EQ(hidden->is_shown(), r.hidden_shown) << r.sys_files << r.super_hidden;
    EXPECT_EQ(hidden->is_shown_hidden(), r.hidden_faded) << r.sys_files << r.super_hidden;
    EXPECT_EQ(system->is_shown(), r.system_shown) << r.sys_files << r.super_hidden;
    EXPECT_TRUE(plain->is_shown());
    EXPECT_FALSE(plain->is_shown_hidden());
  }
  // A hidden item whose file was found gone counts as neither hidden nor faded (the tests go by the facts the item
  // was given: they never look at the disk themselves).
  SetFileAttributesW((dir + L"\\h.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW((dir + L"\\h.txt").c_str());
  hidden->read_file_facts();
  g_state = {false, false};
  EXPECT_FALSE(hidden->is_hidden());
  EXPECT_FALSE(hidden->is_shown_hidden());
  set_shell_hidden_state_source(nullptr);
}

TEST(AppData, ShellNamesTooltipAndPidls) {
  win::com_init com;
  std::wstring dir = test_support::make_scratch_subdir(L"app");
  ASSERT_TRUE(test_support::write_file(dir + L"\\named.txt", "n"));
  auto item = app_data::create(dir + L"\\named.txt");
  ASSERT_NE(item->pidl(), nullptr);
  EXPECT_EQ(item->pidl(), item->pidl());  // cached
  EXPECT_NE(std::wstring(item->display_name(true)).find(L"named"), std::wstring::npos);
  // The child relative to its parent folder and relative to the folder given.
  LPCITEMIDLIST child = item->parent_folder(nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ILGetNext(child)->mkid.cb, 0);
  unique_pidl folder;
  ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(dir.c_str(), nullptr, folder.put(), 0, nullptr)));
  item->set_path(dir + L"\\named.txt");  // drops the cached PIDLs
  EXPECT_NE(item->parent_folder(folder.get()), nullptr);

  auto missing = app_data::create(dir + L"\\no-such-file.txt");
  EXPECT_EQ(missing->tooltip(), L"");  // no tip, no stored name
  missing->set_name(L"Shown");
  std::wstring tip = missing->tooltip();
  EXPECT_EQ(tip, missing->info_tip().empty() ? L"Shown" : L"Shown\r" + missing->info_tip());
}

// An item's info tip is read once per version of the item: an answer asked for before the item changed is dropped,
// and the change says whether the tip is still to be read (a new path, facts read again) or came with it.
TEST(AppData, AnInfoTipAnswerForAnEarlierVersionOfTheItemIsDropped) {
  const std::wstring dir = test_support::make_scratch_subdir(L"tips");
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "a"));
  struct change {
    const char* what;
    std::function<void(app_data&)> apply;  // null: none
    bool to_read;                          // the tip is still to be read afterwards
    const wchar_t* tip;                    // what the item has afterwards
  };
  const change changes[] = {
      {"none", nullptr, false, L"asked"},
      {"facts and tip read on a worker", [](app_data& a) { a.refresh(file_facts{}, L"changed"); }, false, L"changed"},
      {"renamed by the watcher", [&](app_data& a) { a.set_path(dir + L"\\b.txt", file_facts{}, L"b", L"", L""); },
       false, L""},
      {"a new path", [&](app_data& a) { a.set_path(dir + L"\\b.txt"); }, true, L""},
      {"facts read again", [](app_data& a) { a.refresh(); }, true, L""},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    auto item = app_data::create(dir + L"\\a.txt", file_facts{}, L"a.txt", L"");
    ASSERT_TRUE(item->needs_info_tip());
    const std::uint32_t version = item->info_tip_asked();
    EXPECT_FALSE(item->needs_info_tip());  // asked once
    if (c.apply) c.apply(*item);
    EXPECT_EQ(item->take_info_tip(version, L"asked"), !c.apply);
    EXPECT_EQ(item->info_tip(), c.tip);
    EXPECT_EQ(item->needs_info_tip(), c.to_read);
  }
  // A tip found empty is known: not read again.
  auto empty = app_data::create(dir + L"\\a.txt", file_facts{}, L"a.txt", L"");
  EXPECT_TRUE(empty->take_info_tip(empty->info_tip_asked(), L""));
  EXPECT_FALSE(empty->needs_info_tip());
  EXPECT_EQ(empty->tooltip(), L"a.txt");
}

}  // namespace

namespace {

// Whether the start may look at a folder's items: judged by where its path leads, a link on a fixed disk to a share
// included (the start waited for the share).
TEST(LocalFolders, AFolderIsLocalWhereItsPathLeadsNotByItsDriveLetter) {
  const auto drive_type = [](const std::wstring& root) -> UINT {
    switch (towupper(root[0])) {
      case L'C':
      case L'D':
        return DRIVE_FIXED;
      case L'E':
        return DRIVE_REMOVABLE;
      case L'N':
        return DRIVE_REMOTE;
      default:
        return DRIVE_NO_ROOT_DIR;
    }
  };
  const std::map<std::wstring, std::wstring> links = {
      {L"C:\\Users\\me\\Work", L"\\\\server\\share\\work"},  // a link to a share
      {L"C:\\Data", L"D:\\Data"},                            // to another fixed disk
      {L"C:\\Stick", L"E:\\"},                               // to removable media
      {L"C:\\Mapped", L"N:\\x"},                             // to a mapped network drive
      {L"C:\\Twice", L"C:\\Data\\more"},                     // through a second link
      {L"C:\\Loop", L"C:\\Loop\\x"},                         // to itself
      {L"C:\\Unread", L""},                                  // a target that cannot be read
  };
  const auto link_of = [&links](const std::wstring& path) -> std::optional<std::wstring> {
    auto it = links.find(path);
    if (it == links.end()) return std::nullopt;
    return it->second;
  };
  struct row {
    const wchar_t* folder;
    bool local;
  };
  const row rows[] = {
      {L"C:\\Users\\me\\Desktop", true},
      {L"C:\\Users\\me\\Work", false},
      {L"C:\\Users\\me\\Work\\Plans", false},
      {L"C:\\Data\\Photos", true},
      {L"C:\\Stick\\Photos", false},
      {L"C:\\Mapped", false},
      {L"C:\\Twice\\deep", true},
      {L"C:\\Loop", false},
      {L"C:\\Unread\\x", false},
      {L"C:\\", true},
      {L"E:\\Photos", false},
      {L"N:\\Team", false},
      {L"\\\\server\\share", false},
      {L"", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(is_local_folder_with(r.folder, drive_type, link_of), r.local) << std::wstring(r.folder);
  }
}

}  // namespace
