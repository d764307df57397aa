#pragma once
// icon_jobs: the workers that extract a container's icons, by folder as titles and tips are read: the items of a
// share, a mapped drive or removable media go to their folder's own workers, so a share that does not answer holds
// its own items' icons only, never the desktop's. The folders on this machine's fixed disks (the desktop's own, the
// public desktop's) and the items without a folder share one group of workers: they answer, and a thread costs its
// stack for the whole run. A group starts with one worker and takes another (up to the number given) while all of
// its workers have requests waiting (the shell answers each item slowly, so several work at once for many items).
// An item's group is that of the file its icon is read from: a shortcut's (".lnk", ".url") is its icon's file or
// else its target, which the shortcut names (read on its folder's lane first), so that a shortcut on the desktop to
// a share's file holds the share's workers, not the desktop's. An item that shows a thumbnail gets its icon first
// and the thumbnail afterwards (the second pass), from the same workers but only when no icon waits for them:
// thumbnails never hold up icons, and need no thread of their own. Until its own icon comes, a request gets the
// default icon of its size class as a placeholder.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "items/app_data.h"
#include "items/app_icon.h"
#include "items/ui_jobs.h"

namespace desk {

class icon_jobs {
 public:
  // Up to `workers` workers per group (at least one). `drive_type` (null: GetDriveTypeW) tells a fixed disk.
  explicit icon_jobs(unsigned workers, drive_type_fn drive_type = {});

  // The placeholder of a request (the default icon of its size class).
  void give_placeholder(icon_request& request);
  // Hands a request to a worker of its group (a shortcut's once the shortcut was read).
  void request(Iextract_icon_event* listener, icon_request& request);
  // An answer was delivered: when it was an item's first pass and the item shows a thumbnail, the thumbnail is
  // asked for, behind every icon. True when it was.
  bool second_pass(Iextract_icon_event* listener, icon_request& request);
  // The system image lists are made now, not when the first box asks for an icon.
  void warm_up();
  void stop();
  // Before the first request: the pictures' sources of every worker (app_icon::set_sources).
  void set_sources(const app_icon::sources& replacement);

  // The file a shortcut's icon is read from: its icon's file when it names one, else its target (environment
  // variables expanded); the path itself for a shortcut that names neither (a target in the shell's namespace, an
  // internet shortcut showing the browser's icon) and for any other item. Reads the shortcut: not on a UI thread.
  static std::wstring icon_source_of(const std::wstring& path);

 private:
  // A request's group is judged by where its icon is read from: a shortcut's once it was read.
  void route(Iextract_icon_event* listener, icon_request& request, bool after_icons);
  void hand_over(Iextract_icon_event* listener, icon_request& request, const std::wstring& source, bool after_icons);
  // The worker of the group of `path` with the fewest requests waiting; a new one while all have some.
  app_icon& worker_for(const std::wstring& path);
  // The group of `path`: its folder's key (listing_key_of), or empty for a folder on a fixed disk and for an item
  // without a folder.
  std::wstring group_of(const std::wstring& path);

  struct folder_workers {
    std::vector<std::unique_ptr<app_icon>> workers;
  };
  const unsigned per_folder_;
  app_icon::sources sources_;
  // Made first: gives the placeholders, makes the image lists at the warm-up, and is the first folder's worker.
  std::unique_ptr<app_icon> first_;
  app_icon* defaults_ = nullptr;
  std::map<std::wstring, folder_workers> folders_;  // by group_of
  drive_type_fn drive_type_;
  std::map<wchar_t, bool> fixed_drives_;  // a drive letter's type, asked once
  bool stopped_ = false;
  ui_jobs links_;  // the reads of shortcuts, on their folders' lanes
};

}  // namespace desk
