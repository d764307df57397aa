#pragma once
// item_view: the item area of a box as an element. It keeps the box's entries in a grid of numbered slots
// (item_grid), scrolls auto-arranged grids, paints the visible entries by handing each one with its rectangle
// and state to draw_item, and turns mouse and keyboard messages into selection, hover, band, drag, open and
// rename through its input model (grid_input). What an entry is (a file, a caption) is the box's business:
// the box derives from item_view and overrides the virtual operations below.
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "items/item_grid.h"
#include "items/item_input.h"
#include "frame/private_messages.h"
#include "xlib/xbox.h"

class item_view : public xbox, protected Igrid_input_host {
 public:
  item_view();
  ~item_view() override;

  WIN_BEGIN_MSG_MAP(item_view)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_iv_size)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_iv_kill_focus)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_iv_paint)
    WIN_MESSAGE_HANDLER(XM_PAINT_D2D, on_iv_paint)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_iv_key_down)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_iv_timer)
    WIN_MESSAGE_HANDLER(WM_MOUSEMOVE, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_LBUTTONDOWN, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_LBUTTONUP, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_LBUTTONDBLCLK, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_RBUTTONDOWN, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_RBUTTONUP, on_iv_mouse)
    WIN_MESSAGE_HANDLER(WM_CAPTURECHANGED, on_iv_capture_changed)
    WIN_MESSAGE_HANDLER(WM_MOUSELEAVE, on_iv_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_iv_dpi_changed)
    WIN_MESSAGE_HANDLER(XM_RELEASE_CACHE, on_iv_release_cache)
    WIN_MESSAGE_HANDLER(XM_EXPAND_CHANGED, on_iv_expand_changed)
    WIN_MESSAGE_HANDLER(frame::kMsgBoxRename, on_iv_rename_done)  // the rename editor's final text (const wchar_t*)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()

  // --- Settings (plain stores; no repaint) ---
  void set_cell_size(SIZE size) { grid_.set_cell_size(size); }
  SIZE cell_size() const { return grid_.cell_size(); }
  void set_icon_size(SIZE size) { grid_.set_icon_size(size); }
  SIZE icon_size() const { return grid_.icon_size(); }
  void set_gaps(int horizontal, int vertical) { grid_.set_gaps(horizontal, vertical); }
  SIZE gaps() const { return grid_.gaps(); }
  void set_arrange_type(unsigned type) { grid_.set_arrange_type(type); }
  unsigned arrange_type() const { return grid_.arrange_type(); }
  bool is_horizontal() const { return grid_.is_horizontal(); }
  bool is_vertical() const { return grid_.is_vertical(); }
  bool is_auto_arranged() const { return grid_.is_auto_arranged(); }
  void set_list_view(bool on) { grid_.set_list_view(on); }
  bool list_view() const { return grid_.list_view(); }
  void set_only_icon(bool on) { grid_.set_only_icon(on); }
  bool only_icon() const { return grid_.only_icon(); }
  void set_single_click(bool on) { grid_.set_single_click(on); }
  bool single_click() const { return grid_.single_click(); }
  void set_icon_underline(int mode) { underline_ = mode; }
  int icon_underline() const { return underline_; }
  void set_fit_to_title(bool on) { grid_.set_fit_to_title(on); }

  // --- Geometry and lookup (client coordinates) ---
  int columns() { return synced().columns(); }
  int rows() { return synced().rows(); }
  item_ptr item_at(int slot) const { return grid_.item_at(slot); }
  bool item_rect(const item_ptr& item, RECT& rc) { return synced().item_rect(item, rc); }
  bool label_rect(const item_ptr& item, RECT& rc) { return synced().label_rect(item, rc); }
  item_ptr hit_test(POINT pt, int* slot = nullptr) { return synced().hit_test(pt, slot); }
  void items_in_rect(const RECT& rc, slot_map& out, bool cells = false) { synced().items_in_rect(rc, out, cells); }

  // --- Placement ---
  bool insert_item(const item_ptr& item, int slot);
  bool remove_item(const item_ptr& item);
  // Many entries at once, each into a free slot (the end when the grid arranges itself) or out of the grid: the
  // covered cells, the selection's keys and the scroll size are reckoned once, and the content repaints once.
  // `slots` (when not empty, one per entry) places each as insert_item would, in turn (-1: a free slot).
  void insert_items(const std::vector<item_ptr>& items, const std::vector<int>& slots = {});
  void remove_items(const std::vector<item_ptr>& items);
  int free_slot(int hint);
  void covered_slots(std::set<int>& out);
  void renumber_slots();
  const slot_map& items() const { return grid_.items(); }
  void set_items(const slot_map& items);
  bool empty() const { return grid_.empty(); }

  // --- Selection and state ---
  void select_item(const item_ptr& item, bool select, bool exclusive) { input_.select_item(item, select, exclusive); }
  slot_map selection() const { return input_.selection(); }
  void set_selection(const slot_map& selection) { input_.set_selection(selection); }
  slot_map take_saved_selection() { return input_.take_saved_selection(); }
  item_ptr current_item() const { return grid_.current(); }
  item_ptr hot_item() const { return grid_.hot(); }
  item_ptr drag_item() const { return input_.drag_item(); }
  item_ptr rename_item() const { return input_.rename_item(); }
  item_ptr insert_mark_item() const { return input_.insert_mark_item(); }
  void set_insert_mark_item(const item_ptr& item) { input_.set_insert_mark_item(item); }
  void set_drop_highlight_item(const item_ptr& item) { input_.set_drop_highlight_item(item); }
  void request_rename(const item_ptr& item, bool arm) { input_.request_rename(item, arm); }
  grid_input& input() { return input_; }

  // --- Scrolling (the box's own: xbox keeps the offset, the content size and the scroll bar) ---
  // The grid's content size becomes the box's scrollable size.
  void update_scroll_size();
  void scroll_home();
  void ensure_visible(const item_ptr& item) override;
  void auto_scroll(bool start) override;
  POINT scroll_pos() const { return get_scroll_pos(); }
  using xbox::set_scroll_pos;
  void set_scroll_pos(POINT pos) { xbox::set_scroll_pos(pos.x, pos.y); }
  SIZE content_size() const { return get_scroll_size(); }

  // --- Painting ---
  void redraw_item(const item_ptr& item) override;
  // Every entry's back buffer is drawn anew at the next paint.
  void invalidate_all_items();
  // The height of two title lines in a font.
  static int two_line_height(HFONT font);

  // Clock and double-click time (tests replace them; null: the system's).
  static void set_clock(DWORD (*tick)(), UINT (*double_click)());

 protected:
  // --- What the box implements ---
  virtual void draw_item(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state);
  void begin_rename(const item_ptr&) override {}
  void end_rename(const item_ptr&, const std::wstring&) override {}
  void begin_drag(POINT) override {}
  void open_item(const item_ptr&) override {}
  void item_clicked(const item_ptr&) override {}
  void selection_changed(const item_ptr&, bool) override {}
  void keyboard_moved(const item_ptr&, bool) override {}

  // How the grid has an entry's title measured (see item_grid::set_title_measure).
  void set_title_measure(std::function<void(const item_ptr&)> measure) { grid_.set_title_measure(std::move(measure)); }
  // The grid with the element's client area and scroll offset brought in.
  item_grid& synced();
  const item_grid& grid() const { return grid_; }

  // Igrid_input_host (the element side).
  void invalidate_rect(const RECT& rc) override;
  void invalidate_all() override;
  void capture_mouse() override { set_capture(1); }
  void release_mouse() override { release_capture(); }
  bool has_mouse_capture() const override { return has_capture(); }
  bool has_focus() const override { return xwnd::has_focus(); }
  bool is_shown() const override { return is_visible(); }
  bool has_tab_page() const override { return get_current_tab() != 0; }
  void start_timer(UINT timer, UINT ms) override;
  void stop_timer(UINT timer) override;
  void set_tooltip(const std::wstring& text) override { set_tooltip_text(text); }
  void set_hand_cursor(bool hand) override;
  void context_menu_at(POINT pt) override;
  DWORD tick_count() override;
  UINT double_click_time() override;

  LRESULT on_iv_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_key_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_timer(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_capture_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_mouse_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_release_cache(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_expand_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_iv_rename_done(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

  void paint(HDC dc, ID2D1RenderTarget* rt, const RECT& dirty);
  // The pictures kept by entries that no longer show (scrolled out of the box) are given back: a box of
  // thousands of entries would otherwise keep a surface for every entry it ever showed.
  void release_hidden_pictures();

 private:
  item_grid grid_;
  grid_input input_{grid_, *this};
  // The entries that may hold a picture of their own (each painted since its picture was last given back).
  std::map<const ui_item*, std::weak_ptr<ui_item>> pictured_;
  int underline_ = 0;
};
