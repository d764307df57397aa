#pragma once
// listing_checks: a folder's listing and the items its boxes hold, judged against looks at the disk made away from
// the UI thread (existence_checks, a lane per folder). A listed file is taken, and an item leaves, only on an
// answer of its own: a file or folder not known (a share or stick that does not answer) changes nothing, and its
// folder is listed again once it answers. When no lane can be had the answer is the same "not known": nothing is
// ever looked at on the UI thread in its place.
//
// Both containers use it: the desktop for its listings, the cache's items not found at the start, the refresh's
// file facts and the drives that come and go; the quick box for its stored items, its refresh and the folders it
// lists. Without the jobs (tests) the desktop's listings are judged by the owner's own looks, as they come.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/existence_checks.h"
#include "items/enum_folder.h"
#include "items/file_presence.h"
#include "items/folder_lanes.h"

class app_data;

namespace desk {

class view_registry;

// What the checks need of their container.
class Ilisting_owner {
 public:
  virtual ~Ilisting_owner() = default;
  // Whether an item is there by the owner's own word: a shell item ("::{…}") by its settings; without the jobs a
  // file by a look made there.
  virtual bool item_exists(const std::wstring& path) = 0;
  // The same as a "gone" (a file not known is not): only without the jobs.
  virtual bool item_gone(const std::wstring& path) = 0;
  // A folder (or enum_folder::kDesktopTask) is listed again once it answers, as a failed listing is.
  virtual void list_again(const std::wstring& task) = 0;
  // A folder asked for by list_found is there: it is watched, then listed.
  virtual void list_found_folder(const std::wstring& folder) = 0;
  // Items changed (left, or took new facts): the caches are saved later.
  virtual void items_changed() = 0;
  // Before the checks change the maps: whatever still waits to be put in a box is put there first.
  virtual void before_items_change() {}
  // The stored items gathered by stored_item_exists are to be checked soon (check_unfound_stored).
  virtual void stored_check_due() {}
  // Items that had no facts took them (a stored item looked for, a listing): an organise that left them where they
  // were may place them now.
  virtual void facts_came() {}
};

class listing_checks {
 public:
  // `look`: one look at a path, asked on the lanes' threads (null: the system's). `run_jobs` false: no lane is
  // asked, the owner's looks judge. `start` makes the lanes' threads (null: the system's; tests refuse it).
  listing_checks(view_registry& views, Ilisting_owner& owner, presence_look_fn look, bool run_jobs,
                 folder_lanes::thread_start start = nullptr);

  // `checked` tells whether a file is there, or nothing when it was not looked for or is not known.
  using checked_fn = std::function<std::optional<bool>(const std::wstring&)>;

  // Items of the folders of `task` (the desktop task: both desktop folders) whose files are gone leave their
  // boxes; true when any left. `checked` null: the owner's item_gone.
  bool drop_vanished_items(const std::wstring& task, const checked_fn& checked = nullptr);
  // The files of a listing and the items of its folders are looked for on the lanes; when the answers come a
  // folder box's leader takes the files found (unless `taken`: the desktop's own listing made its items already),
  // and the items of the task's folders whose files are gone leave; a path the watcher changed meanwhile keeps the
  // watcher's word. Not known, or no lane: listed again, and nothing leaves.
  void check_listing(const std::wstring& task, file_list files, bool taken = false);
  // A folder box's listing taken by its leader tab (the desktop task: the box of the user's Desktop folder), each
  // file judged by `checked` (null: the owner's item_exists), and the items whose files are gone leave.
  void take_folder_listing(const std::wstring& task, const file_list& files, const checked_fn& checked);
  // Reads the file facts of `paths` on the lanes and hands them to `done` on this thread, leaving out a path the
  // watcher changed meanwhile. False without the jobs or a lane: nothing is called.
  bool read_facts_later(std::vector<std::wstring> paths, std::function<void(const existence_checks::facts_answers&)> done);
  // Whether an item of a loaded cache is taken now: one found when the cache was read is; one not found (or not
  // looked at) is taken too and looked for on the lanes afterwards (check_unfound_stored), without the jobs by the
  // owner's look.
  bool stored_item_exists(const app_data& item);
  void check_unfound_stored();
  // Looks for the items of `paths` on the lanes: one found takes its file facts, one gone leaves its box, one not
  // known stays and its folder is listed again (no lane: all of them are not known).
  void check_stored(std::vector<std::wstring> paths);
  // Each folder is looked for on its own lane, and listed (the owner's list_found_folder) when it is there. One not
  // known, or no lane: it is listed again as a listing that failed.
  void list_found(const std::vector<std::wstring>& folders);
  // Whether a drive's root is gone, asked on its lane; `gone` runs on this thread only when it is (a root that does
  // not answer is away). False without a lane: nothing is called.
  bool when_drive_gone(const std::wstring& drive, std::function<void()> gone);

  void note_change(const std::wstring& path) { checks_.note_change(path); }
  void note_stirred(const std::wstring& folder) { checks_.note_stirred(folder); }
  void note_settled(const std::wstring& folder) { checks_.note_settled(folder); }
  bool pending() const { return checks_.pending(); }
  bool holds_gone() const { return checks_.holds_gone(); }
  // Nothing is answered afterwards.
  void stop();

 private:
  // Takes items out of their boxes and the maps.
  void drop_items(const std::vector<std::shared_ptr<app_data>>& gone);

  view_registry& views_;
  Ilisting_owner& owner_;
  const bool run_jobs_;
  bool stopped_ = false;
  std::vector<std::wstring> unfound_stored_;
  existence_checks checks_;
};

}  // namespace desk
