#include "items/monitor_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/items/held_watch.h"
#include "testing/pump.h"
#include "testing/refused_threads.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "win/handle.h"

using test_support::pump_until;

namespace {

// ---- merge rules ----

struct op {
  char kind;  // a added, r removed, m modified, n rename (path = new, old), s rescan
  const wchar_t* path;
  const wchar_t* old_path;
};

struct merge_case {
  const char* name;
  std::vector<op> ops;
  std::vector<folder_change> expected;
};

folder_change ch(DWORD action, const wchar_t* path, const wchar_t* old_path = L"") {
  return {path, old_path, action};
}

TEST(FolderChangeList, MergeRules) {
  const DWORD A = folder_change::added, R = folder_change::removed, M = folder_change::modified,
              N = folder_change::rename, S = folder_change::rescan;
  const std::vector<merge_case> cases = {
      {"created then deleted: nothing", {{'a', L"c:\\d\\x", nullptr}, {'r', L"c:\\d\\x", nullptr}}, {}},
      {"deleted then created: nothing, not even modified",
       {{'r', L"c:\\d\\x", nullptr}, {'a', L"c:\\d\\x", nullptr}, {'m', L"c:\\d\\x", nullptr}},
       {ch(M, L"c:\\d\\x")}},
      {"deleted then created in another case: nothing", {{'r', L"c:\\d\\x", nullptr}, {'a', L"C:\\D\\X", nullptr}}, {}},
      {"created then renamed: one added with the new name",
       {{'a', L"c:\\d\\x", nullptr}, {'n', L"c:\\d\\y", L"c:\\d\\x"}},
       {ch(A, L"c:\\d\\y")}},
      {"created twice: one added", {{'a', L"c:\\d\\x", nullptr}, {'a', L"c:\\d\\x", nullptr}}, {ch(A, L"c:\\d\\x")}},
      {"added then modified: added only", {{'a', L"c:\\d\\x", nullptr}, {'m', L"c:\\d\\x", nullptr}}, {ch(A, L"c:\\d\\x")}},
      {"modified twice: once", {{'m', L"c:\\d\\x", nullptr}, {'m', L"c:\\d\\x", nullptr}}, {ch(M, L"c:\\d\\x")}},
      {"modified then removed: removed only", {{'m', L"c:\\d\\x", nullptr}, {'r', L"c:\\d\\x", nullptr}}, {ch(R, L"c:\\d\\x")}},
      {"chain A to B to C: one rename A to C",
       {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'n', L"c:\\d\\c", L"c:\\d\\b"}},
       {ch(N, L"c:\\d\\c", L"c:\\d\\a")}},
      {"A to B to A: nothing", {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'n', L"c:\\d\\a", L"c:\\d\\b"}}, {}},
      {"A to B to a: a case change of A", {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'n', L"c:\\d\\A", L"c:\\d\\b"}},
       {ch(N, L"c:\\d\\A", L"c:\\d\\a")}},
      {"case-only rename is kept", {{'n', L"c:\\d\\Read.txt", L"c:\\d\\read.txt"}},
       {ch(N, L"c:\\d\\Read.txt", L"c:\\d\\read.txt")}},
      {"renamed onto a name whose file was deleted (editor save)",
       {{'a', L"c:\\d\\~tmp", nullptr}, {'r', L"c:\\d\\doc", nullptr}, {'n', L"c:\\d\\doc", L"c:\\d\\~tmp"}},
       {}},
      {"rename onto a deleted name of an old file",
       {{'r', L"c:\\d\\doc", nullptr}, {'n', L"c:\\d\\doc", L"c:\\d\\old"}},
       {ch(R, L"c:\\d\\old")}},
      {"new name takes back a name moved away",
       {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'n', L"c:\\d\\a", L"c:\\d\\c"}},
       {ch(N, L"c:\\d\\b", L"c:\\d\\c"), ch(M, L"c:\\d\\a")}},
      {"removed after rename is a plain removal of the new name",
       {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'r', L"c:\\d\\b", nullptr}},
       {ch(N, L"c:\\d\\b", L"c:\\d\\a"), ch(R, L"c:\\d\\b")}},
      {"re-created under an old name that was renamed away",
       {{'n', L"c:\\d\\b", L"c:\\d\\a"}, {'a', L"c:\\d\\a", nullptr}},
       {ch(A, L"c:\\d\\b")}},
      {"empty paths are ignored", {{'a', L"", nullptr}, {'n', L"c:\\d\\x", L""}, {'r', L"", nullptr}}, {}},
      {"one rescan per folder, kept in order",
       {{'s', L"c:\\d", nullptr}, {'a', L"c:\\d\\x", nullptr}, {'s', L"C:\\D", nullptr}},
       {ch(S, L"c:\\d"), ch(A, L"c:\\d\\x")}},
  };
  for (const merge_case& c : cases) {
    folder_change_list list;
    for (const op& o : c.ops) {
      switch (o.kind) {
        case 'a': list.on_added(o.path); break;
        case 'r': list.on_removed(o.path); break;
        case 'm': list.on_modified(o.path); break;
        case 'n': list.on_rename(o.path, o.old_path); break;
        case 's': list.on_rescan(o.path); break;
      }
    }
    EXPECT_EQ(list.take(), c.expected) << c.name;
    EXPECT_TRUE(list.empty()) << c.name;
  }
}

