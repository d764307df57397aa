#pragma once
// Items leaving and entering a box by OLE drag and drop, and the clipboard pasted into a box.
//
// The drag source gives the shell a data object of the selected items with an image of the selected cells that
// lie in the box's visible client area (a long scrolled selection never asks for a huge bitmap; without a bitmap
// the drag goes on without an image). The drop side (`box_drop`, one per box) keeps the shell drop target of the
// item or folder under the cursor, draws the insertion mark and the drop highlight, and at the drop either moves
// the entries itself (a left-button drag between boxes that show one folder, no keys: no file changes) or hands
// the data to the shell's drop target and keeps one pending placement per dropped item in the box.
//
// Shell drop targets come through one seam (`set_drop_target_finder`), and the shell's modal drag loop through
// another (`set_item_drag_loop`), so tests record what a drop or a drag would do.
#include <windows.h>
#include <oleidl.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/ui_item.h"
#include "win/com.h"

class folder_view;
class item_view;
struct xdrag_info;

// --- Decisions ---------------------------------------------------------------------------------------------------

// Boxes show the same folder when their directories are equal ignoring case; boxes that map no folder share the
// empty directory.
bool same_box_directory(const std::wstring& a, const std::wstring& b);
// A drop the program does itself: a left-button drag (button 1) onto the box itself (not one of its items)
// from a box that shows the same folder, with neither Shift, Ctrl nor Alt held.
bool is_own_move(int drag_button, bool box_is_target, bool same_directory, DWORD key_state);
// True when the point lies in the cell shrunk by `inset` on every side (nearer the edge it lies between items).
bool inside_shrunk_cell(const RECT& cell, POINT pt, int inset);
// The slot an item dropped (or created) at a client point goes to: in icon view with arrangement 1 or 3 the slot
// after an item whose horizontal centre the point has passed; in list view or with arrangement 2 or 4 the same
// by the vertical centre; otherwise the slot under the point. -1 when the point lies before every slot.
int insertion_slot(item_view& view, POINT pt);
// The anchor of a move between boxes: the slot of the source's current item, or, when there is none, the slot of
// the first selected entry (-1 without any).
int own_move_anchor(int current_slot, const std::vector<int>& selected_slots);
// The part of the selection's bounding rectangle an image is drawn for: the box's visible client area.
RECT drag_image_rect(const std::vector<RECT>& cells, const RECT& client);

// --- Seams ---------------------------------------------------------------------------------------------------

// The drop target of an item or folder (absolute PIDL): its parent folder's IDropTarget for the child; null when
// it has none. Tests install their own finder; null puts the shell's back.
using drop_target_finder = std::function<win::com_ptr<IDropTarget>(LPCITEMIDLIST pidl)>;
void set_drop_target_finder(drop_target_finder finder);
win::com_ptr<IDropTarget> find_drop_target(LPCITEMIDLIST pidl);

// What the shell's drag loop is given: the data object, the image made for the helper (none: `image` is {0, 0})
// with the cursor's offset in it and whether the helper took it, and the drag source id in force while the loop
// runs.
struct item_drag_launch {
  IDataObject* data = nullptr;
  SIZE image{0, 0};
  POINT offset{0, 0};
  bool image_taken = false;
  int source_id = 0;
};
// Tests replace the shell's modal loop (SHDoDragDrop); null puts it back.
void set_item_drag_loop(std::function<void(const item_drag_launch&)> loop);

// --- The drag source -------------------------------------------------------------------------------------------

// Drags the selected items of a box (press point in client coordinates); false when nothing was dragged.
bool drag_selected_items(folder_view& view, POINT press);

// --- The drop side of one box ------------------------------------------------------------------------------------

class box_drop {
 public:
  explicit box_drop(folder_view& view) : view_(view) {}
  box_drop(const box_drop&) = delete;
  box_drop& operator=(const box_drop&) = delete;

  // 2057 and 2060: false when the point lies outside the client area (the message is not handled here).
  bool enter(xdrag_info& info);
  bool over(xdrag_info& info);
  // 2059.
  void leave();
  // 2061: the effect written back is 0 for a move by the program.
  void drop(xdrag_info& info);

  int drag_button() const { return button_; }
  const item_ptr& target_item() const { return target_; }

 private:
  void clear();
  // The target item at a client point, or empty for the box itself.
  item_ptr target_at(POINT pt, win::com_ptr<IDropTarget>& drop_target);
  // The drag comes from a box of the same container that shows the same folder (a move between them is the
  // program's own).
  bool source_shows_same_folder(int source_id) const;
  void move_from(const std::shared_ptr<folder_view>& source, POINT pt);
  // The drop target of the box's own folder, asked once a drag; null when the folder cannot be reached.
  win::com_ptr<IDropTarget> box_target();

  folder_view& view_;
  bool folder_asked_ = false;
  bool folder_away_ = false;
  win::com_ptr<IDropTarget> folder_target_;
  int button_ = 0;
  item_ptr target_;
  win::com_ptr<IDropTarget> drop_target_;
  bool entered_ = false;
  bool valid_ = false;
  DWORD last_keys_ = 0;
};

// Told at the box when a drop or a paste into it was not done.
inline constexpr wchar_t kDropNotDoneText[] = L"STRID_DESK_DROP_NOT_DONE";
// What a paste into a box whose folder cannot be reached answers: the box has told the user so already.
inline constexpr HRESULT kPasteFolderAway = static_cast<HRESULT>(0x80070003);  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)

// --- Paste and the clipboard ---------------------------------------------------------------------------------------

// Pastes the clipboard into a box (kCmdPaste, kCmdPasteLink: as shortcuts) at a screen point (kNoPoint: none): the shell's simulated drop
// on the box folder's drop target, one pending placement per item. S_OK; S_FALSE when the clipboard holds nothing a
// box takes; E_FAIL without the clipboard's data or a target, or when the folder took nothing (it refused the
// files, or its operation failed; or the clipboard's preferred effect is there but could not be read, as a cut must
// not become a copy): the box command tells that. A box whose folder cannot be reached takes nothing,
// tells the user at the box and answers kPasteFolderAway.
HRESULT paste_into_box(folder_view& view, int command, POINT screen);
// True when the clipboard offers one of the formats a box takes (text aside).
bool clipboard_has_drop_format();
