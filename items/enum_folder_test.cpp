#include "items/enum_folder.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "items/app_data.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"

using test_support::pump_until;

namespace {

class collector : public Ienum_folder_event {
 public:
  void enumerated(const wchar_t* task, file_list& files, bool listed) override {
    calls.push_back({task, files});
    listed_calls.push_back(listed);
  }
  std::vector<std::pair<std::wstring, file_list>> calls;
  std::vector<bool> listed_calls;
};

std::set<std::wstring> paths_of(const file_list& files) {
  std::set<std::wstring> out;
  for (const auto& f : files) out.insert(f->path);
  return out;
}

bool make_shortcut(const std::wstring& link, const std::wstring& target) {
  win::com_ptr<IShellLinkW> sl;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(sl.GetAddressOf())))) {
    return false;
  }
  sl->SetPath(target.c_str());
  win::com_ptr<IPersistFile> pf;
  if (FAILED(sl.As(&pf))) return false;
  return SUCCEEDED(pf->Save(link.c_str(), TRUE));
}

// The shell's "hide extensions of known file types" switch, in this process's private HKCU.
void set_hide_file_ext(DWORD hide) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, L"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hide), sizeof(hide));
  RegCloseKey(key);
}

// Every listed entry carries the name an item asks the shell for when it has none.
void expect_names_as_items_fetch_them(const file_list& files) {
  for (const auto& f : files) {
    auto item = app_data::create(f->path);
    ASSERT_TRUE(item) << f->path;
    EXPECT_FALSE(f->display_name.empty()) << f->path;
    EXPECT_EQ(f->display_name, std::wstring(item->display_name(true))) << f->path;
  }
}

// The paths of a folder's entries the long way: the in-folder parsing name of a namespace object ("::{...}"),
// else the path of the combined item id list; empty for an entry with neither.
std::vector<std::wstring> paths_the_long_way(LPCITEMIDLIST folder_pidl) {
  std::vector<std::wstring> out;
  win::com_ptr<IShellFolder> desktop, folder;
  if (FAILED(SHGetDesktopFolder(desktop.GetAddressOf()))) return out;
  if (folder_pidl->mkid.cb == 0) {
    folder = desktop;
  } else if (FAILED(desktop->BindToObject(folder_pidl, nullptr, IID_IShellFolder,
                                          reinterpret_cast<void**>(folder.GetAddressOf())))) {
    return out;
  }
  win::com_ptr<IEnumIDList> items;
  const SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
  if (folder->EnumObjects(nullptr, flags, items.GetAddressOf()) != S_OK) return out;
  LPITEMIDLIST child = nullptr;
  ULONG fetched = 0;
  while (items->Next(1, &child, &fetched) == S_OK && fetched == 1) {
    STRRET name{};
    wchar_t text[MAX_PATH] = {};
    if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER | SHGDN_FORPARSING, &name)) &&
        SUCCEEDED(StrRetToBufW(&name, child, text, MAX_PATH))) {
      if (text[0] == L':' && text[1] == L':') {
        out.push_back(text);
      } else {
        LPITEMIDLIST full = ILCombine(folder_pidl, child);
        wchar_t path[MAX_PATH] = {};
        out.push_back(full && SHGetPathFromIDListW(full, path) ? path : L"");
        ILFree(full);
      }
    }
    CoTaskMemFree(child);
  }
  return out;
}

class EnumFolder : public ::testing::Test {
 protected:
  win::com_init com_;
};

TEST_F(EnumFolder, ListsAPreparedFolderWithHiddenEntriesAndShortcuts) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\note.txt", "n"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\hidden.txt", "h"));
  ASSERT_TRUE(SetFileAttributesW((dir + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\folder").c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(dir + L"\\folder\\inner.txt", "i"));
  ASSERT_TRUE(make_shortcut(dir + L"\\note.lnk", dir + L"\\note.txt"));

  collector c;
  enum_folder job;
  ASSERT_TRUE(job.start(&c, dir.c_str()));
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 1; }));
  EXPECT_EQ(c.calls[0].first, dir);
  std::set<std::wstring> expected{dir + L"\\note.txt", dir + L"\\hidden.txt", dir + L"\\folder", dir + L"\\note.lnk"};
  EXPECT_EQ(paths_of(c.calls[0].second), expected);
  for (const auto& f : c.calls[0].second) {
    EXPECT_EQ(f->extras[0], 0u);
    EXPECT_EQ(f->extras[1], 0u);
  }
  job.stop();
}

