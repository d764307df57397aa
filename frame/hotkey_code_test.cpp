/*
 * Checks the hot key rule with two tables of codes: one for which keys may stand alone or with
 * Shift, one for the reason a code is refused. The second table also holds the three forms of the
 * verdict against each other, so that text, yes or no, and numeric answer cannot drift apart.
 */
#include "frame/hotkey_code.h"

#include <gtest/gtest.h>

namespace frame {
namespace {

// Code 0 means no hot key and is allowed, while Ctrl without a key is 0x0200, not 0, and is
// refused. The rows with Ctrl or Alt show that the same keys, such as Delete or Esc, become
// allowed with one of them.
TEST(HotkeyCode, AGlobalHotKeyAloneOrWithShiftIsOnlyAFunctionKey) {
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
      {MAKEWORD('Q', HOTKEYF_CONTROL), true},
      {MAKEWORD('A', HOTKEYF_ALT | HOTKEYF_SHIFT), true},
      {MAKEWORD(VK_SPACE, HOTKEYF_CONTROL), true},
      {MAKEWORD(VK_DELETE, HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_EXT), true},
      {MAKEWORD(VK_ESCAPE, HOTKEYF_ALT), true},
  };
  // The code is printed in hexadecimal so that its two halves can be read: Delete with the
  // extended flag is 82e, flags 08 and key 2E.
  for (const auto& c : cases) EXPECT_EQ(hotkey_code_allowed(c.code), c.allowed) << std::hex << c.code;
}

TEST(HotkeyCode, TheKeysEveryProgramUsesAreRefusedAndSaySo) {
  const struct {
    WORD code;
    const wchar_t* refusal;
  } cases[] = {
      {MAKEWORD('C', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD('V', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD('X', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD('Z', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD('A', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD('S', HOTKEYF_CONTROL), kHotkeyCommonKeyText},
      {MAKEWORD(VK_F4, HOTKEYF_ALT), kHotkeyCommonKeyText},
      {MAKEWORD(VK_TAB, HOTKEYF_ALT), kHotkeyCommonKeyText},
      {MAKEWORD('C', HOTKEYF_CONTROL | HOTKEYF_EXT), kHotkeyCommonKeyText},
      {MAKEWORD('A', 0), kHotkeyNeedsModifierText},
      // Another modifier more makes them keys of their own.
      {MAKEWORD('C', HOTKEYF_CONTROL | HOTKEYF_SHIFT), nullptr},
      {MAKEWORD('V', HOTKEYF_CONTROL | HOTKEYF_ALT), nullptr},
      {MAKEWORD(VK_F4, HOTKEYF_CONTROL | HOTKEYF_ALT), nullptr},
      {MAKEWORD('C', HOTKEYF_ALT), nullptr},
      {MAKEWORD('Q', HOTKEYF_CONTROL), nullptr},
  };
  for (const auto& c : cases) {
    // This compares pointers, not text; it holds because the two text ids are inline constants
    // with one address in the whole program.
    EXPECT_EQ(hotkey_code_refusal(c.code), c.refusal) << std::hex << c.code;
    EXPECT_EQ(hotkey_code_allowed(c.code), c.refusal == nullptr) << std::hex << c.code;
    // The expected answer is derived from the row's refusal, so a new row needs no third column:
    // null gives 0, and each text its own code.
    const LRESULT answer = !c.refusal ? 0 : c.refusal == kHotkeyCommonKeyText ? kHotkeyCommonKey : kHotkeyNotAllowed;
    EXPECT_EQ(hotkey_code_answer(c.code), answer) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace frame
