#pragma once
// The context menu of a box: the shell's menu of the selected items, or of the box folder's background with the
// program's sub-menu merged in and the shell's View, Sort by and Group by entries replaced by the box's own; a
// multi box with nothing selected shows its own menu. The box holds one box_shell_menu and calls show(); the
// shell menu talks back through IFileContextMenuExternal.
#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>

#include "items/file_context_menu.h"
#include "items/item_grid.h"
#include "items/shell_pidl.h"

class folder_view;

// What the box puts in place of the shell's background entries.
struct verb_replacements {
  std::function<HMENU()> view_menu;  // a new View sub-menu (owned by the menu once inserted)
  std::function<HMENU()> sort_menu;
  std::wstring view_text;
  std::wstring sort_text;
  bool paste_enabled = false;       // the clipboard holds something a box can take (as the container last read it)
  bool paste_link_enabled = false;  // ... and offers links
};

// Replaces the shell's entries (ids 1 to 1000) of a background menu: "view" and "arrange" by the box's View and
// Sort sub-menus, "groupby" removed, "refresh", "paste", "pastelink", "undo", "redo" given the box's command ids
// (paste entries greyed when the clipboard has nothing for them). `by_verb`: entries are known by the shell
// menu's canonical verbs (Windows 8 and later); otherwise by their texts.
void replace_shell_verbs(HMENU menu, IContextMenu* shell, const verb_replacements& replacements, bool by_verb);
// True from Windows 8 on (asked once).
bool windows8_or_later();

class app_data;
class category_data;

// The items a shell menu (or the properties) of a box acts on: the folder that holds the first of them (the
// context item comes first) and each one's own ID in it. The folder must be one the box shows: its own, or for a
// box of the desktop either desktop folder (the user's or the public one, which the desktop shows as one) or the
// desktop itself (its shell objects); otherwise nothing. The menu covers every item or none: when that folder
// does not hold one of them (a selection of both desktops' files), nothing, and `mixed` says why.
struct menu_items {
  unique_pidl folder;
  pidl_list children;
  bool mixed = false;
};
menu_items items_for_menu(category_data& box, const std::vector<std::shared_ptr<app_data>>& apps);

class box_shell_menu : public IFileContextMenuExternal {
 public:
  explicit box_shell_menu(folder_view& view) : view_(view) {}

  // Shows the menu at a screen point for the selected entries (in the given order; none: the background).
  void show(POINT screen_point, const std::vector<item_ptr>& selected, bool extended);

  // IFileContextMenuExternal.
  void add_entries(LPCITEMIDLIST parent, const pidl_list& children, POINT point, HMENU menu, bool extended) override;
  void update_entries(LPCITEMIDLIST parent, const pidl_list& children, POINT point, IContextMenu* shell_menu,
                      HMENU menu) override;
  bool handle_verb(LPCITEMIDLIST parent, const pidl_list& children, POINT point, const wchar_t* verb) override;
  void handle_command(LPCITEMIDLIST parent, const pidl_list& children, POINT point, int command) override;

  // How shell entries are recognised (tests choose the text path of older systems).
  void set_by_verb(bool by_verb) { by_verb_ = by_verb; }

 private:
  folder_view& view_;
  bool by_verb_ = windows8_or_later();
  HMENU program_menu_ = nullptr;  // the program's sub-menu while its menu is built
};