// ---- records of the system ----

// Builds a buffer of FILE_NOTIFY_INFORMATION records.
std::vector<BYTE> records(const std::vector<std::pair<DWORD, std::wstring>>& entries, bool aligned = true) {
  std::vector<BYTE> buf;
  size_t last = 0;
  for (const auto& e : entries) {
    size_t at = buf.size();
    DWORD name_bytes = static_cast<DWORD>(e.second.size() * sizeof(wchar_t));
    size_t size = offsetof(FILE_NOTIFY_INFORMATION, FileName) + name_bytes;
    if (aligned) size = (size + 3) & ~size_t{3};
    buf.resize(at + size);
    FILE_NOTIFY_INFORMATION r{};
    r.Action = e.first;
    r.FileNameLength = name_bytes;
    std::memcpy(buf.data() + at, &r, offsetof(FILE_NOTIFY_INFORMATION, FileName));
    std::memcpy(buf.data() + at + offsetof(FILE_NOTIFY_INFORMATION, FileName), e.second.data(), name_bytes);
    if (at) {
      DWORD next = static_cast<DWORD>(at - last);
      std::memcpy(buf.data() + last + offsetof(FILE_NOTIFY_INFORMATION, NextEntryOffset), &next, sizeof(next));
    }
    last = at;
  }
  return buf;
}

TEST(NotifyRecords, RenamesIncludingCaseOnlyAndBoundedReading) {
  folder_change_list list;
  std::wstring old_name;
  auto buf = records({{FILE_ACTION_ADDED, L"new.txt"},
                      {FILE_ACTION_RENAMED_OLD_NAME, L"read.txt"},
                      {FILE_ACTION_RENAMED_NEW_NAME, L"Read.txt"},
                      {FILE_ACTION_RENAMED_OLD_NAME, L"same"},
                      {FILE_ACTION_RENAMED_NEW_NAME, L"same"},
                      {FILE_ACTION_MODIFIED, L"m.txt"}});
  ASSERT_TRUE(read_notify_records(L"C:\\dir\\", buf.data(), static_cast<DWORD>(buf.size()), old_name, list));
  std::vector<folder_change> expected{ch(folder_change::added, L"C:\\dir\\new.txt"),
                                      ch(folder_change::rename, L"C:\\dir\\Read.txt", L"C:\\dir\\read.txt"),
                                      ch(folder_change::modified, L"C:\\dir\\m.txt")};
  EXPECT_EQ(list.take(), expected);

  // Records packed without padding (as Wine writes them) are read all the same.
  auto packed = records({{FILE_ACTION_ADDED, L"a.txt"}, {FILE_ACTION_MODIFIED, L"b.txt"}, {FILE_ACTION_REMOVED, L"c"}}, false);
  ASSERT_TRUE(read_notify_records(L"C:\\dir", packed.data(), static_cast<DWORD>(packed.size()), old_name, list));
  EXPECT_EQ(list.take().size(), 3u);

  // Only what the completion reported is read: a record cut short is not.
  auto two = records({{FILE_ACTION_ADDED, L"a"}, {FILE_ACTION_ADDED, L"a-long-name-past-the-end"}});
  DWORD cut = static_cast<DWORD>(two.size() - 8);
  ASSERT_TRUE(read_notify_records(L"C:\\dir", two.data(), cut, old_name, list));
  EXPECT_EQ(list.take(), std::vector<folder_change>{ch(folder_change::added, L"C:\\dir\\a")});

  // A record pointing past the data is not followed.
  auto bad = records({{FILE_ACTION_ADDED, L"a"}});
  DWORD beyond = 4096;
  std::memcpy(bad.data(), &beyond, sizeof(beyond));
  ASSERT_TRUE(read_notify_records(L"C:\\dir", bad.data(), static_cast<DWORD>(bad.size()), old_name, list));
  EXPECT_EQ(list.take().size(), 1u);
}

