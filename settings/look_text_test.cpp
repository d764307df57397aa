/*
 * Checks the text rules on plain values, with no window: accepted forms, refused forms and the
 * byte order of both colour kinds.
 */
#include "settings/look_text.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(LookText, ColourTextsTakeOnlyAHashAndSixHexDigits) {
  EXPECT_EQ(parse_colour_text(L"#00ff00"), 0x00FF00u);
  EXPECT_EQ(parse_colour_text(L"#A1b2C3"), 0xA1B2C3u);
  // Several of these have the right length of 7 and fail on a single character: a blank, a sign or
  // the "x" of "0x", which a general number parser might accept.
  for (const wchar_t* bad : {L"00ff00", L"#00ff0", L"#00ff000", L"#GGGGGG", L"#12 456", L"#-12345", L"# 12345",
                             L"#+12345", L"#0x1234", L"", L"#"}) {
    EXPECT_EQ(parse_colour_text(bad), std::nullopt) << std::wstring(bad).size();
  }
  EXPECT_EQ(box_colour_text(0x3200FF00u), L"#00FF00");
  // A font colour keeps red in its low byte: the text's first pair.
  EXPECT_EQ(parse_font_colour_text(L"#112233"), 0xFE332211u);
  EXPECT_EQ(font_colour_text(0xFE332211u), L"#112233");
  EXPECT_EQ(parse_font_colour_text(L"#11223"), std::nullopt);
}

TEST(LookText, FontSizesAreWholeNumbersInTheStatedRange) {
  EXPECT_EQ(parse_font_size(L"6"), 6);
  EXPECT_EQ(parse_font_size(L"12"), 12);
  EXPECT_EQ(parse_font_size(L"72"), 72);
  // "0012" is refused for its length, although its value would be in range.
  for (const wchar_t* bad : {L"", L"abc", L"5", L"73", L"0", L"-12", L"12.5", L"1 2", L"0012", L"99999999999"}) {
    EXPECT_EQ(parse_font_size(bad), std::nullopt) << std::wstring(bad).size();
  }
}

}  // namespace
}  // namespace settings
