#pragma once
// Watches folders (not their sub-folders) for entries that appear, disappear, change or get a new name, and
// reports the changes to its owner on the UI thread in batches, once the folders were quiet for 201 ms.
//
// One worker thread serves all folders of a watcher through one I/O completion port: it only takes the reads'
// completions, merges their changes into a pending list (folder_change_list, so that pairs that cancel out never
// reach the owner) and times the batches. Every call that goes to a folder's device after a completion (the next
// read issued, the question whether the folder is being deleted, the close of a removed watch's handle) runs on the
// folder's own lane (folder_lanes): a share that does not answer holds its own watch only, never another folder's
// changes.
//
// Safety of the reads: every watch lives at a fixed heap address for as long as the system may write into its
// buffer or OVERLAPPED. Removing a folder cancels its read with CancelIoEx (the read may have been issued by
// the worker) and closes the handle; the watch is freed only once the completion of its last read was taken
// from the port. A completion that cannot be waited for is left allocated rather than freed under the system.
//
// Lost changes are not silent: when the system's buffer overflowed, the owner is asked to enumerate that folder
// again (Imonitor_folder_event::rescan).
//
// A watch whose read fails, or cannot be issued again, ends. When the folder's handle says it is being deleted,
// the UI thread retires the watch (closing the handle lets the name be used again) and watches the parent folder
// for the folder's return; when it comes back (or once the parent is watched, in case it came back already) the
// owner is asked to rescan it, and the owner's listing adds the folder again. Any other failure (a share or a
// drive that went away) retires the watch as well and asks the owner to rescan the folder at once: its listing,
// tried again until the folder answers, watches it anew.
//
// A stick can be removed while its folders are watched: each watched handle is registered for its device's notices,
// closed when the system asks to remove the device, and its folder listed (and so watched) again once the system
// answered (removal_notices.h).
//
// No thread waits on a system call while it holds the lock the UI thread takes: a watch handed to its lane after a
// completion is marked busy until the lane is done with it, and one retired meanwhile is closed by the lane. A busy
// watch left when the watcher ends is the lane's to free (or to leave allocated, when its read is still pending).
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "items/file_presence.h"
#include "items/folder_lanes.h"
#include "items/multi_thread.h"
#include "items/removal_notices.h"
#include "items/ui_jobs.h"
#include "win/handle.h"

// Called on the UI thread; paths are valid for the call.
class Imonitor_folder_event {
 public:
  virtual void added(const wchar_t* path) = 0;
  virtual void removed(const wchar_t* path) = 0;
  // Changes of the folder were lost (the system's change buffer overflowed, or the folder can no longer be
  // read): the owner lists the folder again to catch up.
  virtual void rescan(const wchar_t* folder) = 0;
  virtual void name_changed(const wchar_t* old_path, const wchar_t* new_path) = 0;
  // Name, attributes, size, last-write time or creation time changed.
  virtual void modified(const wchar_t* path) = 0;
  // Around the calls of one batch (the changes of one quiet period): an owner may apply them together.
  virtual void batch_begins() {}
  virtual void batch_ends() {}
  // The folder's watch read changes, told at once (before their batch, and even when they cancel out: a file
  // deleted and another renamed onto its name leave no change); `folder_settled` follows, at the end of the batch
  // those changes went into, once the folder was quiet.
  virtual void folder_stirred(const wchar_t* folder) { (void)folder; }
  virtual void folder_settled(const wchar_t* folder) { (void)folder; }

 protected:
  ~Imonitor_folder_event() = default;
};

// One pending change.
struct folder_change {
  // `settled`: the watcher's own mark closing a folder's part of a batch (see Imonitor_folder_event).
  enum : DWORD { added = 1, removed = 2, modified = 3, rename = 5, rescan = 6, settled = 7 };
  std::wstring path;      // for a rename the new path; for a rescan or a settled mark the folder
  std::wstring old_path;  // for a rename the old path
  DWORD action = 0;
  // Whether `path` and `old_path` were there when the batch left the watcher's thread (read there, so that a
  // folder that stops answering holds that thread and not the owner's).
  bool exists = false;
  bool old_exists = false;

  bool operator==(const folder_change& o) const {
    return path == o.path && old_path == o.old_path && action == o.action;
  }
};

