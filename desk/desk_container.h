#pragma once
// desk_container: the element that owns everything the user sees on the desktop. Its children are the desktop
// views (one per monitor); the boxes of a monitor are children of its desktop view. It routes: it unpacks the
// private desktop messages (private_messages.h) and its timers and hands each to the member that does the work,
// keeps the start and end in order, and follows display changes.
//
// Its members: the views and items (view_registry, whose policy the container is: what a desktop view is, where a
// box's items go when it goes), the jobs and what they report (item_sync, with the container's Iitem_rules: the
// desktop's files, where a new file lands), the checks of listings and stored items on the lanes (listing_checks),
// the caches (cache_keeper: read, saved, read again, the strays), the places per monitor set
// (mirror_keeper), the looks the settings pages list and change (box_looks), organising by the category rules
// (organizer), the saved layouts (layout_store), the backups (backup_keeper), multi boxes (multi_boxes), folder
// boxes with opening and removing boxes and items (folder_boxes), the shell-state refresh (shell_refresh), the
// version warning and exit confirmation (program_prompts), the quick box's window (quick_box_host) and the
// benchmark's report (paint_report). What later parts of the program bring (the quick box, the settings window) is
// reached through `container_seams`; a seam left empty does nothing.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "desk/backup_keeper.h"
#include "desk/box_looks.h"
#include "desk/box_messages.h"
#include "desk/box_maps.h"
#include "desk/box_view.h"
#include "desk/cache_files.h"
#include "desk/cache_keeper.h"
#include "desk/cache_preload.h"
#include "desk/cache_writer.h"
#include "desk/existence_checks.h"
#include "desk/clipboard_cuts.h"
#include "desk/icon_jobs.h"
#include "desk/item_sync.h"
#include "desk/layout_store.h"
#include "desk/listing_checks.h"
#include "desk/folder_boxes.h"
#include "desk/mirror_keeper.h"
#include "desk/monitor_views.h"
#include "desk/multi_boxes.h"
#include "desk/multi_mirror.h"
#include "desk/paint_report.h"
#include "desk/organizer.h"
#include "desk/private_messages.h"
#include "desk/program_prompts.h"
#include "desk/quick_box_host.h"
#include "desk/shell_refresh.h"
#include "desk/stored_items.h"
#include "desk/view_registry.h"
#include "items/app_icon.h"
#include "items/enum_folder.h"
#include "items/folder_view.h"
#include "items/monitor_folder.h"
#include "items/shell_helpers.h"
#include "win/wait_guard.h"
#include "xlib/xwnd.h"

namespace frame {
class multi_screen;
}