TEST_F(EnumFolder, MissingFolderGivesOneEmptyCallThatSaysItWasNotListed) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum") + L"\\does-not-exist";
  collector c;
  enum_folder job;
  job.start(&c, dir.c_str());
  job.start(&c, L"");  // refused by the worker: no task
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 1; }));
  EXPECT_TRUE(c.calls[0].second.empty());
  EXPECT_FALSE(c.listed_calls[0]) << "a folder that cannot be listed is not an empty one";
  file_list direct;
  EXPECT_FALSE(enum_folder::enumerate(dir, direct));
  EXPECT_FALSE(enum_folder::enumerate(L"", direct));
}

TEST_F(EnumFolder, TwoStartsOfOneNameGiveTwoCallsEachWithItsList) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "a"));
  collector c;
  enum_folder job;
  job.start(&c, dir.c_str());
  job.start(&c, dir.c_str());
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 2; }));
  // The two run one after the other on the folder's lane, and each hands on its own list.
  EXPECT_EQ(paths_of(c.calls[0].second), std::set<std::wstring>{dir + L"\\a.txt"});
  EXPECT_EQ(paths_of(c.calls[1].second), std::set<std::wstring>{dir + L"\\a.txt"});
}

TEST_F(EnumFolder, DesktopListsNamespaceObjectsByParsingName) {
  collector c;
  enum_folder job;
  job.start(&c, L"ENUM_DESKTOP");
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 1; }));
  for (const auto& f : c.calls[0].second) {
    if (f->path.rfind(L"::", 0) == 0) {
      EXPECT_EQ(f->path.size(), 40u) << f->path;  // "::" and a CLSID in braces
      EXPECT_EQ(f->path[2], L'{');
    }
  }
}

TEST_F(EnumFolder, EntriesCarryTheDisplayNameTheShellGivesTheItem) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\note.txt", "n"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\archive.tar.gz", "z"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\no extension", "e"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\hidden.txt", "h"));
  ASSERT_TRUE(SetFileAttributesW((dir + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\folder.d").c_str(), nullptr));
  ASSERT_TRUE(make_shortcut(dir + L"\\note.lnk", dir + L"\\note.txt"));

  for (DWORD hide : {0u, 1u}) {
    SCOPED_TRACE(hide ? "extensions hidden" : "extensions shown");
    set_hide_file_ext(hide);
    file_list files;
    ASSERT_TRUE(enum_folder::enumerate(dir, files));
    ASSERT_EQ(files.size(), 6u);
    expect_names_as_items_fetch_them(files);
    for (const auto& f : files) {
      // A shortcut never shows ".lnk"; a folder's name keeps its dot part.
      if (f->path == dir + L"\\note.lnk") EXPECT_EQ(f->display_name, L"note");
      if (f->path == dir + L"\\folder.d") EXPECT_EQ(f->display_name, L"folder.d");
      if (f->path == dir + L"\\note.txt") EXPECT_EQ(f->display_name, hide ? L"note" : L"note.txt");
    }
  }
  set_hide_file_ext(0);

  // The worker's list carries them too, and an item made with the listed name uses it without asking again.
  collector c;
  enum_folder job;
  ASSERT_TRUE(job.start(&c, dir.c_str()));
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 1; }));
  expect_names_as_items_fetch_them(c.calls[0].second);
  auto preset = app_data::create(dir + L"\\note.txt", L"Listed name");
  ASSERT_TRUE(preset);
  EXPECT_STREQ(preset->display_name(), L"Listed name");
  EXPECT_STREQ(preset->display_name(true), L"note.txt");
  EXPECT_STREQ(app_data::create(dir + L"\\note.txt", L"")->display_name(true), L"note.txt");
}

