#pragma once
// "Preferred DropEffect": the effect (copy 1, move 2, link 4) that the program which put items on the clipboard
// or into a drag wants, a 32-bit value in global memory. Any program can put any bytes under that name, so the
// value is believed only from a block of at least 4 bytes; a shorter or missing block is no value.
#include <windows.h>
#include <objidl.h>

#include <optional>

// The value a data object carries; nothing when it carries none or a block under 4 bytes.
std::optional<DWORD> preferred_drop_effect(IDataObject* data);

// The key state a paste into a box simulates: Ctrl + Shift for "paste shortcut"; else Ctrl when the preferred
// effect has the copy bit or cannot be read, Shift (a move, after a cut) otherwise. The left button is added.
DWORD paste_key_state(bool shortcut, std::optional<DWORD> preferred);
