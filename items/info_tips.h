#pragma once
// info_tips: the info tips of a box's items, read away from the UI thread when they are first wanted (the pointer
// rests on an item). The shell's reader opens the file, so the reads run on a lane per folder (folder_lanes): a
// share that stops answering holds its own reads only, never the desktop's thread nor another folder's. An item's
// tip is read once per version of the item (app_data::needs_info_tip): a tip found empty is not read again until
// the item changes; an answer that comes after the item changed is dropped.
#include <functional>
#include <memory>

#include "items/app_data.h"
#include "items/ui_jobs.h"

class info_tips {
 public:
  // UI thread: the item has the tip it was asked for.
  using done_fn = std::function<void(const std::shared_ptr<app_data>& item)>;

  explicit info_tips(done_fn done) : done_(std::move(done)) {}
  ~info_tips() = default;  // nothing more is answered
  info_tips(const info_tips&) = delete;
  info_tips& operator=(const info_tips&) = delete;

  // UI thread. Reads the item's tip on its folder's lane unless it has it or it was asked for; false when nothing
  // was asked.
  bool ask(const std::shared_ptr<app_data>& item);
  // UI thread. Drops the reads not answered yet; a read under way ends on its own and answers nothing.
  void stop() { jobs_.stop(); }

 private:
  done_fn done_;
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};
