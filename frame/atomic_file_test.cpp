/*
 * Exercises the whole-file writer, the reader and the folder helpers on real files in scratch
 * folders, checking both the returned result and what is left on disk. The failure cases arise
 * from a stopped save, a blocked temporary name, a missing folder, a size limit and short reads.
 * Two tests install a hook that stays in force until it is replaced and that captures local
 * variables by reference, so each must clear it before those variables go out of scope.
 */
#include "frame/atomic_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "frame/json_doc.h"
#include "testing/test_support.h"

using namespace frame;

TEST(AtomicFile, ReplacesWholeFilesAndLeavesNoTemporary) {
  const std::wstring dir = test_support::make_scratch_subdir(L"atomic");
  const std::wstring path = dir + L"\\data.cache";
  ASSERT_TRUE(write_file_atomic(path, "first version"));
  ASSERT_TRUE(write_file_atomic(path, "second"));
  std::string bytes;
  ASSERT_TRUE(read_whole_file(path, bytes, 1024));
  EXPECT_EQ(bytes, "second");
  // With the default temp_name::beside the temporary name is the target plus ".tmp", so this is
  // the name that must be gone after a finished save.
  EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  // An empty save is an ordinary save: it leaves a file of zero bytes that reads back
  // successfully, not a missing file.
  ASSERT_TRUE(write_file_atomic(path, ""));
  ASSERT_TRUE(read_whole_file(path, bytes, 1024));
  EXPECT_EQ(bytes, "");
}

TEST(AtomicFile, InterruptedBetweenWriteAndReplace) {
  const std::wstring dir = test_support::make_scratch_subdir(L"atomic");
  const std::wstring path = dir + L"\\data.cache";
  ASSERT_TRUE(write_file_atomic(path, "old"));
  std::wstring seen_temp;
  set_atomic_write_hook([&](const std::wstring& temp, const std::wstring&) {
    seen_temp = temp;
    std::string t;
    // EXPECT is needed here, as the ASSERT macros return without a value and cannot be used in a
    // lambda that returns bool.
    EXPECT_TRUE(test_support::read_file(temp, t));
    EXPECT_EQ(t, "new and longer");  // complete and flushed before the switch
    return false;
  });
  EXPECT_FALSE(write_file_atomic(path, "new and longer"));
  // The hook refers to seen_temp on this stack frame. The check above is an EXPECT, so this
  // removal is reached even when it fails.
  set_atomic_write_hook(nullptr);
  std::string bytes;
  ASSERT_TRUE(read_whole_file(path, bytes, 1024));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(folder_of(seen_temp), dir);  // same folder, so the replace is a rename on one volume
}

