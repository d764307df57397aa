/*
 * Checks the handler lookup against a private classes root and real files in a scratch folder, so
 * the handlers registered on the machine do not affect the result. Each test of the fixture
 * registers its types with key(), makes files with file() and asks a thumbnail_types opened on
 * that root. The splitting of extensions is tested apart, on strings alone.
 */
#include "items/thumbnail_types.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"
#include "win/registry.h"

namespace {

const wchar_t kProvider[] = L"ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kExtractor[] = L"ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}";

// A classes root of the test's own (under its private HKEY_CURRENT_USER) and a folder of files.
struct ThumbnailTypes : ::testing::Test {
  win::reg_key classes;
  std::wstring dir;

  void SetUp() override {
    ASSERT_TRUE(classes.create(HKEY_CURRENT_USER, L"Software\\ThumbnailTypesTest"));
    dir = test_support::make_scratch_subdir(L"thumbs");
  }
  void TearDown() override {
    // Closed first, so that the fixture holds no handle on the tree while it is deleted.
    classes.close();
    win::reg_key user;
    if (user.open(HKEY_CURRENT_USER, L"Software")) user.delete_tree(L"ThumbnailTypesTest");
  }
  // An empty value writes nothing and just makes the key; a null value_name with a value sets the
  // key's default value, where the class name is read.
  void key(const std::wstring& path, const wchar_t* value_name = nullptr, const std::wstring& value = L"") {
    win::reg_key k;
    ASSERT_TRUE(k.create(classes.get(), path));
    if (!value.empty()) ASSERT_TRUE(k.set_string(value_name, value));
  }
  std::wstring file(const std::wstring& name) {
    const std::wstring path = dir + L"\\" + name;
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(test_support::write_file(path, "x"));
    return path;
  }
};

TEST_F(ThumbnailTypes, OnlyTypesWithAHandlerAnywhereMayHaveOne) {
  key(L".direct\\" + std::wstring(kProvider));
  // The handler is reached through the class alone; the file b.BYCLASS also needs its extension
  // lowered to match.
  key(L".byclass", nullptr, L"ByClassFile");
  key(L"ByClassFile\\" + std::wstring(kExtractor));
  key(L".assoc");
  key(L"SystemFileAssociations\\.assoc\\" + std::wstring(kProvider));
  key(L".perceived", L"PerceivedType", L"tkind");
  key(L"SystemFileAssociations\\tkind\\" + std::wstring(kProvider));
  key(L".plain", nullptr, L"PlainFile");
  // A ShellEx key is not enough: neither this sub-key nor the one of .other is one of the two
  // handler interfaces.
  key(L"PlainFile\\ShellEx\\IconHandler");
  key(L".other\\ShellEx\\{00000000-0000-0000-0000-000000000000}");
  thumbnail_types types(classes.get());
  struct row {
    std::wstring path;
    bool may;
  };
  const row rows[] = {
      {file(L"a.direct"), true},      {file(L"b.BYCLASS"), true},   {file(L"c.assoc"), true},
      {file(L"d.perceived"), true},   {file(L"e.plain"), false},    {file(L"f.other"), false},
      {file(L"g.unknown"), false},    {file(L"no extension"), false},
      {dir, true},                                           // a folder: the shell draws it from its content
      {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", true},   // a virtual item
      {dir + L"\\gone.plain", true},                        // not there (any more): the shell decides
      {L"", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(types.may_have_thumbnail(r.path), r.may) << std::string(r.path.begin(), r.path.end());
  }
  // A handler for every file reaches the types without one of their own.
  key(L"*\\" + std::wstring(kExtractor));
  // A new object is needed: the first one has stored false for .plain and .unknown and would keep
  // answering that.
  thumbnail_types all(classes.get());
  EXPECT_TRUE(all.may_have_thumbnail(file(L"h.plain")));
  EXPECT_TRUE(all.may_have_thumbnail(file(L"i.unknown")));
}

TEST(ThumbnailTypeKeys, TheExtensionOfAPath) {
  EXPECT_EQ(thumbnail_types::extension_of(L"C:\\a\\Photo.JPG"), L".jpg");
  EXPECT_EQ(thumbnail_types::extension_of(L"C:\\a.b\\readme"), L"");
  EXPECT_EQ(thumbnail_types::extension_of(L"C:\\a\\name."), L"");
  EXPECT_EQ(thumbnail_types::extension_of(L"C:\\a\\.hidden"), L".hidden");
}

}  // namespace
