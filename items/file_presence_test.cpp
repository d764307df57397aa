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

namespace {

// The system's answers for a disk with a link "C:\Users\me\Stick" (a junction, a symbolic link or a mount point)
// that leads to a stick's folder, "E:\Stick": the link answers for itself, what lies behind it answers as the stick
// does (away: every look into it fails, as the system says for a drive that is not there).
class standin_link {
 public:
  explicit standin_link(DWORD stick_error) {
    set_system_path_look([this, stick_error](const std::wstring& path, bool follow) -> path_answer {
      looked.push_back({path, follow});
      if (path == L"C:\\Users\\me" || path == L"C:\\Users\\me\\cache" || path == L"C:\\") {
        return {FILE_ATTRIBUTE_DIRECTORY, ERROR_SUCCESS};
      }
      if (path == L"C:\\Users\\me\\Stick" && !follow) {
        return {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS};
      }
      if (path.rfind(L"C:\\Users\\me\\Stick", 0) == 0 && stick_error != ERROR_SUCCESS) {
        return {INVALID_FILE_ATTRIBUTES, stick_error};
      }
      if (path == L"C:\\Users\\me\\Stick" || path == L"C:\\Users\\me\\Stick\\kept.txt") {
        const DWORD kind = path.size() > 20 ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_DIRECTORY;
        return {kind, ERROR_SUCCESS};
      }
      return {INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND};
    });
  }
  ~standin_link() { set_system_path_look(nullptr); }
  std::vector<std::pair<std::wstring, bool>> looked;
};

}  // namespace

// A folder reached through a link answers for the folder the link leads to: with the stick away its files are not
// known (not gone), and neither is a cache kept behind the link (no first start); with the stick in, a file not
// there is gone. The link itself is an entry of its folder, there whatever lies behind it.
TEST(FilePresence, AFolderReachedThroughALinkAnswersForWhatTheLinkLeadsTo) {
  struct row {
    DWORD stick_error;  // ERROR_SUCCESS: the stick is in
    file_presence kept, went, cache;
  };
  const row rows[] = {
      {ERROR_PATH_NOT_FOUND, file_presence::unknown, file_presence::unknown, file_presence::unknown},
      {ERROR_NOT_READY, file_presence::unknown, file_presence::unknown, file_presence::unknown},
      {ERROR_SUCCESS, file_presence::found, file_presence::gone, file_presence::gone},
  };
  for (const row& r : rows) {
    standin_link link(r.stick_error);
    const std::vector<std::wstring> paths = {L"C:\\Users\\me\\Stick\\kept.txt", L"C:\\Users\\me\\Stick\\went.txt"};
    const std::vector<file_presence> said = judge_presence(paths);
    EXPECT_EQ(said[0], r.kept) << r.stick_error;
    EXPECT_EQ(said[1], r.went) << r.stick_error << ": the link answered for the stick's folder";
    EXPECT_EQ(judge_kept_file(L"C:\\Users\\me\\Stick\\Tessarine\\desk.cache"), r.cache)
        << r.stick_error << ": a cache behind the link was taken for a first start";
    EXPECT_EQ(judge_presence(L"C:\\Users\\me\\Stick"), file_presence::found) << r.stick_error;
  }
  // An ordinary folder is looked at once, not opened.
  standin_link link(ERROR_SUCCESS);
  EXPECT_EQ(judge_presence(L"C:\\Users\\me\\cache\\went.txt"), file_presence::gone);
  const std::vector<std::pair<std::wstring, bool>> order = {{L"C:\\Users\\me\\cache\\went.txt", false},
                                                            {L"C:\\Users\\me\\cache", false}};
  EXPECT_EQ(link.looked, order);
}
