/*
 * Checks the folder paths, the test for a portable copy and the web links against values built up
 * separately in the tests. The expected data folder is asked of the system directly, so a mistake
 * in the tested functions cannot hide in both sides. The registration test writes to the current
 * user's registry and needs to start without the App Paths key.
 */
#include "frame/app_paths.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "win/registry.h"

namespace {

std::wstring appdata() {
  wchar_t buf[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
  std::wstring s = buf;
  if (!s.empty() && s.back() != L'\\') s += L'\\';
  return s;
}

TEST(AppPaths, FoldersOfTheUserAndTheProgram) {
  const std::wstring base = appdata();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(frame::appdata_path(), base);
  EXPECT_EQ(frame::appdata_path(L"x\\y.txt"), base + L"x\\y.txt");
  EXPECT_EQ(frame::app_cache_path(), base + L"Tessarine\\cache");
  EXPECT_EQ(frame::app_cache_path(L"desk.cache"), base + L"Tessarine\\cache\\desk.cache");

  const std::wstring exe = frame::module_path();
  ASSERT_FALSE(exe.empty());
  // A missing file fails here too: INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
  // among them.
  EXPECT_EQ(GetFileAttributesW(exe.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  const std::wstring dir = frame::module_dir_path();
  EXPECT_EQ(exe.substr(0, dir.size() + 1), dir + L"\\");
  EXPECT_EQ(frame::module_dir_path(L"res\\a.zip"), dir + L"\\res\\a.zip");
}

TEST(AppPaths, PathsLongerThanTheirBufferAreRefusedNotCut) {
  // With 260 characters the name alone is over the limit of 259, whatever folder comes before it.
  const std::wstring long_name(MAX_PATH, L'n');
  EXPECT_EQ(frame::appdata_path(long_name.c_str()), L"");
  EXPECT_EQ(frame::app_cache_path(long_name.c_str()), L"");
  EXPECT_EQ(frame::module_dir_path(long_name.c_str()), L"");
}

// The steps depend on their order: each one changes the "Path" value left by the one before, from
// no key at all to the folder of this very copy.
TEST(AppPaths, PortableRunFollowsTheInstallersRegistration) {
  win::reg_key key;
  EXPECT_TRUE(frame::is_portable_run());  // no key at all
  ASSERT_TRUE(key.create(HKEY_CURRENT_USER, frame::k_app_paths_key));
  EXPECT_TRUE(frame::is_portable_run());  // no "Path"
  ASSERT_TRUE(key.set_string(L"Path", L""));
  EXPECT_TRUE(frame::is_portable_run());
  ASSERT_TRUE(key.set_dword(L"Path", 1));
  EXPECT_TRUE(frame::is_portable_run());  // unreadable as text
  // Registered, but not this copy: the running copy is the one to update.
  ASSERT_TRUE(key.set_string(L"Path", L"C:\\Users\\u\\AppData\\Roaming\\Tessarine"));
  EXPECT_TRUE(frame::is_portable_run());
  // This copy, however the folder is spelt.
  const std::wstring here = frame::module_dir_path();
  std::wstring upper = here;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  for (const std::wstring& spelt : {here, here + L"\\", upper}) {
    ASSERT_TRUE(key.set_string(L"Path", spelt));
    EXPECT_FALSE(frame::is_portable_run()) << std::string(spelt.begin(), spelt.end());
  }
}

TEST(AppPaths, WebLinks) {
  // Taken from the function, not written out, so the test also holds when the environment names a
  // loopback server.
  const std::wstring host = frame::site_host();
  EXPECT_EQ(frame::make_contact_url(), L"https://" + host + L"/contact");
  EXPECT_EQ(frame::make_site_url(), L"https://" + host + L"?utm_source=default&utm_medium=main-client");
  EXPECT_EQ(frame::make_site_url(L"setup"), L"https://" + host + L"?utm_source=setup&utm_medium=main-client");
}

}  // namespace
