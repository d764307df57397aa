#pragma once
// view_registry: what a container of boxes keeps of its views, and their life. Both containers (the desktop's and
// the quick box's content) own one: the views by box id and the items by path hash (box_maps), the top views (the
// desktop views, or the quick box's root), the views read at the top of a cache that are no top views (strays,
// until the container places them), and the steps every view goes through: made from a record, registered (its
// element made and its stored items taken), looked up, and disbanded with its tabs.
//
// What differs between the containers is asked of a policy (Iview_policy): what a new record takes from its
// container, how its element is placed and scaled, which items it keeps, who takes the items of a view that goes.
// The concern classes (organising, folder boxes, multi boxes, looks, mirrors, refresh) work over a registry and
// never over a container.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/box_look.h"
#include "desk/box_maps.h"
#include "desk/box_view.h"
#include "desk/folder_titles.h"

class xwnd;

namespace desk {

// The container's part in the life of its views.
class Iview_policy {
 public:
  virtual ~Iview_policy() = default;
  // A new record (before the caller's own values): what every view of its kind takes from this container.
  virtual void prepare_record(category_data& record, const view_ptr& parent) = 0;
  // Whether a view is one of the container's top views (kept in top_views()).
  virtual bool is_top(const category_data& record) const = 0;
  // The look values views are made with now.
  virtual theme_values theme() const = 0;
  virtual bool auto_tab() const = 0;
  // Before the element is made: the container's own element settings and record fixes; `rect` is the place the
  // element is made at (the record's, which the container may change).
  virtual void prepare_element(const view_ptr& view, const view_ptr& parent, RECT& rect) = 0;
  // The scale (percent) a new element takes.
  virtual int scale_of(const view_ptr& view, const view_ptr& parent) = 0;
  // The element was made (before it joins its tab box and takes its items).
  virtual void element_made(const view_ptr& view) { (void)view; }
  // The items the record stored come into the registered view.
  virtual void take_stored(const view_ptr& view) = 0;
  // Before a view is disbanded (whatever waits to come in comes now).
  virtual void before_disband() {}
  // Who takes the items of a view that goes (null: they leave), and whether an item the receiver cannot take by
  // a move is still given to it.
  virtual view_ptr receiver_of(const view_ptr& view, const view_ptr& parent) = 0;
  virtual bool keeps_refused_items() const = 0;
  // A view left its tab bar and is about to be destroyed (its folder may stop being watched).
  virtual void view_removed(const view_ptr& view) = 0;
  // A view is gone from the registry.
  virtual void view_gone(const view_ptr& view) { (void)view; }
  // The top view new boxes go to by default (the primary monitor's desktop view, the quick box's root); may make it.
  virtual view_ptr main_view() = 0;
  // Whether the folder boxes shown are the container's own: false while its cache could not be read yet and the
  // boxes shown stand in for it (what the cache's folder boxes show is not known).
  virtual bool folder_boxes_known() const { return true; }
};

// Calls `fn` for `view` and every view below it: parents first, or (`children_first`) each view after its children.
void walk_views(const view_ptr& view, const std::function<void(const view_ptr&)>& fn, bool children_first = false);

class view_registry {
 public:
  // `owner` is the container's element (views without a parent are made under it); `save_soon` asks the
  // container to save a little later; `folder_title` names a folder box's folder on a worker (null: the shell).
  view_registry(xwnd& owner, Iview_policy& policy, std::function<void()> save_soon,
                folder_titles::title_fn folder_title = nullptr);
  ~view_registry();
  view_registry(const view_registry&) = delete;
  view_registry& operator=(const view_registry&) = delete;

  // The folders the directory boxes of every container of this process show (the desktop's and the quick box's):
  // what a container must not move that the other's boxes show; nothing while a container's folder boxes are not
  // known (Iview_policy::folder_boxes_known). On the thread of the containers' windows.
  static std::optional<std::vector<std::wstring>> folders_shown_anywhere();

