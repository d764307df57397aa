#include "items/menu_util.h"

namespace {

bool is_separator(HMENU menu, int position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  return ::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) && info.fType == MFT_SEPARATOR;
}

}  // namespace

void remove_trailing_separators(HMENU menu) {
  for (int i = ::GetMenuItemCount(menu) - 1; i >= 0 && is_separator(menu, i); --i) {
    ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}

void remove_double_separators(HMENU menu) {
  for (int i = ::GetMenuItemCount(menu) - 1; i > 0; --i) {
    if (is_separator(menu, i) && is_separator(menu, i - 1)) ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}