// The pending list with its merge rules. Each rule scans from the newest entry back to the oldest and the
// first matching entry decides; paths are compared without regard to letter case; empty paths are ignored.
class folder_change_list {
 public:
  void on_added(const std::wstring& path);
  void on_removed(const std::wstring& path);
  void on_modified(const std::wstring& path);
  // A rename that only changes the letter case is a change of its own; one that ends where it began
  // (A -> B -> A) leaves nothing.
  void on_rename(const std::wstring& new_path, const std::wstring& old_path);
  void on_rescan(const std::wstring& folder);

  bool empty() const { return changes_.empty(); }
  const std::list<folder_change>& changes() const { return changes_; }
  std::vector<folder_change> take();

 private:
  std::list<folder_change> changes_;
};

// Walks a buffer of FILE_NOTIFY_INFORMATION records of `folder` into the list; `old_name` carries the old
// name of a rename between the two records (and between completions). Records that do not fit the `bytes`
// reported are not read. False when the buffer holds no record (the system's buffer overflowed).
bool read_notify_records(const std::wstring& folder, const void* buffer, DWORD bytes, std::wstring& old_name,
                         folder_change_list& list);

// What one completion of a watch's read that came back (not failed) means for the pending list: its records, or,
// without records (the system's buffer overflowed), a rescan of the folder. `rearm` then has the next read issued.
// True when it said so (the watch is armed again, or handed to the lane that arms it); false: the watch ends.
bool take_watch_completion(const std::wstring& folder, const void* buffer, DWORD bytes,
                           const std::function<bool()>& rearm, std::wstring& old_name, folder_change_list& list);

// The drive letter of the lowest bit of a volume unit mask ('A' for bit 0); 0 for an empty mask.
wchar_t drive_letter_from_mask(DWORD unit_mask);

class monitor_folder : public Imulti_thread_event {
 public:
  static constexpr UINT kChangesMessage = 10011;
  static constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                         FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                         FILE_NOTIFY_CHANGE_CREATION;  // 0x57
  static constexpr DWORD kBufferSize = 8192;
  static constexpr DWORD kQuietMs = 200;      // a batch leaves once this much has passed since the last change
  static constexpr DWORD kPollMs = 50;        // the wait while a batch is open
  static constexpr DWORD kDrainWaitMs = 5000;  // how long closing waits for the completions of cancelled reads

  monitor_folder();
  ~monitor_folder();
  monitor_folder(const monitor_folder&) = delete;
  monitor_folder& operator=(const monitor_folder&) = delete;

  // UI thread. False for a null listener. Creates the port, stores the listener, starts the worker.
  bool start(Imonitor_folder_event* listener);
  // Starts watching a folder; true when it is watched (also when it already was, in any letter case).
  bool add_folder(const std::wstring& path);
  // The same with the folder opened on a thread of its own, so that a folder on a share that stops answering
  // holds that thread and never the caller's; `then` (may be empty) is called on the UI thread with whether the
  // folder is watched, once it is (at once when it already was). Nothing is called after stop().
  using watched_fn = std::function<void(bool watched)>;
  void add_folder_then(const std::wstring& path, watched_fn then);
  // How folders are opened for watching (CreateFileW by default; tests put a share that stops answering here).
  // Called on the opening thread; answers an open directory handle or INVALID_HANDLE_VALUE.
  using open_fn = std::function<HANDLE(const std::wstring& path)>;
  void set_opener(open_fn open);
  // Whether the volume behind an opened folder can be removed (removal_notices::may_go by default; tests stand in
  // a stick with a scratch folder on the system's volume). Called on the opening thread.
  using may_go_fn = std::function<bool(HANDLE folder)>;
  void set_removable_probe(may_go_fn may_go);
  // The default opener: the folder's handle for change reads (overlapped, sharing every access).
  static HANDLE open_for_watching(const std::wstring& path);
  // Whether a watched folder is being deleted, asked on the folder's lane when a read failed or came back empty (the
  // handle's delete-pending state by default; tests stand in systems that do not report it).
  using gone_fn = std::function<bool(HANDLE folder, const std::wstring& path)>;
  void set_gone_probe(gone_fn gone);
  static bool being_deleted(HANDLE folder);  // the default
  // How a watch's read of changes is issued (ReadDirectoryChangesW by default; tests put a share whose read does not
  // answer here): into `buffer` of `size` bytes, completing through `overlapped`. Called on the UI thread for a
  // folder's first read and on its lane for every later one; set while the watcher is stopped.
  using read_fn = std::function<bool(HANDLE folder, const std::wstring& path, void* buffer, DWORD size,
                                     OVERLAPPED* overlapped)>;
  void set_reader(read_fn read);
  static bool issue_read(HANDLE folder, const std::wstring& path, void* buffer, DWORD size, OVERLAPPED* overlapped);
  // How a changed entry is looked at, for each change of a batch on a thread of its folder (null: the system). The
  // answers follow file_presence's rule: a change whose file is not known (its folder does not answer) is handed
  // over as a rescan of its folder, which lists it again once it answers.
  void set_look(presence_look_fn look);
  // How the lanes of those looks start their threads (null: CreateThread; tests give one that refuses). A folder
  // whose look no lane takes is rescanned instead. Set while the watcher is stopped.
  void set_look_start(folder_lanes::thread_start start) { look_start_ = start; }
  // During a call to the owner: whether that call's path (or a rename's old path) was there when its batch was
  // read; nothing for another path or outside a call.
  std::optional<bool> checked(const std::wstring& path) const;
  // Stops watching the folder (compared without regard to case), or waiting for its return after it was deleted,
  // or being opened (add_folder_then's callers then hear false); false when it was none of them.
  bool remove_folder(const std::wstring& path);
  // Stops watching every folder whose path begins with the same two characters ("E:"), but those `keep` says
  // true of (null: none).
  bool remove_drive(const std::wstring& path, const std::function<bool(const std::wstring& folder)>& keep = nullptr);
  // Clears the listener, wakes the worker and stops it. Always true.
  bool stop();

