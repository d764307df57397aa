#include "desk/listing_checks.h"

#include <algorithm>

#include "desk/box_maps.h"
#include "desk/desk_util.h"
#include "desk/relayout.h"
#include "desk/view_registry.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "win/wait_guard.h"

namespace desk {

namespace {

std::wstring trimmed(std::wstring path) {
  trim_path_separators(path);
  return path;
}

// Whether a listing of `task` (a folder, or the desktop: both desktop folders) holds the item's folder.
bool listed_by(const std::wstring& task, const app_data& item) {
  const std::wstring f = trimmed(item.folder());
  if (same_name(task, enum_folder::kDesktopTask)) return is_desktop_folder(f.c_str());
  return same_name(f, trimmed(task));
}

}  // namespace

listing_checks::listing_checks(view_registry& views, Ilisting_owner& owner, presence_look_fn look, bool run_jobs,
                               folder_lanes::thread_start start)
    : views_(views), owner_(owner), run_jobs_(run_jobs), checks_(std::move(look), start) {}

void listing_checks::stop() {
  stopped_ = true;
  unfound_stored_.clear();
  checks_.stop();
}

// ---------------------------------------------------------------------------------------------------------------
// Listings

void listing_checks::take_folder_listing(const std::wstring& task, const file_list& files, const checked_fn& checked) {
  box_maps& maps = views_.maps();
  // The box may have gone while its files were looked for.
  const std::wstring folder = same_name(task, enum_folder::kDesktopTask) ? std::wstring(user_desktop_path()) : task;
  view_ptr box;
  for (const auto& [id, v] : maps.views) {
    if (v->category_type() == category_data::type_folder && same_name(v->tag(), folder)) {
      box = v;
      break;
    }
  }
  if (!box) return;
  view_ptr leader;
  view_list kids;
  box->child_views(kids);
  for (const view_ptr& k : kids) {
    if (same_name(k->tag(), Ibox_view::kLeaderTag)) {
      leader = k;
      break;
    }
  }
  if (!leader) return;
  // A listed file not looked for is not taken; an item not looked for stays.
  const bool facts_came = maps.take_listing(leader, files, [&](const std::wstring& path) {
    if (!checked) return owner_.item_exists(path);
    return checked(path).value_or(false);
  });
  if (drop_vanished_items(task, checked)) owner_.items_changed();
  if (facts_came) owner_.facts_came();
}

void listing_checks::check_listing(const std::wstring& task, file_list files, bool taken) {
  if (stopped_) return;
  owner_.before_items_change();
  box_maps& maps = views_.maps();
  std::vector<std::wstring> paths;
  // The files the listing returned: a folder that answered listed them, and a look at one that is refused (a
  // paging file) does not make the folder list itself again.
  existence_checks::listed_set listed;
  for (const auto& f : files) {
    if (!f || f->path.empty() || is_namespace_path(f->path)) continue;
    listed.insert(path_hash(f->path));
    if (!taken && !maps.item(f->path)) paths.push_back(f->path);
  }
  for (const auto& [hash, item] : maps.items) {
    if (item && !item->is_namespace() && listed_by(task, *item)) paths.push_back(item->path());
  }
  // A folder's listing is taken once its files were looked for; one whose items were made from it already (the
  // desktop's) is not kept while the looks are out (thousands of entries, and a look may wait for a share).
  if (taken) file_list().swap(files);
  auto take = [this, task, taken, files = std::move(files)](const existence_checks::answers& found) {
    // A path without an answer (one the watcher changed since it was asked, or an item come since) is not judged,
    // nor is one not known (its folder, a share or drive gone away since the listing, did not answer): the folder
    // is listed again once it answers.
    bool unknown = false;
    auto answer = [&](const std::wstring& path) -> std::optional<bool> {
      if (is_namespace_path(path)) return owner_.item_exists(path);
      auto a = found.find(path_hash(path));
      if (a == found.end()) return std::nullopt;
      if (a->second == file_presence::unknown) {
        unknown = true;
        return std::nullopt;
      }
      return a->second == file_presence::found;
    };
    if (taken) {
      if (drop_vanished_items(task, answer)) owner_.items_changed();
    } else {
      take_folder_listing(task, files, answer);
    }
    if (unknown) owner_.list_again(task);
  };
  if (checks_.check(std::move(paths), take, std::move(listed))) return;
  // No lane for the looks: nothing is known of the folder now (the boxes keep what they show), and it is listed
  // again as a listing that failed.
  owner_.list_again(task);
}

bool listing_checks::drop_vanished_items(const std::wstring& task, const checked_fn& checked) {
  owner_.before_items_change();
  std::vector<std::shared_ptr<app_data>> gone;
  for (const auto& [hash, item] : views_.maps().items) {
    if (!item || item->is_namespace()) continue;  // the shell's own icons come and go with their settings
    if (!listed_by(task, *item)) continue;
    if (checked ? !checked(item->path()).value_or(true) : owner_.item_gone(item->path())) gone.push_back(item);
  }
  drop_items(gone);
  return !gone.empty();
}

void listing_checks::drop_items(const std::vector<std::shared_ptr<app_data>>& gone) {
  box_maps& maps = views_.maps();
  for (const auto& item : gone) {
    maps.note_departed(item);
    if (view_ptr v = maps.box_of(item)) {
      maps.remove_item(v, item);
    } else {
      maps.items.erase(item->hash());
    }
  }
}

void listing_checks::list_found(const std::vector<std::wstring>& folders) {
  // Each looked for on its own: a drive that answers slowly holds no window and no other folder's listing.
  for (const std::wstring& dir : folders) {
    if (dir.empty() || is_namespace_path(dir)) continue;
    const bool asked = !stopped_ && checks_.check({dir}, [this, dir](const existence_checks::answers& found) {
      const auto a = found.find(path_hash(dir));
      if (a != found.end() && a->second == file_presence::found) {
        owner_.list_found_folder(dir);
      } else if (a == found.end() || a->second == file_presence::unknown) {
        owner_.list_again(dir);  // not known now (a stick not in yet, a share not up): tried again until it answers
      }
    });
    if (!asked && !stopped_) owner_.list_again(dir);
  }
}

bool listing_checks::when_drive_gone(const std::wstring& drive, std::function<void()> gone) {
  if (stopped_) return false;
  return checks_.check({drive}, [drive, gone = std::move(gone)](const existence_checks::answers& found) {
    auto it = found.find(path_hash(drive));
    // A root that does not answer is away (a drive's root has no folder to answer for it).
    if (it == found.end() || it->second == file_presence::found) return;
    if (gone) gone();
  });
}

// ---------------------------------------------------------------------------------------------------------------
// File facts and the stored items

bool listing_checks::read_facts_later(std::vector<std::wstring> paths,
                                      std::function<void(const existence_checks::facts_answers&)> done) {
  if (!run_jobs_ || stopped_) return false;
  return checks_.check_facts(std::move(paths), std::move(done));
}

bool listing_checks::stored_item_exists(const app_data& item) {
  // The file facts were read with the record (a cache's on a worker thread): a file found then is trusted until
  // the desktop listing checks it; one not found, or not looked at (on a share or removable media), is looked for
  // again. With the jobs running that look is the
  // worker's (a folder on a share that stops answering holds no window): the item is taken meanwhile and leaves
  // when the worker does not find it either.
  if (item.is_namespace()) return owner_.item_exists(item.path());
  if (item.found_on_disk()) return true;
  if (!run_jobs_) {
    const win::looks_without_jobs in_place;
    return owner_.item_exists(item.path());
  }
  if (unfound_stored_.empty()) owner_.stored_check_due();  // after the parts still posted
  unfound_stored_.push_back(item.path());
  return true;
}

void listing_checks::check_unfound_stored() {
  if (unfound_stored_.empty()) return;
  std::vector<std::wstring> paths = std::move(unfound_stored_);
  unfound_stored_.clear();
  check_stored(std::move(paths));
}

void listing_checks::check_stored(std::vector<std::wstring> paths) {
  if (paths.empty() || stopped_) return;
  // An item found now takes its file facts (one on a share or removable media was not looked at during the start);
  // one gone leaves; one not known (its folder, a stick not put in or a share not up yet, does not answer) stays
  // where it is, and its folder is listed again once it answers.
  auto take = [this, paths](const existence_checks::facts_answers& found) {
    owner_.before_items_change();
    box_maps& maps = views_.maps();
    std::vector<std::shared_ptr<app_data>> gone;
    box_maps::read_facts came;
    std::vector<std::wstring> unknown_folders;
    for (const std::wstring& path : paths) {
      auto it = maps.items.find(path_hash(path));
      if (it == maps.items.end() || !it->second) continue;
      auto facts = found.find(path_hash(path));
      if (facts == found.end()) {
        const std::wstring folder = trimmed(it->second->folder());
        const bool listed = std::any_of(unknown_folders.begin(), unknown_folders.end(),
                                        [&](const std::wstring& f) { return same_name(f, folder); });
        if (!listed) unknown_folders.push_back(folder);
      } else if (facts->second.found) {
        came.emplace_back(it->second, facts->second);
      } else {
        gone.push_back(it->second);
      }
    }
    // Shown as they are now: a folder sorts among the folders, a hidden file leaves the view.
    maps.take_facts(came);
    drop_items(gone);
    if (!gone.empty()) owner_.items_changed();
    for (const std::wstring& folder : unknown_folders) owner_.list_again(folder);
    if (!came.empty()) owner_.facts_came();
  };
  if (checks_.check_facts(paths, take)) return;
  // No lane for the looks: not one of them is known now. They stay where they are, and their folders are listed
  // again once they answer.
  take({});
}

}  // namespace desk
