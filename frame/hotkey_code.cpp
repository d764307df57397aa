/*
 * Judges hot key codes and turns the verdict into a text id or an LRESULT. The modifier rule is
 * asked before the common keys in both forms, so text and answer agree.
 */
#include "frame/hotkey_code.h"

#include <initializer_list>

namespace frame {

namespace {

constexpr int kOwnBase = 0x7100;

bool has_modifier_it_needs(WORD code) {
  if (code == 0) return true;
  const BYTE vk = LOBYTE(code);
  const BYTE flags = HIBYTE(code);
  if (vk == 0) return false;  // modifiers alone are no hot key
  if (flags & (HOTKEYF_CONTROL | HOTKEYF_ALT)) return true;
  // Alone or with Shift only a function key: every other key belongs to the program that has the focus.
  return vk >= VK_F1 && vk <= VK_F24;
}

}  // namespace

bool is_common_program_key(WORD code) {
  const BYTE vk = LOBYTE(code);
  // The extended flag is masked out and the rest compared exactly, so Ctrl+Shift+C is not a common
  // key.
  const BYTE flags = HIBYTE(code) & (HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_SHIFT);
  if (flags == HOTKEYF_CONTROL) {
    for (BYTE key : {'C', 'V', 'X', 'Z', 'A', 'S'}) {
      if (vk == key) return true;
    }
  }
  return flags == HOTKEYF_ALT && (vk == VK_F4 || vk == VK_TAB);
}

const wchar_t* hotkey_code_refusal(WORD code) {
  if (!has_modifier_it_needs(code)) return kHotkeyNeedsModifierText;
  if (is_common_program_key(code)) return kHotkeyCommonKeyText;
  return nullptr;
}

bool hotkey_code_allowed(WORD code) { return hotkey_code_refusal(code) == nullptr; }

LRESULT hotkey_code_answer(WORD code) {
  if (!has_modifier_it_needs(code)) return kHotkeyNotAllowed;
  return is_common_program_key(code) ? kHotkeyCommonKey : 0;
}

LRESULT hotkey_held_by_own(int id) {
  // The id travels in the code part: 1001 gives 0x7100 + 0x3E9 = 0x74E9, clear of the refusals'
  // 0x7000 and 0x7001.
  return static_cast<LRESULT>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, kOwnBase + id));
}

int own_hotkey_of(LRESULT answer) {
  for (int id : {kHotkeyQuickId, kHotkeyPeekId, kHotkeyOrganizeId}) {
    if (answer == hotkey_held_by_own(id)) return id;
  }
  return 0;
}

}  // namespace frame
