/*
 * Checks ZipArchive against a password-sealed archive built into the test program and against
 * bytes that are no archive. The resource's address and size go to OpenMemory, and what Read
 * returns is compared with a test data file or a known text. The first test also opens the
 * resource through GlobalManager, whose static calls share state beyond the test.
 */
#include "ui/zip_archive.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "ui/global_manager.h"

namespace ui {
namespace {

std::string ReadTestFile(const std::wstring& rel) {
  std::string bytes;
  test_support::read_file(std::wstring(UI_TEST_DATA_DIR) + L"/archive/" + rel, bytes);
  return bytes;
}

// The test program's own resource 129 of type "UI".
std::pair<const void*, size_t> EmbeddedArchive() {
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC res = ::FindResourceW(self, MAKEINTRESOURCEW(129), L"UI");
  if (!res) return {nullptr, 0};
  // The pointer leads into the loaded module's own image, so it stays valid while the program runs
  // and nobody frees it.
  return {::LockResource(::LoadResource(self, res)), ::SizeofResource(self, res)};
}

TEST(ZipArchive, OpensWithTheRightPasswordOnly) {
  auto [data, size] = EmbeddedArchive();
  ASSERT_NE(data, nullptr);
  ZipArchive zip;
  EXPECT_FALSE(zip.OpenMemory(data, size, "wrong-password"));
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_FALSE(zip.OpenMemory(data, size, ""));
  // The same object is used again after two refused passwords, so a failed open must leave it able
  // to open.
  ASSERT_TRUE(zip.OpenMemory(data, size, UI_TEST_ARCHIVE_PASSWORD));
  std::string bytes;
  ASSERT_TRUE(zip.Read(L"ui/lang/en-US/gdstrings.ini", bytes));
  EXPECT_EQ(bytes, ReadTestFile(L"ui/lang/en-US/gdstrings.ini"));

  // The program's global manager opens it the same way.
  EXPECT_FALSE(GlobalManager::OpenResZip(129, L"UI", "wrong-password"));
  EXPECT_FALSE(GlobalManager::IsUseZip());
  EXPECT_TRUE(GlobalManager::OpenResZip(129, L"UI", UI_TEST_ARCHIVE_PASSWORD));
  EXPECT_TRUE(GlobalManager::IsUseZip());
  EXPECT_FALSE(GlobalManager::OpenResZip(130, L"UI", UI_TEST_ARCHIVE_PASSWORD));  // no such resource
  // Closed here so that the open archive does not carry over into other tests of this process.
  GlobalManager::CloseResZip();
}

TEST(ZipArchive, EntriesAreFoundBySlashOrBackslashInAnyCaseButNeverOutside) {
  auto [data, size] = EmbeddedArchive();
  ZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(data, size, UI_TEST_ARCHIVE_PASSWORD));
  std::string bytes;
  for (const wchar_t* name : {L"ui/Mixed/Case/Entry.TXT", L"ui\\mixed\\case\\entry.txt", L"UI/MIXED/./Case//ENTRY.txt",
                              L"ui/lang/../Mixed/Case/Entry.TXT"}) {
    // Without this, a failed read could still pass the comparison with the bytes of the previous
    // name.
    bytes.clear();
    EXPECT_TRUE(zip.Read(name, bytes)) << name;
    EXPECT_EQ(bytes, "mixed case entry") << name;
  }
  EXPECT_FALSE(zip.Contains(L"ui/missing.txt"));
  EXPECT_FALSE(zip.Read(L"ui/missing.txt", bytes));
  EXPECT_FALSE(zip.Read(L"../ui/Mixed/Case/Entry.TXT", bytes));
  // The first ".." uses up "ui" and the second climbs above the root, so the name is refused
  // although its remainder matches an entry.
  EXPECT_FALSE(zip.Read(L"ui/../../ui/Mixed/Case/Entry.TXT", bytes));
  EXPECT_FALSE(zip.Read(L"C:/ui/Mixed/Case/Entry.TXT", bytes));
  // Folders are not entries.
  EXPECT_FALSE(zip.Read(L"ui/Mixed", bytes));
}

TEST(ZipArchive, RefusesBytesThatAreNoArchive) {
  ZipArchive zip;
  const std::string junk(300, 'x');
  EXPECT_FALSE(zip.OpenMemory(junk.data(), junk.size(), "pw"));
  EXPECT_FALSE(zip.OpenMemory(nullptr, 0, "pw"));
  EXPECT_FALSE(zip.OpenFile(test_support::scratch_dir() + L"\\missing.zip", "pw"));
}

}  // namespace
}  // namespace ui