namespace desk {

class desk_container;

// The shell's own desktop icons ("::{CLSID}" items): registered while the desktop is enumerated, and shown only
// while the desktop icon settings show them. The container takes them through this interface.
class Isystem_icons {
 public:
  virtual ~Isystem_icons() = default;
  virtual void start(desk_container& container) = 0;
  virtual void stop() = 0;
  virtual void add_item(const std::wstring& path) = 0;
  virtual bool is_visible(const std::wstring& path) = 0;
};

// The hooks of the later parts. Each receives the container; message seams receive wParam and lParam as sent.
struct container_seams {
  // Creates the quick box window in a mode (10 hidden, 5 shown centred); null when it could not.
  std::function<HWND(desk_container&, int mode)> create_quick_box;
  // The settings window at a screen point (10026).
  std::function<void(desk_container&, POINT screen_point)> open_settings;
};

// Where the container works; the program's defaults, replaceable by tests.
struct container_env {
  std::wstring cache_folder;                 // empty: frame::app_cache_path()
  frame::multi_screen* screens = nullptr;    // null: frame::multi_screen_instance()
  std::shared_ptr<Isystem_icons> system_icons;  // null: none ("::" items are never shown)
  bool run_jobs = true;                      // false: no enumeration, watching or icon extraction
  cache_read_retry cache_retry;              // how a locked cache file is read again
  cache_preload* preload = nullptr;          // the caches read ahead (null, or for another folder: read here)
  DWORD clipboard_wait_ms = win::kClipboardOpenWaitMs;  // how long a clipboard change waits for a busy clipboard
  SIZE icon_size{0, 0};                      // the desktop icon size; 0: the module's
  std::shared_ptr<Iitem_mover> mover;        // null: the shell's move (a rule's move into a directory box)
  DWORD move_end_limit_ms = 0;               // how long the end waits for a rule's move onto another drive; 0: 10 min
  path_reach reach;                          // null: the system's (how the rules' moves see a folder, links followed)
  // The clock (ms) by which a real-time rule's move waits for its file's folder to be quiet; null: GetTickCount64.
  std::function<ULONGLONG()> settle_clock;
  std::function<std::uint32_t()> tip_seed;   // null: the clock (the first arrange tip shown)
  const wchar_t* start_reason = nullptr;     // null: the module's -f value
  std::shared_ptr<Ibackup_ui> backup_ui;     // null: the system's file dialogs, message box and restart
  folder_picker pick_folder;                 // null: the shell's folder dialog
  std::shared_ptr<Iitem_opener> opener;      // null: the shell (opening items)
  prompt_env prompts;                        // the version warning's facts, the message box, the exit's hit
  // When set, the container calls bench_probe::mark_all_painted() once the desktop was enumerated and every icon
  // the boxes asked for has been painted (the benchmark's signal). The program sets it when it was started with
  // the benchmark's event variable (bench_probe::k_event_variable).
  bool report_all_painted = false;
  // How a directory box's folder is opened for watching, on the watcher's opening thread (null: the system).
  monitor_folder::open_fn open_folder;
  // Whether an opened folder's volume can be removed, on the same thread (null: the system's volume cannot).
  monitor_folder::may_go_fn folder_may_go;
  // Whether a watched folder is being deleted (null: its handle's own answer).
  monitor_folder::gone_fn watch_gone;
  // One look at a path (null: the system's), asked on the workers' and the watcher's threads; its answers are judged
  // by file_presence's rule (a "not found" counts only while the folder answers).
  presence_look_fn file_look;
  // How a folder (or the desktop) is listed, on the listing's thread (null: the shell); a folder that cannot be
  // listed answers false.
  enum_folder::list_fn list_folder;
  // How the lanes of the watcher's changes' facts start their threads (null: CreateThread).
  folder_lanes::thread_start facts_thread = nullptr;
  // The first delay before a folder that could not be listed is tried again (0: listing_retry's).
  DWORD list_retry_ms = 0;
  // Whether the cache's items in a folder are looked at while the cache is read (null: is_local_folder). The
  // others (a share's, a removable medium's) are looked at on a worker once the start is done.
  local_folder_fn local_folder;
  // The name a folder box's folder shows under, asked on a worker thread (null: the shell's).
  folder_titles::title_fn folder_title;
  // Whether the folder chosen for the layouts is there, asked on the layouts' worker (null: the file system's).
  layout_files::folder_there_fn layout_folder_there;
  // How the lanes of the looks at files start their threads (null: the system's; tests refuse it).
  folder_lanes::thread_start lane_start = nullptr;
  // Which drives are this machine's fixed disks, whose folders share the icons' workers (null: GetDriveTypeW).
  drive_type_fn drive_type;
  // Where the icons' workers take the pictures (a source left empty: the shell's).
  app_icon::sources icon_sources;
};

class desk_container : public xwnd,
                       public Icontainer,
                       public Idesk_documents,
                       private Iview_policy,
                       private Iitem_rules,
                       private Ilisting_owner,
                       private Icache_owner {
 public:
  static constexpr UINT kSaveTimer = 1;
  static constexpr UINT kBackupTimer = 2;
  static constexpr UINT kQuickTimer = 3;
  static constexpr UINT kVersionTimer = 4;
  // The cache's items that were not found when it was read are looked for again on a worker once taken.
  static constexpr UINT kStoredCheckTimer = 11;
  // A "desk.cache" that could not be read at start is read again until it is.
  static constexpr UINT kCacheRetryTimer = 12;
  static constexpr UINT kCacheRetryMs = 3000;
  // While the start's read ahead is still under way it is asked for at this pace; the user is told that the boxes
  // could not be read only when it took this long (a folder of the cache's items on a share that does not answer).
  static constexpr UINT kReadAheadRetryMs = 100;
  static constexpr ULONGLONG kReadAheadToldMs = 10000;
  // The start waits so long at most for the automatic load's layout (its folder may be on a share that does not
  // answer); then it goes on with the default boxes, and the user is told.
  static constexpr UINT kLayoutWaitTimer = 13;
  static constexpr UINT kLayoutWaitMs = 10000;
  // A cache write that failed is tried again so many times after the save delay; then it waits for the next
  // change, and the user is told (once a run).
  static constexpr int kCacheWriteRetries = cache_keeper::kWriteRetries;
  static constexpr UINT kSaveDelayMs = 5000;
  static constexpr UINT kBackupDelayMs = 600000;
  static constexpr UINT kQuickDelayMs = 1000;
  static constexpr UINT kVersionDelayMs = 6000;
  static constexpr const wchar_t* kElementName = L"_name_desk_container_";

  explicit desk_container(container_env env = {}, container_seams seams = {});
  ~desk_container() override;

  WIN_BEGIN_MSG_MAP(desk_container)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_clipboard)
    WIN_MESSAGE_HANDLER(XM_CLIPBOARD_OFFER, on_clipboard_offer)
    WIN_MESSAGE_HANDLER(XM_SNAP_QUERY, on_snap_query)
    WIN_MESSAGE_HANDLER(stored_items::kMsgTakePart, on_take_stored_part)
    WIN_MESSAGE_RANGE_HANDLER(frame::kFirstPrivateMessage, frame::kLastPrivateMessage, on_private)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  // --- Views ---
  view_ptr create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                       int category_type, const std::wstring& tag, const wchar_t* directory,
                       const std::function<void(category_data&)>& init = nullptr);
  // The desktop views (monitor_views).
  view_ptr desktop_view_for_monitor(const std::wstring& name) { return monitors_.for_monitor(name); }
  view_ptr primary_desktop_view() { return monitors_.primary(); }
  bool create_default_boxes() {
    monitors_.create_for_all();
    return true;
  }
  LRESULT on_display_change(WPARAM wparam);
  LRESULT on_volume_change(WPARAM wparam, LPARAM lparam);
  // A drive removal: its folders stop being watched (the desktop folders never) once the drive is really gone.
  void forget_drive_when_gone(LPARAM unit_mask);
  // Dissolves a view with its children (children first). Its items go to a receiver: a desktop view's to the
  // primary monitor's desktop view (none for that one itself, the first view with its tag); a category box's to the leader tab of its
  // directory box, or else to the desktop view it lies on; a leader tab of a desktop folder hands them to the
  // primary monitor's desktop view. Without a receiver the items leave item_map. Then the view leaves its tab
  // bar and the lists and its element is destroyed. False for a null view. The container's own call (a desktop
  // view goes too); the box commands go through folder_boxes, which never dissolves one.
  bool disband_view(const view_ptr& view);
  // New box at a point of a view (3030): on a desktop view at the point, a new tab of a tab box, and beside a
  // single box by making both tabs of a new multi box.
  void create_box(std::uint32_t box_id, POINT point) { folders_.create_box(box_id, point); }
  // Back in a navigation box (WM_COMMAND 6000 with the element id of its current page): a page opened by
  // navigation goes and the page shown then takes the focus; the first page stays. A view of another container
  // is left alone.
  void close_tab(int element_id) { folders_.close_page(element_id); }
  // Lookups: the first child view (child order) whose tag is `tag` (letter case ignored), null for a missing
  // view or an empty tag; the first directory box (ascending box id) with that tag; whether a view belongs to
  // the primary monitor.
  view_ptr find_tab_by_tag(const view_ptr& box, const std::wstring& tag) const;
  view_ptr find_directory_box(const std::wstring& tag) const;
  bool is_primary_desktop_view(const view_ptr& view) { return monitors_.is_primary(view); }

  // Icontainer: the box views read from a document register here (view_registry::add_view).
  void add_view(const std::shared_ptr<folder_view>& view, int parent_id) override;
  void view_removed(const std::shared_ptr<folder_view>& view) override;

  // --- Items ---
  bool item_exists(const std::wstring& path) override;
  // Reads the file facts of `paths` on a worker and hands them to `done` on this thread, leaving out a path the
  // watcher changed meanwhile (its word is newer). False without the jobs or a worker: nothing is called.
  bool read_facts_later(std::vector<std::wstring> paths,
                        std::function<void(const existence_checks::facts_answers&)> done) {
    return listing_.read_facts_later(std::move(paths), std::move(done));
  }
  bool belongs_to_view(const view_ptr& view, const std::shared_ptr<app_data>& item);
  bool add_item_to_view(const view_ptr& view, const std::shared_ptr<app_data>& item);
  void add_items_to_view(const view_ptr& view, const app_list& items);
  bool remove_item_from_view(const view_ptr& view, const std::shared_ptr<app_data>& item);
  bool rename_item_in_view(const view_ptr& view, const std::shared_ptr<app_data>& item, const std::wstring& path);
  // What the jobs report (item_sync).
  void on_enum_result(const std::wstring& task, file_list& files) { take_listing(task, files); }
  void on_file_added(const std::wstring& path) { sync_.file_added(path); }
  void on_file_removed(const std::wstring& path) { sync_.file_removed(path); }
  void on_file_renamed(const std::wstring& old_path, const std::wstring& new_path) {
    sync_.file_renamed(old_path, new_path);
  }
  void on_file_modified(const std::wstring& path) { sync_.file_modified(path); }
  void on_virtual_item_changed(const std::wstring& clsid);
  void on_virtual_item_visibility(const std::wstring& clsid, bool shown);
  void on_icon_extracted(icon_request& request) { sync_.icon_extracted(request); }
  void update_cut_marks();

  // --- Caches and mirrors ---
  // Saves both cache files and waits for the write (after any write in flight); false when a write failed, and
  // then it is tried again after the save delay.
  bool save_cache() { return caches_.save(); }
  // The same without waiting: what is saved is taken now, the files are written on the cache writer's thread (the
  // save delay's save). A write that fails is tried again after the save delay.
  void save_cache_later() { caches_.save_later(); }
  cache_writer& writer() { return caches_.writer(); }
  // Reads the caches. Top-level views that are not desktop views wait to be put on the primary monitor's
  // desktop view (adopt_stray_views) once the desktop views exist; without a monitor until the first one comes
  // (they are saved as they were read meanwhile).
  bool load_cache();
  void adopt_stray_views() { caches_.adopt_strays(); }
  bool snapshot_mirror();
  // Takes a "desk.cache" that could not be read at start, read again on a worker (the retry timer): once it could be
  // read, its boxes replace those made meanwhile and the bindings are checked against them. False while it still
  // cannot be read.
  bool take_reread_cache(cache_contents& read);
  // The folder of the caches ("desk.cache", "mirror.cache", "desk.backup").
  std::wstring cache_folder() const override;
  // Reads desktop views from a fence (a layout's) into the empty list; true when it gave views.
  bool load_views(const Json::Value& fence) override;
  // Replaces every view by those of a fence that was checked already: all views are dissolved (the primary
  // monitor's last), the fence's views come in (the default views when it holds none) and are fitted to the
  // monitors by a relayout with wParam `reason` (3063: no backup timer, no mirror), and the desktop is listed
  // again. False when the fence is no array (nothing changed).
  bool replace_views(const Json::Value& fence, UINT reason) override;
  // From now on the caches are not saved: a restart follows, and the new copy reads what was written for it.
  // Every save handed over is written first.
  void prepare_restart() override;
  void restart_called_off() override;
  // Tells the user (a text id of the language tables), as a backup import does.
  void tell(const wchar_t* text_id) override { backups_.tell(text_id); }
  // The remembered places of every monitor set (snapshots, restores, "mirror.cache").
  mirror_keeper& mirrors() { return mirrors_; }
  const cache_load_result& last_load() const { return caches_.last_load(); }
  // The items of a loaded cache that wait for their part (stored_items).
  stored_items& stored() { return stored_; }
  // Runs `then` once the cache's items are all in their boxes: at once when none wait, else right after the last
  // part is taken (by its message, or by whatever took the rest first); dropped when the window goes first.
  void after_stored_items(std::function<void()> then);

  // --- Quick box ---
  bool open_quick_box(int mode) { return quick_.open(mode); }
  // Hands a document to the quick box window, when there is one (3084: it writes its part; 3085: it reads it).
  void send_document_to_quick_box(UINT msg, WPARAM wparam, Json::Value& doc) override {
    quick_.send_document(msg, wparam, doc);
  }

  // --- Looks and organising ---
  box_looks& looks() { return looks_; }
  organizer& organiser() { return organizer_; }
  layout_store& layouts() { return layouts_; }
  backup_keeper& backups() { return backups_; }
  multi_boxes& multi() { return multi_; }
  folder_boxes& folders() { return folders_; }
  shell_refresh& refresher() { return refresh_; }
  program_prompts& prompts() { return prompts_; }
  // The -f value the program was started with.
  std::wstring start_reason() const;

  // --- State ---
  enum_folder& enumerator() { return enumerator_; }
  monitor_folder& watcher() { return watcher_; }
  const view_list& desktop_views() const { return desktop_views_; }
  const std::map<std::uint32_t, view_ptr>& view_map() const { return maps_.views; }
  const std::map<std::uint64_t, std::shared_ptr<app_data>>& item_map() const { return maps_.items; }
  // The folders watched now (the directory boxes' leaders and the desktop folders).
  std::vector<std::wstring> watched_folders() const { return watcher_.folders(); }
  // Whether a look at files asked by the container has not been answered yet (for tests).
  bool checks_pending() const { return listing_.pending(); }
  // Whether a check that found a file gone waits for the watcher's quiet period before it answers (for tests).
  bool checks_hold_gone() const { return listing_.holds_gone(); }
  // Whether a re-read of a "desk.cache" that could not be read is out (for tests).
  bool cache_reread_pending() const { return caches_.reread_pending(); }
  // The listings that failed and wait for their next try.
  std::vector<std::wstring> listings_tried_again() const { return sync_.listings_tried_again(); }
  // Whether the start's listing of the desktop was taken.
  bool desktop_listed() const { return start_listing_done_; }
  mirror_map_t& mirror_map() { return mirrors_.map(); }
  HWND quick_hwnd() const { return quick_.window(); }
  box_maps& maps() { return maps_; }
  view_registry& registry() { return views_; }
  std::uint64_t pending_new_hash() const { return sync_.pending_new_hash(); }
  std::uint64_t expected_renames() const { return sync_.expected_renames(); }
  const std::vector<std::uint64_t>& cut_hashes() const { return maps_.cut; }
  // A read of the clipboard's cut files is under way or to come.
  bool reading_clipboard() const { return cuts_.reading(); }
  // Whether the start-up sent itself 3052 (views came from the cache or a layout).
  bool fitted_loaded_views() const { return fitted_loaded_views_; }
  frame::multi_screen& screens();
  container_seams& seams() { return seams_; }
  // The view registered under a box id, null when none.
  view_ptr view_by_box_id(std::uint32_t id) const;
  void post_save_later() { post_message(kMsgSaveLater, 0, 0); }

  // Changes applied as one batch: every box sorts or renumbers once, at its end.
  void batch_begins() { sync_.hold_boxes(); }
  void batch_ends() { sync_.release_boxes(); }

 private:
  // A system item ("::{CLSID}", with or without its colons) that is in a box, or among a cache's items still to
  // come: empty when it is neither, and a change of it has nothing to show (a change would take all those items at
  // once).
  std::wstring system_item_held(const std::wstring& clsid) const;
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_command(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_clipboard(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_clipboard_offer(UINT, WPARAM, LPARAM, bool&) { return cuts_.offer(); }
  LRESULT on_snap_query(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_private(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_take_stored_part(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_look_message(UINT msg, LPARAM lparam);
  box_members members() { return {views_, folders_, organizer_, looks_, refresh_}; }
  // Double-click hiding: switched (`flip`) or its state answered (3043); the boxes hidden or shown (3044).
  void double_click_switch(bool flip, bool* answer);
  void toggle_boxes();
  // The quick box shown, hidden, switched off or on (3057).
  void quick_box_message(WPARAM wparam, LPARAM lparam);
  // 3060: a directory box asks for its folder's items (the folder watched, then listed).
  void list_folder_box(int element_id);
  // Lists a folder (or the desktop: enum_folder::kDesktopTask, both desktop folders) after it is watched, so that no
  // change made while the listing runs is missed; a folder whose watch cannot be opened is not listed now but tried
  // again as a failed listing is (every road that lists: the start, a box, a relist, a retry, a drive's arrival).
  void watch_then_list(const std::wstring& task);
  // A layout applied while "desk.cache" waits to be read: applied once it is.
  struct held_layout {
    Json::Value fence;
    UINT reason = 0;
  };
  std::optional<held_layout> held_layout_;
  void on_icon_request(icon_request* request);
  std::shared_ptr<app_data> known(const std::wstring& path) const;

  // Iitem_rules: the desktop's part in keeping its items in step with its folders.
  void change_comes(const std::wstring& path) override;
  void folder_stirred(const std::wstring& folder) override {
    listing_.note_stirred(folder);
    organizer_.folder_stirred(folder);
  }
  void folder_settled(const std::wstring& folder) override { listing_.note_settled(folder); }
  view_ptr target_for(const std::shared_ptr<app_data>& item, bool& by_rules) override;
  bool place_by_rules(const view_ptr& target, const std::shared_ptr<app_data>& item) override;
  void renamed(const view_ptr& box, const std::shared_ptr<app_data>& item, bool by_user) override;
  void item_came(const std::shared_ptr<app_data>& item) override;
  void item_went(const std::shared_ptr<app_data>& item) override;
  void take_listing(const std::wstring& task, file_list& files) override;
  void relist(const std::wstring& folder) override;
  void icon_answered(const icon_request& request) override;
  void icon_delivered(const icon_request& request) override;

  // Iview_policy: the desktop's part in the life of its views.
  void prepare_record(category_data& record, const view_ptr& parent) override;
  bool is_top(const category_data& record) const override;
  theme_values theme() const override;
  bool auto_tab() const override;
  void prepare_element(const view_ptr& view, const view_ptr& parent, RECT& rect) override;
  int scale_of(const view_ptr& view, const view_ptr& parent) override;
  void take_stored(const view_ptr& view) override;
  void before_disband() override;
  view_ptr receiver_of(const view_ptr& view, const view_ptr& parent) override;
  bool keeps_refused_items() const override { return true; }
  void view_removed(const view_ptr& view) override;
  void view_gone(const view_ptr& view) override;
  void stop_watch_of(const view_ptr& view);
  view_ptr main_view() override { return primary_desktop_view(); }
  // While "desk.cache" could not be read the boxes shown stand in for it.
  bool folder_boxes_known() const override { return !caches_.last_load().desk_unread; }

  // The thread that holds the container is the desktop's: its work there must not wait on a path
  // (win/wait_guard.h): while it is made, its messages and its end.
  win::ui_thread_mark ui_mark_{win::ui_thread::desktop, win::ui_thread_mark::scope::own_work};
  container_env env_;
  // Its cache folder is the program's own (the program's default data folder the guard knows).
  win::own_folder_mark own_data_{env_.cache_folder};
  container_seams seams_;
  view_registry views_{*this, *this, [this] { post_save_later(); }, env_.folder_title};
  box_maps& maps_ = views_.maps();
  view_list& desktop_views_ = views_.top_views();
  // Whether a file is there, gone or not known, by file_presence's rule, as the system or the environment's probe
  // says (any thread).
  file_presence presence_of(const std::wstring& path) const { return judge_presence(path, env_.file_look); }
  // Ilisting_owner: whether an item's file is gone (one not known is not), looked at here (without the jobs).
  bool item_gone(const std::wstring& path) override;
  void list_again(const std::wstring& task) override;
  void list_found_folder(const std::wstring& folder) override { watch_then_list(folder); }
  void items_changed() override { post_save_later(); }
  void before_items_change() override { stored_.finish(); }
  void stored_check_due() override { set_timer(kStoredCheckTimer, 1); }
  void facts_came() override { organizer_.facts_came(); }
  // The jobs and what they report (stopped in WM_DESTROY). Icons are extracted by up to three workers per folder,
  // and thumbnails by the same workers when no icon waits.
  item_sync sync_{views_, *this, 3, env_.run_jobs, true, env_.facts_thread, env_.drive_type};
  enum_folder& enumerator_ = sync_.enumerator();
  monitor_folder& watcher_ = sync_.watcher();
  // The listings and the cache's items judged against looks on the lanes, the refresh's file facts, the drives.
  listing_checks listing_{views_, *this, env_.file_look, env_.run_jobs, env_.lane_start};
  // The items of a loaded cache, taken a part at a time.
  void stored_items_taken();
  stored_items stored_{maps_, [this](const app_data& item) { return listing_.stored_item_exists(item); },
                       [this] { stored_items_taken(); }};
  bool cut_marks_due_ = false;  // the clipboard changed while items waited
  // The clipboard's cut files, read on a lane; the marks are set when they come.
  clipboard_cuts cuts_{env_.clipboard_wait_ms,
                       [this](const std::vector<std::wstring>& cut) {
                         stored_.finish();
                         maps_.update_cut_marks(cut);
                       },
                       env_.lane_start};
  std::vector<std::function<void()>> after_stored_;
  // The watcher, the desktop's listing and the icon workers.
  void start_jobs();
  // The start's boxes: the loaded views fitted to the monitors (`fit`), else the default boxes.
  void start_views(bool from_cache, bool fit);
  bool layout_views_due_ = false;  // the automatic load's layout is being read
  void layout_views_came(bool loaded);  // the start's boxes, once it answered or was waited for long enough
  bool start_jobs_due_ = false;    // the jobs wait for it
  std::optional<theme_values> load_theme_;  // while the cache's boxes are made
  mirror_keeper mirrors_{views_};
  // The caches: read, saved, read again; the strays.
  cache_keeper caches_{views_, mirrors_, *this, cache_folder(), env_.cache_retry, env_.local_folder, env_.file_look};
  // Icache_owner.
  view_ptr primary_view() override { return primary_desktop_view(); }
  void save_later() override { post_save_later(); }
  void before_save() override { stored_.finish(); }
  void save_step(const char* what) override { paint_.step(what); }
  void reread_came(cache_contents& read) override { take_reread_cache(read); }
  monitor_views monitors_{views_, mirrors_, [this]() -> frame::multi_screen& { return screens(); },
                          [this] { stored_.finish(); }};
  box_looks looks_{views_};
  organizer_options organizer_setup();
  organizer organizer_{views_, organizer_setup()};
  layout_store layouts_{views_, *this};
  backup_keeper backups_{views_, *this, layouts_, env_.backup_ui};
  multi_boxes multi_{views_};
  folder_boxes folders_{views_, &multi_, env_.pick_folder, env_.opener};
  refresh_files refresh_setup();
  shell_refresh refresh_{views_, refresh_setup()};
  program_prompts prompts_{env_.prompts};
  quick_box_host::make_fn quick_box_maker();
  quick_box_host quick_{quick_box_maker()};
  bool start_listing_done_ = false;  // the first listing of the desktop (the automatic organise follows it)
  bool desktop_listing_due_ = false;  // a listing of the desktop came while there was no monitor
  bool fitted_loaded_views_ = false;
  // Views that came from elsewhere (a backup taken at this start, a layout) keep their own places in the next
  // relayout: the places remembered for this machine's monitors belong to other boxes of the same ids.
  bool keep_loaded_places_ = false;
  bool replacing_views_ = false;  // a layout replaces every view: the bindings are checked afterwards
  // The folders of directory boxes that went in this run: a change of one that still arrives is no desktop item.
  std::vector<std::wstring> unmapped_folders_;
  bool unmapped_folder(const std::wstring& folder) const;
  // Every view dissolved (the primary monitor's desktop view last), the items they held out of the maps.
  void dissolve_views();
  // Unbinds the category rules whose box is gone. With `before` (directory tabs and their folders before the
  // views were replaced) a rule bound to a directory tab keeps its binding only when the tab of that id maps the
  // same folder as before.
  void check_rule_bindings(const std::map<std::uint32_t, std::wstring>* before);
  bool destroyed_ = false;
  // When the start went on without its read ahead, still under way (0: it did not, or the user was told since).
  ULONGLONG read_ahead_waited_since_ = 0;
  // The benchmark's view of the start and of new files (timers 9 and 10).
  paint_report paint_{*this, env_.report_all_painted};
};

}  // namespace desk
