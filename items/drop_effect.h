#pragma once
// "Preferred DropEffect": the effect (copy 1, move 2, link 4) that the program which put items on the clipboard
// or into a drag wants, a 32-bit value in global memory. Any program can put any bytes under that name, so the
// value is believed only from a block of at least 4 bytes; a shorter or missing block is no value. From it come
// the keys a paste or a drop simulates: a move alone (a cut) is Shift; everything else (a copy, a link, 0, mixed
// bits, what cannot be read) is a copy, Ctrl.
#include <windows.h>
#include <objidl.h>
#include <optional>

// The value a data object carries; nothing when there is no data object, no such format, or a block under 4 bytes.
// `unreadable` (when given) is set when the data object has the format but would not give it (the clipboard held
// by another program longer than a read waits): then nothing says what the effect is.
std::optional<DWORD> preferred_drop_effect(IDataObject* data, bool* unreadable = nullptr);

// The key state that makes a drop do what the effect asks: MK_SHIFT for exactly DROPEFFECT_MOVE, else MK_CONTROL.
DWORD key_state_for_effect(std::optional<DWORD> effect);

// The key state a paste into a box simulates: Ctrl + Shift for "paste shortcut", else the keys of the preferred
// effect as above; the left button is added.
DWORD paste_key_state(bool shortcut, std::optional<DWORD> preferred);
