/*
 * Checks when a folder listing made in advance may stand in for a fresh one. The first test gives
 * still_holds hand-built snapshots, which listings() makes from plain paths. The other two write
 * real files into a scratch folder: one takes a local listing_ahead through start, finished and
 * take, the other fills the shared program() instance and then lists the same folder through
 * enum_folder, whose listener must get the folder's present contents.
 */
#include "items/listing_ahead.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"

using test_support::pump_until;

namespace {

std::shared_ptr<file> entry(const std::wstring& path) {
  auto f = std::make_shared<file>();
  f->path = path;
  return f;
}

// A set makes the comparison independent of the order in which the folder was listed; a path
// listed twice counts once.
std::set<std::wstring> paths_of(const file_list& files) {
  std::set<std::wstring> out;
  for (const auto& f : files) out.insert(f->path);
  return out;
}

// A snapshot of folders holding these entries (a folder's with a trailing separator), as list_folder_facts makes.
folder_listings listings(const std::vector<std::wstring>& entries) {
  folder_listings out;
  for (std::wstring path : entries) {
    file_facts f;
    f.found = true;
    f.attributes = FILE_ATTRIBUTE_ARCHIVE;
    // The separator only marks a folder and goes before the key and hash are computed:
    // "...\\Desktop\\Folder\\" is stored as "...\\Desktop\\Folder" with the directory attribute.
    if (path.back() == L'\\') {
      path.pop_back();
      f.attributes = FILE_ATTRIBUTE_DIRECTORY;
    }
    out[listing_key_of(path)].add(path_hash(path), f);
  }
  for (auto& [folder, facts] : out) facts.sort();
  return out;
}

TEST(ListingAhead, HoldsOnlyWhenTheFoldersDidNotChange) {
  const std::vector<std::wstring> folders = {L"C:\\users\\u\\Desktop", L"C:\\users\\Public\\Desktop"};
  const std::vector<std::wstring> snapshot = {L"C:\\users\\Public\\Desktop\\Shared.lnk",
                                              L"C:\\users\\u\\Desktop\\a.txt", L"C:\\users\\u\\Desktop\\Folder\\"};
  // The second entry differs from the snapshot in letter case only, so the first row also requires
  // names to match regardless of case. The last two entries lie outside both folders.
  const file_list listed = {entry(L"C:\\users\\u\\Desktop\\a.txt"), entry(L"C:\\USERS\\U\\Desktop\\folder"),
                            entry(L"C:\\users\\Public\\Desktop\\Shared.lnk"),
                            entry(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"), entry(L"D:\\")};
  std::vector<std::wstring> added = snapshot;
  added.push_back(L"C:\\users\\u\\Desktop\\new.txt");
  // Drops the first entry, Shared.lnk, so this change falls in the public desktop while the other
  // changes fall in the user's.
  const std::vector<std::wstring> gone(snapshot.begin() + 1, snapshot.end());
  std::vector<std::wstring> retyped = snapshot;
  retyped.back() = L"C:\\users\\u\\Desktop\\Folder";  // the folder replaced by a file of its name
  file_list ghost = listed;
  ghost.push_back(entry(L"C:\\users\\u\\Desktop\\made and removed while listing.tmp"));
  // The rows hold references, so the lists above must outlive them. `before` and `after` enclose
  // the listing; `now` is the state when it is to be used.
  struct row {
    const char* what;
    const file_list& listed;
    const std::vector<std::wstring>&before, &after, &now;
    bool holds;
  };
  // In the "while listing" row `after` equals `now`, so only a comparison with `before` can reject
  // it. In the last row all three snapshots agree, so only the check of the listed files against
  // them can.
  const row rows[] = {
      {"nothing changed (namespace objects and other places need no file)", listed, snapshot, snapshot, snapshot,
       true},
      {"a file came after the listing", listed, snapshot, snapshot, added, false},
      {"a file went after the listing", listed, snapshot, snapshot, gone, false},
      {"a file came while listing", listed, snapshot, added, added, false},
      {"a folder became a file after the listing", listed, snapshot, snapshot, retyped, false},
      {"a listed file that was never there", ghost, snapshot, snapshot, snapshot, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(listing_ahead::still_holds(r.listed, folders, listings(r.before), listings(r.after), listings(r.now)),
              r.holds)
        << r.what;
  }
}

TEST(ListingAhead, IsHandedOverOnceAndOnlyForItsTask) {
  win::com_init com;
  const std::wstring dir = test_support::make_scratch_subdir(L"ahead-same");
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "a"));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
  listing_ahead ahead;
  file_list out;
  EXPECT_FALSE(ahead.take(dir, out));  // not started
  ASSERT_TRUE(ahead.start(dir));
  EXPECT_FALSE(ahead.start(dir));
  // Asking for another folder must not use up the listing: the take of `dir` below still succeeds.
  EXPECT_FALSE(ahead.take(dir + L"\\sub", out));
  // The wait puts the listing before the rewrite; otherwise it might already have read the new
  // size, and the size check below would prove nothing.
  ASSERT_TRUE(ahead.finished(test_support::kWaitLimitMs));
  // Written to after it was listed: the file's facts are handed over as they are when the listing is taken.
  ASSERT_TRUE(test_support::write_file(dir + L"\\a.txt", "longer"));
  ASSERT_TRUE(ahead.take(dir, out));
  EXPECT_EQ(paths_of(out), (std::set<std::wstring>{dir + L"\\a.txt", dir + L"\\sub"}));
  for (const auto& f : out) {
    EXPECT_TRUE(f->facts_read && f->facts.found) << f->path;
    // "a" was 1 byte when listed and "longer" is 6, so a 6 here shows that the size was read
    // again.
    if (f->path == dir + L"\\a.txt") EXPECT_EQ(f->facts.size, 6u);
    if (f->path == dir + L"\\sub") EXPECT_NE(f->facts.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
  file_list again;
  EXPECT_FALSE(ahead.take(dir, again));
}

// The program lists its desktop ahead, before the folders are watched: a file made after that listing is in the
// listing the folder's first task delivers, and one removed is not.
TEST(ListingAhead, AFolderThatChangedAfterTheListingAheadIsListedAnew) {
  win::com_init com;
  const std::wstring dir = test_support::make_scratch_subdir(L"ahead-changed");
  ASSERT_TRUE(test_support::write_file(dir + L"\\kept.txt", "a"));
  ASSERT_TRUE(test_support::write_file(dir + L"\\removed.txt", "b"));
  ASSERT_TRUE(listing_ahead::program().start(dir));
  // Finished before the folder changes, so the listing made ahead holds kept.txt and removed.txt,
  // which differs from the expected result in both directions.
  ASSERT_TRUE(listing_ahead::program().finished(60000));
  ASSERT_TRUE(test_support::write_file(dir + L"\\made later.txt", "c"));
  ASSERT_TRUE(DeleteFileW((dir + L"\\removed.txt").c_str()));

  // Declared before `listing`, so it outlives the object that calls it, also when a failed ASSERT
  // leaves the test early.
  struct collector : Ienum_folder_event {
    void enumerated(const wchar_t*, file_list& files, bool) override {
      got = files;
      done = true;
    }
    file_list got;
    bool done = false;
  } listener;
  enum_folder listing;
  listing.start(&listener, dir.c_str());
  ASSERT_TRUE(pump_until([&] { return listener.done; }));
  EXPECT_EQ(paths_of(listener.got), (std::set<std::wstring>{dir + L"\\kept.txt", dir + L"\\made later.txt"}));
  listing.stop();
}

}  // namespace
