#pragma once
// cache_keeper: the desktop's caches ("desk.cache", "mirror.cache") kept for its container. It reads them at the
// start (or takes the read ahead), takes a "desk.cache" read again once it could be read, reads a "quick.cache"
// that could not be read again until it is (no rule moves a folder until its folder boxes are known), saves them
// (at once, or on the cache writer's thread) and decides what a write that failed leads to: tried again after the
// save delay a few times, then told once and left for the next change; a desk too large to be read back is never
// written and told once.
//
// Views read from a file or a layout that are not desktop views (strays) do not belong among the top views: they
// are split off as they come (split_strays), saved as they were read while no desktop view is there, and put on
// the primary monitor's desktop view once it is (adopt_strays).
#include <windows.h>

#include <cstdint>
#include <string>

#include "desk/box_view.h"
#include "desk/cache_files.h"
#include "desk/cache_preload.h"
#include "desk/cache_writer.h"

namespace desk {

class mirror_keeper;
class view_registry;

// What the caches need of their container.
class Icache_owner {
 public:
  virtual ~Icache_owner() = default;
  // The view the strays go on (null: none yet).
  virtual view_ptr primary_view() = 0;
  // A save after the save delay.
  virtual void save_later() = 0;
  // Tells the user (a text id of the language tables).
  virtual void tell(const wchar_t* text_id) = 0;
  // Before a save takes what it saves: whatever still waits to be put in a box is put there first.
  virtual void before_save() {}
  // A step of the save, for the benchmark's breakdown.
  virtual void save_step(const char*) {}
  // A "desk.cache" read again (reread) came.
  virtual void reread_came(cache_contents& read) = 0;
};

class cache_keeper {
 public:
  // A write that failed is tried again so many times after the save delay; then it waits for the next change.
  static constexpr int kWriteRetries = 2;

  // `folder`: where the files are; `retry`, `local`, `look` as cache_files takes them.
  cache_keeper(view_registry& views, mirror_keeper& mirrors, Icache_owner& owner, std::wstring folder,
               cache_read_retry retry, local_folder_fn local, presence_look_fn look);

  // Takes what `preload` read ahead for this folder into the top views, registered with the element
  // `container_id`; the strays are split off. True when views were read. Without a read ahead the files are not
  // known (last_load().desk_unread) and are read again on the cache folder's lane (reread_came answers).
  bool load(cache_preload* preload, int container_id);
  // The files read again (reread), taken as load takes them.
  void take(cache_contents&& read, int container_id);
  // Reads "desk.cache" again on a worker (what `preload` read ahead first, once it ended); reread_came answers.
  void reread(cache_preload* preload);
  bool reread_pending() const { return rereads_.pending(); }
  const cache_load_result& last_load() const { return last_load_; }
  // "quick.cache" read again on its folder's lane while it could not be read (last_load().quick_unread): once read,
  // its box ids are reserved and its folder boxes known. False when no read could start (one out is waited for).
  bool reread_quick();
  bool quick_reread_pending() const { return quick_reading_; }

  // Saves both files and waits for the write (after any write in flight); false when a write failed.
  bool save();
  // The same without waiting: what is saved is taken now, the files are written on the writer's thread.
  void save_later();
  // From now on nothing is saved (a restart follows); every save handed over is written first. thaw undoes it.
  void freeze();
  void thaw() { frozen_ = false; }
  cache_writer& writer() { return writer_; }
  // What a save writes: the desktop views and the strays that wait for one.
  view_list saved_views() const;

  // The top views that are no desktop views become strays.
  void split_strays();
  // The strays go on the primary monitor's desktop view, when there is one.
  void adopt_strays();
  // Nothing is told or tried again afterwards; a read again still out is dropped.
  void stop();

 private:
  // A write of the caches failed: tried again, or told once it keeps failing.
  void write_failed();

  view_registry& views_;
  mirror_keeper& mirrors_;
  Icache_owner& owner_;
  std::wstring folder_;
  cache_files files_;
  local_folder_fn local_;
  presence_look_fn look_;
  cache_load_result last_load_;
  bool frozen_ = false;
  bool stopped_ = false;
  bool told_write_failed_ = false;
  bool told_too_large_ = false;
  cache_writer writer_{files_, [this] { write_failed(); }};
  cache_reread rereads_{[this](cache_contents& read) { owner_.reread_came(read); }};
  bool quick_reading_ = false;
  ui_jobs quick_reads_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
