#pragma once
// The "Preferred DropEffect" that a cut or copy leaves with its data (any program may put any bytes there), and
// the keys a paste or a drop simulates from it: a move (cut) is Shift, a copy Ctrl; what cannot be read is a copy.
#include <windows.h>
#include <oleidl.h>
#include <shtypes.h>

#include <functional>

#include <optional>

// The 32-bit effect a data object carries as "Preferred DropEffect" (an HGLOBAL of at least 4 bytes); nothing
// when there is no data object, no such format, or a smaller block.
std::optional<DWORD> preferred_drop_effect(IDataObject* data);

// The key state that makes a drop do what the effect asks: MK_CONTROL when the copy bit is set or the effect is
// unknown, else MK_SHIFT.
DWORD key_state_for_effect(std::optional<DWORD> effect);

// The shell's drop target of the item at an absolute PIDL (its parent folder's, for that child); a box's folder
// is the target of what is dropped or pasted on the box. Tests give their own source (an empty function puts the
// shell's back).
HRESULT drop_target_of_pidl(LPCITEMIDLIST pidl, IDropTarget** out);
void set_drop_target_source(std::function<HRESULT(LPCITEMIDLIST pidl, IDropTarget** out)> source);