TEST(NotifyRecords, LostChangesAskForARescanInsteadOfSilence) {
  auto some = records({{FILE_ACTION_ADDED, L"a"}});
  struct row {
    const char* name;
    bool with_records;
    bool rearm_works;
    bool expect_rescan;
  };
  const row rows[] = {
      {"plain completion", true, true, false},
      {"overflow: no records", false, true, true},
      {"records, but the read cannot be issued again (the watch ends)", true, false, false},
  };
  for (const row& r : rows) {
    folder_change_list list;
    std::wstring old_name;
    int rearms = 0;
    bool armed = take_watch_completion(L"C:\\w", some.data(), r.with_records ? static_cast<DWORD>(some.size()) : 0,
                                       [&] { ++rearms; return r.rearm_works; }, old_name, list);
    EXPECT_EQ(armed, r.rearm_works) << r.name;
    EXPECT_EQ(rearms, 1) << r.name;
    bool rescan = false;
    for (const auto& c : list.changes()) rescan |= c.action == folder_change::rescan && c.path == L"C:\\w";
    EXPECT_EQ(rescan, r.expect_rescan) << r.name;
  }
}

TEST(DriveLetter, LowestBit) {
  EXPECT_EQ(drive_letter_from_mask(1), L'A');
  EXPECT_EQ(drive_letter_from_mask(1u << 4), L'E');
  EXPECT_EQ(drive_letter_from_mask((1u << 4) | (1u << 7)), L'E');
  EXPECT_EQ(drive_letter_from_mask(1u << 25), L'Z');
  EXPECT_EQ(drive_letter_from_mask(0), 0);
}

// ---- the watcher on real folders ----

// Keeps the set of paths the calls describe, as an owner would.
class model_listener : public Imonitor_folder_event {
 public:
  void added(const wchar_t* p) override { paths.insert(lower(p)); call(); }
  void removed(const wchar_t* p) override { paths.erase(lower(p)); call(); }
  void rescan(const wchar_t* f) override { rescans.push_back(f); call(); }
  void name_changed(const wchar_t* o, const wchar_t* n) override {
    paths.erase(lower(o));
    paths.insert(lower(n));
    renames.push_back({o, n});
    call();
  }
  void modified(const wchar_t* p) override { modifieds.push_back(p); call(); }
  void folder_settled(const wchar_t* f) override { settled.push_back(f); }
  void batch_begins() override { in_batch = true; }
  void batch_ends() override {
    in_batch = false;
    batches++;
  }
  void call() {
    calls++;
    if (!in_batch) calls_outside_batches++;
  }

  static std::wstring lower(std::wstring s) {
    for (auto& c : s) c = towlower(c);
    return s;
  }
  bool has(const std::wstring& p) const { return paths.count(lower(p)) != 0; }

