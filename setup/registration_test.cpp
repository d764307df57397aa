/*
 * Checks the computed parts of the registration, namely size, date and quoting, without writing to
 * the registry. Only the size test needs files on disk.
 */
#include "setup/registration.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace setup {
namespace {

TEST(Registration, EstimatedSizeIsTheFilesBelowTheFolderInKiB) {
  const std::wstring dir = test_support::make_scratch_subdir(L"size");
  ASSERT_TRUE(::CreateDirectoryW((dir + L"\\licenses").c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(dir + L"\\tessarine-x64.exe", std::string(1000000, 'x')));
  // Lies in a subfolder, so the sum is right only if the walk descends: 1000000 + 24 = 1000024
  // bytes, and 1000024 / 1024 = 976.6 is cut to 976.
  ASSERT_TRUE(test_support::write_file(dir + L"\\licenses\\CURL", std::string(24, 'y')));
  EXPECT_EQ(folder_size(dir), 1000024u);
  EXPECT_EQ(estimated_size_kib(folder_size(dir)), 976u);
  EXPECT_EQ(folder_size(dir + L"\\missing"), 0u);
  EXPECT_EQ(estimated_size_kib(0xFFFFFFFFu), 0x3FFFFFu);
}

TEST(Registration, InstallDateIsTheUtcDate) {
  // Half past midnight on 1 March 2024 at UTC+9 is still 29 February in UTC.
  TIME_ZONE_INFORMATION tokyo{};
  // Bias is UTC minus local time in minutes, so 00:30 becomes 15:30 on the day before.
  tokyo.Bias = -540;
  // The third field is the day of the week (5, Friday) and the fourth the day.
  const SYSTEMTIME local{2024, 3, 5, 1, 0, 30, 0, 0};
  SYSTEMTIME utc{};
  ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(&tokyo, &local, &utc));
  FILETIME when{};
  ASSERT_TRUE(::SystemTimeToFileTime(&utc, &when));
  EXPECT_EQ(install_date(when), L"20240229");

  // A month and day of one digit must be padded with zeros.
  const SYSTEMTIME new_year{2025, 1, 3, 1, 9, 5, 0, 0};
  ASSERT_TRUE(::SystemTimeToFileTime(&new_year, &when));
  EXPECT_EQ(install_date(when), L"20250101");
}

TEST(Registration, CommandsQuoteTheirPaths) {
  EXPECT_EQ(quoted(L"C:\\Users\\Ann Lee\\AppData\\Roaming\\Tessarine\\remover.exe"),
            L"\"C:\\Users\\Ann Lee\\AppData\\Roaming\\Tessarine\\remover.exe\"");
  // The switch stays outside the quotes; inside, it would belong to the program's name.
  EXPECT_EQ(boot_command(L"C:\\My Apps\\tessarine-x64.exe"), L"\"C:\\My Apps\\tessarine-x64.exe\" -fboot");
}

}  // namespace
}  // namespace setup
