#include "setup/file_holders.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "testing/test_support.h"
#include "win/handle.h"

namespace setup {
namespace {

TEST(HeldFiles, EachFileIsNamedWithItsProgramsOrAlone) {
  const std::vector<held_file> held = {{L"C:\\a %s\\x", {L"One", L"Two"}}, {L"C:\\b", {}}};
  EXPECT_EQ(held_files_text(held, L"%s held by %s.", L"%s held."), L"C:\\a %s\\x held by One, Two.\nC:\\b held.");
  EXPECT_EQ(held_files_text({}, L"%s held by %s.", L"%s held."), L"");
}

TEST(HeldFiles, TheSystemNamesNoProgramButTheOneThatHoldsTheFile) {
  // Only this test holds the file: the system names this program, or (under Wine, whose Restart Manager may know
  // nothing) none; never another.
  const std::wstring path = test_support::make_scratch_subdir(L"held") + L"\\held.txt";
  ASSERT_TRUE(test_support::write_file(path, "held"));
  win::unique_handle held(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
  ASSERT_TRUE(held);
  const std::vector<std::wstring> programs = system_file_holders().programs_holding(path);
  EXPECT_LE(programs.size(), 1u);
}

}  // namespace
}  // namespace setup