  std::set<std::wstring> paths;
  std::vector<std::pair<std::wstring, std::wstring>> renames;
  std::vector<std::wstring> modifieds, rescans, settled;
  int calls = 0;
  bool in_batch = false;
  int batches = 0;
  int calls_outside_batches = 0;  // every change comes inside a batch, for the owner to apply together
};

bool touch(const std::wstring& path) { return test_support::write_file(path, "x"); }

std::set<std::wstring> listing(const std::wstring& dir) {
  std::set<std::wstring> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") out.insert(model_listener::lower(dir + L"\\" + n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

TEST(MonitorFolder, AddFolderRules) {
  monitor_folder watcher;
  std::wstring dir = test_support::make_scratch_subdir(L"watch");
  EXPECT_FALSE(watcher.add_folder(dir));  // before start
  model_listener l;
  EXPECT_FALSE(watcher.start(nullptr));
  ASSERT_TRUE(watcher.start(&l));
  EXPECT_FALSE(watcher.add_folder(L""));
  EXPECT_FALSE(watcher.add_folder(dir + L"\\missing"));
  ASSERT_TRUE(watcher.add_folder(dir));
  std::wstring upper = dir;
  for (auto& c : upper) c = towupper(c);
  EXPECT_TRUE(watcher.add_folder(upper));
  EXPECT_EQ(watcher.folders().size(), 1u);
  EXPECT_FALSE(watcher.remove_folder(dir + L"\\other"));
  EXPECT_TRUE(watcher.remove_folder(upper));
  EXPECT_TRUE(watcher.folders().empty());
  watcher.stop();
}

TEST(MonitorFolder, OwnerEndsWithTheSetOnDisk) {
  std::wstring dir = test_support::make_scratch_subdir(L"watch");
  ASSERT_TRUE(touch(dir + L"\\kept.txt"));
  ASSERT_TRUE(touch(dir + L"\\doc.txt"));
  model_listener l;
  l.paths = listing(dir);
  monitor_folder watcher;
  ASSERT_TRUE(watcher.start(&l));
  ASSERT_TRUE(watcher.add_folder(dir));

  ASSERT_TRUE(touch(dir + L"\\a.txt"));
  ASSERT_TRUE(MoveFileW((dir + L"\\a.txt").c_str(), (dir + L"\\b.txt").c_str()));
  ASSERT_TRUE(touch(dir + L"\\gone.txt"));
  ASSERT_TRUE(DeleteFileW((dir + L"\\gone.txt").c_str()));
  // An editor's save: a temporary file moved over the document.
  ASSERT_TRUE(touch(dir + L"\\~doc.tmp"));
  ASSERT_TRUE(DeleteFileW((dir + L"\\doc.txt").c_str()));
  ASSERT_TRUE(MoveFileW((dir + L"\\~doc.tmp").c_str(), (dir + L"\\doc.txt").c_str()));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(touch(dir + L"\\sub\\deeper.txt"));  // sub-folders are not watched
  ASSERT_TRUE(touch(dir + L"\\z-last.txt"));

  ASSERT_TRUE(pump_until([&] { return l.has(dir + L"\\z-last.txt"); }));
  EXPECT_EQ(l.paths, listing(dir));
  EXPECT_FALSE(l.has(dir + L"\\sub\\deeper.txt"));
  EXPECT_TRUE(l.rescans.empty());

  ASSERT_TRUE(MoveFileW((dir + L"\\b.txt").c_str(), (dir + L"\\c.txt").c_str()));
  ASSERT_TRUE(pump_until([&] { return !l.renames.empty(); }));
  EXPECT_EQ(l.renames.back(), std::make_pair(dir + L"\\b.txt", dir + L"\\c.txt"));
  ASSERT_TRUE(DeleteFileW((dir + L"\\c.txt").c_str()));
  ASSERT_TRUE(pump_until([&] { return !l.has(dir + L"\\c.txt"); }));
  EXPECT_EQ(l.paths, listing(dir));
  EXPECT_EQ(l.calls_outside_batches, 0);
  EXPECT_GE(l.batches, 2);
  EXPECT_FALSE(l.in_batch);
  watcher.stop();
}

TEST(MonitorFolder, RemoveDriveTakesOnlyThatDrive) {
  // The scratch folders are on C:; the Z: drive of the prefix holds the other one.
  std::wstring c1 = test_support::make_scratch_subdir(L"c1");
  std::wstring c2 = test_support::make_scratch_subdir(L"c2");
  wchar_t zdir[MAX_PATH];
  swprintf(zdir, MAX_PATH, L"Z:\\tmp\\tessarine-items-%lu", GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(zdir, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_EQ(towupper(c1[0]), L'C');
  model_listener l;
  {
    monitor_folder watcher;
    ASSERT_TRUE(watcher.start(&l));
    ASSERT_TRUE(watcher.add_folder(c1));
    ASSERT_TRUE(watcher.add_folder(c2));
    ASSERT_TRUE(watcher.add_folder(zdir));
    EXPECT_FALSE(watcher.remove_drive(L""));
    EXPECT_TRUE(watcher.remove_drive(L"c:\\"));
    EXPECT_EQ(watcher.folders(), std::vector<std::wstring>{zdir});
    // The removed folders report nothing more; the Z: folder still does.
    ASSERT_TRUE(touch(c1 + L"\\quiet.txt"));
    ASSERT_TRUE(touch(std::wstring(zdir) + L"\\heard.txt"));
    ASSERT_TRUE(pump_until([&] { return l.has(std::wstring(zdir) + L"\\heard.txt"); }));
    EXPECT_FALSE(l.has(c1 + L"\\quiet.txt"));
    ASSERT_TRUE(pump_until([&] { return watcher.retired_count() == 0; }));
    watcher.stop();
  }
  DeleteFileW((std::wstring(zdir) + L"\\heard.txt").c_str());
  RemoveDirectoryW(zdir);
}

TEST(MonitorFolder, RemovedWatchIsFreedOnlyAfterItsReadCompleted) {
  std::wstring dir = test_support::make_scratch_subdir(L"watch");
  model_listener l;
  monitor_folder watcher;
  ASSERT_TRUE(watcher.start(&l));
  ASSERT_TRUE(watcher.add_folder(dir));
  // One change, so that the read now pending was issued by the worker thread.
  ASSERT_TRUE(touch(dir + L"\\one.txt"));
  ASSERT_TRUE(pump_until([&] { return l.has(dir + L"\\one.txt"); }));
  ASSERT_TRUE(watcher.remove_folder(dir));
  // Cancelled from this thread although the worker issued it; freed once the completion came.
  ASSERT_TRUE(pump_until([&] { return watcher.retired_count() == 0; }));

  // With the worker stopped nobody takes completions: the removed watch must stay allocated.
  ASSERT_TRUE(watcher.start(&l));
  ASSERT_TRUE(watcher.add_folder(dir));
  watcher.stop();
  ASSERT_TRUE(watcher.remove_folder(dir));
  EXPECT_EQ(watcher.retired_count(), 1u);
  // Destruction takes the completion of the cancelled read before freeing it.
}

TEST(MonitorFolder, WorksAgainAfterRepeatedStops) {
  std::wstring dir = test_support::make_scratch_subdir(L"restart");
  model_listener l;
  monitor_folder watcher;
  ASSERT_TRUE(watcher.start(&l));
  watcher.stop();
  watcher.stop();  // a second wake-up stays in the port
  ASSERT_TRUE(watcher.start(&l));
  ASSERT_TRUE(watcher.add_folder(dir));
  ASSERT_TRUE(touch(dir + L"\\after.txt"));
  ASSERT_TRUE(pump_until([&] { return l.has(dir + L"\\after.txt"); }));
  watcher.stop();
}

TEST(MonitorFolder, StoppedWhileReadsArePending) {
  std::vector<std::wstring> dirs;
  for (int i = 0; i < 4; ++i) dirs.push_back(test_support::make_scratch_subdir(L"pending"));
  model_listener l;
  for (int round = 0; round < 3; ++round) {
    monitor_folder watcher;
    ASSERT_TRUE(watcher.start(&l));
    for (const auto& d : dirs) ASSERT_TRUE(watcher.add_folder(d));
    for (const auto& d : dirs) ASSERT_TRUE(touch(d + L"\\f" + std::to_wstring(round)));
    ASSERT_TRUE(pump_until([&] { return l.has(dirs.back() + L"\\f" + std::to_wstring(round)); }));
    // Files keep changing while the watcher goes away.
    for (const auto& d : dirs) ASSERT_TRUE(touch(d + L"\\g" + std::to_wstring(round)));
    watcher.stop();
    int before = l.calls;
    if (round == 1) {
      // finished() closes the watches on the UI thread.
      EXPECT_TRUE(pump_until([&] { return watcher.folders().empty(); }));
    }
    EXPECT_EQ(l.calls, before);  // nothing after stop
  }
}


// The looks of a batch's changes go to their folder's lane. When none takes them (no thread can be made), nothing is
// known of those files: the folder is listed again, and its batch still ends with its settled mark, for whoever
// waits on it (a check of the folder's files). With a lane, the change comes as it is, settled after it.
TEST(MonitorFolder, AFolderWhoseLooksNoLaneTakesIsListedAgainAndStillSettles) {
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "no lane" : "a lane");
    const std::wstring dir = test_support::make_scratch_subdir(L"looks");
    model_listener l;
    // The watcher's messages on this thread are the program's; the test's own steps between them are not.
    test_support::wait_guard_on guard(win::ui_thread::desktop, win::ui_thread_mark::scope::own_work);
    monitor_folder watcher;
    if (refused) watcher.set_look_start(test_support::refuse_threads);
    ASSERT_TRUE(watcher.start(&l));
    ASSERT_TRUE(watcher.add_folder(dir));
    ASSERT_TRUE(touch(dir + L"\\new.txt"));
    ASSERT_TRUE(pump_until([&] { return !l.settled.empty(); })) << "the folder's batch never ended";
    // (A slow write may make two batches of the file's creation and its write.)
    const std::set<std::wstring> just_the_folder{dir};
    EXPECT_EQ(std::set<std::wstring>(l.settled.begin(), l.settled.end()), just_the_folder);
    if (refused) {
      EXPECT_EQ(std::set<std::wstring>(l.rescans.begin(), l.rescans.end()), just_the_folder);
      EXPECT_FALSE(l.has(dir + L"\\new.txt")) << "taken as there without a look";
    } else {
      EXPECT_TRUE(l.rescans.empty());
      EXPECT_TRUE(l.has(dir + L"\\new.txt"));
    }
    EXPECT_TRUE(guard.notes().empty()) << guard.described();
    watcher.stop();
  }
}

// A folder on a share that stops answering holds its own watch only: the calls that go to its device after a
// completion (the question whether it is being deleted, the next read) wait on its lane, while the changes of
// another watched folder (the desktop's) still come in their batch. Once the share answers, its watch goes on.
TEST(MonitorFolder, AShareThatDoesNotAnswerHoldsNoOtherFoldersChanges) {
  struct road {
    const char* name;
    bool read_fails;  // its read ends with an error (the share went away): the folder is asked whether it is gone
  };
  const road roads[] = {{"its next read after a change is held", false},
                        {"the question whether it is gone after a failed read is held", true}};
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    const std::wstring desktop = test_support::make_scratch_subdir(L"desktop");
    const std::wstring share = test_support::make_scratch_subdir(L"share");
    items_test::held_watch held(share);
    model_listener l;
    {
      monitor_folder watcher;
      watcher.set_gone_probe(held.gone());
      watcher.set_reader(held.read());
      ASSERT_TRUE(watcher.start(&l));
      ASSERT_TRUE(watcher.add_folder(desktop));
      ASSERT_TRUE(watcher.add_folder(share));

      if (r.read_fails) {
        held.hold_gone();
        ASSERT_TRUE(held.end_read());
      } else {
        held.hold_read();
        ASSERT_TRUE(touch(share + L"\\first.txt"));
      }
      ASSERT_TRUE(test_support::wait_until([&] { return held.asked(); }));
      ASSERT_TRUE(touch(desktop + L"\\new.txt"));
      ASSERT_TRUE(pump_until([&] { return l.has(desktop + L"\\new.txt"); }));
      EXPECT_FALSE(held.came_back()) << "the desktop's change waited for the share";

      held.answer();
      if (r.read_fails) {
        // Its watch ended and it is listed again (the owner's listing watches it anew).
        EXPECT_TRUE(pump_until([&] { return std::count(l.rescans.begin(), l.rescans.end(), share) != 0; }));
        EXPECT_TRUE(pump_until([&] { return watcher.folders() == std::vector<std::wstring>{desktop}; }));
      } else {
        EXPECT_TRUE(pump_until([&] { return l.has(share + L"\\first.txt"); }));
        ASSERT_TRUE(touch(share + L"\\later.txt"));
        EXPECT_TRUE(pump_until([&] { return l.has(share + L"\\later.txt"); })) << "the watch went on";
      }
      EXPECT_FALSE(held.gave_up());
      watcher.stop();
    }
  }
}

