#include "desk/item_sync.h"

#include <utility>

namespace desk {

item_sync::item_sync(view_registry& views, Iitem_rules& rules, unsigned icon_workers, bool run_jobs, bool batches)
    : views_(views), rules_(rules), icons_(icon_workers), run_jobs_(run_jobs), batches_(batches) {}

void item_sync::stop() {
  enumerator_.stop();
  watcher_.stop();
  icons_.stop();
  stopped_ = true;
}

bool item_sync::list(const wchar_t* task) {
  if (!run_jobs_ || stopped_) return false;
  enumerator_.start(this, task);
  return true;
}

bool item_sync::ask_icon(icon_request& request) {
  icons_.give_placeholder(request);
  if (!run_jobs_) return false;
  icons_.request(this, request);
  return true;
}

void item_sync::enumerated(const wchar_t* task, file_list& files) {
  if (stopped_) return;
  rules_.take_listing(task ? task : L"", files);
}

void item_sync::rescan(const wchar_t* folder) {
  // Changes were lost: the folder is listed again; new files come in, items whose files are gone leave.
  if (!folder || stopped_) return;
  rules_.relist(folder);
}

void item_sync::file_added(const std::wstring& path) {
  rules_.change_comes(path);
  if (!rules_.item_exists(path) || views_.item(path)) return;
  auto item = app_data::create(path);
  if (!item) return;
  bool by_rules = false;
  view_ptr target = rules_.target_for(item, by_rules);
  if (!target) return;
  if (!(by_rules && rules_.place_by_rules(target, item))) views_.add_item(target, item);
  if (item->hash() == pending_new_hash_) {
    pending_new_hash_ = 0;
    // Inside a batch the box sorts at its end: the name editor opens on the item where it ends up.
    if (!batch_views_.empty()) {
      rename_after_batch_ = item;
    } else if (view_ptr box = views_.view(item->category_id())) {
      box->begin_rename_app(item);
    }
  }
  rules_.item_came(item);
  views_.save_soon();
}

void item_sync::file_removed(const std::wstring& path) {
  rules_.change_comes(path);
  if (rules_.item_exists(path)) return;
  auto item = views_.item(path);
  if (!item) return;
  rules_.item_went(item);
  if (view_ptr box = views_.view(item->category_id())) {
    views_.remove_item(box, item);
  } else {
    views_.maps().items.erase(item->hash());
  }
  views_.save_soon();
}

void item_sync::file_modified(const std::wstring& path) {
  rules_.change_comes(path);
  if (!rules_.item_exists(path)) {
    file_removed(path);
    return;
  }
  if (auto item = views_.item(path)) {
    if (view_ptr box = views_.view(item->category_id())) box->update_app(item);
  }
}

void item_sync::file_renamed(const std::wstring& old_path, const std::wstring& new_path) {
  rules_.change_comes(old_path);
  rules_.change_comes(new_path);
  bool by_user = false;
  if (auto it = expected_renames_.find(path_hash(old_path)); it != expected_renames_.end()) {
    expected_renames_.erase(it);
    by_user = true;
  }
  if (rules_.item_exists(new_path)) {
    if (auto kept = views_.item(new_path)) {
      // The file took the name of one that has an item (it replaced that file): that item shows it now, and
      // the item of the old name, whose file is gone, leaves its box.
      if (view_ptr box = views_.view(kept->category_id())) box->update_app(kept);
      if (!rules_.item_exists(old_path)) file_removed(old_path);
      return;
    }
    if (auto item = views_.item(old_path)) {
      view_ptr box = views_.view(item->category_id());
      views_.rename_item(box, item, new_path);
      rules_.renamed(box, item, by_user);
      views_.save_soon();
    } else {
      file_added(new_path);
    }
    return;
  }
  if (!rules_.item_exists(old_path)) file_removed(old_path);
}

void item_sync::icon_extracted(icon_request& r) {
  rules_.icon_answered(r);
  if (!views_.maps().deliver_icon(r)) return;
  rules_.icon_delivered(r);
  if (run_jobs_) icons_.second_pass(this, r);
}

void item_sync::batch_begins() {
  if (!batches_) return;
  batch_ends();  // never two open at once
  for (const auto& [id, v] : views_.maps().views) {
    v->begin_changes();
    batch_views_.push_back(v);
  }
}

void item_sync::batch_ends() {
  const view_list held = std::move(batch_views_);
  batch_views_.clear();
  for (const view_ptr& v : held) {
    // A view dissolved during the batch is only let go.
    const view_ptr now = views_.view(v->box_id());
    v->end_changes(now == v && !stopped_);
  }
  if (const std::shared_ptr<app_data> item = std::exchange(rename_after_batch_, nullptr); item && !stopped_) {
    if (views_.item(item->path()) != item) return;  // gone again within the batch
    if (view_ptr box = views_.view(item->category_id())) box->begin_rename_app(item);
  }
}

}  // namespace desk
