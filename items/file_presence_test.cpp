#include "items/file_presence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(FilePresence, OnlyNotFoundAnswersSayGoneAndAnyOtherFailureIsNotKnown) {
  struct row {
    DWORD error;
    file_presence said;
  };
  const row rows[] = {
      {ERROR_SUCCESS, file_presence::found},          {ERROR_FILE_NOT_FOUND, file_presence::gone},
      {ERROR_PATH_NOT_FOUND, file_presence::gone},    {ERROR_BAD_NETPATH, file_presence::unknown},
      {ERROR_NETNAME_DELETED, file_presence::unknown}, {ERROR_ACCESS_DENIED, file_presence::unknown},
      {ERROR_NOT_READY, file_presence::unknown},      {ERROR_SEM_TIMEOUT, file_presence::unknown},
      {ERROR_INVALID_DRIVE, file_presence::unknown},  {ERROR_BAD_NET_NAME, file_presence::unknown},
  };
  for (const row& r : rows) EXPECT_EQ(presence_of_error(r.error), r.said) << r.error;
}

TEST(FilePresence, TheFolderOfAPathKeepsItsDrivesRoot) {
  EXPECT_EQ(folder_of_path(L"C:\\a\\b.txt"), L"C:\\a");
  EXPECT_EQ(folder_of_path(L"C:\\a\\sub\\"), L"C:\\a");
  EXPECT_EQ(folder_of_path(L"C:\\b.txt"), L"C:\\");
  EXPECT_EQ(folder_of_path(L"\\\\server\\share\\b.txt"), L"\\\\server\\share");
  EXPECT_EQ(folder_of_path(L"C:\\"), L"");
  EXPECT_EQ(folder_of_path(L"b.txt"), L"");
}

// A file not found is gone only while its folder answers, looked at after the files (once per folder); a root not
// found (a drive that is not there) is not known.
TEST(FilePresence, ANotFoundFileIsGoneOnlyWhileItsFolderAnswers) {
  std::map<std::wstring, file_presence> disk = {
      {L"E:\\stick", file_presence::gone},         {L"E:\\stick\\a.txt", file_presence::gone},
      {L"E:\\stick\\b.txt", file_presence::gone},  {L"C:\\here", file_presence::found},
      {L"C:\\here\\kept.txt", file_presence::found}, {L"C:\\here\\went.txt", file_presence::gone},
      {L"C:\\here\\held.txt", file_presence::unknown}, {L"F:\\", file_presence::gone},
  };
  std::vector<std::wstring> looked;
  const presence_look_fn look = [&](const std::wstring& path) {
    looked.push_back(path);
    auto it = disk.find(path);
    return it == disk.end() ? file_presence::gone : it->second;
  };
  const std::vector<std::wstring> paths = {L"E:\\stick\\a.txt", L"C:\\here\\kept.txt", L"C:\\here\\went.txt",
                                           L"E:\\stick\\b.txt", L"C:\\here\\held.txt", L"F:\\"};
  const std::vector<file_presence> said = judge_presence(paths, look);
  const std::vector<file_presence> expected = {file_presence::unknown, file_presence::found, file_presence::gone,
                                               file_presence::unknown, file_presence::unknown,
                                               file_presence::unknown};
  EXPECT_EQ(said, expected);
  // Every path first, then each folder of a file not found, once.
  const std::vector<std::wstring> order = {L"E:\\stick\\a.txt", L"C:\\here\\kept.txt", L"C:\\here\\went.txt",
                                           L"E:\\stick\\b.txt", L"C:\\here\\held.txt", L"F:\\",
                                           L"E:\\stick",        L"C:\\here"};
  EXPECT_EQ(looked, order);
  // A folder found while its file is not: gone; the same folder away: not known.
  EXPECT_EQ(judge_presence(L"C:\\here\\went.txt", look), file_presence::gone);
  disk[L"C:\\here"] = file_presence::unknown;
  EXPECT_EQ(judge_presence(L"C:\\here\\went.txt", look), file_presence::unknown);
}

// A kept file (the cache) whose folder is not made yet is missing while a folder above it answers; one whose chain
// ends at a drive that is not there is not known.
TEST(FilePresence, AKeptFileIsMissingOnlyWhileAFolderAboveItAnswers) {
  std::map<std::wstring, file_presence> disk = {{L"C:\\", file_presence::found},
                                                {L"C:\\AppData", file_presence::found},
                                                {L"\\\\server\\share", file_presence::unknown}};
  const presence_look_fn look = [&](const std::wstring& path) {
    auto it = disk.find(path);
    return it == disk.end() ? file_presence::gone : it->second;
  };
  EXPECT_EQ(judge_kept_file(L"C:\\AppData\\Tessarine\\cache\\desk.cache", look), file_presence::gone);
  EXPECT_EQ(judge_kept_file(L"E:\\cache\\desk.cache", look), file_presence::unknown);
  EXPECT_EQ(judge_kept_file(L"\\\\server\\share\\cache\\desk.cache", look), file_presence::unknown);
  disk[L"C:\\AppData\\Tessarine\\cache\\desk.cache"] = file_presence::found;
  EXPECT_EQ(judge_kept_file(L"C:\\AppData\\Tessarine\\cache\\desk.cache", look), file_presence::found);
}

}  // namespace
