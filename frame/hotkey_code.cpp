#include "frame/hotkey_code.h"

#include <initializer_list>

namespace frame {

namespace {

constexpr int kOwnBase = 0x7100;

}  // namespace

bool hotkey_code_allowed(WORD code) {
  if (code == 0) return true;
  const BYTE vk = LOBYTE(code);
  const BYTE flags = HIBYTE(code);
  if (vk == 0) return false;  // modifiers alone are no hot key
  if (flags & (HOTKEYF_CONTROL | HOTKEYF_ALT)) return true;
  // Alone or with Shift only a function key: every other key belongs to the program that has the focus.
  return vk >= VK_F1 && vk <= VK_F24;
}

LRESULT hotkey_held_by_own(int id) {
  return static_cast<LRESULT>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, kOwnBase + id));
}

int own_hotkey_of(LRESULT answer) {
  for (int id : {kHotkeyQuickId, kHotkeyPeekId, kHotkeyOrganizeId}) {
    if (answer == hotkey_held_by_own(id)) return id;
  }
  return 0;
}

}  // namespace frame
