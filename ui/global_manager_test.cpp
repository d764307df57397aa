/*
 * Checks image lookup and sharing, the factories, the font table and disk reading through
 * GlobalManager's public functions. The TEST_F cases expect their fixture to have started the
 * toolkit with an archive open and two fonts from the global resources. Pictures are told apart by
 * width: x.png is 4 wide, its DPI copy 10 and y.png 6. The last test does without the fixture and
 * runs Startup and Shutdown itself.
 */
#include "ui/global_manager.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/ui/ui_test_support.h"

namespace ui {
namespace {

class GlobalManagerTest : public ui_test::ToolkitTest {};

TEST_F(GlobalManagerTest, HighDpiImagesComeFromTheDpiFolderAndFallBackToThePlainImage) {
  struct Case {
    const wchar_t* path;
    int scale;
    int width;  // 0: no image
  } cases[] = {
      {L"ui/public/x.png", 100, 4},    {L"ui/public/x.png", 200, 10},  {L"ui\\public\\x.png", 250, 10},
      {L"ui/public/y.png", 200, 6},    {L"ui/public/y.png", 100, 6},   {L"ui/public/missing.png", 200, 0},
      {L"ui/../public/x.png", 100, 0},
  };
  // y.png has no DPI copy, so asking for it at 200 shows the fallback to the plain image.
  for (const Case& c : cases) {
    auto image = GlobalManager::GetImage(c.path, c.scale);
    if (c.width == 0) {
      EXPECT_EQ(image, nullptr) << c.path << " @" << c.scale;
    } else {
      ASSERT_NE(image, nullptr) << c.path << " @" << c.scale;
      EXPECT_EQ(image->GetWidth(), c.width) << c.path << " @" << c.scale;
      EXPECT_TRUE(image->HasPixels());
    }
  }
}

TEST_F(GlobalManagerTest, ImagesAreSharedWhileInUseAndNotKeptAfterwards) {
  auto a = GlobalManager::GetImage(L"ui/public/x.png", 100);
  // Other case and slashes, but the same cache key, so the same object is expected.
  auto b = GlobalManager::GetImage(L"UI\\Public\\X.png", 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Expires only if the cache holds no strong reference of its own.
  std::weak_ptr<ImageInfo> watch = a;
  a.reset();
  b.reset();
  EXPECT_TRUE(watch.expired());
  // The dead cache entry must lead to a fresh load.
  EXPECT_NE(GlobalManager::GetImage(L"ui/public/x.png", 100), nullptr);
}

TEST_F(GlobalManagerTest, AbsolutePathsBelowTheProgramUseTheArchiveOthersTheDisk) {
  auto inside = GlobalManager::GetImage(GlobalManager::GetProgramFolder() + L"ui\\public\\x.png", 100);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->GetWidth(), 4);

  std::string png;
  ASSERT_TRUE(test_support::read_file(std::wstring(UI_TEST_DATA_DIR) + L"/archive/ui/public/y.png", png));
  const std::wstring own = test_support::scratch_dir() + L"\\picture.png";
  ASSERT_TRUE(test_support::write_file(own, png));
  // This file is no archive entry, so its bytes have to come from the disk; the width of 6 shows
  // it is the copied y.png.
  auto outside = GlobalManager::GetImage(own, 100);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside->GetWidth(), 6);
}

TEST_F(GlobalManagerTest, WicImagesHoldADecoderWhenTheFactoryExists) {
  if (!GlobalManager::GetWICFactory()) GTEST_SKIP() << "no WIC here";
  auto image = GlobalManager::LoadImageByWIC(L"ui/public/x.png");
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image->GetWICDecoder(), nullptr);
  EXPECT_EQ(image->GetWidth(), 4);
  // The same pointer comes back from wic_images, since image is still held here.
  EXPECT_EQ(GlobalManager::LoadImageByWIC(L"ui/public/x.png"), image);
  EXPECT_EQ(GlobalManager::LoadImageByWIC(L"ui/public/missing.png"), nullptr);
  // The GDI+ image of the same path is a different record.
  EXPECT_NE(GlobalManager::GetImage(L"ui/public/x.png", 100), image);
}

TEST_F(GlobalManagerTest, FactoryGettersAgreeWithTheReadyFlag) {
  // Checked one way only: a false flag may go with some factories present, as CreateFactories can
  // stop halfway.
  if (GlobalManager::IsD2DReady()) {
    EXPECT_NE(GlobalManager::GetD2DFactory(), nullptr);
    EXPECT_NE(GlobalManager::GetWICFactory(), nullptr);
    EXPECT_NE(GlobalManager::GetDWriteFactory(), nullptr);
  }
  GlobalManager::Shutdown();
  EXPECT_FALSE(GlobalManager::IsD2DReady());
  EXPECT_EQ(GlobalManager::GetD2DFactory(), nullptr);
  EXPECT_EQ(GlobalManager::GetWICFactory(), nullptr);
}

// Reads the attributes back from the handle, so the tests see what GDI holds and not just
// FontInfo.
LOGFONTW FontOf(HFONT font) {
  LOGFONTW lf{};
  ::GetObjectW(font, sizeof(lf), &lf);
  return lf;
}

