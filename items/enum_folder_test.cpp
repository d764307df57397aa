#include "items/enum_folder.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"

using test_support::pump_until;

namespace {

class collector : public Ienum_folder_event {
 public:
  void enumerated(const wchar_t* task, file_list& files) override {
    calls.push_back({task, files});
  }
  std::vector<std::pair<std::wstring, file_list>> calls;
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

TEST_F(EnumFolder, MissingFolderGivesOneEmptyCall) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum") + L"\\does-not-exist";
  collector c;
  enum_folder job;
  job.start(&c, dir.c_str());
  job.start(&c, L"");  // refused by the worker: no task
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 1; }));
  EXPECT_TRUE(c.calls[0].second.empty());
  file_list direct;
  EXPECT_FALSE(enum_folder::enumerate(dir, direct));
  EXPECT_FALSE(enum_folder::enumerate(L"", direct));
}

TEST_F(EnumFolder, TwoStartsOfOneNameGiveTwoCallsAndOneList) {
  std::wstring dir = test_support::make_scratch_subdir(L"enum");
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "a"));
  collector c;
  enum_folder job;
  job.start(&c, dir.c_str());
  job.start(&c, dir.c_str());
  ASSERT_TRUE(pump_until([&] { return c.calls.size() == 2; }));
  // Both runs store under one name: the first call may already take the second run's list.
  size_t total = c.calls[0].second.size() + c.calls[1].second.size();
  EXPECT_TRUE(total == 1 || total == 2) << total;
  EXPECT_EQ(paths_of(c.calls[0].second), std::set<std::wstring>{dir + L"\\a.txt"});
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
