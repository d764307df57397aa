/*
 * Tidies separators and edits items directly in a Win32 menu, keeping no state between calls.
 */
#include "items/menu_util.h"

namespace {

bool is_separator(HMENU menu, int position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  // An item that cannot be read counts as no separator, which ends the trailing cleanup there.
  return ::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) && info.fType == MFT_SEPARATOR;
}

}  // namespace

void remove_trailing_separators(HMENU menu) {
  for (int i = ::GetMenuItemCount(menu) - 1; i >= 0 && is_separator(menu, i); --i) {
    ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}

void remove_double_separators(HMENU menu) {
  // Going upwards, a deletion moves only items already visited: separators at 2, 3 and 4 lose 4,
  // then 3, and keep 2.
  for (int i = ::GetMenuItemCount(menu) - 1; i > 0; --i) {
    if (is_separator(menu, i) && is_separator(menu, i - 1)) ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}

bool insert_sub_menu(HMENU menu, const wchar_t* text, HMENU sub_menu, UINT position, bool by_position) {
  if (!menu || !sub_menu) return false;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_SUBMENU;
  // The cast only satisfies the structure's non-const field; inserting reads the text and does not
  // write to it.
  info.dwTypeData = const_cast<wchar_t*>(text ? text : L"");
  info.hSubMenu = sub_menu;
  return ::InsertMenuItemW(menu, position, by_position ? TRUE : FALSE, &info) != FALSE;
}

bool change_menu_id(HMENU menu, UINT old_id, UINT new_id) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID;
  if (!::GetMenuItemInfoW(menu, old_id, FALSE, &info)) return false;
  info.wID = new_id;
  return ::SetMenuItemInfoW(menu, old_id, FALSE, &info) != FALSE;
}