TEST_F(EnumFolder, DesktopEntriesCarryTheDisplayNameTheShellGivesTheItem) {
  file_list files;
  ASSERT_TRUE(enum_folder::enumerate(enum_folder::kDesktopTask, files));
  expect_names_as_items_fetch_them(files);
}

// The listing takes an entry's full parsing name as its path where that is the same: every path, of the
// desktop's entries (files and the shell's own objects, such as a drive's junction) and of a folder's (files,
// folders and shortcuts), is the one the shell's item id lists give.
TEST_F(EnumFolder, PathsAreTheOnesTheShellsItemIdListsGive) {
  const std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\note.txt", "x"));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\folder.d").c_str(), nullptr));
  ASSERT_TRUE(make_shortcut(dir + L"\\note.lnk", dir + L"\\note.txt"));
  for (const std::wstring& task : {std::wstring(enum_folder::kDesktopTask), dir}) {
    LPITEMIDLIST folder_pidl = nullptr;
    if (task == enum_folder::kDesktopTask) {
      ASSERT_TRUE(SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &folder_pidl)));
    } else {
      ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(task.c_str(), nullptr, &folder_pidl, 0, nullptr)));
    }
    const std::vector<std::wstring> expected = paths_the_long_way(folder_pidl);
    ILFree(folder_pidl);
    file_list files;
    ASSERT_TRUE(enum_folder::enumerate(task, files));
    std::vector<std::wstring> listed;
    for (const auto& f : files) listed.push_back(f->path);
    EXPECT_EQ(listed, expected) << task;
    if (task == dir) EXPECT_EQ(listed.size(), 3u);
  }
}

// Hand-run timing (no assertions): listing a folder of many files with names, against asking the shell for
// each item's name afterwards as the UI thread did.
TEST_F(EnumFolder, DISABLED_ListingManyFilesTimings) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  const int count = 3000;
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(test_support::write_file(dir + L"\\item " + std::to_wstring(i) + L".txt", "x"));
  LARGE_INTEGER freq;
  ::QueryPerformanceFrequency(&freq);
  auto now_ms = [&] {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
  };
  file_list files;
  double t0 = now_ms();
  ASSERT_TRUE(enum_folder::enumerate(dir, files));
  double t1 = now_ms();
  std::vector<std::shared_ptr<app_data>> listed, fetched;
  for (const auto& f : files) listed.push_back(app_data::create(f->path, f->display_name));
  for (auto& a : listed) a->display_name();
  double t2 = now_ms();
  for (const auto& f : files) fetched.push_back(app_data::create(f->path));
  for (auto& a : fetched) a->display_name(true);
  double t3 = now_ms();
  std::printf("N=%zu  listing with names %8.1f ms  items with listed names %8.1f ms  items asking the shell %8.1f ms\n",
              files.size(), t1 - t0, t2 - t1, t3 - t2);
}

// A task no lane's thread can be had for is never listed on the UI thread: its listener hears at once that it was
// not listed (and tries it again as any folder that could not be listed).
TEST_F(EnumFolder, ATaskNoLaneTakesIsToldAsNotListed) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "a"));
  collector c;
  enum_folder job([](LPTHREAD_START_ROUTINE, void*) -> HANDLE { return nullptr; });
  EXPECT_TRUE(job.start(&c, dir.c_str()));
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].first, dir);
  EXPECT_TRUE(c.calls[0].second.empty());
  EXPECT_FALSE(c.listed_calls[0]);
}

TEST_F(EnumFolder, AfterStopTheOldListenerHearsNothing) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  for (int i = 0; i < 200; ++i) test_support::write_file(dir + L"\\f" + std::to_wstring(i) + L".txt", "x");
  collector old_listener, new_listener;
  enum_folder job;
  job.start(&old_listener, dir.c_str());
  job.start(&old_listener, dir.c_str());
  job.stop();
  std::wstring other = test_support::make_scratch_subdir(L"enum");
  job.start(&new_listener, other.c_str());
  ASSERT_TRUE(pump_until([&] {
    for (const auto& call : new_listener.calls) {
      if (call.first == other) return true;
    }
    return false;
  }));
  EXPECT_TRUE(old_listener.calls.empty());
}

}  // namespace
