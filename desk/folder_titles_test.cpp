#include "desk/folder_titles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "testing/pump.h"
#include "win/handle.h"

namespace {

// A folder box whose folder lies on a share that does not answer waits for its title alone: another folder's
// title comes meanwhile, and the held one comes once the share answers.
TEST(FolderTitles, AFolderThatDoesNotAnswerHoldsItsOwnTitleOnly) {
  struct held_share {
    win::unique_handle open{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> asked{false};
    ~held_share() { SetEvent(open.get()); }
  };
  auto share = std::make_shared<held_share>();
  desk::folder_titles titles([share](const std::wstring& folder) -> std::wstring {
    if (folder.rfind(L"\\\\", 0) == 0) {
      share->asked = true;
      WaitForSingleObject(share->open.get(), INFINITE);
    }
    return L"title of " + folder;
  });
  std::wstring held_title, other_title;
  ASSERT_TRUE(titles.ask(L"\\\\server\\gone\\Plans", [&](const std::wstring& t) { held_title = t; }));
  ASSERT_TRUE(test_support::wait_until([&] { return share->asked.load(); }));
  ASSERT_TRUE(titles.ask(L"C:\\Users\\me\\Work", [&](const std::wstring& t) { other_title = t; }));
  EXPECT_TRUE(test_support::pump_until([&] { return !other_title.empty(); })) << "held behind the share";
  EXPECT_EQ(other_title, L"title of C:\\Users\\me\\Work");
  EXPECT_TRUE(held_title.empty());
  EXPECT_TRUE(titles.pending());
  SetEvent(share->open.get());
  EXPECT_TRUE(test_support::pump_until([&] { return !held_title.empty(); }));
  EXPECT_EQ(held_title, L"title of \\\\server\\gone\\Plans");
  EXPECT_FALSE(titles.pending());
}

}  // namespace
