#pragma once
// item_sync: keeps a container's items in step with its folders. It is what the container's jobs report to (on the
// UI thread): a file the watcher saw come goes into the box its container names, or where the category rules put
// it; a removed file's item leaves its box; a renamed file's item keeps its box under the new name (renamed by
// another program, its old name keeps that box and place for a moment, as a removed file's does); a modified
// file's item is drawn again; a batch of the watcher's changes lets every box sort once, at its end; an icon answer
// reaches its item, and an item that shows a thumbnail asks for it in a second pass. A file the user has just made
// in a box (3082) opens the name editor on its item when it arrives.
//
// It owns the container's jobs: the folder listing, the folder watch and the icon workers (`run_jobs` false: they
// are never started, and no icon is asked for).
//
// The watcher's changes are queued and taken a slice at a time (at most kSliceChanges changes or kSliceMs per
// message, the next slice on a timer, so paints and input come between), in the order they came per folder. The
// items of new files are made from facts and names read on a worker of their folder (change_facts), and renamed or
// changed files' items take their facts, names and tips from there too: a change waits for them, and so do the
// later changes of its folder, never those of another. Without the jobs the facts are read where a change is
// applied; with them never on the UI thread: changes whose facts no lane takes leave their folder to be listed again. A batch's boxes sort once, when the
// queue has nothing more to apply, in a message of its own.
//
// What differs between the containers is asked of Iitem_rules: which files are there, where a new file goes, what
// a listing of a folder does, and what the container notes on the way.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "desk/change_facts.h"
#include "desk/icon_jobs.h"
#include "desk/view_registry.h"
#include "items/enum_folder.h"
#include "items/listing_retry.h"
#include "items/monitor_folder.h"

namespace desk {

class Iitem_rules {
 public:
  virtual ~Iitem_rules() = default;
  // Whether the file (or shell item) of a path is there.
  virtual bool item_exists(const std::wstring& path) = 0;
  // A change of the watcher comes for a path (before it is applied).
  virtual void change_comes(const std::wstring& path) { (void)path; }
  // The watcher read changes in a folder (even ones that cancel out), and later the batch they went into ended.
  virtual void folder_stirred(const std::wstring& folder) { (void)folder; }
  virtual void folder_settled(const std::wstring& folder) { (void)folder; }
  // The box a new file's item goes into (null: none shows it), and whether the rules may place it there.
  virtual view_ptr target_for(const std::shared_ptr<app_data>& item, bool& by_rules) = 0;
  // Places a new item by the category rules; false when they leave it to the target.
  virtual bool place_by_rules(const view_ptr& target, const std::shared_ptr<app_data>& item) = 0;
  // An item renamed in `box`; `by_user` when the user renamed it in a box (the rename was expected).
  virtual void renamed(const view_ptr& box, const std::shared_ptr<app_data>& item, bool by_user) {
    (void)box, (void)item, (void)by_user;
  }
  // A new file's item came / an item left because its file went.
  virtual void item_came(const std::shared_ptr<app_data>& item) { (void)item; }
  virtual void item_went(const std::shared_ptr<app_data>& item) { (void)item; }
  // A listing of a folder (or of the desktop: enum_folder::kDesktopTask) finished.
  virtual void take_listing(const std::wstring& task, file_list& files) = 0;
  // Changes of a folder were lost: it is listed again.
  virtual void relist(const std::wstring& folder) = 0;
  // An icon answer came (before it is delivered) / reached its item's box.
  virtual void icon_answered(const icon_request& request) { (void)request; }
  virtual void icon_delivered(const icon_request& request) { (void)request; }
};

class item_sync : public Ienum_folder_event, public Imonitor_folder_event, public Iextract_icon_event {
 public:
  // A slice of the watcher's changes ends after this many changes or milliseconds.
  static constexpr std::size_t kSliceChanges = 25;
  static constexpr DWORD kSliceMs = 20;
  // The timer of the next slice (on the sink window of its own).
  static constexpr UINT_PTR kSliceTimer = 1;

  // `icon_workers` first-pass icon workers per group (icon_jobs); `batches`: the watcher's batches hold every box's
  // sorting until their end.
  // `lane_start`: how the lanes of the changes' facts start their threads (null: CreateThread; tests give one
  // that fails). `drive_type`: which drives are fixed disks, for the icons' groups (null: GetDriveTypeW).
  item_sync(view_registry& views, Iitem_rules& rules, unsigned icon_workers, bool run_jobs, bool batches,
            folder_lanes::thread_start lane_start = nullptr, drive_type_fn drive_type = {});

  enum_folder& enumerator() { return enumerator_; }
  monitor_folder& watcher() { return watcher_; }
  icon_jobs& icons() { return icons_; }
  // Lists a folder (or the desktop: enum_folder::kDesktopTask); false without the jobs. A listing that fails
  // (the folder cannot be reached) is not handed on: the boxes keep their items, and the folder is listed again
  // after a growing delay until it answers (listing_retry).
  bool list(const wchar_t* task);
  // How files are looked at by the watcher and the changes' workers (null: the system's); before the jobs start.
  void set_look(presence_look_fn look) {
    watcher_.set_look(look);
    facts_.set_look(std::move(look));
  }
  // The first delay of those tries (tests shorten it).
  void set_retry_delay(DWORD ms) { retry_.set_first_delay(ms); }
  // A folder that cannot be reached now (it could not be opened): it is tried again as a failed listing is.
  void list_later(const std::wstring& task) {
    if (run_jobs_ && !stopped_) retry_.failed(task);
  }
  // No box shows the folder any more: it is not tried again.
  void forget_listing(const std::wstring& task) { retry_.forget(task); }
  // The listings waiting for their next try.
  std::vector<std::wstring> listings_tried_again() const { return retry_.waiting(); }
  // A box asks for an item's icon: it gets the placeholder now and its own icon from a worker. False when no
  // worker was asked (no jobs).
  bool ask_icon(icon_request& request);