TEST(AtomicFile, FailedWriteKeepsOldFile) {
  const std::wstring dir = test_support::make_scratch_subdir(L"atomic");
  const std::wstring path = dir + L"\\data.cache";
  ASSERT_TRUE(write_file_atomic(path, "old"));
  // The temporary name is held open by someone else: the save fails and the old file stays.
  HANDLE block = CreateFileW((path + L".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // Share mode 0 refuses other opens of the name until CloseHandle, which is what makes the save
  // below fail. Without this handle the test would prove nothing.
  ASSERT_NE(block, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(write_file_atomic(path, "new"));
  CloseHandle(block);
  std::string bytes;
  ASSERT_TRUE(read_whole_file(path, bytes, 1024));
  EXPECT_EQ(bytes, "old");
  // The writer does not create missing parent folders; a caller that needs them runs
  // create_folder_tree first.
  EXPECT_FALSE(write_file_atomic(dir + L"\\no\\such\\folder\\x", "y"));
}

TEST(AtomicFile, ReadLimitsAndMissingFiles) {
  const std::wstring dir = test_support::make_scratch_subdir(L"atomic");
  // A marker value: the three refused reads below must leave it in place, which shows that the
  // output is assigned on success and not cleared beforehand.
  std::string bytes = "untouched";
  EXPECT_FALSE(read_whole_file(dir + L"\\missing", bytes, 10));
  EXPECT_FALSE(read_whole_file(L"", bytes, 10));
  ASSERT_TRUE(test_support::write_file(dir + L"\\eleven", "01234567890"));
  EXPECT_FALSE(read_whole_file(dir + L"\\eleven", bytes, 10));
  EXPECT_EQ(bytes, "untouched");
  // The limit is inclusive: 11 bytes are refused with a limit of 10 and accepted with a limit of
  // 11.
  EXPECT_TRUE(read_whole_file(dir + L"\\eleven", bytes, 11));
  EXPECT_EQ(bytes, "01234567890");
}

TEST(AtomicFile, SetAsideKeepsEveryBadFile) {
  const std::wstring dir = test_support::make_scratch_subdir(L"aside");
  const std::wstring path = dir + L"\\desk.cache";
  EXPECT_EQ(set_file_aside(path), L"");  // nothing there
  ASSERT_TRUE(test_support::write_file(path, "bad one"));
  EXPECT_EQ(set_file_aside(path), path + L".bad");
  ASSERT_TRUE(test_support::write_file(path, "bad two"));
  // "<path>.bad" is still taken by the first file, so the numbering goes on at 2; there is no
  // ".bad1".
  EXPECT_EQ(set_file_aside(path), path + L".bad2");
  std::string bytes;
  ASSERT_TRUE(test_support::read_file(path + L".bad", bytes));
  EXPECT_EQ(bytes, "bad one");
  ASSERT_TRUE(test_support::read_file(path + L".bad2", bytes));
  EXPECT_EQ(bytes, "bad two");
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(AtomicFile, FolderHelpers) {
  EXPECT_EQ(folder_of(L"C:\\a\\b.txt"), L"C:\\a");
  EXPECT_EQ(folder_of(L"b.txt"), L"");
  const std::wstring dir = test_support::make_scratch_subdir(L"tree");
  EXPECT_TRUE(create_folder_tree(dir + L"\\x\\y\\z"));
  // The second call finds the whole tree in place and must still report true, so callers need not
  // test for the folder first.
  EXPECT_TRUE(create_folder_tree(dir + L"\\x\\y\\z"));
  DWORD attrs = GetFileAttributesW((dir + L"\\x\\y\\z").c_str());
  EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
  // An ordinary file now stands where a parent folder would be needed, so the tree below it cannot
  // be made.
  ASSERT_TRUE(test_support::write_file(dir + L"\\file", "f"));
  EXPECT_FALSE(create_folder_tree(dir + L"\\file\\sub"));
}

// A share that hands back less than the file's size, once or every time: the read is made again, and one that stays
// short is a failed read (a document then reads as failed, never as damaged, so nothing sets the file aside).
TEST(AtomicFile, AShortReadIsReadAgainAndOneThatStaysShortFails) {
  const std::wstring dir = test_support::make_scratch_subdir(L"short");
  const std::wstring path = dir + L"\\desk.cache";
  ASSERT_TRUE(save_json_file(path, Json::Value(Json::objectValue), nullptr));
  std::string whole;
  ASSERT_TRUE(read_whole_file(path, whole, 1 << 20));
  // The hook cuts the read off after one byte, which is a short read only when the file is longer
  // than that.
  ASSERT_GT(whole.size(), 1u);
  struct row {
    int short_reads;  // the reads (from the start of the file) that end after one byte
    file_read said;
  };
  for (const row r : {row{1, file_read::ok}, row{100, file_read::failed}}) {
    int reads = 0;
    set_whole_read_hook([&](HANDLE file, void* buffer, unsigned long wanted, unsigned long* got) -> bool {
      LARGE_INTEGER at{};
      // A move by zero from the current position moves nothing and reports where the next read
      // starts.
      SetFilePointerEx(file, at, &at, FILE_CURRENT);
      // Traced for short_reads 1: the read at 0 yields one byte, the read at 1 yields none and
      // counts, and the next attempt from the start gets through. With 100, the attempts keep
      // ending at one byte until the reader gives up.
      if (reads < r.short_reads && at.QuadPart == 1) {  // the share says it has nothing more
        ++reads;
        *got = 0;
        return true;
      }
      return ReadFile(file, buffer, at.QuadPart == 0 ? 1 : wanted, got, nullptr) != FALSE;
    });
    std::string bytes = "untouched";
    EXPECT_EQ(read_whole_file_status(path, bytes, 1 << 20), r.said) << r.short_reads;
    EXPECT_EQ(bytes, r.said == file_read::ok ? whole : "untouched") << "a short read was taken for the whole file";
    Json::Value doc;
    // The hook and its count are still active: the row with 1 has used up its short read and
    // loads, while the row with 100 stays short here too.
    EXPECT_EQ(load_json_document(path, doc, nullptr),
              r.said == file_read::ok ? document_load::ok : document_load::failed);
    set_whole_read_hook(nullptr);
  }
}