TEST_F(GlobalManagerTest, FontsUseBoldWeightAndTheSystemFace) {
  HFONT bold = GlobalManager::AddFont(L"b", L"Arial", 20, true, true, true, false);
  HFONT plain = GlobalManager::AddFont(L"p", L"Arial", 15, false, false, false, false);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(FontOf(bold).lfWeight, FW_BOLD);
  EXPECT_EQ(FontOf(bold).lfHeight, -20);
  EXPECT_TRUE(FontOf(bold).lfUnderline);
  EXPECT_TRUE(FontOf(bold).lfItalic);
  EXPECT_EQ(FontOf(plain).lfWeight, FW_NORMAL);
  EXPECT_EQ(GlobalManager::GetFontInfo(L"b")->bold, true);

  std::wstring system = GlobalManager::GetSystemFontName();
  GlobalManager::AddFont(L"s", L"system", 12, false, false, false, false);
  GlobalManager::AddFont(L"v", L"@system", 12, false, false, false, false);
  // The system may give no name; AddFont then uses its fallback face, and only the leading "@" can
  // be checked.
  if (!system.empty()) {
    EXPECT_EQ(GlobalManager::GetFontInfo(L"s")->face, system);
    EXPECT_EQ(GlobalManager::GetFontInfo(L"v")->face, L"@" + system);
  }
  EXPECT_EQ(GlobalManager::GetFontInfo(L"v")->face.substr(0, 1), L"@");
}

TEST_F(GlobalManagerTest, FontIdsDefaultsAndReplacements) {
  // The global resources made "f12" the default.
  EXPECT_EQ(GlobalManager::GetDefaultFontId(), L"f12");
  EXPECT_EQ(GlobalManager::GetFont(L""), GlobalManager::GetFont(L"f12"));
  EXPECT_EQ(GlobalManager::GetFont(L"no such font"), GlobalManager::GetFont(L"f12"));
  // An empty id is numbered by the table's size.
  ASSERT_NE(GlobalManager::GetFontInfo(L"bold14"), nullptr);
  // The table holds f12 and bold14, so the new id is "2".
  GlobalManager::AddFont(L"", L"Arial", 11, false, false, false, false);
  const FontInfo* numbered = GlobalManager::GetFontInfo(L"2");
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(numbered->size, 11);
  // A replaced font's handle stays usable for whoever still holds it.
  HFONT first = GlobalManager::AddFont(L"r", L"Arial", 10, false, false, false, true);
  // make_default is false here, yet "r" stays the default, as the first call set it.
  HFONT second = GlobalManager::AddFont(L"r", L"Arial", 30, false, false, false, false);
  EXPECT_NE(first, second);
  // With a deleted handle GetObjectW would fail and the height would stay 0.
  EXPECT_EQ(FontOf(first).lfHeight, -10);
  EXPECT_EQ(GlobalManager::GetFont(L"r"), second);
  EXPECT_EQ(GlobalManager::GetDefaultFontId(), L"r");
}

// Without an archive the toolkit reads below its resource path on the disk.
TEST(GlobalManagerDisk, ReadsLayoutsTextsAndImagesFromTheDisk) {
  const std::wstring root = test_support::make_scratch_subdir(L"res") + L"\\ui\\";
  ::CreateDirectoryW(root.c_str(), nullptr);
  // CreateDirectoryW makes one level at a time, so each parent stands before its children. The DPI
  // folder stays empty.
  for (const wchar_t* d : {L"lang", L"lang\\en-US", L"themes", L"themes\\default", L"public", L"public\\dpi@250"})
    ::CreateDirectoryW((root + d).c_str(), nullptr);
  ASSERT_TRUE(test_support::write_file(root + L"lang\\en-US\\gdstrings.ini", "STRID_DISK=from disk\n"));
  ASSERT_TRUE(test_support::write_file(root + L"themes\\default\\global.xml",
                                       "<Global><Font id=\"d\" name=\"Arial\" size=\"9\" default=\"true\"/></Global>"));
  std::string png;
  ASSERT_TRUE(test_support::read_file(std::wstring(UI_TEST_DATA_DIR) + L"/archive/ui/public/x.png", png));
  ASSERT_TRUE(test_support::write_file(root + L"public\\x.png", png));

  // An archive left open would be searched before the disk, so it is closed before Startup.
  GlobalManager::CloseResZip();
  // root is absolute, so ReadResource takes the paths built from it as they are.
  GlobalManager::Startup(root, nullptr, false, L"themes\\default", L"lang\\de");
  EXPECT_FALSE(GlobalManager::IsUseZip());
  EXPECT_EQ(GlobalManager::GetResourcePath(), root + L"themes\\default\\");
  EXPECT_EQ(GlobalManager::GetLangText(L"STRID_DISK"), L"from disk");  // "de" is missing: English
  EXPECT_EQ(GlobalManager::GetDefaultFontId(), L"d");
  // Startup ran without DPI scaling, but the scale passed here counts regardless: the DPI lookup
  // fails and GetImage retries at 100.
  auto image = GlobalManager::GetImage(root + L"public\\x.png", 200);  // no dpi copy on disk
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 4);
  // Balances the Startup above, as no fixture does it here.
  GlobalManager::Shutdown();
}

}  // namespace
}  // namespace ui
