#pragma once
// SmartContainer: the quick box's content. One tree of boxes under a root view (a multi box, box id 999, named
// "SmartContainer") whose tabs are by default the computer's drives: one directory box per drive with its leader
// tab, in the order the computer folder lists them, USB and IEEE 1394 drives left out. It keeps its views and
// items in a view_registry of its own (whose policy it is), runs its own jobs through item_sync, uses the same
// concern classes as the desktop (organizer, folder_boxes, box_looks, shell_refresh, each in its quick box form),
// and keeps everything in "quick.cache" in the cache folder ({"mfolder": the root view's JSON}).
//
// Saving: 3053 saves five seconds after the last change, 3035 (log-off, shutdown) and the element's end save at
// once. A "quick.cache" that was read but holds no quick box is set aside ("<file>.bad…") before anything could
// save over it; one another program keeps from being read is never saved over in this run. Whatever a failed
// read registered leaves the maps before the default drive tabs are made.
//
// Layouts and backups: 3084 fills a document's "mfolder" with the root view; 3085 with wParam 3063 replaces the
// content by a document's "mfolder" (absent: the content stays; null or unreadable: the default drive tabs); 3085
// with another wParam writes {"mfolder": …} of a document whose "mfolder" is an object as "quick.cache" (the
// program restarts then), changes nothing in memory and saves nothing more in this run.
//
// A "quick.cache" that another program holds while the window is made (a virus scanner, a backup tool) shows the
// default drive tabs meanwhile; the file is read again every few seconds until that works, and its quick box then
// replaces the defaults. Until then nothing is saved over it (a save tells the user once in a tip) and no layout or
// backup carries the defaults as the quick box's part.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/box_maps.h"
#include "desk/cache_files.h"
#include "desk/cache_writer.h"
#include "desk/desk_document.h"
#include "desk/listing_checks.h"
#include "desk/box_looks.h"
#include "desk/box_messages.h"
#include "desk/folder_boxes.h"
#include "desk/clipboard_cuts.h"
#include "desk/icon_jobs.h"
#include "desk/item_sync.h"
#include "desk/organizer.h"
#include "desk/private_messages.h"
#include "desk/shell_refresh.h"
#include "desk/view_registry.h"
#include "frame/box_themes.h"
#include "frame/json_doc.h"
#include "items/app_icon.h"
#include "items/enum_folder.h"
#include "items/folder_view.h"
#include "items/monitor_folder.h"
#include "items/ui_jobs.h"
#include "win/wait_guard.h"
#include "xlib/xwnd.h"

