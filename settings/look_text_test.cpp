#include "settings/look_text.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(LookText, ColourTextsTakeOnlyAHashAndSixHexDigits) {
  EXPECT_EQ(parse_colour_text(L"#00ff00"), 0x00FF00u);
  EXPECT_EQ(parse_colour_text(L"#A1b2C3"), 0xA1B2C3u);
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
  for (const wchar_t* bad : {L"", L"abc", L"5", L"73", L"0", L"-12", L"12.5", L"1 2", L"0012", L"99999999999"}) {
    EXPECT_EQ(parse_font_size(bad), std::nullopt) << std::wstring(bad).size();
  }
}

TEST(LookText, AGlobalHotKeyAloneOrWithShiftIsOnlyAFunctionKey) {
  const struct {
    WORD code;
    bool allowed;
  } cases[] = {
      {0, true},
      {MAKEWORD('A', 0), false},
      {MAKEWORD('A', HOTKEYF_SHIFT), false},
      {MAKEWORD('7', 0), false},
      {MAKEWORD(VK_SPACE, 0), false},
      {MAKEWORD(VK_RETURN, HOTKEYF_SHIFT), false},
      {MAKEWORD(VK_TAB, 0), false},
      {MAKEWORD(VK_BACK, 0), false},
      {MAKEWORD(VK_OEM_COMMA, 0), false},
      {MAKEWORD(VK_NUMPAD5, HOTKEYF_EXT), false},
      {MAKEWORD(0, HOTKEYF_CONTROL), false},  // modifiers alone
      // Keys every program needs, alone or with Shift (an extended key's flag changes nothing).
      {MAKEWORD(VK_ESCAPE, 0), false},
      {MAKEWORD(VK_DELETE, HOTKEYF_EXT), false},
      {MAKEWORD(VK_INSERT, HOTKEYF_SHIFT | HOTKEYF_EXT), false},
      {MAKEWORD(VK_LEFT, HOTKEYF_EXT), false},
      {MAKEWORD(VK_DOWN, HOTKEYF_SHIFT | HOTKEYF_EXT), false},
      {MAKEWORD(VK_HOME, HOTKEYF_EXT), false},
      {MAKEWORD(VK_END, HOTKEYF_SHIFT | HOTKEYF_EXT), false},
      {MAKEWORD(VK_PRIOR, HOTKEYF_EXT), false},
      {MAKEWORD(VK_NEXT, HOTKEYF_SHIFT | HOTKEYF_EXT), false},
      {MAKEWORD(VK_PAUSE, 0), false},
      {MAKEWORD(VK_F1, 0), true},
      {MAKEWORD(VK_F5, HOTKEYF_SHIFT), true},
      {MAKEWORD(VK_F24, 0), true},
      {MAKEWORD('A', HOTKEYF_CONTROL), true},
      {MAKEWORD('A', HOTKEYF_ALT | HOTKEYF_SHIFT), true},
      {MAKEWORD(VK_SPACE, HOTKEYF_CONTROL), true},
      {MAKEWORD(VK_DELETE, HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_EXT), true},
      {MAKEWORD(VK_ESCAPE, HOTKEYF_ALT), true},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkey_code_allowed(c.code), c.allowed) << std::hex << c.code;
}

}  // namespace
}  // namespace settings
