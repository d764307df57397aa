#pragma once
// folder_view: one box on the desktop (a category box, a folder box, a multi box or one of its tabs, a
// navigation box) or the desktop view of one monitor. It is an item_view whose entries are the items of its
// box record (category_data): it brings items into the grid, refreshes, hides, moves and renames them, keeps
// sorted boxes sorted, groups by time, switches list and icon view and arrangements, measures and paints its
// items (background by state, icon and overlay, title with or without shadow, insertion mark) through each
// item's back buffer, asks its container for icons, places new child boxes and follows scale and display
// changes. The box's persistent properties all live in the record.
#include <windows.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/font_info.h"
#include "frame/json_doc.h"
#include "items/box_move.h"
#include "items/box_commands.h"
#include "items/box_shell_menu.h"
#include "items/category_data.h"
#include "items/icon_blend.h"
#include "items/info_tips.h"
#include "items/item_drag.h"
#include "items/item_sort.h"
#include "items/item_view.h"
#include "items/shell_browser.h"
#include "items/ui_item.h"
#include "items/view_record.h"

class folder_view;
struct icon_request;
// The containers of boxes (the desktop and the quick box) implement this on their element.
class Icontainer {
 public:
  // Creates the view's element under `parent_id` (or under the container), applies the box look and places
  // its stored items.
  virtual void add_view(const std::shared_ptr<folder_view>& view, int parent_id) = 0;
  virtual void view_removed(const std::shared_ptr<folder_view>& view) = 0;

 protected:
  ~Icontainer() = default;
};
// Hands the view to the container with that element id; false when the id names no container.
bool notify_container_add_view(const std::shared_ptr<folder_view>& view, int parent_id, int container_id);

// Messages between a box and its container. The private ones are frame's (frame/private_messages.h), sent by the
// box with these parameters:
//   kMsgIconRequest    0, icon_request*: the container fills in a placeholder and queues the extraction
//   kMsgOpenItem       element id of the box a folder may open in (0 with Ctrl), shared_ptr<app_data>*
//   kMsgDisplayChange  a desktop view: 0, 0; a box: double* horizontal, double* vertical ratio
//   kMsgSaveLater      posted: 0, 0
//   kMsgNewItem        0, const wchar_t* path of an item the box has just created
//   kMsgExpectRenames  kRenamesExpected, const std::vector<std::wstring>* the old path of a file the user
//                      renames, before the shell renames it (a dialog of the shell's operation may let its notice
//                      come before the operation ends); kRenamesWithdrawn when that rename failed
//   kMsgEnumFolderBox  element id: a folder box painted first asks for its folder's items
enum : UINT {
  XM_BOX_FONT_CHANGED = 2094,
  XM_VIEW_BUTTON = 2095,     // index: a page without its own title strip asks its box to show its view mode
  XM_CUT_MARK = WM_DRAWCLIPBOARD,  // slot, 1 (cut) or 0: the container marks the items on the clipboard
  // 0, 0: a box asks its container what the clipboard offers a paste, as the container last read it (kOfferPaste,
  // kOfferPasteLink); the clipboard's owner may not answer, so a box never reads it for its menu itself.
  XM_CLIPBOARD_OFFER = WM_CLIPBOARDUPDATE,
  XM_TITLE_DOUBLE_CLICK = 2093,  // the title strip's WM_NCLBUTTONDBLCLK as it came; E_ABORT: the box does nothing
};

// Answer bits of XM_CLIPBOARD_OFFER: a format a box takes (Paste), a preferred effect with the link bit (Paste
// shortcut).
inline constexpr LRESULT kOfferPaste = 1;
inline constexpr LRESULT kOfferPasteLink = 2;

// Element timer of the pending drop placements.
constexpr UINT kPlacementTimer = 2001;
// Title buttons a box view adds.
enum : int { kBtnViewSwitch = 1005, kBtnBack = 6000, kBtnFolder = 6001 };

