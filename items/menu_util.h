#pragma once
// Small edits of Win32 menus, used by the shell menus of a box and by the box's own menus.
#include <windows.h>

// Deletes separators from the bottom of the menu up to the first entry that is not one.
void remove_trailing_separators(HMENU menu);
// Deletes every separator that directly follows another separator, so a run of separators becomes one.
void remove_double_separators(HMENU menu);
