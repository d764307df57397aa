#include "desk/cache_keeper.h"

#include <algorithm>
#include <utility>

#include "desk/desk_util.h"
#include "desk/mirror_keeper.h"
#include "desk/view_registry.h"
#include "xlib/xutil.h"

namespace desk {

cache_keeper::cache_keeper(view_registry& views, mirror_keeper& mirrors, Icache_owner& owner, std::wstring folder,
                           cache_read_retry retry, local_folder_fn local, presence_look_fn look)
    : views_(views),
      mirrors_(mirrors),
      owner_(owner),
      folder_(std::move(folder)),
      files_(folder_, std::move(retry), &desktop_folders_now, local, look),
      local_(std::move(local)),
      look_(std::move(look)) {}

// ---------------------------------------------------------------------------------------------------------------
// Reading

bool cache_keeper::load(cache_preload* preload, int container_id) {
  cache_contents read;
  const bool read_ahead = preload && preload->take(folder_, read);
  if (!read_ahead) {
    // No read ahead of this folder (its thread could not start): the files are never read on this thread in its
    // place. What they hold is not known yet; they are read on the cache folder's lane now, and again on the
    // owner's timer until they are.
    read.desk_read = frame::document_load::locked;
    read.mirror_read = frame::document_load::locked;
    read.quick_read = frame::document_load::locked;
  }
  last_load_ = files_.take(std::move(read), views_.top_views(), mirrors_.map(), container_id);
  split_strays();
  if (!read_ahead && !stopped_) rereads_.start(folder_, local_, look_);
  return last_load_.views_loaded;
}

void cache_keeper::take(cache_contents&& read, int container_id) {
  last_load_ = files_.take(std::move(read), views_.top_views(), mirrors_.map(), container_id);
  split_strays();
}

void cache_keeper::reread(cache_preload* preload) {
  // A read ahead that had not ended when the start went on is taken once it ended (one still running answers
  // "held", and the next tick asks again): the files are never read twice at once.
  if (cache_contents ahead; preload && preload->take(folder_, ahead, 0)) {
    owner_.reread_came(ahead);
    return;
  }
  // Read on a worker: a cache folder that does not answer holds no window.
  if (!stopped_) rereads_.start(folder_, local_, look_);
}

bool cache_keeper::reread_quick() {
  if (quick_reading_) return true;
  if (stopped_ || !last_load_.quick_unread) return false;
  struct quick_read {
    frame::document_load outcome = frame::document_load::failed;
    Json::Value doc;
  };
  const std::wstring path = folder_ + L"\\" + kQuickCacheFile;
  quick_reading_ = quick_reads_.post<quick_read>(
                       folder_lanes::lane_of(path),
                       [folder = folder_, look = look_](const ui_jobs::stop_token&) {
                         quick_read read;
                         read.outcome = read_quick_cache(folder, read.doc, look);
                         return read;
                       },
                       [this](quick_read&& read) {
                         quick_reading_ = false;
                         if (stopped_ || quick_cache_unread(read.outcome)) return;
                         reserve_box_ids_of(read.doc);
                         last_load_.quick_folders = folder_boxes_of(read.doc);
                         last_load_.quick_unread = false;
                       }) != 0;
  return quick_reading_;
}

void cache_keeper::split_strays() {
  // Views read that are not desktop views do not belong in the list; they are kept as boxes of the primary desktop
  // view, so that they are shown and saved again (never shown but dropped from the file).
  view_list& tops = views_.top_views();
  view_list& strays = views_.strays();
  for (const view_ptr& v : tops) {
    if (v && !v->is_desktop_view()) strays.push_back(v);
  }
  std::erase_if(tops, [](const view_ptr& v) { return !v || !v->is_desktop_view(); });
}

void cache_keeper::adopt_strays() {
  view_list& waiting = views_.strays();
  if (waiting.empty()) return;
  // Without a monitor there is no desktop view to put them on: they wait for the first one, and are saved as they
  // were read meanwhile.
  view_ptr primary = owner_.primary_view();
  if (!primary) return;
  const view_list strays = std::move(waiting);
  waiting.clear();
  for (const view_ptr& s : strays) {
    xwnd& e = s->element();
    RECT r = rect_in(e, nullptr);
    primary->element().screen_rect_to_client(r);
    e.set_parent(primary->element_id());
    e.send_message(WM_DPICHANGED, static_cast<WPARAM>(primary->element().get_dpi()), 0);
    primary->validate_child_rect(r);
    e.set_pos(r, 0);
    e.show(true);
  }
  owner_.save_later();
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

bool cache_keeper::save() {
  if (frozen_) return false;
  owner_.before_save();
  bool failed = false;
  owner_.save_step("cache save begins");
  cache_snapshot snapshot = files_.snapshot(saved_views(), mirrors_.map(), &views_.maps());
  owner_.save_step("cache snapshot taken");
  writer_.write_now(std::move(snapshot), &failed);
  if (failed) write_failed();
  return !failed;
}

void cache_keeper::save_later() {
  if (frozen_) return;
  owner_.before_save();
  owner_.save_step("cache save begins");
  writer_.write_later(files_.snapshot(saved_views(), mirrors_.map(), &views_.maps()));
  owner_.save_step("cache snapshot taken");
}

void cache_keeper::freeze() {
  frozen_ = true;
  writer_.wait_idle();
}

view_list cache_keeper::saved_views() const {
  view_list views = views_.top_views();
  const view_list& strays = views_.strays();
  views.insert(views.end(), strays.begin(), strays.end());
  return views;
}

void cache_keeper::write_failed() {
  if (stopped_) return;
  // A desk larger than a load would take back is not written (the file keeps the last state that fits): trying
  // again cannot help, the user is told (once a run) why changes are not kept.
  if (writer_.last_too_large()) {
    if (!told_too_large_) {
      told_too_large_ = true;
      owner_.tell(kCacheTooLargeText);
    }
    return;
  }
  // A write that failed (another program held the file as it was replaced: a virus scanner, a backup tool) is
  // tried again after the save delay, so that no change stays in memory only; the next change may never come.
  // A file that keeps refusing (read-only, a folder without the right to write) is not tried again every few
  // seconds: it waits for the next change, and the user is told once.
  if (writer_.failures_in_row() <= static_cast<std::uint64_t>(kWriteRetries)) {
    owner_.save_later();
  } else if (!told_write_failed_) {
    told_write_failed_ = true;
    owner_.tell(kCacheWriteFailedText);
  }
}

void cache_keeper::stop() {
  stopped_ = true;
  rereads_.stop();
  quick_reads_.stop();
}

}  // namespace desk