  // The window that hears of the removal of a watched folder's device (removal_notices.h); how long a folder
  // closed for a removal waits for the answer before it is listed again.
  HWND notice_window() const { return sink_.window(); }
  void set_removal_wait_ms(DWORD ms) { removals_.set_wait_ms(ms); }

  // Folders watched now (UI thread; for owners and tests).
  std::vector<std::wstring> folders() const;
  // Watches removed whose last read has not completed yet (they stay allocated until it has).
  size_t retired_count() const;
  // Watches (of folders and of the parents awaiting a deleted folder) whose device's removal notices the window hears.
  size_t removal_listeners() const;
  // The registration the system gave the watch on `handle` for its device's notices (null: none), which every
  // notice of the system names.
  HDEVNOTIFY removal_registration(HANDLE handle) const;
  // Deleted folders whose return is being watched for (UI thread; for tests).
  std::vector<std::wstring> awaited_folders() const;

  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;

 private:
  struct folder_watch;
  // What the UI thread, the worker and the lanes that settle the reads share; it outlives the watcher while a lane
  // held by a share still has a watch.
  struct watch_shared;
  // Owns the port and every watch; its destructor (after the worker has ended) cancels and drains.
  class watch_table {
   public:
    watch_table();
    ~watch_table();
    void close_all();

    win::unique_handle port;
    std::vector<std::unique_ptr<folder_watch>> active;   // UI thread
    std::vector<std::unique_ptr<folder_watch>> parents;  // UI thread: parents watched for a deleted folder
    std::vector<std::unique_ptr<folder_watch>> retired;  // UI thread; freed when their read completed
    // Its lock guards the pending / retired / busy flags. No system call that may wait runs under it: the UI
    // thread takes it.
    std::shared_ptr<watch_shared> shared;

    // Issues a watch's next read (the call itself outside the lock); false when it cannot.
    static bool arm(folder_watch& watch, watch_shared& shared, const read_fn& read);
    void retire(std::unique_ptr<folder_watch> watch);  // UI thread
    void sweep();                                      // UI thread: frees retired watches with no read
  };
  // What a lane does with a watch after a completion the worker took.
  enum class read_end {
    rearm,       // its records were taken: the next read
    overflowed,  // no records: the folder is asked whether it is gone; if not, rescanned and read again
    failed,      // the read failed: the folder is asked whether it is gone, and the watch ends
    end,         // the watch ends without a question (a parent's failed read)
  };
  // A watch handed to its lane; see the .cpp.
  struct lane_read;
  // Worker thread: the watch (busy) goes to its folder's lane. False when no lane took it (the watch then ended).
  bool settle_on_lane(folder_lanes& lanes, folder_watch* watch, read_end how);
  void take_lane_rescans();  // worker thread

