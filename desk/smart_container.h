#pragma once
// SmartContainer: the quick box's content. One tree of boxes under a root view (a multi box, box id 999, named
// "SmartContainer") whose tabs are by default the computer's drives: one directory box per drive with its leader
// tab, in the order the computer folder lists them, USB and IEEE 1394 drives left out. It registers its views
// and items in the same maps as the desktop's container (box_maps), runs its own enumeration, folder watching
// and icon jobs, and keeps everything in "quick.cache" in the cache folder ({"mfolder": the root view's JSON}).
//
// Saving: 3053 saves five seconds after the last change, 3035 (log-off, shutdown) and the element's end save at
// once. A "quick.cache" that was read but holds no quick box is set aside ("<file>.bad…") before anything could
// save over it; one another program keeps from being read is never saved over in this run. Whatever a failed
// read registered leaves the maps before the default drive tabs are made.
//
// Layouts and backups: 3084 fills a document's "mfolder" with the root view; 3085 with wParam 3063 replaces the
// content by a document's "mfolder" (absent: the content stays; null or unreadable: the default drive tabs); 3085
// with another wParam writes {"mfolder": …} of a document whose "mfolder" is an object as "quick.cache" (the
// program restarts then) and changes nothing in memory.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/box_maps.h"
#include "desk/cache_files.h"
#include "desk/folder_boxes.h"
#include "frame/box_themes.h"
#include "frame/json_doc.h"
#include "items/app_icon.h"
#include "items/enum_folder.h"
#include "items/folder_view.h"
#include "items/monitor_folder.h"
#include "xlib/xwnd.h"

namespace desk {

inline constexpr wchar_t kQuickCacheFile[] = L"quick.cache";
inline constexpr const char* kQuickMember = "mfolder";
inline constexpr std::uint32_t kQuickRootId = 999;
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
};

class SmartContainer : public xwnd,
                       public Ienum_folder_event,
                       public Imonitor_folder_event,
                       public Iextract_icon_event,
                       public Icontainer {
 public:
  static constexpr UINT kSaveTimer = 1;
  static constexpr UINT kSaveDelayMs = 5000;

  explicit SmartContainer(quick_env env = {});
  ~SmartContainer() override;

  WIN_BEGIN_MSG_MAP(SmartContainer)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_clipboard)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi_changed)
    WIN_MESSAGE_HANDLER(2093, on_title_hit)
    WIN_MESSAGE_RANGE_HANDLER(3024, 3095, on_private)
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
  // The default content: one directory box per drive. False when the drives could not be listed.
  bool create_drive_tabs();
  view_ptr find_view_by_id(std::uint32_t box_id) const { return maps_.view(box_id); }
  view_ptr find_directory_view(const std::wstring& path) const;
  view_ptr root_view() const { return root_; }

  LRESULT add_view(const view_ptr& view, int parent_id);
  LRESULT view_removed(const view_ptr& view);
  void add_view(const std::shared_ptr<folder_view>& view, int parent_id) override;
  void view_removed(const std::shared_ptr<folder_view>& view) override;

  // --- Caches ---
  bool load_cache();
  bool save_cache();
  std::wstring cache_path() const;
  // Where an unreadable "quick.cache" went (empty: nothing set aside).
  const std::wstring& set_aside_path() const { return set_aside_; }
  // 3084: the root view into the document's "mfolder" (null without a root view).
  void write_document(Json::Value& doc) const;
  // 3085.
  void read_document(WPARAM reason, const Json::Value* doc);

  // --- Items and commands ---
  void on_enum_result(const std::wstring& task, file_list& files);
  void on_file_added(const std::wstring& path);
  void on_file_removed(const std::wstring& path);
  void on_file_renamed(const std::wstring& old_path, const std::wstring& new_path);
  void on_file_modified(const std::wstring& path);
  void on_icon_extracted(icon_request& request);
  // The tab of a directory box that takes an item by the category rules (made on demand); null when none does.
  view_ptr place_by_category(const view_ptr& view, const std::shared_ptr<app_data>& item, bool adding);
  void organize_view(std::uint32_t box_id);
  void new_box(std::uint32_t box_id);
  void add_directory_box(bool recent, int element_id);
  void open_item(int element_id, const std::shared_ptr<app_data>& item);
  void remove_box(std::uint32_t box_id);
  void refresh_view(std::uint32_t box_id);
  // Looks: a box look for all boxes (id 0) or the quick box (999) changes the root view; the lists get the quick
  // box's entries (group 2): the root view for the box looks, each category tab for the icon looks.
  void apply_box_theme(const frame::box_theme& look);
  void box_theme_list(frame::box_theme_map& out) const;
  void icon_theme_list(frame::icon_theme_map& out) const;
  void apply_icon_theme(const frame::icon_theme& look);

  const std::map<std::uint32_t, view_ptr>& view_map() const { return maps_.views; }
  const std::map<std::uint64_t, std::shared_ptr<app_data>>& item_map() const { return maps_.items; }
  const std::vector<std::uint64_t>& cut_hashes() const { return maps_.cut; }
  std::uint64_t pending_new_hash() const { return pending_new_hash_; }
  void post_save_later() { post_message(3053, 0, 0); }

  // Ienum_folder_event / Imonitor_folder_event / Iextract_icon_event.
  void enumerated(const wchar_t* task, file_list& files) override;
  void added(const wchar_t* path) override;
  void removed(const wchar_t* path) override;
  void rescan(const wchar_t* folder) override;
  void name_changed(const wchar_t* old_path, const wchar_t* new_path) override;
  void modified(const wchar_t* path) override;
  void icon_ready(icon_request& request) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_command(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_clipboard(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_dpi_changed(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_title_hit(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_private(UINT, WPARAM, LPARAM, bool&);

  // Reads a root view from a value into root_; on a failed read everything it registered leaves again.
  bool read_root(const Json::Value& value);
  // Takes every view and item of the tree out (no element left behind).
  void clear_content();
  bool list_drives(std::vector<std::wstring>& out);
  bool is_external(wchar_t letter);
  std::wstring folder() const;

  quick_env env_;
  enum_folder enumerator_;
  monitor_folder watcher_;
  app_icon icon_job_;
  app_icon icon_job2_;
  view_ptr root_;
  box_maps maps_;
  std::uint64_t pending_new_hash_ = 0;
  bool writable_ = true;  // false: the load left "quick.cache" untouched (never saved over in this run)
  std::wstring set_aside_;
  bool destroyed_ = false;
};

// The factory the quick box window uses for its content: a SmartContainer in `env`.
std::function<std::shared_ptr<xwnd>()> smart_container_factory(quick_env env = {});

}  // namespace desk
