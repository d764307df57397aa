#pragma once
// Small edits of Win32 menus, used by the shell menus of a box and by the box's own menus.
#include <windows.h>

// Deletes separators from the bottom of the menu up to the first entry that is not one.
void remove_trailing_separators(HMENU menu);
// Deletes every separator that directly follows another separator, so a run of separators becomes one.
void remove_double_separators(HMENU menu);
// Inserts `sub_menu` with `text` at `position` (by position, else before the item of that id); the menu owns the
// sub-menu afterwards. False (and the sub-menu left to the caller) when it could not be inserted.
bool insert_sub_menu(HMENU menu, const wchar_t* text, HMENU sub_menu, UINT position, bool by_position);
// Gives the item with command id `old_id` the id `new_id`; false when there is no such item.
bool change_menu_id(HMENU menu, UINT old_id, UINT new_id);
