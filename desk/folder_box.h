/*
 * Gives the container a view through an abstract interface: most methods hand their arguments
 * straight to the wrapped folder_view and return its answer, and the box keeps no state beyond
 * that pointer. Callers get a box from of() or make(). Other views are passed in and out as
 * view_ptr, which the methods in the source file wrap with of() or unwrap through view().
 */
#pragma once
// folder_box: the item layer's box view (folder_view) as the desktop container sees it (Ibox_view). Each
// folder_view has one folder_box for as long as somebody holds it; looking a view up twice gives the same
// object, so the container's lists can compare views.
#include <memory>

#include "desk/box_view.h"
#include "items/folder_view.h"

namespace desk {

// A box owns a share of its view, but of() keeps only a weak pointer to the box. When the last
// view_ptr goes the box goes with it, even if the view lives on, and a later of() for that view
// makes a new one. State that must last therefore belongs in the view, not here.
class folder_box : public Ibox_view {
 public:
  // Public because std::make_shared in of() needs it. A box built directly is not in of()'s map,
  // so it would not compare equal to the one of() returns. The view must not be null: the forwards
  // dereference it unchecked.
  explicit folder_box(std::shared_ptr<folder_view> view);

  // The folder_box of a view (made on first use); null for null.
  static view_ptr of(const std::shared_ptr<folder_view>& view);
  // A new, empty folder_view wrapped.
  static view_ptr make();

  // A reference to the member, valid while this box lives; copy the pointer to keep the view
  // longer.
  const std::shared_ptr<folder_view>& view() const { return view_; }

  xwnd& element() override { return *view_; }
  std::shared_ptr<category_data> category() const override { return view_->category(); }
  void set_category(std::shared_ptr<category_data> category) override { view_->set_category(std::move(category)); }
  void set_container_id(int id) override { view_->set_container_id(id); }
  int container_id() const override { return view_->container_id(); }
  void set_item_look(const frame::font_info& item_font, int lnk_arrow, bool only_icon,
                     const std::wstring& background_image) override;
  void child_views(view_list& out) override;
  bool add_app(const std::shared_ptr<app_data>& item) override { return view_->add_app(item); }
  void add_apps(const app_list& items) override { view_->add_apps(items); }
  void add_app_item(const std::shared_ptr<app_data>& item) override { view_->add_app_item(item); }
  void add_app_items(const app_list& items) override { view_->add_app_items(items); }
  void add_app_at(const std::shared_ptr<app_data>& item, int slot) override { view_->add_app_at(item, slot); }
  void remove_app(const std::shared_ptr<app_data>& item) override { view_->remove_app(item); }
  void update_app(const std::shared_ptr<app_data>& item) override { view_->update_app(item); }
  void rename_app(const std::shared_ptr<app_data>& item, const std::wstring& path) override {
    view_->rename_app(item, path);
  }
  void show_app_update(const std::shared_ptr<app_data>& item) override { view_->show_app_update(item); }
  void show_app_facts(const std::shared_ptr<app_data>& item, bool was_shown, bool was_dimmed) override {
    view_->show_app_facts(item, was_shown, was_dimmed);
  }
  void show_app_renamed(const std::shared_ptr<app_data>& item) override { view_->show_app_renamed(item); }
  void set_app_icon(const std::shared_ptr<app_data>& item, const icon_request& icons) override;
  void begin_rename_app(const std::shared_ptr<app_data>& item) override { view_->begin_rename_app(item); }
  int take_drop_placement(POINT* point, bool remove) override { return view_->take_drop_placement(point, remove); }
  void clear_sorted() override { view_->clear_sorted(); }
  void relayout(bool resort) override { view_->relayout(resort); }
  void begin_changes() override { view_->begin_changes(); }
  void end_changes(bool apply) override { view_->end_changes(apply); }
  bool empty() const override { return view_->empty(); }
  void select_none_and_home() override;
  // The interface changes the rectangle in place while the view returns its result, so the result
  // is assigned back over the argument.
  void fit_child_rect(RECT& rc) override { rc = view_->fit_child_rect(rc); }
  void validate_child_rect(RECT& rc) override { rc = view_->validate_child_rect(rc); }
  bool move_app_to(const std::shared_ptr<app_data>& item, const view_ptr& target, int slot, bool select) override;
  bool move_apps_to(const app_list& items, const view_ptr& target, bool select) override;
  void add_drop_placements(int kind, const POINT* point, int count) override {
    view_->add_drop_placements(kind, point, count);
  }
  void set_icon_size(SIZE size) override;
  void set_arrange_type(std::uint32_t type) override;
  bool is_auto_arranged() const override { return view_->is_auto_arranged(); }
  void renumber_slots() override { view_->renumber_slots(); }
  frame::font_info item_font() const override { return view_->box_font(); }
  int lnk_arrow() const override { return view_->lnk_arrow(); }
  bool only_icon() const override { return view_->only_icon(); }
  void set_item_font(const frame::font_info& font) override { view_->set_box_font(font); }
  void set_lnk_arrow(int value) override;
  void set_only_icon(bool on) override;
  bool select_tab(const view_ptr& tab) override;

  // Default arguments come from the static type of the call: through an Ibox_view pointer that
  // class's defaults count, not these.
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override { return view_->to_json(value, arg1, arg2); }
  void take_record(view_record& out) override { view_->take_record(out); }
  // The record is handed on as an rvalue, so the caller must treat it as used up, even when the
  // answer is false.
  bool from_record(view_record&& record, int parent_id, int container_id) override {
    return view_->from_record(std::move(record), parent_id, container_id);
  }
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override {
    return view_->from_json(value, arg1, arg2);
  }

 private:
  std::shared_ptr<folder_view> view_;
};

}  // namespace desk
