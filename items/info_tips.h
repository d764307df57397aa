#pragma once
// info_tips: the info tips of a box's items, read away from the UI thread when they are first wanted (the pointer
// rests on an item). The shell's reader opens the file, so the reads run on a lane per folder (folder_lanes): a
// share that stops answering holds its own reads only, never the desktop's thread nor another folder's. An item's
// tip is read once per version of the item (app_data::needs_info_tip): a tip found empty is not read again until
// the item changes; an answer that comes after the item changed is dropped.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "items/app_data.h"
#include "items/folder_lanes.h"
#include "items/multi_thread.h"

class info_tips {
 public:
  // UI thread: the item has the tip it was asked for.
  using done_fn = std::function<void(const std::shared_ptr<app_data>& item)>;
  static constexpr UINT kAnsweredMessage = 2026;

  explicit info_tips(done_fn done);
  ~info_tips();  // stop()
  info_tips(const info_tips&) = delete;
  info_tips& operator=(const info_tips&) = delete;

  // UI thread. Reads the item's tip on its folder's lane unless it has it or it was asked for; false when nothing
  // was asked.
  bool ask(const std::shared_ptr<app_data>& item);
  // UI thread. Drops the reads not answered yet; a read under way ends on its own and answers nothing.
  void stop();

 private:
  struct answer {
    std::uint64_t id = 0;
    std::wstring tip;
  };
  // Shared with the lanes' jobs, which may outlive this object.
  struct shared {
    std::mutex lock;
    std::vector<answer> answered;  // for the UI thread
    HWND sink = nullptr;
    bool stopped = false;
  };
  struct asked {
    std::weak_ptr<app_data> item;
    std::uint32_t version = 0;
  };
  void take_answers();  // UI thread, on the wake-up

  done_fn done_;
  std::shared_ptr<shared> shared_;
  std::unordered_map<std::uint64_t, asked> asked_;  // UI thread, by read
  std::uint64_t next_ = 0;
  msg_callback_sink<info_tips> sink_{this};
  folder_lanes lanes_;
};
