#include "desk/folder_box.h"

#include <map>

#include "items/ui_item.h"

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

void folder_box::set_cut(int slot, bool cut) {
  const auto& items = view_->items();
  auto it = items.find(slot);
  if (it == items.end()) return;
  if (auto app = std::dynamic_pointer_cast<ui_app>(it->second)) {
    app->cut = cut;
    app->dirty = true;
    view_->invalidate(nullptr, XPART_CONTENT);
  }
}

void folder_box::select_none_and_home() {
  view_->select_item(nullptr, false, true);
  view_->scroll_home();
}

}  // namespace desk
