#pragma once
// folder_boxes: boxes that show a folder of the disk. It adds a directory box for a folder the user picks, or the
// recent box (the user's Recent folder as a list of recent files grouped by time); it opens what the user double
// clicks (a sub-folder of a directory box opens as a tab of a navigation box in place of a window of the shell;
// anything else through the shell); and it removes boxes from the box menu (disband, remove a folder box,
// disband a multi box). Removing a box never changes anything on disk.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "desk/box_view.h"

namespace desk {

class view_registry;
class multi_boxes;

// Opens items through the shell (the program's; tests give their own).
class Iitem_opener {
 public:
  virtual ~Iitem_opener() = default;
  // Resolves a shortcut; the shell may repair a moved target or let the user delete a broken shortcut.
  virtual void resolve_shortcut(HWND owner, const std::wstring& link) = 0;
  // Runs the item's default verb with a working folder, shown normally.
  virtual void execute(HWND owner, const std::shared_ptr<app_data>& item, const std::wstring& directory) = 0;
};
std::shared_ptr<Iitem_opener> shell_item_opener();

// Opens an item through the shell, owned by `host`: a shortcut is resolved first (and not run when its file went
// away); the working folder is the folder the item's box maps (`box`, may be null), else the item's own folder.
void open_with_shell(Iitem_opener& opener, HWND host, const view_ptr& box, const std::shared_ptr<app_data>& item);

// A navigation box looks like the directory box it started from (sort, icon size, list mode, arrows, fonts).
void box_look_copy(const view_ptr& to, const view_ptr& from);

// The folder picker (the program's shows the shell's dialog; tests answer at once). Empty: cancelled.
using folder_picker = std::function<std::wstring(HWND owner)>;

class folder_boxes {
 public:
  // `multi` null: the quick box's folder boxes. There is no desktop there: a new box or directory box joins the box
  // the menu was opened on (a single box becomes a multi box in its place), a navigation box is made in the quick
  // box, a picker cancelled does nothing, and removing the quick box's root empties it instead.
  folder_boxes(view_registry& views, multi_boxes* multi, folder_picker picker, std::shared_ptr<Iitem_opener> opener);

  // A new category box at a point of a view (3030): on a desktop view at the point, a new tab of a tab box, and
  // beside a single box by making both tabs of a new multi box.
  void create_box(std::uint32_t box_id, POINT point);
  // A new directory box of a picked folder, or (`recent`) the recent box, on the view of element `view_id` (a
  // desktop view, a multi box, or a box that becomes a multi box; none: the primary monitor) at the screen point
  // of the menu. A folder that is missing or mapped already is told in a tip at the point; nothing is made.
  void create_directory_box(bool recent, int view_id, POINT screen_point);
  // Opens an item double-clicked in the box of element `box_id` (0: the Ctrl key was down, always the shell).
  void open_item(int box_id, const std::shared_ptr<app_data>& item);
  // Back in a navigation box (the page of element `element_id`): a page opened by navigation goes and the page
  // shown then takes the focus. False when nothing went: the box's first page stays (Back does nothing there),
  // and a tab of any other box or a view of another container is left alone.
  bool close_page(int element_id);
  // Removes the view of a box id with everything in it; a tab box left empty goes too, and a multi box left
  // with one tab lets that tab go free. A desktop view is never removed (in the quick box, its root empties).
  void remove_box(std::uint32_t box_id);
  // The values a new recent box starts with (list of 16 x 16 icons, no shortcut arrows, newest first by time).
  static void init_recent_box(category_data& c);

 private:
  void remove_step(const view_ptr& view);
  bool quick() const { return multi_ == nullptr; }
  // A folder picked (or the recent folder) that no directory box maps yet; empty when the user was told why not
  // (or cancelled the quick box's picker).
  std::wstring new_folder(bool recent, const POINT* at);
  // The quick box: the multi box a new tab joins in place of the box of element `view_id` (that box itself when
  // it is one); null when none.
  view_ptr quick_multi_box(int view_id, RECT& rect);
  view_ptr directory_box_of(const std::wstring& path) const;
  void remove_quick_root(const view_ptr& root);

  view_registry& views_;
  multi_boxes* multi_ = nullptr;
  folder_picker picker_;
  std::shared_ptr<Iitem_opener> opener_;
};

}  // namespace desk
