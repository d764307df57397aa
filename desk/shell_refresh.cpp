#include "desk/shell_refresh.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "desk/view_registry.h"
#include "desk/folder_box.h"
#include "items/app_data.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"
#include "win/wait_guard.h"

namespace desk {

void shell_refresh::refresh(std::uint32_t box_id) {
  bool refused = false;
  if (view_ptr v = views_.view(box_id)) {
    refused = !refresh_view(v);
  } else {
    for (const view_ptr& d : view_list(views_.top_views())) refused = !refresh_view(d) || refused;
  }
  // No lane for the looks: the boxes stay as they were, and the user hears that nothing was refreshed.
  if (refused) get_xtips().show_tip(views_.host(), nullptr, lang_text(kRefreshNotNowText));
}

namespace {

// The items' files, and the folders that hold them (a file not found in a folder that cannot be reached is not
// judged gone).
void gather_files(const view_ptr& view, std::vector<std::wstring>& paths) {
  std::unordered_set<std::uint64_t> folders;
  walk_views(
      view,
      [&](const view_ptr& v) {
        auto c = v->category();
        if (!c) return;
        app_list items;
        c->get_apps(items);
        for (const auto& item : items) {
          if (!item || item->path().empty() || item->is_namespace()) continue;
          paths.push_back(item->path());
          const std::wstring folder = item->folder();
          if (!folder.empty() && folders.insert(path_hash(folder)).second) paths.push_back(folder);
        }
      },
      true);
}

}  // namespace

bool shell_refresh::refresh_view(const view_ptr& v) {
  std::vector<std::wstring> paths;
  gather_files(v, paths);
  std::weak_ptr<view_ptr::element_type> asked = v;
  const std::uint32_t id = v->box_id();
  if (!paths.empty() && files_.read_later) {
    // No lane for the looks: nothing is known of the files now, and the view stays as it is (never looked at on
    // this thread instead).
    return files_.read_later(std::move(paths), [this, asked, id](const refresh_files::facts_answers& facts) {
      const view_ptr view = asked.lock();
      if (!view) return;
      const view_list& desktops = views_.top_views();
      const bool shown = views_.view(id) == view ||
                         std::find(desktops.begin(), desktops.end(), view) != desktops.end();
      if (shown) apply(view, &facts);
    });
  }
  const win::looks_without_jobs in_place;  // or nothing to look at
  apply(v, nullptr);
  return true;
}

void shell_refresh::apply(const view_ptr& v, const std::unordered_map<std::uint64_t, file_facts>* facts) {
  // An item the worker did not look at (one that came meanwhile) is not judged and keeps its facts.
  auto answer = [facts](const app_data& item) -> const file_facts* {
    auto it = facts->find(item.hash());
    return it == facts->end() ? nullptr : &it->second;
  };
  item_facts take_facts;
  if (facts) {
    take_facts = [answer](app_data& item) {
      // A file kept unfound (its folder is away) keeps the facts it had.
      if (const file_facts* f = answer(item); f && f->found) item.take_file_facts(*f);
    };
  }
  // Whether an item's folder can be reached: a share or drive that is away says nothing about its files.
  auto folder_there = [this, facts](const app_data& item) {
    const std::wstring folder = item.folder();
    if (folder.empty()) return true;
    if (!facts) return files_.exists(folder);
    auto it = facts->find(path_hash(folder));
    return it == facts->end() || it->second.found;
  };
  refresh_view_tree(
      v, views_.maps(),
      [this, facts, answer, folder_there](const view_ptr& box, const std::shared_ptr<app_data>& item) {
        bool there = true;
        if (!facts || item->is_namespace()) {
          there = files_.exists(item->path());
        } else if (const file_facts* f = answer(*item)) {
          there = f->found;
        }
        if (!there && !item->is_namespace() && !folder_there(*item)) there = true;
        // A file gone for a moment (an editor's save) that comes back soon takes this box and place again.
        if (!there) views_.maps().note_departed(item);
        return there && (!files_.belongs || files_.belongs(box, item));
      },
      take_facts);
}

void refresh_view_tree(const view_ptr& v, box_maps& maps, const keeps_item& keeps, const item_facts& facts) {
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) refresh_view_tree(k, maps, keeps, facts);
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
    if (facts) {
      facts(*item);
    } else {
      item->read_file_facts();
    }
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
