#pragma once
// The program's global hot keys (quick box 1001, peek 1002, organise 1003) as codes of the common hot key control:
// the low byte is the key, the high byte its HOTKEYF_ flags. One rule says which codes may be global hot keys; the
// hot key edit, the message window (at start and for every new key), and the import of a backup all ask it.
// The answers of the message window's 3061 are named here too, so that the settings window can say why a key is
// not in force.
#include <windows.h>
#include <commctrl.h>

namespace frame {

inline constexpr int kHotkeyQuickId = 1001;
inline constexpr int kHotkeyPeekId = 1002;
inline constexpr int kHotkeyOrganizeId = 1003;

// Whether a code may be a global hot key; 0 (none) may. A key needs Ctrl or Alt unless it is a function key
// (F1-F24): any other key alone or with Shift (a letter, Esc, Delete, an arrow, Home, Page Up...) would be taken
// from every program. Nor may it be one of the keys every program uses for itself (is_common_program_key).
bool hotkey_code_allowed(WORD code);
// Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+A, Ctrl+S, Alt+F4 and Alt+Tab, with exactly these modifiers (the extended
// key's flag aside): copy, paste, cut, undo, select all, save, close and switching windows in every program.
bool is_common_program_key(WORD code);
// The language id of why a code may not be a global hot key (a key without Ctrl or Alt, or a key every program
// uses), null when it may.
const wchar_t* hotkey_code_refusal(WORD code);

// 3061's lParam that asks, changing nothing, why the stored key of the id is not in force (the answer of its
// last registration; 0 when it is in force or not asked for).
inline constexpr LPARAM kHotkeyAskState = -2;

// Answers of 3061 besides 0 (taken), E_FAIL (another program holds the combination) and the system's error:
// the code may not be a global hot key; the program's own hot key `id` holds the combination.
inline constexpr LRESULT kHotkeyNotAllowed =
    static_cast<LRESULT>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x7000));
// The code is a key every program uses (is_common_program_key).
inline constexpr LRESULT kHotkeyCommonKey =
    static_cast<LRESULT>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x7001));
// 0 for a code that may be a global hot key, else kHotkeyNotAllowed or kHotkeyCommonKey.
LRESULT hotkey_code_answer(WORD code);
// The language ids of the two refusals.
inline constexpr wchar_t kHotkeyNeedsModifierText[] = L"STRID_DESK_HOTKEY_NEEDS_MODIFIER";
inline constexpr wchar_t kHotkeyCommonKeyText[] = L"STRID_DESK_HOTKEY_COMMON_KEY";
LRESULT hotkey_held_by_own(int id);
// The id of the program's own hot key an answer names, 0 for any other answer.
int own_hotkey_of(LRESULT answer);

}  // namespace frame