  void file_added(const std::wstring& path);
  void file_removed(const std::wstring& path);
  void file_renamed(const std::wstring& old_path, const std::wstring& new_path) {
    rename_file(old_path, new_path, nullptr);
  }
  void file_modified(const std::wstring& path) { modify_file(path, nullptr); }
  void icon_extracted(icon_request& request);

  // The user made a file in a box (its path's hash); its item opens the name editor when it arrives.
  void expect_new_item(std::uint64_t hash) { pending_new_hash_ = hash; }
  std::uint64_t pending_new_hash() const { return pending_new_hash_; }
  // The user renamed the file of this path in a box (its item keeps its box when the rename comes); another
  // rename in the same batch is not taken for it.
  void expect_rename(const std::wstring& old_path) { expected_renames_.insert(path_hash(old_path)); }
  // That rename failed: its notice will not come.
  void withdraw_rename(const std::wstring& old_path) {
    const auto it = expected_renames_.find(path_hash(old_path));
    if (it != expected_renames_.end()) expected_renames_.erase(it);
  }
  std::uint64_t expected_renames() const { return expected_renames_.size(); }
  // The container goes: the jobs stop and nothing is applied any more.
  void stop();
  bool stopped() const { return stopped_; }

  // Changes applied at once as one batch (not the watcher's): every box sorts or renumbers once, at release.
  void hold_boxes();
  void release_boxes();

  // Ienum_folder_event / Imonitor_folder_event / Iextract_icon_event.
  void enumerated(const wchar_t* task, file_list& files, bool listed) override;
  void added(const wchar_t* path) override { enqueue(folder_change::added, path, nullptr); }
  void removed(const wchar_t* path) override { enqueue(folder_change::removed, path, nullptr); }
  void rescan(const wchar_t* folder) override { enqueue(folder_change::rescan, folder, nullptr); }
  void name_changed(const wchar_t* old_path, const wchar_t* new_path) override {
    enqueue(folder_change::rename, new_path, old_path);
  }
  void modified(const wchar_t* path) override { enqueue(folder_change::modified, path, nullptr); }
  void batch_begins() override {}
  void batch_ends() override;
  void folder_stirred(const wchar_t* folder) override { rules_.folder_stirred(folder); }
  void folder_settled(const wchar_t* folder) override { rules_.folder_settled(folder); }
  void icon_ready(icon_request& request) override { icon_extracted(request); }

 private:
  // A change of the watcher waiting to be applied.
  struct queued_change {
    DWORD action = 0;
    std::wstring path;      // a rename's new path; a rescan's folder
    std::wstring old_path;  // a rename's old path
    std::optional<bool> exists, old_exists;  // the watcher's word when it read the batch
    std::wstring folder;                     // listing_key_of(path): changes of one folder keep their order
    std::uint64_t ticket = 0;                // the facts it waits for (0: none)
    std::optional<file_arrival> facts;       // the facts and names of `path`, read on a worker
  };
  void enqueue(DWORD action, const wchar_t* path, const wchar_t* old_path);
  void facts_read(std::uint64_t ticket, change_facts::answers& found);
  // Applies what the queue can give now, up to a slice; the rest follows on the slice timer.
  void take_slice();
  void slice_later();
  void apply(const queued_change& change);
  // Whether a path is there: the answer of the change being applied, else the rules'.
  bool exists(const std::wstring& path);
  // The changes of the watcher with the facts read on a worker (null: read here).
  void add_file(const std::wstring& path, const file_arrival* facts);
  void modify_file(const std::wstring& path, const file_arrival* facts);
  void rename_file(const std::wstring& old_path, const std::wstring& new_path, const file_arrival* facts);
  // An item's changed file shown in its box (null facts: read here).
  void show_change(const std::shared_ptr<app_data>& item, const file_arrival* facts);

  view_registry& views_;
  Iitem_rules& rules_;
  enum_folder enumerator_;
  monitor_folder watcher_;
  icon_jobs icons_;
  // A try goes through the owner, which watches the folder before it lists it.
  listing_retry retry_{[this](const std::wstring& task) {
    if (run_jobs_ && !stopped_) rules_.relist(task);
  }};
  bool run_jobs_ = true;
  bool batches_ = false;
  bool stopped_ = false;
  std::uint64_t pending_new_hash_ = 0;
  std::multiset<std::uint64_t> expected_renames_;  // the path hashes of the user's renames still to come
  view_list batch_views_;                         // the views held while changes come
  bool holding_ = false;
  std::shared_ptr<app_data> rename_after_batch_;  // a new item of the user's, arrived while they were held
  std::list<queued_change> queue_;
  const queued_change* applying_ = nullptr;
  bool slice_due_ = false;  // the slice timer runs
  bool slicing_ = false;    // a slice is being taken
  change_facts facts_;
  msg_callback_sink<item_sync> sink_{this};
};

}  // namespace desk
