#include "setup/setup_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "setup/install_paths.h"
#include "setup/item_path.h"
#include "setup/setup_app.h"
#include "setup/setup_ui.h"
#include "testing/test_support.h"
#include "win/handle.h"

namespace setup {
namespace {

TEST(SetupOptions, ModesFolderAndTheRulesOfTheCommandLine) {
  struct Case {
    const wchar_t* line;
    bool silent;
    bool portable;
    const wchar_t* folder;  // install_dir_option()
  } cases[] = {
      {L"installer.exe", false, false, L""},
      {L"installer.exe -msilent", true, false, L""},
      {L"installer.exe -mSilent,Portable", true, true, L""},
      {L"installer.exe -mPORTABLE", false, true, L""},
      {L"installer.exe -m silent", false, false, L""},            // a separate word is no value
      {L"installer.exe -msilent -mportable", false, true, L""},   // the last one wins
      {L"installer.exe -iC:\\Apps", false, false, L"C:\\Apps"},
      {L"installer.exe -mportable -i\"C:\\My Apps\"", false, true, L"C:\\My Apps"},  // the split drops the quotes
      {L"installer.exe -i\"D:\\\"", false, false, L"D:\\"},       // what the split leaves: D:" -> D:\ (its root)
      {L"installer.exe -i\"D:\\Apps\\\"", false, false, L"D:\\Apps"},   // the split leaves D:\Apps"
      {L"installer.exe -iD:", false, false, L"D:\\"},
      {L"installer.exe -fupdate -wx -tlimited -x -msilent", true, false, L""},  // unknown letters are passed over
  };
  for (const Case& c : cases) {
    const setup_options o = parse_setup_command_line(c.line);
    EXPECT_EQ(o.is_silent(), c.silent) << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(o.is_portable(), c.portable) << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(o.install_dir_option(), c.folder) << testing::PrintToString(std::wstring(c.line));
  }
  // A relative folder is taken against the current folder: the registration names it in full.
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring here = current;
  if (here.back() != L'\\') here += L'\\';
  const struct {
    const wchar_t* line;
    std::wstring folder;
  } relative[] = {
      {L"installer.exe -iApps\\Tessarine", here + L"Apps\\Tessarine"},
      {L"installer.exe -i\".\\a\\..\\b\"", here + L"b"},
      {L"installer.exe -iC:\\Apps\\..\\Other", L"C:\\Other"},
  };
  for (const auto& c : relative)
    EXPECT_EQ(parse_setup_command_line(c.line).install_dir_option(), c.folder) << testing::PrintToString(std::wstring(c.line));

  const setup_options kept = parse_setup_command_line(L"x.exe -fupdate -w1 -tlimited");
  EXPECT_EQ(kept.f, L"update");
  EXPECT_EQ(kept.w, L"1");
  EXPECT_EQ(kept.t, L"limited");
}

TEST(SetupOptions, TheTailOfACommandLineIsPassedOnUnchanged) {
  struct Case {
    const wchar_t* line;
    const wchar_t* tail;
  } cases[] = {
      {L"\"C:\\Program Files\\Tessarine\\remover.exe\" -msilent", L"-msilent"},
      {L"\"C:\\a b\\remover.exe\"   -i\"D:\\\"  -msilent ", L"-i\"D:\\\"  -msilent "},
      {L"C:\\Apps\\remover.exe -i\"C:\\My Apps\"", L"-i\"C:\\My Apps\""},
      {L"remover.exe", L""},
      {L"\"C:\\a b\\remover.exe\"", L""},
      {L"\"unclosed quote -msilent", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(command_line_tail(c.line), c.tail) << testing::PrintToString(std::wstring(c.line));
}

TEST(InstallFolder, TheFolderNamedOrElseTheRegisteredOneOrElseTheDefaultOne) {
  const std::set<std::wstring> existing = {L"C:\\Registered", L"D:\\Option"};
  const path_exists_fn exists = [&](const std::wstring& p) { return existing.count(p) != 0; };
  struct Case {
    const wchar_t* registered;
    const wchar_t* option;
    const wchar_t* chosen;
  } cases[] = {
      {L"C:\\Registered", L"D:\\Option", L"D:\\Option"},  // the folder named wins over App Paths
      {L"C:\\Registered", L"", L"C:\\Registered"},
      // A folder named is the one worked on, or none (the job refuses it): never another.
      {L"C:\\Registered", L"D:\\Missing", L"D:\\Missing"},
      {L"C:\\Gone", L"D:\\Option", L"D:\\Option"},
      {L"", L"D:\\Option", L"D:\\Option"},
      {L"C:\\Gone", L"D:\\Missing", L"D:\\Missing"},
      {L"", L"", L"C:\\Default"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_install_dir(c.registered, c.option, L"C:\\Default", exists), c.chosen)
        << testing::PrintToString(std::wstring(c.registered)) << " " << testing::PrintToString(std::wstring(c.option));

  EXPECT_EQ(picked_install_dir(L"D:\\Apps"), L"D:\\Apps\\Tessarine");
  EXPECT_EQ(picked_install_dir(L"D:\\"), L"D:\\Tessarine");
  EXPECT_EQ(main_exe_path(L"C:\\T", true), L"C:\\T\\tessarine-x64.exe");
  EXPECT_EQ(main_exe_path(L"C:\\T", false), L"C:\\T\\tessarine.exe");
  EXPECT_EQ(remover_path(L"C:\\T\\"), L"C:\\T\\remover.exe");
  // The x64 test process is a native 64-bit one, as the x64 installer is.
  EXPECT_EQ(main_exe_path(L"C:\\T"), L"C:\\T\\tessarine-x64.exe");
}

TEST(InstallFolder, TheRemoverFindsTheInstalledMainProgramOfEitherName) {
  const std::wstring dir = test_support::make_scratch_subdir(L"installed");
  EXPECT_EQ(installed_main_exe(dir), dir + L"\\tessarine.exe");
  ASSERT_TRUE(test_support::write_file(dir + L"\\tessarine-x64.exe", "MZ"));
  EXPECT_EQ(installed_main_exe(dir), dir + L"\\tessarine-x64.exe");
}

TEST(SetupLanguage, TheLocaleNamesItsNearestTable) {
  struct Case {
    const wchar_t* locale;
    const wchar_t* table;
  } cases[] = {
      {L"ja-JP", L"ja"},        {L"ja", L"ja"},           {L"zh-TW", L"zh-Hant"},   {L"zh-HK", L"zh-Hant"},
      {L"zh-MO", L"zh-Hant"},   {L"zh-Hant-TW", L"zh-Hant"}, {L"zh-CN", L"zh-CN"},  {L"zh-SG", L"zh-CN"},
      {L"zh-Hans-HK", L"zh-CN"}, {L"ZH-tw", L"zh-Hant"},  {L"en-GB", L"en-US"},     {L"de-DE", L"en-US"},
      {L"jam-JM", L"en-US"},    {L"zhx", L"en-US"},       {L"", L"en-US"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(language_for_locale(c.locale), c.table) << testing::PrintToString(std::wstring(c.locale));
}

TEST(RemoverRelaunch, ACopyElsewhereHandsOverTheSameFileDoesNot) {
  const std::wstring dir = test_support::make_scratch_subdir(L"relaunch");
  const std::wstring copy = dir + L"\\remover.exe";
  ASSERT_TRUE(test_support::write_file(copy, "MZ"));
  EXPECT_TRUE(remover_hands_over(L"C:\\Apps\\Tessarine\\remover.exe", copy));
  EXPECT_FALSE(remover_hands_over(copy, copy));
  std::wstring upper = copy;
  for (wchar_t& c : upper) c = towupper(c);
  EXPECT_FALSE(remover_hands_over(upper, copy));  // any letter case
  wchar_t short_path[MAX_PATH] = {};
  if (::GetShortPathNameW(copy.c_str(), short_path, MAX_PATH) && copy != short_path) {
    EXPECT_FALSE(remover_hands_over(short_path, copy));  // the temporary folder's short form
  }
  EXPECT_FALSE(remover_hands_over(L"", copy));
  EXPECT_FALSE(remover_hands_over(copy, L""));
  EXPECT_NE(remover_copy_path().find(L"\\remover.exe"), std::wstring::npos);
}

TEST(RemoverRelaunch, TheCopyWorksOnTheFolderOfTheRemoverThatStartedIt) {
  // The copy runs in another current folder: one named relative to this one reaches it as a full path.
  wchar_t here[MAX_PATH] = {};
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, here), 0u);
  const std::wstring current = full_folder_path(here);
  struct Case {
    std::wstring own;
    std::wstring tail;
    std::wstring copy_gets;
    std::wstring folder;  // the folder the copy then works on
  } cases[] = {
      {L"D:\\My Apps\\Tessarine\\remover.exe", L"-msilent -i.", L"-msilent -i. -i\"" + current + L"\"", current},
      {L"D:\\My Apps\\Tessarine\\remover.exe", L"", L"-i\"D:\\My Apps\\Tessarine\"", L"D:\\My Apps\\Tessarine"},
      {L"D:\\My Apps\\Tessarine\\remover.exe", L"-msilent", L"-msilent -i\"D:\\My Apps\\Tessarine\"",
       L"D:\\My Apps\\Tessarine"},
      // A folder named on purpose stays.
      {L"D:\\My Apps\\Tessarine\\remover.exe", L"-msilent -i\"E:\\Named\"", L"-msilent -i\"E:\\Named\"",
       L"E:\\Named"},
      // A remover at a drive's root works on the root, not on the current folder of that drive; its closing quote
      // survives the split.
      {L"D:\\remover.exe", L"-msilent", L"-msilent -i\"D:\\\\\"", L"D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.own + L" " + c.tail));
    const std::wstring copy_gets = copy_arguments(c.tail, c.own);
    EXPECT_EQ(copy_gets, c.copy_gets);
    const setup_options copy = parse_setup_command_line(L"remover.exe " + copy_gets + L" -mfinish");
    EXPECT_EQ(copy.install_dir_option(), c.folder);
    EXPECT_TRUE(copy.is_finish()) << "what follows the folder is read too";
  }
  // A remover that cannot hand over works on its own folder.
  EXPECT_EQ(folder_of_file(L"D:\\remover.exe"), L"D:\\");
  EXPECT_EQ(folder_of_file(L"D:\\Apps\\remover.exe"), L"D:\\Apps");
}

// A process that ended with `code`.
win::unique_handle ended_process(int code) {
  std::wstring line = L"cmd.exe /c exit " + std::to_wstring(code);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return {};
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, 60000);
  return win::unique_handle(pi.hProcess);
}

TEST(RemoverHandOver, ASilentRemoverEndsWithItsCopysCodeAndWithoutTheCopyWith1) {
  const win::unique_handle removed = ended_process(0);
  const win::unique_handle incomplete = ended_process(1);
  ASSERT_TRUE(removed && incomplete);
  struct Case {
    bool silent;
    HANDLE copy;
    int code;
  } cases[] = {
      {true, removed.get(), 0},
      {true, incomplete.get(), 1},
      {true, nullptr, 1},  // the copy started, but there is no handle to learn its outcome by
      {false, incomplete.get(), 0},  // with the window, the copy tells the user
      {false, nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handed_over_exit_code(c.silent, c.copy), c.code) << c.silent << " " << (c.copy != nullptr);
  }
}

}  // namespace
}  // namespace setup