// The watcher ends at once while a share holds a removed watch on its lane: the watch is not waited for, and the
// lane lets it go (closes and frees it) when the share answers, after the watcher is gone.
TEST(MonitorFolder, EndsWithoutWaitingForAWatchItsShareHolds) {
  const std::wstring share = test_support::make_scratch_subdir(L"share");
  items_test::held_watch held(share);
  model_listener l;
  DWORD start = 0;
  {
    monitor_folder watcher;
    watcher.set_gone_probe(held.gone());
    watcher.set_reader(held.read());
    ASSERT_TRUE(watcher.start(&l));
    ASSERT_TRUE(watcher.add_folder(share));
    held.hold_gone();
    ASSERT_TRUE(held.end_read());
    ASSERT_TRUE(test_support::wait_until([&] { return held.asked(); }));
    ASSERT_TRUE(watcher.remove_folder(share));  // its box closed while the share holds the watch
    EXPECT_EQ(watcher.retired_count(), 1u);
    start = GetTickCount();
    watcher.stop();
  }
  EXPECT_LT(GetTickCount() - start, 1000u) << "the end waited for the share";
  held.answer();
  EXPECT_TRUE(test_support::wait_until([&] { return held.came_back(); }));
  test_support::pump_for(300);  // the lane lets the watch go after the watcher went
}

