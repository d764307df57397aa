#pragma once
// The mouse and keyboard side of an item grid as a model: selection (click, Shift, Ctrl, rubber band,
// keyboard), hover and single-click mode, the drag start, the delayed rename trigger and the end of a rename.
// It works on an `item_grid` and talks to the outside only through `Igrid_input_host`: the element that shows
// the grid (redraws, capture, timers, tooltip, cursor, scrolling) and the box behind it (open, rename, drag,
// notifications). Clock and double-click time come from the host too, so tests can drive them.
#include <windows.h>

#include <string>

#include "items/item_grid.h"

// Timers of the grid.
enum : UINT { kRenameTimer = 1000, kEdgeScrollTimer = 1001 };

class Igrid_input_host {
 public:
  // The element.
  virtual void redraw_item(const item_ptr& item) = 0;
  virtual void invalidate_rect(const RECT& rc) = 0;  // client coordinates
  virtual void invalidate_all() = 0;
  virtual void capture_mouse() = 0;
  virtual void release_mouse() = 0;
  virtual bool has_mouse_capture() const = 0;
  virtual bool has_focus() const = 0;
  virtual bool is_shown() const = 0;
  virtual bool has_tab_page() const = 0;  // the element shows a tab page of its own
  virtual void start_timer(UINT timer, UINT ms) = 0;
  virtual void stop_timer(UINT timer) = 0;
  virtual void set_tooltip(const std::wstring& text) = 0;
  // The pointer rests on an entry (null: on none): its tooltip is shown.
  virtual void show_tooltip_of(const item_ptr& item) { set_tooltip(item ? item->tooltip_text() : std::wstring()); }
  virtual void set_hand_cursor(bool hand) = 0;  // false: the element's own cursor
  virtual void ensure_visible(const item_ptr& item) = 0;
  virtual void auto_scroll(bool start) = 0;
  virtual void context_menu_at(POINT client_pt) = 0;  // the context-menu key
  virtual DWORD tick_count() = 0;
  virtual UINT double_click_time() = 0;
  // The box.
  virtual void open_item(const item_ptr& item) = 0;  // empty: double click on empty space
  virtual void item_clicked(const item_ptr& item) = 0;
  virtual void selection_changed(const item_ptr& item, bool selected) = 0;
  virtual void keyboard_moved(const item_ptr& item, bool flag) = 0;
  // A rename editor that is still open delivers its text and closes, before a new rename begins.
  virtual void close_open_rename() {}
  virtual void begin_rename(const item_ptr& item) = 0;
  virtual void end_rename(const item_ptr& item, const std::wstring& text) = 0;
  virtual void begin_drag(POINT press_pt) = 0;

 protected:
  ~Igrid_input_host() = default;
};

class grid_input {
 public:
  grid_input(item_grid& grid, Igrid_input_host& host) : grid_(grid), host_(host) {}
  grid_input(const grid_input&) = delete;
  grid_input& operator=(const grid_input&) = delete;

  // --- Selection ---
  // The one way the selection changes: select (exclusive empties it first) or deselect (an empty entry
  // empties the whole selection, without notifications). An entry other than the current one clears the
  // current entry.
  void select_item(item_ptr item, bool select, bool exclusive);
  // Adds many entries to the selection as select_item(e, true, false) for each would, without repainting any:
  // the caller repaints the view once.
  void add_to_selection(const std::vector<item_ptr>& items);
  const slot_map& selection() const { return selection_; }
  void set_selection(const slot_map& selection) { selection_ = selection; }
  bool is_selected(const item_ptr& item) const;
  // The selection keyed by the slots its entries hold now (after a renumbering or a sort).
  void rekey();
  // An entry left the grid: every reference to it goes.
  void forget(const item_ptr& item);
  // A copy of the selection at the start of a rename, given back once.
  slot_map take_saved_selection();

  // --- Messages (client points) ---
  void on_lbutton_down(WPARAM keys, POINT pt);
  void on_lbutton_up(POINT pt);
  void on_lbutton_dblclk(POINT pt);
  void on_mouse_move(POINT pt);
  void on_rbutton_down(POINT pt);
  void on_rbutton_up(POINT pt);
  void on_capture_changed(bool to_other_window);
  void on_mouse_leave();
  void on_kill_focus();
  // True when the key acted. `ctrl`: Ctrl is held now.
  bool on_key_down(UINT vk, bool ctrl);
  // True for the grid's own timers.
  bool on_timer(UINT timer);
  // The rename editor's final text. A text that cannot be a file name renames nothing.
  void on_rename_done(const std::wstring& text);

  // --- Operations ---
  void click(WPARAM keys, POINT pt);
  bool navigate(UINT vk);
  void start_drag(POINT pt);
  void request_rename(item_ptr item, bool arm);
  void begin_band(POINT pt);
  void track_band(POINT pt);
  void end_band();
  void update_band_selection(const RECT& rc);

  // --- Painting ---
  // 0 plain, 1 highlighted, 2 selected, 3 selected and highlighted.
  int item_state(const item_ptr& item) const;
  // The entries of `visible` in drawing order: slot order, the current entry (the hot one in single-click
  // mode) last.
  std::vector<item_ptr> paint_order(const slot_map& visible) const;
  // The band in client coordinates, normalised and clipped to the client size; false when none is active.
  bool band_rect(RECT& rc) const;

  // --- State ---
  bool band_active() const { return band_active_; }
  const slot_map& band_items() const { return band_items_; }
  const item_ptr& right_pressed() const { return right_pressed_; }
  const item_ptr& rename_item() const { return rename_item_; }
  const item_ptr& drag_item() const { return drag_item_; }
  bool dragging() const { return dragging_; }
  POINT left_press() const { return left_press_; }
  WPARAM press_keys() const { return press_keys_; }
  const item_ptr& insert_mark_item() const { return insert_mark_; }
  const item_ptr& drop_highlight_item() const { return drop_highlight_; }
  void set_insert_mark_item(const item_ptr& item);
  void set_drop_highlight_item(const item_ptr& item);
  void set_drag_threshold(int pixels) { drag_threshold_ = pixels; }
  int drag_threshold() const { return drag_threshold_; }

 private:
  bool in_client(POINT pt) const;
  void redraw(const item_ptr& item) {
    if (item) host_.redraw_item(item);
  }
  // Items that change their look together: one by one while they are few, else the whole element at once (a
  // selection of thousands, such as the start's listing, would cost an invalidation of the window each).
  void redraw(const slot_map& items);
  RECT band_client(POINT end) const;

  item_grid& grid_;
  Igrid_input_host& host_;
  slot_map selection_;
  slot_map band_items_;
  slot_map saved_selection_;
  item_ptr right_pressed_;
  item_ptr rename_item_;
  item_ptr drag_item_;
  item_ptr insert_mark_;
  item_ptr drop_highlight_;
  item_ptr last_clicked_;
  POINT band_start_{0, 0};
  POINT band_end_{0, 0};
  bool band_active_ = false;
  WPARAM press_keys_ = 0;
  POINT left_press_{0, 0};
  POINT right_press_{0, 0};
  bool dragging_ = false;
  int drag_threshold_ = 5;
  DWORD last_click_time_ = 0;
  DWORD last_rename_time_ = 0;
};