// The shell settings a box follows; read afresh each time from the shell, or from a test's source.
struct box_shell_state {
  bool single_click = false;
  int icon_underline = 0;
  bool icons_only = false;
  SIZE spacing{75, 75};  // desktop icon spacing
};
box_shell_state current_box_shell_state();
void set_box_shell_state_source(box_shell_state (*source)());  // null: the shell's own
// The shell's "icons only, never thumbnails" alone, as current_box_shell_state() gives it (UI thread; the
// shell's own value is read again when the last read is half a second old).
bool box_shell_icons_only();

// The in-place editor a box opens over an item's title (the element gets frame::kMsgBoxRename with the final
// text):
// by default the program's shared rename editor (xlib/xedit.h); tests may install their own (an empty
// function puts the shared one back).
using item_edit_request = xedit_request;
void set_item_rename_editor(std::function<bool(const item_edit_request&)> editor);
// The file engine of the renames a box makes (items/file_operations.h); tests may install their own (null puts
// the shell's back). The engine must live while it is installed.
struct file_engine;
void set_item_rename_engine(const file_engine* engine);

// Points of drop placements: (-32768, -32768) is no point.
constexpr POINT kNoPoint{-32768, -32768};

class folder_view : public item_view, public Json::Ijsonizable, public ShellBrowser {
 public:
  folder_view();
  ~folder_view() override;

