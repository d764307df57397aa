#pragma once
// change_facts: what the item of a file the watcher saw come needs from the disk and the shell (its file facts,
// its display and type names), read on a worker, so that a burst of new files costs the desktop's thread no file
// or shell call per file. Each folder has a lane of its own (ui_jobs): a share that stops answering holds its own
// requests and never those of another folder (the desktop's). A request no lane can take is refused, never read
// on the desktop's thread.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "items/app_data.h"
#include "items/file_presence.h"
#include "items/folder_lanes.h"
#include "items/ui_jobs.h"

namespace desk {

// One file's answer: its facts (`found` false when it is gone) and, for a file that is, the shell's names and,
// when asked, its info tip. A file whose look failed otherwise (its folder did not answer) is not `known`.
struct file_arrival {
  file_facts facts;
  bool known = true;
  std::wstring display_name;
  type_name_ref type_name;
  std::wstring info_tip;
};

class change_facts {
 public:
  // By path_hash of the path.
  using answers = std::unordered_map<std::uint64_t, file_arrival>;
  // UI thread: a request's answers (never after stop()).
  using done_fn = std::function<void(std::uint64_t ticket, answers& found)>;

  // `start` as folder_lanes takes it (tests give one that fails).
  explicit change_facts(done_fn done, folder_lanes::thread_start start = nullptr)
      : done_(std::move(done)), jobs_(ui_jobs::at_end::drop, 0, start) {}
  change_facts(const change_facts&) = delete;
  change_facts& operator=(const change_facts&) = delete;
  ~change_facts();

  // UI thread. Reads `paths` (files of `folder`) on that folder's lane, with the info tips of those in `tips` (by
  // path_hash); the request's ticket (never 0), or 0 when no lane could take it (stopped, or no thread for the
  // lane): nothing will be answered and nothing was read.
  std::uint64_t read(const std::wstring& folder, std::vector<std::wstring> paths,
                     std::unordered_set<std::uint64_t> tips = {});
  // UI thread. Drops the requests not answered yet; reads under way end early. Nothing is read afterwards.
  void stop();
  // UI thread, before the first read: how a file is looked at (null: the system's), judged by file_presence's rule.
  void set_look(presence_look_fn look) { look_ = std::move(look); }

  // What one file's answer is (any thread, COM initialised; the names are asked of the shell only for a file that
  // is there).
  static file_arrival read_one(const std::wstring& path);
  // A file's type name by its name and attributes.
  static type_name_ref type_name_of(const std::wstring& path, DWORD attributes);

 private:
  // A request's answers, on its lane's thread.
  static answers read_all(const std::vector<std::wstring>& paths, const std::unordered_set<std::uint64_t>& tips,
                          const presence_look_fn& look, const ui_jobs::stop_token& stop);

  done_fn done_;
  presence_look_fn look_;
  std::uint64_t next_ = 0;
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
