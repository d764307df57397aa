// The blender's kept pictures: drawn again from what it keeps, the same pixels as the picture itself; a picture
// made after another one went (at its address, as the heap may give it) is drawn as itself, never as the one kept.
#include "items/icon_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "win/gdi.h"
#include "xlib/xpaint.h"

namespace {

constexpr int kSide = 16;

std::shared_ptr<Gdiplus::Bitmap> plain(Gdiplus::Color colour) {
  auto b = std::make_shared<Gdiplus::Bitmap>(kSide, kSide, PixelFormat32bppARGB);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) b->SetPixel(x, y, colour);
  return b;
}

class IconBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_gdiplus_started());
    ASSERT_TRUE(dc_.create(nullptr));
    dib_.reset(win::create_dib_section32(nullptr, kSide, -kSide, reinterpret_cast<void**>(&bits_)));
    ASSERT_TRUE(dib_);
    dc_.select(dib_.get());
  }
  uint32_t drawn(const std::shared_ptr<Gdiplus::Bitmap>& picture, BYTE opacity = 255) {
    ::GdiFlush();
    std::fill(bits_, bits_ + kSide * kSide, 0xFF000000u);  // opaque black under the picture
    EXPECT_TRUE(blender_.draw(dc_.get(), picture, 0, 0, opacity));
    ::GdiFlush();
    return bits_[5 * kSide + 5];
  }
  uint32_t drawn_plain(Gdiplus::Bitmap& picture, BYTE opacity = 255) {
    ::GdiFlush();
    std::fill(bits_, bits_ + kSide * kSide, 0xFF000000u);
    EXPECT_TRUE(blender_.draw(dc_.get(), picture, 0, 0, opacity));
    ::GdiFlush();
    return bits_[5 * kSide + 5];
  }

  win::memory_dc dc_;
  win::unique_hbitmap dib_;
  uint32_t* bits_ = nullptr;
  icon_blender blender_;
};

TEST_F(IconBlend, AKeptPictureDrawsAsItselfAndANewOneInAGoneOnesPlaceAsItself) {
  auto red = plain(Gdiplus::Color(200, 255, 0, 0));
  const uint32_t straight = drawn_plain(*red, 180);
  EXPECT_EQ(drawn(red, 180), straight);
  EXPECT_EQ(drawn(red, 180), straight) << "drawn again from what the blender keeps";
  EXPECT_EQ(blender_.kept_pictures(), 1u);

  // Pictures made and dropped one after another: the heap gives a gone one's place to the next, often.
  for (int i = 0; i < 20; ++i) {
    red.reset();
    auto blue = plain(Gdiplus::Color(255, 0, 0, 255));
    EXPECT_EQ(drawn(blue) & 0xFFFFFFu, 0x0000FFu) << i;
    red = plain(Gdiplus::Color(255, 255, 0, 0));
    blue.reset();
    EXPECT_EQ(drawn(red) & 0xFFFFFFu, 0xFF0000u) << i;
  }
  EXPECT_LE(blender_.kept_pictures(), icon_blender::kKeptPictures);
}

}  // namespace
