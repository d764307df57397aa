#include "win/gdi.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The first pixel in memory is the top row of a top-down section (negative height) and the bottom row otherwise.
TEST(DibSection, OrientationFollowsTheSignOfTheHeight) {
  for (const int height : {-4, 4}) {
    void* bits = nullptr;
    win::unique_hbitmap dib(win::create_dib_section32(nullptr, 3, height, &bits));
    ASSERT_TRUE(dib);
    ASSERT_NE(bits, nullptr);
    BITMAP info{};
    ASSERT_EQ(::GetObjectW(dib.get(), sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 4);
    EXPECT_EQ(info.bmBitsPixel, 32);
    static_cast<std::uint32_t*>(bits)[0] = 0x00FF0000;  // red, as 0x00RRGGBB
    ::GdiFlush();
    win::memory_dc mem(nullptr);
    mem.select(dib.get());
    const int row = height < 0 ? 0 : 3;
    EXPECT_EQ(::GetPixel(mem.get(), 0, row), RGB(255, 0, 0)) << height;
    EXPECT_EQ(::GetPixel(mem.get(), 0, 3 - row), RGB(0, 0, 0)) << height;
  }
  void* bits = &bits;
  EXPECT_EQ(win::create_dib_section32(nullptr, 0, 0, &bits), nullptr);
  EXPECT_EQ(bits, nullptr);
}

}  // namespace
