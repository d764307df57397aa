#include "desk/shell_refresh.h"

#include "desk/desk_container.h"
#include "desk/folder_box.h"
#include "items/app_data.h"

namespace desk {

void shell_refresh::refresh(std::uint32_t box_id) {
  if (view_ptr v = owner_.view_by_box_id(box_id)) {
    refresh_view(v);
    return;
  }
  for (const view_ptr& d : view_list(owner_.desktop_views())) refresh_view(d);
}

void shell_refresh::refresh_view(const view_ptr& v) {
  refresh_view_tree(v, owner_.maps(), [this](const view_ptr& box, const std::shared_ptr<app_data>& item) {
    return owner_.item_exists(item->path()) && owner_.belongs_to_view(box, item);
  });
}

void refresh_view_tree(const view_ptr& v, box_maps& maps, const keeps_item& keeps) {
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) refresh_view_tree(k, maps, keeps);
  auto box = std::dynamic_pointer_cast<folder_box>(v);
  auto c = v->category();
  if (!box || !c) return;
  folder_view& fv = *box->view();
  for (const auto& [slot, entry] : fv.items()) {
    if (entry) entry->reset_images();
  }

  app_list items;
  c->get_apps(items);
  for (const auto& item : items) {
    if (!item) continue;
    if (item->path().empty() || !keeps(v, item)) {
      maps.remove_item(v, item);
      continue;
    }
    if (item->is_namespace()) continue;
    item->read_file_facts();
    if (!(item->attributes() & FILE_ATTRIBUTE_HIDDEN)) continue;
    // The item's own rule (the shell's switches for hidden and for protected files), as for arriving files.
    if (item->is_shown()) {
      fv.add_app_item(item);
    } else {
      fv.hide_app(item);
    }
  }
  fv.resort();
  const box_shell_state state = current_box_shell_state();
  fv.set_single_click(state.single_click);
  fv.set_icon_underline(state.icon_underline);
  fv.update_item_fonts();
  fv.update_item_metrics(true);
  fv.invalidate_all_items();
  fv.invalidate();
}

}  // namespace desk