  box_maps& maps() { return maps_; }
  const box_maps& maps() const { return maps_; }
  view_list& top_views() { return top_; }
  const view_list& top_views() const { return top_; }
  view_list& strays() { return strays_; }
  xwnd& owner() const { return owner_; }
  HWND host() const;
  void save_soon() const {
    if (save_soon_) save_soon_();
  }

  // --- Life ---
  // Makes a record and its view and registers it; a directory box gets its leader tab. Box id 0 asks for a new
  // id. Null when no record or element could be made.
  view_ptr create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                       int category_type, const std::wstring& tag, const wchar_t* directory,
                       const std::function<void(category_data&)>& init = nullptr);
  // Registers a view: applies its look, creates its element under the parent (or under the container), makes it
  // a tab of a tab box, enters it in the view map and takes its stored items. A folder or navigation box without
  // a name shows its folder's last part until the shell's name of the folder comes from the worker.
  void add_view(const view_ptr& view, int parent_id) { register_view(view, parent_id, false); }
  // Dissolves a box or tab with its children (children first); its items go to the policy's receiver, then the
  // view leaves its tab bar and the maps and its element is destroyed. False for a null view and for a top view:
  // a message names boxes by value, and a desktop view (or the quick box's root) dissolved there would take every
  // box and item with it.
  bool disband(const view_ptr& view);
  // A top view goes too: only the container decides it (its monitor went and the primary one took its boxes, a
  // layout replaces every view, the quick box is emptied). False for a null view.
  bool disband_top(const view_ptr& view);
  // A desktop view, or the quick box's root: kept in top_views(), or a record of that kind.
  bool is_top_view(const view_ptr& view) const;
  view_ptr main_view() { return policy_.main_view(); }

  // --- Lookups ---
  view_ptr view(std::uint32_t box_id) const { return maps_.view(box_id); }
  std::shared_ptr<app_data> item(const std::wstring& path) const { return maps_.item(path); }
  // The first directory box (ascending box id) whose tag is `tag`, letter case ignored.
  view_ptr directory_box(const std::wstring& tag) const { return maps_.directory_box(tag); }
  // The directory box that maps a folder (separators at the end ignored); null for an empty path or none.
  view_ptr directory_view(const std::wstring& path) const;
  // Every registered view's walk, from each top view.
  void for_each_view(const std::function<void(const view_ptr&)>& fn, bool children_first = false) const;

  // --- Items ---
  bool add_item(const view_ptr& view, const std::shared_ptr<app_data>& item) { return maps_.add_item(view, item); }
  void add_items(const view_ptr& view, const app_list& items) { maps_.add_items(view, items); }
  bool remove_item(const view_ptr& view, const std::shared_ptr<app_data>& item) {
    return maps_.remove_item(view, item);
  }
  bool rename_item(const view_ptr& view, const std::shared_ptr<app_data>& item, const std::wstring& path) {
    return maps_.rename_item(view, item, path);
  }
  bool renamed_item(const view_ptr& view, const std::shared_ptr<app_data>& item, std::uint64_t old_hash) {
    return maps_.renamed_item(view, item, old_hash);
  }

 private:
  xwnd& owner_;
  Iview_policy& policy_;
  std::function<void()> save_soon_;
  box_maps maps_;
  view_list top_;
  view_list strays_;

  bool dissolve(const view_ptr& view);
  // add_view; `retitle`: the box takes the shell's name of its folder even when it has a name (a new folder box).
  void register_view(const view_ptr& view, int parent_id, bool retitle);
  // Asks the worker for the shell's name of the box's folder; the answer renames the box (and its leader tab when
  // that still has the box's name) if the box is still registered with that folder.
  void ask_title(const view_ptr& view);

  folder_titles titles_;  // last: goes first, so no answer comes to the members above as they go
};

}  // namespace desk
