#pragma once
// The program's own menus of a box: the desktop sub-menu and the box sub-menu merged into the shell's background
// menu, the menu of a multi box with nothing selected, and the View and Sort sub-menus that take the place of the
// shell's. What a menu holds is decided from a few facts of the view (box_menu_facts) as a list of entries, plain
// data the tests read; build_menu turns such a list into a Win32 popup menu with its pictures and check marks.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/private_messages.h"

class folder_view;

// Command ids of the box menus (the view's WM_COMMAND handler runs them).
enum : int {
  kCmdRefresh = 10017,
  kCmdPaste = 10018,
  kCmdPasteLink = 10019,
  kCmdArrange = 10020,
  kCmdCreateBox = 10021,
  kCmdAddDirectory = 10022,
  kCmdAddDirectoryChild = 10023,
  kCmdRecentBox = 10024,
  kCmdFeedback = 10025,
  kCmdSetting = frame::kCmdOpenSettings,
  kCmdDisband = 10028,
  kCmdDeleteDirectory = 10029,
  kCmdDisbandMulti = 10030,
  kCmdDetach = 10031,
  kCmdSeparateMulti = 10032,
  kCmdRenameBox = 10033,
  kCmdDisplaySettings = 10034,
  kCmdExport = 10035,
  kCmdImport = 10036,
  kCmdUndo = 10037,
  kCmdRedo = 10038,
  kCmdBack = 6000,
  kCmdOpenFolder = 6001,
};
// The desktop menu's exit, the one the container runs.
using frame::kCmdExit;

// What the menus of a view depend on.
struct box_menu_facts {
  int type = 0;                 // the view's category type (1 category, 2 folder, 3 desktop, 4 multi, 5 navigation)
  int parent_type = 0;          // the type of the box view it lies in; 0 when its parent is no box view
  int outer_type = 0;           // the type of its captioned ancestor (the box with the title strip)
  bool outer_on_desktop = false;  // that box lies directly on a desktop view
  bool leader = false;          // the view is a folder box's leading tab ("__catg_leader_")
  bool list_view = false;
  int icon_width = 48;          // the record's icon width
  unsigned arrange = 1;         // 1 to 4
  int sort_type = 0;            // the record's sort type
};

// One entry of a menu: a separator (id 0, no text), a command, or a sub-menu (children).
struct box_menu_entry {
  int id = 0;
  std::wstring text_id;  // language table key
  std::wstring picture;  // picture name, or empty
  bool checked = false;
  bool radio = false;    // a checked entry drawn with the radio mark
  std::vector<box_menu_entry> children;

  bool separator() const { return id == 0 && text_id.empty(); }
};
using box_menu = std::vector<box_menu_entry>;

// The size level of the View sub-menu: 0 in list view, else 1 below 48 pixels, 2 below 96, else 3.
int view_level(bool list_view, int icon_width);

// The desktop sub-menu's entries (a desktop view).
box_menu desktop_menu_entries();
// The box sub-menu's entries (every other view).
box_menu box_menu_entries(const box_menu_facts& facts);
// The multi-box menu (a multi box with nothing selected); `parent_is_desktop`: it lies on a desktop view.
box_menu multi_box_menu_entries(bool parent_is_desktop);
// The View and Sort sub-menus, with their check marks.
box_menu view_menu_entries(const box_menu_facts& facts);
box_menu sort_menu_entries(const box_menu_facts& facts);

// The picture of an entry as a menu bitmap (kept by its owner); null: no picture.
using menu_picture_source = std::function<HBITMAP(const std::wstring& name)>;

// Appends the entries to `menu`; sub-menus are made and handed to it. Texts come from the language table.
void append_menu_entries(HMENU menu, const box_menu& entries, const menu_picture_source& pictures);
// A new popup menu of the entries; the caller owns it.
HMENU build_menu(const box_menu& entries, const menu_picture_source& pictures);

// --- The menus of a view ---
box_menu_facts menu_facts(const folder_view& view);
// Pictures of the view's scale (16 pixels scaled), from the program's picture cache.
menu_picture_source view_pictures(const folder_view& view);
// The desktop sub-menu for a desktop view, the box sub-menu for any other, appended as a sub-menu with its
// separator. A desktop view first asks its container (3091) whether the entry is on; when it is off and
// `extended` (Shift) is not set, nothing is added and the answer is false.
bool append_program_menu(folder_view& view, HMENU menu, bool extended);
// The multi-box menu's entries appended to `menu`.
void append_multi_box_menu(folder_view& view, HMENU menu);
// New View and Sort sub-menus of the view; the caller owns them.
HMENU make_view_menu(const folder_view& view);
HMENU make_sort_menu(const folder_view& view);