// A folder whose opening comes back after the watcher stopped or went tells no caller, and its handle is closed.
TEST(MonitorFolder, AnOpeningThatComesBackAfterTheEndTellsNobodyAndIsClosed) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "the watcher went" : "the watcher stopped");
    const std::wstring share = test_support::make_scratch_subdir(L"share");
    // The opening's handle is a file that goes with its last handle.
    const std::wstring marker = share + L"\\opened.tmp";
    win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> asked{false}, back{false};
    model_listener l;
    int told = 0;
    auto watcher = std::make_unique<monitor_folder>();
    watcher->set_opener([&, answered = answer.get()](const std::wstring&) -> HANDLE {
      asked = true;
      WaitForSingleObject(answered, test_support::kWaitLimitMs);
      const HANDLE h = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      back = true;
      return h;
    });
    ASSERT_TRUE(watcher->start(&l));
    watcher->add_folder_then(share, [&](bool) { ++told; });
    ASSERT_TRUE(test_support::wait_until([&] { return asked.load(); }));
    watcher->stop();
    if (destroyed) watcher.reset();
    SetEvent(answer.get());
    ASSERT_TRUE(test_support::wait_until([&] { return back.load(); }));
    EXPECT_TRUE(pump_until([&] { return GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; }))
        << "the opened handle was kept";
    test_support::pump_for(300);
    EXPECT_EQ(told, 0);
    if (watcher) EXPECT_TRUE(watcher->folders().empty());
  }
}

}  // namespace
