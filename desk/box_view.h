#pragma once
// What the desktop side needs of a box view: the element that shows one category record (a box, a tab, or the
// desktop view of a monitor) with its items. The desktop container works through `Ibox_view`; the view behind
// it is the item layer's box view (folder_view), wrapped by `folder_box` (folder_box.h).
//
// A view's JSON is {"category": its category record, "folders": [its child views]}; reading it registers the
// view with its container (the item layer's `Icontainer`: add_view creates the element) before its children
// are read, parents first.
#include <windows.h>

#include <memory>
#include <vector>

#include "frame/font_info.h"
#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/app_icon.h"
#include "items/category_data.h"
#include "items/view_record.h"

class xwnd;

namespace desk {

class Ibox_view;
using view_ptr = std::shared_ptr<Ibox_view>;
using view_list = std::vector<view_ptr>;

class Ibox_view : public Json::Ijsonizable {
 public:
  static constexpr const char* kKeyCategory = view_record::kKeyCategory;
  static constexpr const char* kKeyFolders = view_record::kKeyFolders;
  static constexpr const wchar_t* kLeaderTag = L"__catg_leader_";

  ~Ibox_view() override = default;

  // The element (a shared pointer owns it; it is registered once add_view has created it).
  virtual xwnd& element() = 0;
  std::shared_ptr<xwnd> element_ptr();
  int element_id();

  virtual std::shared_ptr<category_data> category() const = 0;
  virtual void set_category(std::shared_ptr<category_data> category) = 0;
  // The container element the view reports to.
  virtual void set_container_id(int id) = 0;
  virtual int container_id() const = 0;
  // The look the container resolved for the items (title font, shortcut arrows, icons without titles) and the
  // box's own background picture (empty: none).
  virtual void set_item_look(const frame::font_info& item_font, int lnk_arrow, bool only_icon,
                             const std::wstring& background_image) = 0;
  // The child views in child order.
  virtual void child_views(view_list& out) = 0;
  // The view with its child views as plain data (what to_json writes), and a view read from such a record (as
  // from_json reads one).
  virtual void take_record(view_record& out) = 0;
  virtual bool from_record(view_record&& record, int parent_id, int container_id) = 0;

  // Items (see the box view of the item layer for the rules).
  // Adds to the category list and shows the item: at a pending drop place, a free slot or the end. False when
  // the item is not shown.
  virtual bool add_app(const std::shared_ptr<app_data>& item) = 0;
  // The same for many items (a listing), with one repaint of the view.
  virtual void add_apps(const app_list& items) = 0;
  // Shows an item of the category at its stored slot.
  virtual void add_app_item(const std::shared_ptr<app_data>& item) = 0;
  // The same for many items, in one pass (a box filled from its record).
  virtual void add_app_items(const app_list& items) = 0;
  // Adds to the category list and shows an item at a slot it had before (its file came back under its name).
  virtual void add_app_at(const std::shared_ptr<app_data>& item, int slot) = 0;
  virtual void remove_app(const std::shared_ptr<app_data>& item) = 0;
  virtual void update_app(const std::shared_ptr<app_data>& item) = 0;
  virtual void rename_app(const std::shared_ptr<app_data>& item, const std::wstring& new_path) = 0;
  // The same for an item that took its new facts (and names), or its new path, already: nothing is read here.
  virtual void show_app_update(const std::shared_ptr<app_data>& item) = 0;
  // The same for an item that took the facts it lacked (a stored item looked for, a listing): shown anew only as far
  // as they change what the view shows, given whether it was shown and dimmed before.
  virtual void show_app_facts(const std::shared_ptr<app_data>& item, bool was_shown, bool was_dimmed) = 0;
  virtual void show_app_renamed(const std::shared_ptr<app_data>& item) = 0;
  virtual void set_app_icon(const std::shared_ptr<app_data>& item, const icon_request& icons) = 0;
  virtual void begin_rename_app(const std::shared_ptr<app_data>& item) = 0;
  // Kind (1 or 2) of the first pending drop placement, removed when asked; 0 when none.
  virtual int take_drop_placement(POINT* point, bool remove) = 0;
  // Later additions are not re-sorted until the next sort.
  virtual void clear_sorted() = 0;
  virtual void relayout(bool resort) = 0;
  // A batch of file changes: sorting and renumbering wait for its end (see folder_view::begin_changes).
  virtual void begin_changes() = 0;
  virtual void end_changes(bool apply) = 0;
  virtual bool empty() const = 0;
  // Clears the selection and scrolls to the origin.
  virtual void select_none_and_home() = 0;
  // Moves `rc` (in this view's client coordinates) to the first free place for a child box.
  virtual void fit_child_rect(RECT& rc) = 0;
  // Keeps `rc` when it is a free place inside this view for a child box, else fits it.
  virtual void validate_child_rect(RECT& rc) = 0;

  // Moves an item this view holds into `target` at `slot` (-1: a free slot, or the end when the target arranges
  // itself); the target may be this view (the item changes its slot). Selected in the target when asked.
  virtual bool move_app_to(const std::shared_ptr<app_data>& item, const view_ptr& target, int slot,
                           bool select) = 0;
  // Moves many items this view holds into another view (free slots, or the end), as move_app_to(item, target,
  // -1, select) for each would, with one repaint of each view.
  virtual bool move_apps_to(const app_list& items, const view_ptr& target, bool select) = 0;
  // Queues `count` placements of a kind (1 or 2) for arriving files, at a point or (null) anywhere.
  virtual void add_drop_placements(int kind, const POINT* point, int count) = 0;
  // The record's icon size with the item cells measured again; the record's and the grid's arrangement.
  virtual void set_icon_size(SIZE size) = 0;
  virtual void set_arrange_type(std::uint32_t type) = 0;
  virtual bool is_auto_arranged() const = 0;
  // Gives the shown items consecutive slots when the grid arranges itself, else keeps their slots in the grid.
  virtual void renumber_slots() = 0;
  // The look of the items as shown now: title font, shortcut arrows, icons without titles.
  virtual frame::font_info item_font() const = 0;
  virtual int lnk_arrow() const = 0;
  virtual bool only_icon() const = 0;
  // Each changes the view only; the caller keeps the record. A new font is measured when the element gets
  // message 2094; an arrow or icons-only change repaints every item picture.
  virtual void set_item_font(const frame::font_info& font) = 0;
  virtual void set_lnk_arrow(int value) = 0;
  virtual void set_only_icon(bool on) = 0;
  // Selects the tab page `tab` (a child of this view); false when it is none of its tabs.
  virtual bool select_tab(const view_ptr& tab) = 0;

  // Facts of the category record (0 / empty without one).
  int category_type() const;
  std::uint32_t box_id() const;
  std::wstring tag() const;
  std::wstring directory() const;
  bool is_desktop_view() const { return category_type() == category_data::type_desktop; }
  // A view with tabs: directory, multi and navigation boxes.
  bool is_folder_category() const;
  bool awaits_drop() { return take_drop_placement(nullptr, false) != 0; }
};

// The box view of an element id; null when the id names no element or no box view.
view_ptr find_view(int element_id);
// The box view holding `v` (its element's parent); null for a top view or none.
view_ptr parent_of(const view_ptr& v);
// The element's full window rectangle in the client coordinates of `in` (screen coordinates without it).
RECT rect_in(xwnd& e, const view_ptr& in);

}  // namespace desk
