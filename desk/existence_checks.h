#pragma once
// existence_checks: looks away from the UI thread (a lane per folder, ui_jobs) whether files are there and hands the answers to the UI thread. A
// folder on a share that stops answering holds the worker, not the window that asked. The answers follow
// file_presence's rule: a file is gone only when it is not found while its folder answers (looked at after its
// files, on their lane); a folder that cannot be reached leaves its files not known. The watcher's word on a file
// is newer than an answer asked for before it: a path noted as changed after a check was asked is left out of that
// check's answers. A file found gone in a folder whose watch read changes while the check was out (a file deleted and
// another renamed onto its name, which the watcher merges into no change) is looked at again once the watcher's
// batch of that folder ended, and its answer is the second look's. A check that found a file gone waits one quiet
// period of the watcher before it answers: a delete the watcher had not read yet when the file was looked at (the
// first step of an editor's save) stirs the folder meanwhile, and the file is looked at again as above.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "items/app_data.h"
#include "items/file_presence.h"
#include "items/folder_lanes.h"
#include "items/monitor_folder.h"
#include "items/multi_thread.h"
#include "items/ui_jobs.h"

namespace desk {

class existence_checks {
 public:
  // Whether each asked path is there, by path_hash of the path.
  using answers = std::unordered_map<std::uint64_t, file_presence>;
  using done_fn = std::function<void(const answers&)>;
  // The file facts of each asked path known to be there (`found`) or gone (`found` false), by path_hash of the
  // path; a path not known has none.
  using facts_answers = std::unordered_map<std::uint64_t, file_facts>;
  using facts_done_fn = std::function<void(const facts_answers&)>;

  // `look` is asked on the lanes' threads (null: the system's); `start` makes their threads (null: the system's).
  explicit existence_checks(presence_look_fn look, folder_lanes::thread_start start = nullptr);
  ~existence_checks();
  existence_checks(const existence_checks&) = delete;
  existence_checks& operator=(const existence_checks&) = delete;

  // UI thread. Looks for `paths` away from this thread, a lane per folder (a folder that does not answer holds
  // only its own looks: the desktop's never wait behind a share's); `done` is called on the UI thread with the
  // answers of the paths not changed since, once every folder's looks came back (never when stopped first).
  // False when the looks cannot be made (nothing will be called).
  // `listed`: the path_hash of paths a listing of their folder returned just now. A look at one of them that
  // answers "not known" (a paging file that no program may look at) while its folder answers says it is there: its
  // facts are the listing's.
  using listed_set = std::unordered_set<std::uint64_t>;
  bool check(std::vector<std::wstring> paths, done_fn done, listed_set listed = {});
  // The same with each path's file facts (read only for a path that is there).
  bool check_facts(std::vector<std::wstring> paths, facts_done_fn done);
  // UI thread: true while a check has not been answered.
  bool pending() const { return !done_.empty(); }
  // UI thread: true while a check that found a file gone waits for the watcher's quiet period (for tests).
  bool holds_gone() const;
  // UI thread: the watcher changed a path (its answers in the checks out now are older than its word).
  void note_change(const std::wstring& path);
  // UI thread: the watcher read changes in `folder` (at once, even ones that cancel out), and later their batch ended.
  void note_stirred(const std::wstring& folder);
  void note_settled(const std::wstring& folder);
  // UI thread. Drops the checks not answered yet; looks under way end on their own.
  void stop();

 private:
  // One folder's part of a check, filled on its lane.
  struct part {
    std::vector<std::wstring> paths;
    answers found;
    facts_answers facts;
  };
  using both_done_fn = std::function<void(const answers&, const facts_answers&)>;
  bool post(std::vector<std::wstring> paths, bool with_facts, both_done_fn done, listed_set listed = {});
  // Posts the looks of `paths` as parts of the check `id` (counted in its parts_left).
  bool send(std::uint64_t id, std::vector<std::wstring> paths, bool with_facts);
  void look_again(std::uint64_t id);
  void take_part(std::uint64_t id, part& piece);  // UI thread, a folder's part answered
  // UI thread: every part of a check answered (or its quiet period passed): answered, looked at again, or held for
  // a quiet period.
  void settle(std::uint64_t id);
  void quiet_passed();  // the quiet timer

  // Shared with the looks, which may outlive this object.
  std::shared_ptr<const presence_look_fn> look_;
  struct waiting {
    both_done_fn done;
    std::uint64_t asked_at = 0;  // the count of changes when it was asked
    size_t parts_left = 0;
    bool with_facts = false;
    std::shared_ptr<const listed_set> listed;
    answers found;
    facts_answers facts;
    std::vector<std::wstring> gone;   // the paths answered gone
    std::vector<std::wstring> again;  // gone in a stirred folder: looked at again once its batch ended
    ULONGLONG quiet_from = 0;         // GetTickCount64 when it began to wait for a quiet period (0: it has not)
    bool quiet_waited = false;
  };
  std::map<std::uint64_t, waiting> done_;  // UI thread, by check number
  std::uint64_t next_ = 0;
  std::uint64_t changes_ = 0;                                   // the watcher's changes counted while checks are out
  std::unordered_map<std::uint64_t, std::uint64_t> changed_at_;  // path_hash: the count at its last change
  std::map<std::wstring, std::uint64_t> stirred_at_;            // folder's lane: the count when its watch last read
  std::set<std::wstring> unsettled_;                             // folders' lanes stirred whose batch has not ended
  // The quiet period a "gone" waits for: the watcher's batch leaves after this much quiet (and a poll's wait).
  static constexpr DWORD kQuietMs = monitor_folder::kQuietMs + 2 * monitor_folder::kPollMs;
  static constexpr UINT_PTR kQuietTimer = 1;
  bool quiet_timer_ = false;
  msg_callback_sink<existence_checks> sink_{this};
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
