/*
 * Adapts an item-layer view to the desktop container's interface where a plain forward is not
 * enough: icon requests are unpacked, look changes are followed by new metrics or a repaint, and a
 * target view is unwrapped before the call goes on. of() hands out the wrappers through one map of
 * weak pointers. make() and child_views() go through it too, so their results compare equal to
 * later lookups.
 */
#include "desk/folder_box.h"

#include <map>

namespace desk {

namespace {

// One wrapper per view while somebody holds it (UI thread only).
std::map<const folder_view*, std::weak_ptr<folder_box>>& wrappers() {
  static std::map<const folder_view*, std::weak_ptr<folder_box>> map;
  return map;
}

}  // namespace

folder_box::folder_box(std::shared_ptr<folder_view> view) : view_(std::move(view)) {}

view_ptr folder_box::of(const std::shared_ptr<folder_view>& view) {
  if (!view) return nullptr;
  auto& map = wrappers();
  // A live wrapper owns its view, so an entry that still locks cannot belong to a freed view. One
  // that fails to lock may carry an address since reused by a new view; it is dropped below and
  // replaced.
  if (auto it = map.find(view.get()); it != map.end()) {
    if (auto kept = it->second.lock()) return kept;
  }
  // Drop wrappers whose views are gone before adding one.
  for (auto it = map.begin(); it != map.end();) it = it->second.expired() ? map.erase(it) : std::next(it);
  auto box = std::make_shared<folder_box>(view);
  map[view.get()] = box;
  return box;
}

view_ptr folder_box::make() { return of(std::make_shared<folder_view>()); }

void folder_box::child_views(view_list& out) {
  out.clear();
  for (const auto& child : view_->child_views()) {
    if (view_ptr v = of(child)) out.push_back(v);
  }
}

void folder_box::set_app_icon(const std::shared_ptr<app_data>& item, const icon_request& icons) {
  view_->set_app_icon(item, icons.icon, icons.overlay, icons.wic_icon, icons.wic_overlay);
}

void folder_box::set_item_look(const frame::font_info& item_font, int lnk_arrow, bool only_icon,
                               const std::wstring& background_image) {
  view_->set_item_look(item_font, lnk_arrow, only_icon);
  if (background_image != view_->get_background_image()) view_->set_background_image(background_image);
}

bool folder_box::move_app_to(const std::shared_ptr<app_data>& item, const view_ptr& target, int slot, bool select) {
  // A null target, or one that is not a folder_box, fails the cast and gives false with nothing
  // moved.
  auto to = std::dynamic_pointer_cast<folder_box>(target);
  return to && view_->move_app_to(item, to->view(), slot, select);
}

bool folder_box::move_apps_to(const app_list& items, const view_ptr& target, bool select) {
  auto to = std::dynamic_pointer_cast<folder_box>(target);
  return to && view_->move_apps_to(items, to->view(), select);
}

void folder_box::set_icon_size(SIZE size) {
  if (auto c = view_->category()) c->set_icon_size(size);
  view_->update_item_metrics(true);
  view_->invalidate_all_items();
}

void folder_box::set_arrange_type(std::uint32_t type) {
  if (auto c = view_->category()) c->set_arrange_type(type);
  // The qualified call runs item_view's own version, without virtual dispatch to a folder_view
  // override.
  view_->item_view::set_arrange_type(type);
}

void folder_box::set_lnk_arrow(int value) {
  view_->set_lnk_arrow(value);
  view_->invalidate_all_items();
}

void folder_box::set_only_icon(bool on) {
  view_->item_view::set_only_icon(on);
  view_->update_item_metrics(true);
  view_->invalidate_all_items();
}

bool folder_box::select_tab(const view_ptr& tab) {
  if (!tab || tab->element().get_parent_id() != view_->get_id()) return false;
  return view_->select_tab(tab->element_id());
}

void folder_box::select_none_and_home() {
  view_->select_item(nullptr, false, true);
  view_->scroll_home();
}

}  // namespace desk