namespace desk {

// Told at the quick box when a change could not be saved because another program holds "quick.cache".
inline constexpr wchar_t kQuickStoreHeldText[] = L"STRID_DESK_QUICK_STORE_HELD";
// "quick.cache" could not be read (it may not be read, or its folder cannot be reached): read again as when held.
inline constexpr wchar_t kQuickStoreUnreadText[] = L"STRID_DESK_QUICK_STORE_UNREAD";
// "mfolder" (kQuickMember) and the root's box id are the documents' (desk_document.h).
inline constexpr std::uint32_t kQuickRootId = kQuickBoxId;
inline constexpr const wchar_t* kQuickRootName = L"SmartContainer";

// The computer's drives: the listing (parsing names in the shell's order; false when it is not available) and the
// bus query (true for a drive letter on USB or IEEE 1394). Empty members: the shell's.
struct drive_source {
  std::function<bool(std::vector<std::wstring>&)> list;
  std::function<bool(wchar_t)> is_external;
};


// Where the quick box's content works; the program's defaults, replaceable by tests.
struct quick_env {
  std::wstring cache_folder;        // empty: frame::app_cache_path()
  bool run_jobs = true;             // false: no enumeration, watching or icon extraction
  drive_source drives;
  cache_read_retry cache_retry;     // how a locked "quick.cache" is read again
  DWORD clipboard_wait_ms = 500;    // how long a clipboard change waits for a busy clipboard
  folder_picker pick_folder;        // null: the shell's folder dialog
  std::shared_ptr<Iitem_opener> opener;  // null: the shell
  // The settings window owned by the quick box window (10026); null: nothing.
  std::function<void(HWND owner)> open_settings;
  // How a listed folder is opened for watching, on its own lane (null: the system).
  monitor_folder::open_fn open_watch;
  // One look at a path (null: the system's), asked on the workers' threads and judged by file_presence's rule: the
  // stored items, the folders to list and the drives' roots.
  presence_look_fn file_look;
  // How the lanes of those looks start their threads (null: the system's; tests refuse it).
  folder_lanes::thread_start lane_start = nullptr;
  // The first delay before a folder that could not be listed is tried again (0: listing_retry's).
  DWORD list_retry_ms = 0;
};

class SmartContainer : public xwnd,
                       public Icontainer,
                       private Iview_policy,
                       private Iitem_rules,
                       private Ilisting_owner {
 public:
  static constexpr UINT kSaveTimer = 1;
  static constexpr UINT kSaveDelayMs = 5000;
  // While another program holds "quick.cache", it is read again at this interval.
  static constexpr UINT kStoreRetryTimer = 2;
  static constexpr UINT kStoreRetryMs = 3000;

  explicit SmartContainer(quick_env env = {});
  ~SmartContainer() override;

  WIN_BEGIN_MSG_MAP(SmartContainer)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_clipboard)
    WIN_MESSAGE_HANDLER(XM_CLIPBOARD_OFFER, on_clipboard_offer)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi_changed)
    WIN_MESSAGE_HANDLER(XM_TITLE_DOUBLE_CLICK, on_title_hit)
    WIN_MESSAGE_RANGE_HANDLER(frame::kFirstPrivateMessage, frame::kLastPrivateMessage, on_private)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  // --- Views ---
  // Makes a category record and its view and registers it; a directory box gets its leader tab. Box id 0 asks
  // for a new id. Null when no record or element could be made.
  view_ptr create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                       int category_type, const std::wstring& tag, const wchar_t* directory,
                       const std::function<void(category_data&)>& init = nullptr);
  view_ptr ensure_root_view();
  // Removes a view with its child views; the items of a tab of a directory box go to its leader tab, all others
  // leave the quick box. False for a null view.
  bool remove_view(const view_ptr& view);
  // The default content: one directory box per drive, in the listing's order. The computer folder is listed on a
  // lane, then each drive is looked at on its own lane, and its tab is made when the look answered and those of the
  // drives before it have: a drive that does not answer (a mapped share) holds no window. False when no lane took
  // the listing (nothing is made then, as when the computer folder cannot be listed).
  bool create_drive_tabs();
  // Whether drive tabs still wait for the drives' listing or the looks at their drives.
  bool drive_tabs_pending() const { return drives_listing_ || drive_tabs_made_ < drive_looks_.size(); }
  // Whether any look of the start is still out: the read of "quick.cache", the drives' listing and looks for their
  // tabs, a missing "quick.cache"'s.
  bool start_looks_pending() const { return store_reading_ || store_judging_ || drive_tabs_pending(); }
  view_ptr find_view_by_id(std::uint32_t box_id) const { return maps_.view(box_id); }
  view_ptr find_directory_view(const std::wstring& path) const { return views_.directory_view(path); }
  // Folders watched now (for tests).
  std::vector<std::wstring> watched_folders() const { return watcher_.folders(); }
  // The folders waiting for their next listing, and whether a look at files is out (for tests).
  std::vector<std::wstring> listings_tried_again() const { return sync_.listings_tried_again(); }
  bool checks_pending() const { return listing_.pending(); }
  // The root view: the top view of the registry (null before it is made or read).
  view_ptr root_view() const { return views_.top_views().empty() ? nullptr : views_.top_views().front(); }

  void add_view(const std::shared_ptr<folder_view>& view, int parent_id) override;
  void view_removed(const std::shared_ptr<folder_view>& view) override;

  // --- Caches ---
  bool load_cache();
  // Saves "quick.cache" on the cache writer's thread and waits for it (no longer than the writer's limit): the
  // end of the window and of the session. False when it was not written.
  bool save_cache();
  // The same without waiting (the save delay's save).
  void save_cache_later();
  cache_writer& writer() { return writer_; }
  std::wstring cache_path() const;
  // Where an unreadable "quick.cache" went (empty: nothing set aside).
  const std::wstring& set_aside_path() const { return set_aside_; }
  // 3084: the root view into the document's "mfolder" (null without a root view); nothing while the stored
  // quick box could not be read because another program held it (the defaults shown then are not the user's).
  void write_document(Json::Value& doc) const;
  // Whether "quick.cache" is held by another program: read at the load and not yet read again.
  bool store_held() const { return store_held_; }
  // 3085.
  void read_document(WPARAM reason, const Json::Value* doc);

  // --- Items and commands ---
  // A listing of a folder (the enumeration's result).
  void on_enum_result(const std::wstring& task, file_list& files) { take_listing(task, files); }
  // The commands of the box menus (folder_boxes).
  void new_box(std::uint32_t box_id) { folders_.create_box(box_id, POINT{}); }
  void add_directory_box(bool recent, int element_id) { folders_.create_directory_box(recent, element_id, POINT{}); }

  const std::map<std::uint32_t, view_ptr>& view_map() const { return maps_.views; }
  const std::map<std::uint64_t, std::shared_ptr<app_data>>& item_map() const { return maps_.items; }
  const std::vector<std::uint64_t>& cut_hashes() const { return maps_.cut; }
  // A read of the clipboard's cut files is under way or to come.
  bool reading_clipboard() const { return cuts_.reading(); }
  std::uint64_t pending_new_hash() const { return sync_.pending_new_hash(); }
  void post_save_later() { post_message(kMsgSaveLater, 0, 0); }

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_command(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_clipboard(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_clipboard_offer(UINT, WPARAM, LPARAM, bool&) { return cuts_.offer(); }
  LRESULT on_dpi_changed(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_title_hit(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_private(UINT, WPARAM, LPARAM, bool&);
  box_members members() { return {views_, folders_, organizer_, looks_, refresh_}; }

  // Reads a root view from a value as the root; on a failed read everything it registered leaves again.
  bool read_root(const Json::Value& value);
  // kStoreRetryTimer: reads a held "quick.cache" again; once it is read, what it holds replaces the defaults.
  void read_held_store();
  // Reads "quick.cache" on its folder's lane (one read at a time); take_store takes the answer on this thread.
  void read_store_later(const cache_read_retry& retry);
  void take_store(frame::document_load outcome, const Json::Value& doc);
  bool store_reading_ = false;
  // Takes every view and item of the tree out (no element left behind).
  void clear_content();
  // The listing of the drives of a round came (`listed` false: the computer folder could not be listed).
  void take_drives(std::uint64_t round, bool listed, const std::vector<std::wstring>& drives);
  // A look at a drive for its tab answered (`shown`: there and not external); stale rounds are dropped.
  void take_drive_look(std::uint64_t round, size_t index, bool shown);
  std::wstring folder() const;

  // Iitem_rules: the quick box's part in keeping its items in step with its folders. Whether a file is there is
  // the watcher's word (it looked on its own thread), or the refresh's and the checks' answers from the lanes: an
  // item the window's thread has no word on is kept.
  bool item_exists(const std::wstring& path) override;
  // The watcher's word reaches the checks out now, as on the desktop.
  void change_comes(const std::wstring& path) override { listing_.note_change(path); }
  void folder_stirred(const std::wstring& folder) override { listing_.note_stirred(folder); }
  void folder_settled(const std::wstring& folder) override { listing_.note_settled(folder); }
  view_ptr target_for(const std::shared_ptr<app_data>& item, bool& by_rules) override;
  bool place_by_rules(const view_ptr& target, const std::shared_ptr<app_data>& item) override;
  void take_listing(const std::wstring& task, file_list& files) override;
  void relist(const std::wstring& folder) override;
  // Lists a folder after it is watched (a folder whose watch cannot be opened is tried again later).
  void watch_then_list(const std::wstring& dir);

  // Iview_policy: the quick box's part in the life of its views.
  void prepare_record(category_data& record, const view_ptr& parent) override;
  bool is_top(const category_data& record) const override { return record.id() == kQuickRootId; }
  theme_values theme() const override { return theme_values::from_settings(); }
  bool auto_tab() const override;
  void prepare_element(const view_ptr& view, const view_ptr& parent, RECT& rect) override;
  int scale_of(const view_ptr& view, const view_ptr& parent) override;
  void element_made(const view_ptr& view) override;
  void take_stored(const view_ptr& view) override;
  view_ptr receiver_of(const view_ptr& view, const view_ptr& parent) override;
  bool keeps_refused_items() const override { return false; }
  void view_removed(const view_ptr& view) override;
  void view_gone(const view_ptr& view) override;
  view_ptr main_view() override { return ensure_root_view(); }
  // Until "quick.cache" is read the boxes shown are the defaults standing in for it.
  bool folder_boxes_known() const override { return !store_held_; }

  // The thread that holds the container is the quick box's: its work there must not wait on a path
  // (win/wait_guard.h): while it is made, its messages and its end.
  win::ui_thread_mark ui_mark_{win::ui_thread::quick_box, win::ui_thread_mark::scope::own_work};
  quick_env env_;
  // Its cache folder is the program's own (the program's default data folder the guard knows).
  win::own_folder_mark own_data_{env_.cache_folder};
  view_registry views_{*this, *this, [this] { post_save_later(); }};
  box_maps& maps_ = views_.maps();
  // The jobs and what they report (stopped in WM_DESTROY).
  item_sync sync_{views_, *this, 1, env_.run_jobs, true};
  // Ilisting_owner: folders and stored items looked for off the window's thread; the stored items of a tab just
  // taken are looked for on the lanes: those gone leave, those not known (a stick not put in, a share not up) stay
  // and their folders are listed again once they answer.
  bool item_gone(const std::wstring&) override { return false; }
  void list_again(const std::wstring& folder) override { sync_.list_later(folder); }
  void list_found_folder(const std::wstring& folder) override { watch_then_list(folder); }
  void items_changed() override { post_save_later(); }
  void facts_came() override { organizer_.facts_came(); }
  listing_checks listing_{views_, *this, env_.file_look, env_.run_jobs, env_.lane_start};
  // The clipboard's cut files, read on a lane; the marks are set when they come.
  clipboard_cuts cuts_{env_.clipboard_wait_ms,
                       [this](const std::vector<std::wstring>& cut) { maps_.update_cut_marks(cut); }, env_.lane_start};
  enum_folder& enumerator_ = sync_.enumerator();
  monitor_folder& watcher_ = sync_.watcher();
  // A box look changes the root view; the look lists get the quick box's entries (group 2).
  box_looks looks_{views_, true};
  folder_boxes folders_{views_, nullptr, env_.pick_folder, env_.opener};
  // Only the tabs of directory boxes take categories here.
  organizer organizer_{views_, organizer_options{nullptr, nullptr, nullptr, false}};
  // An item whose file exists stays in its box: the tabs of a drive show files of every folder they were given.
  refresh_files refresh_setup();
  shell_refresh refresh_{views_, refresh_setup()};
  bool writable_ = true;  // false: the load left "quick.cache" untouched (never saved over in this run)
  // The load found "quick.cache" held by another program: the default tabs are shown, nothing is saved or
  // exported, and the file is read again (kStoreRetryTimer) until it can be; the user is told once when a save
  // could not be made.
  bool store_held_ = false;
  bool told_store_held_ = false;
  bool store_unread_ = false;  // held as it could not be read (not by another program)
  // A "quick.cache" not found: held as one that could not be read until its folder's lane judged it never saved.
  void judge_missing_store();
  void store_judged(file_presence there);
  bool store_judging_ = false;
  std::wstring set_aside_;
  bool destroyed_ = false;
  // What is saved (false: nothing, the file stays as it is).
  bool take_document(Json::Value& doc);
  // Every write of "quick.cache" (a failed one of the save delay is tried again after it).
  cache_writer writer_{[this] {
    if (!destroyed_) post_save_later();
  }};
  // The drive tabs being made (create_drive_tabs): the drives listed, what their looks answered, how many of
  // them have been taken (in order), and the round, which a new listing or a replaced content ends.
  enum class drive_state { waiting, shown, skipped };
  struct drive_look {
    std::wstring path;
    drive_state state = drive_state::waiting;
  };
  // The lane the computer folder is listed on.
  static constexpr const wchar_t* kDrivesLane = L"::drives";
  bool drives_listing_ = false;
  std::vector<drive_look> drive_looks_;
  size_t drive_tabs_made_ = 0;
  std::uint64_t drive_round_ = 0;
  // The looks at drives and folders to list (a lane each); last, so that no answer comes while the members go.
  ui_jobs disk_looks_{ui_jobs::at_end::drop, 0, env_.lane_start};
};

// The factory the quick box window uses for its content: a SmartContainer in `env`.
std::function<std::shared_ptr<xwnd>()> smart_container_factory(quick_env env = {});

}  // namespace desk