  void deliver_changes();
  // UI thread: the looks of a batch's changes (whether each path is there) go to the lanes of their folders (looks_),
  // so that a folder that does not answer holds its own changes only, never another folder's nor a thread of the
  // watcher's; each folder's part is handed to the owner when its look answered.
  void look_at(std::vector<folder_change> batch);
  void deliver(const std::vector<folder_change>& batch);  // UI thread: one batch's calls to the owner
  // Folders are opened on the folder's own lane (opens_), so that a share whose opening hangs holds no other
  // folder's; the handle comes back to the UI thread with the opening's reply (closed when it is not delivered).
  // `task` is the folder's path, or kParentTask and a deleted folder whose parent is opened.
  bool open_later(const std::wstring& task);
  // A folder's handle as its opening gave it back, and whether its volume can be removed (only such a watch is
  // registered for the device's notices: removal_notices::may_go, asked where it was opened).
  struct opened_folder {
    win::unique_handle handle;
    bool may_go = true;
  };
  // Where a folder was opened: its handle, and whether its volume can be removed (`may_go`, null: the system's).
  static opened_folder judged(win::unique_handle handle, const may_go_fn& may_go);
  // UI thread: a folder opened by the opener (or not) is watched and its callers are told.
  void take_opened(const std::wstring& path, opened_folder opened);
  // UI thread: dead watches are retired and their parents opened for the folders' return.
  void retire_dead();
  void take_opened_parent(const std::wstring& task, opened_folder opened);
  bool stop_awaiting(const std::wstring& folder);  // true when the folder was awaited
  void queue_rescan(const std::wstring& folder);
  // UI thread: a notice of the removal of a watched handle's device; a folder closed for it is watched again.
  void on_device_notice(WPARAM event, LPARAM data);
  void watch_again(const removal_notices::closed& closed);
  bool watch_handle(const std::wstring& path, opened_folder opened);
  // Worker thread: one completion of a watch.
  void on_completion(folder_lanes& lanes, folder_watch* watch, BOOL ok, DWORD bytes, DWORD error,
                     std::wstring& old_name);
  void flush_pending();

  Imonitor_folder_event* listener_ = nullptr;
  std::atomic<bool> stop_{true};
  // Each start() begins a generation; the wake-up packet of stop() carries it, so a packet left in the port
  // by an earlier stop() does not end a later run.
  std::atomic<ULONG_PTR> generation_{0};
  watch_table table_;
  folder_change_list pending_;  // worker thread
  std::set<std::wstring> unsettled_;  // worker thread: folders whose watch read changes since the last batch
  void stir(const std::wstring& folder);  // worker thread
  DWORD last_event_tick_ = 0;   // worker thread
  // A batch for the owner: the worker's (its paths to be looked at first), or the UI thread's own rescans.
  struct batch {
    std::vector<folder_change> changes;
    bool look = false;
  };
  std::mutex batch_lock_;
  std::deque<batch> batches_;       // worker -> UI
  std::set<std::wstring> stirred_;  // worker -> UI, under batch_lock_
  std::unique_ptr<ui_jobs> looks_;  // made by start(), stopped by stop()
  folder_lanes::thread_start look_start_ = nullptr;
  msg_callback_sink<monitor_folder> sink_;
  std::map<std::wstring, std::vector<watched_fn>> awaiting_open_;  // UI thread: path -> callers
  std::set<std::wstring> dropped_opens_;  // UI thread: paths of awaiting_open_ removed before their open came back
  std::map<std::wstring, std::wstring> awaiting_parent_;  // UI thread: parent opening task -> deleted folder
  removal_notices removals_;                              // UI thread: watches closed for a removal
  gone_fn gone_;                                          // set while the watcher is stopped
  read_fn read_;                                          // the same
  std::shared_ptr<folder_lanes> read_lanes_;              // made by start(): the lanes that settle the reads
  presence_look_fn look_;                                 // the same
  const folder_change* delivering_ = nullptr;             // UI thread: the change being handed to the owner
  open_fn open_;                                          // set while the watcher is stopped
  may_go_fn may_go_;                                      // set while the watcher is stopped
  std::unique_ptr<ui_jobs> opens_;                        // made by start(), stopped by stop()
  multi_thread worker_;  // last: destroyed first, so the worker has ended before the table is closed
};