  WIN_BEGIN_MSG_MAP(folder_view)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_fv_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_fv_destroy)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_fv_size)
    WIN_MESSAGE_HANDLER(WM_MOVE, on_fv_move)
    WIN_MESSAGE_HANDLER(XM_FIRST_PAINT, on_fv_first_paint)
    WIN_MESSAGE_HANDLER(WM_NCLBUTTONDBLCLK, on_fv_title_double_click)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi_changed)
    WIN_MESSAGE_HANDLER(frame::kMsgDisplayChange, on_display_changed)
    WIN_MESSAGE_HANDLER(XM_BOX_FONT_CHANGED, on_font_change)
    WIN_MESSAGE_HANDLER(XM_VIEW_BUTTON, on_view_button)
    WIN_MESSAGE_HANDLER(XM_CUT_MARK, on_cut_mark)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_fv_timer)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_fv_command)
    WIN_MESSAGE_HANDLER(XM_SET_TEXT, on_new_box_name)
    WIN_MESSAGE_HANDLER(XM_SELECT_TAB, on_select_page)
    WIN_MESSAGE_HANDLER(XM_EXPAND_DONE, on_expand_done)
    WIN_MESSAGE_HANDLER(XM_DRAG_ENTER, on_item_drag)
    WIN_MESSAGE_HANDLER(XM_DRAG_OVER, on_item_drag)
    WIN_MESSAGE_HANDLER(XM_DRAG_LEAVE, on_item_drag)
    WIN_MESSAGE_HANDLER(XM_DROP, on_item_drag)
    WIN_MESSAGE_HANDLER(XM_DRAG_STEP, on_box_move)
    WIN_MESSAGE_HANDLER(XM_DRAG_END, on_box_move)
    WIN_MESSAGE_HANDLER(XM_TAB_DRAG, on_box_move)
    WIN_MESSAGE_HANDLER(XM_TAB_DRAG_END, on_box_move)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_fv_key)
    WIN_MESSAGE_HANDLER(WM_SYSKEYDOWN, on_fv_key)
    WIN_MESSAGE_HANDLER(WM_CHAR, on_fv_char)
    WIN_MESSAGE_HANDLER(WM_MOUSEWHEEL, on_fv_wheel)
    WIN_MESSAGE_HANDLER(WM_XBUTTONDOWN, on_fv_xbutton)
    WIN_MESSAGE_HANDLER(WM_RBUTTONUP, on_fv_rbutton_up)
    WIN_CHAIN_MSG_MAP(item_view)
  WIN_END_MSG_MAP()

  // --- JSON ---
  // {"category": the record, "folders": [child views]}; always true.
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  // arg1: parent element id, arg2: container element id. False when the value is no object.
  bool from_json(const Json::Value& value, int parent_id = 0, int container_id = 0) override;
  // The same through a plain record: what to_json writes (the place and roll-up state taken as to_json takes
  // them), and a view read from a record as from_json reads it (the items' file facts from the records when they
  // hold them).
  void take_record(view_record& out);
  bool from_record(view_record&& record, int parent_id, int container_id);

  // --- Record and container ---
  std::shared_ptr<category_data> category() const { return category_; }
  void set_category(std::shared_ptr<category_data> category) { category_ = std::move(category); }
  int category_type() const { return category_ ? category_->category_type() : 0; }
  bool is_desktop_view() const { return category_type() == category_data::type_desktop; }
  bool is_folder_category() const;
  bool is_primary() const { return category_ && category_->primary(); }
  std::vector<std::shared_ptr<folder_view>> child_views() const;
  int container_id() const { return container_id_; }
  void set_container_id(int id) { container_id_ = id; }
  void set_title_buttons(bool lock, bool close, bool expand, bool view_switch);
  void set_lnk_arrow(int value) { lnk_arrow_ = value; }
  int lnk_arrow() const { return lnk_arrow_; }
  void set_box_font(const frame::font_info& font) { box_font_ = font; }
  const frame::font_info& box_font() const { return box_font_; }
  // The look of the items as the container resolved it from the record and the theme: title font, shortcut
  // arrows, icons without titles. Taken at once; a created view measures its items again.
  void set_item_look(const frame::font_info& font, int lnk_arrow, bool only_icon);
  // Takes the settings of the record (arrangement, list view, icons only, shell state) into the view and
  // measures everything; used when a view is made or its record changes.
  void apply_category();
  void copy_look_from(const folder_view& other);

  // --- Items ---
  bool add_app(const std::shared_ptr<app_data>& app);
  // Adds many items as add_app() for each would (selected, the last one scrolled into view), with one repaint;
  // one by one while drop places wait or the box keeps itself sorted.
  void add_apps(const app_list& apps);
  bool add_app_item(const std::shared_ptr<app_data>& app);
  // An item that comes back to the slot it had (its file went and came back under its name): in an arranged box the
  // items from that slot on move up one; a box that keeps itself sorted sorts it in.
  bool add_app_at(const std::shared_ptr<app_data>& app, int slot);
  // add_app_item for many items, in one pass over the grid (a box filled from its record).
  void add_app_items(const app_list& apps);
  bool update_app(const std::shared_ptr<app_data>& app);
  // The same for an item that took its new facts, names and tip already (read on a worker): shown again without a
  // look at the disk or a question to the shell.
  bool show_app_update(const std::shared_ptr<app_data>& app);
  // An item that took the facts it lacked: one that comes, leaves or dims by them is shown anew as after a change;
  // otherwise its label follows its name (a folder keeps its extension) and a sorted view sorts again (once, at a
  // batch's end), and its icon, which the facts do not decide, is not asked for again.
  void show_app_facts(const std::shared_ptr<app_data>& app, bool was_shown, bool was_dimmed);
  bool remove_app(const std::shared_ptr<app_data>& app);
  bool hide_app(const std::shared_ptr<app_data>& app);
  bool move_app_to(const std::shared_ptr<app_data>& app, const std::shared_ptr<folder_view>& target, int slot,
                   bool select);
  // Moves many items this view holds into another view, as move_app_to(app, target, -1, select) for each would
  // (free slots or the end, selected there when asked, the last one scrolled into view), with one repaint of
  // each view instead of one per item. False when the target is this view or either has no record.
  bool move_apps_to(const app_list& apps, const std::shared_ptr<folder_view>& target, bool select);
  bool rename_app(const std::shared_ptr<app_data>& app, const std::wstring& new_path);
  // An item that took its new path, facts and names already (read on a worker): its label and icon follow, with no
  // look at the disk or question to the shell.
  bool show_app_renamed(const std::shared_ptr<app_data>& app);
  bool begin_rename_app(const std::shared_ptr<app_data>& app);
  // The entry of an item shown by this view, or empty.
  std::shared_ptr<ui_app> entry_of(const std::shared_ptr<app_data>& app) const;
  // Marks the item at a slot as cut (drawn faded) or not, and repaints it; false when no item is there.
  bool set_cut(int slot, bool cut);
  // Makes a new folder in `directory` named by the language table (numbered when the name is taken), tells the
  // container it is the pending new item (3082, so it opens for renaming when it arrives) and keeps a place
  // for it. S_OK, or E_FAIL when the folder could not be made (then nothing is told or kept); `directory` itself
  // is never made (E_FAIL when it is not there).
  HRESULT new_folder(const std::wstring& directory);

  // --- Drag and drop ---
  // Pastes the clipboard (10018, or 10019 as shortcuts) at a screen point; S_OK or E_FAIL.
  HRESULT paste(int command, POINT screen) { return paste_into_box(*this, command, screen); }
  const box_drop& drop_side() const { return drop_; }
  const box_mover& mover() const { return mover_; }
  // Paints an entry at a rectangle of another target (a drag image), as the view paints it.
  void paint_item(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state) {
    draw_item(dc, rt, item, rc, state);
  }
  void post_to_container(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  // What the clipboard offers a paste into this box (kOfferPaste, kOfferPasteLink) as its container last read it;
  // nothing without a container.
  LRESULT clipboard_offer();

  // --- Drop placements ---
  void add_drop_placements(int kind, const POINT* point, int count);
  int take_drop_placement(POINT* point, bool remove);
  void clear_drop_placements(int kind);
  size_t drop_placement_count() const { return placements_.size(); }

  // --- Sorting and layout ---
  void relayout(bool resort_now);
  void clear_sorted() { keep_sorted_ = false; }
  bool keeps_sorted() const { return keep_sorted_; }
  void resort();
  // A batch of changes (the folder watcher's): the sorting and renumbering the changes ask for is done once, when
  // the last batch ends (nothing when `apply` is false: the view is going away), and the last item added is scrolled
  // into view then, where the sorting put it (a batch may span several messages: the view does not scroll to every
  // item on the way). Batches nest.
  void begin_changes() { ++changes_depth_; }
  void end_changes(bool apply);
  // How often the view was sorted (for tests and measurements).
  int sort_count() const { return sorts_; }
  bool is_sorted_box() const;
  void sort(int direction_cmd, int sort_cmd);
  void on_view_command(int command);
  void update_item_spacing();
  void update_view_button(int index);
  // Clock and zone of "group by time" (tests replace them).
  void set_local_clock(local_clock clock) { clock_ = std::move(clock); }

  // --- Metrics and painting ---
  void update_item_metrics(bool refresh_labels);
  void update_item_fonts();
  // An entry's title, read from its item (asked of the shell again with `refresh_name`) and measured at once.
  void update_item_label(const item_ptr& item, bool refresh_name);
  // An item's changed facts (or new path) shown: its entry, label (its name asked of the shell again when
  // `ask_name`), icon and place.
  bool show_app_change(const std::shared_ptr<app_data>& app, bool ask_name);
  void show_renamed(const std::shared_ptr<app_data>& app, bool ask_name);
  // The title alone; its measure is taken when the grid first needs it (measure_item_title).
  void set_item_title(const item_ptr& item, bool refresh_name);
  void measure_item_title(const item_ptr& item);
  void request_icon(const item_ptr& item, int draw_mode);
  void set_app_icon(const std::shared_ptr<app_data>& app, std::shared_ptr<Gdiplus::Bitmap> icon,
                    std::shared_ptr<Gdiplus::Bitmap> overlay, win::com_ptr<IWICBitmapSource> wic_icon,
                    win::com_ptr<IWICBitmapSource> wic_overlay);
  HFONT item_font() const { return font_.get(); }
  HFONT hot_item_font() const { return hot_font_.get(); }

  // --- Child boxes ---
  RECT validate_child_rect(const RECT& rc);
  RECT fit_child_rect(const RECT& rc);
  // The page before the current page of the nearest navigation box (this view or upwards); empty when none.
  std::shared_ptr<folder_view> previous_tab_view() const;
  // The view that shows the items of this box: a category box itself; for a tab box the view of its current
  // tab, down to a category box (a directory box with only its leader tab is itself); 0 when none.
  int content_box_id() const;

  // --- The shell's menu handlers (ShellBrowser) ---
  std::uint32_t shell_box_id() override { return category_ ? category_->id() : 0; }
  HWND shell_host_window() override { return get_host(); }
  unique_pidl shell_directory_pidl() override;
  // A box selects nothing the shell asks for.
  void shell_select_items(const std::vector<LPCITEMIDLIST>&) override {}
  // Kept as the pending new item (with the menu's point, when given) for the box's commands to act on.
  void shell_new_item(LPCITEMIDLIST item, const POINT* screen_point) override;
  LPCITEMIDLIST pending_new_item() const { return pending_new_item_.get(); }
  // The screen point of the pending new item; kNoPoint when none was given.
  POINT pending_new_point() const { return pending_new_point_; }
  unique_pidl take_pending_new_item();

  // --- Commands and menus ---
  box_commands& commands() { return commands_; }
  box_shell_menu& shell_menu() { return shell_menu_; }
  // The context menu at a screen point for the selected entries (none: the box's background).
  void show_context_menu(POINT screen_point, const std::vector<item_ptr>& selected, bool extended);
  // The item the context menu was opened on (the shell's "rename" renames it).
  std::shared_ptr<ui_app> context_item() const { return context_item_; }
  void set_context_item(const item_ptr& item) { context_item_ = std::dynamic_pointer_cast<ui_app>(item); }
  // Sends the item's path to the previewers: VK_LEFT switches, VK_SPACE toggles, VK_ESCAPE closes.
  void preview_item(const item_ptr& item, int key);
  // Tells the user in a tip at the box: the language text of `text_id`.
  void tell(const wchar_t* text_id);
  using item_view::tick_count;

 protected:
  // item_view.
  void draw_item(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state) override;
  void close_open_rename() override;
  void begin_rename(const item_ptr& item) override;
  // The editor's final text renames the item, or every item selected when the rename began (each keeps its own
  // extension; taken names are numbered). A text that cannot be a file name renames nothing. A single item is
  // never given a number: on a taken name, or any failure but the user's cancel, it keeps its name and the user
  // is told.
  void end_rename(const item_ptr& item, const std::wstring& text) override;
  void open_item(const item_ptr& item) override;
  void begin_drag(POINT press) override { drag_selected_items(*this, press); }
  void item_clicked(const item_ptr& item) override;
  void keyboard_moved(const item_ptr& item, bool flag) override;
  // The pointer rests on an entry: its tooltip shows the item's name at once, and the info tip too once read (an
  // item whose tip is still to be read asks for it, on a worker: info_tips).
  void show_tooltip_of(const item_ptr& item) override;

  // Drawing parts (client coordinates for the background and mark; the item's own rectangle for the rest).
  void draw_insert_mark(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state);
  void draw_item_background(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state);
  void draw_item_icon(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state, bool list);
  void draw_item_title(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state, bool list);
  // Where an item drawn in `rc` shows its title; false when it shows none (icons only).
  bool item_title_rect(const item_ptr& item, const RECT& rc, bool list, RECT& out) const;

  LRESULT on_fv_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_destroy(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_display_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_font_change(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_view_button(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_cut_mark(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_timer(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2056: a new name for the box (wParam 2096 when it came from a tab's text).
  LRESULT on_new_box_name(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2063: a tab page was selected; the record remembers it and the outer box's title follows the page.
  LRESULT on_select_page(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2097: a roll-up or expansion completed; the record keeps the state.
  LRESULT on_expand_done(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2057, 2059, 2060, 2061: items dragged over the box and dropped (passed on to the item area afterwards).
  LRESULT on_item_drag(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2075, 2076, 2090, 2091: the box moved by its title strip, a page dragged out by its tab.
  LRESULT on_box_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // WM_MOVE, WM_SIZE: the record takes the box's place (its full rectangle, rolled up or not).
  LRESULT on_fv_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // 2092: a folder box asks its container for its folder's items.
  LRESULT on_fv_first_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // A double click on the title strip: the container may take it (E_ABORT), else the box rolls up or down.
  LRESULT on_fv_title_double_click(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // Shortcuts, type-ahead, Ctrl+wheel and button X1 (box_commands).
  LRESULT on_fv_key(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_char(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_wheel(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_fv_xbutton(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // The right button: the item under it (or none) is what the context menu is about.
  LRESULT on_fv_rbutton_up(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

 private:
  std::shared_ptr<ui_app> create_app_item(const std::shared_ptr<app_data>& app, int slot);
  void insert_app_item(const item_ptr& item, int slot);
  // Many entries at once, each into a free slot (see item_view::insert_items).
  void insert_app_items(const std::vector<item_ptr>& items, const std::vector<int>& slots = {});
  bool drop_app_item(const std::shared_ptr<app_data>& app);
  void add_title_buttons();
  item_ptr make_caption(const std::wstring& key);
  // The record takes the element's full rectangle in its parent's client coordinates.
  void record_place();
  // The slot under a client point (the place a dropped or created file lands).
  int slot_at_point(POINT pt);
  // An item's info tip came: its entry's tooltip shows it, at once when the pointer is still on it.
  void info_tip_read(const std::shared_ptr<app_data>& app);

  std::shared_ptr<category_data> category_;
  xfont font_;
  xfont hot_font_;
  HFONT two_line_font_ = nullptr;  // the font two_line_height_ was measured in
  int two_line_height_ = 0;
  std::shared_ptr<ui_app> context_item_;
  std::multimap<int, POINT> placements_;
  int container_id_ = 0;
  bool keep_sorted_ = false;
  int sorts_ = 0;
  int changes_depth_ = 0;       // batches of changes open
  bool resort_due_ = false;     // asked for while a batch was open
  bool renumber_due_ = false;
  std::weak_ptr<ui_app> show_after_changes_;  // the last item added while a batch was open: scrolled to at its end
  bool buttons_[4] = {true, false, true, true};  // lock, close, expand, view switch
  int lnk_arrow_ = 1;
  icon_blender icon_blender_;  // draws the items' pictures that need no scaling
  unique_pidl pending_new_item_;
  POINT pending_new_point_ = kNoPoint;
  frame::font_info box_font_;
  local_clock clock_ = system_local_clock();
  box_drop drop_{*this};
  box_mover mover_{*this};
  box_commands commands_{*this};
  box_shell_menu shell_menu_{*this};
  std::unique_ptr<info_tips> tips_;  // made when an item first asks
  std::weak_ptr<ui_item> tip_entry_;  // the entry whose tooltip shows now
};

// Lookups along the element tree (the loaders of views are in view_record.h).
std::shared_ptr<folder_view> find_folder_view(int id);
std::shared_ptr<folder_view> find_desktop_view(int id);
bool parent_is_desktop_view(int id);
bool parent_is_folder_box(int id);
bool parent_is_not_folder_box(int id);
int outermost_box_id(int id);
// The view with that id when it is a desktop view, else the box that holds it directly on a desktop view.
std::shared_ptr<folder_view> find_outermost_box(int id);
std::shared_ptr<folder_view> find_folder_box_ancestor(const std::shared_ptr<folder_view>& view);
// The navigation box above an element, reached through directory boxes only; empty when another kind of view
// (or none) comes first.
std::shared_ptr<folder_view> find_navigation_box(int id);
