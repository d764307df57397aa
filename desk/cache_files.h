#pragma once
// The two cache files of the desktop: "desk.cache" ({"fence": [every desktop view with its boxes, tabs and
// items]}) and "mirror.cache" ({"mirror": {"<monitor-set key>": multi_mirror, ...}}), both enciphered JSON
// documents under the cache key in the program's cache folder; and the JSON pieces that the layout files and
// backups share with them.
//
// Safety of the files: saves are atomic (frame::save_json_file). A file that was read but holds no cache is set
// aside (renamed "<file>.bad", see frame::set_file_aside) before anything could overwrite it, so the next save
// of a fresh state never destroys what the user had. A file that another program holds (a virus scanner, a
// backup tool) is read again a few times over a few seconds; when it stays unreadable, or when setting a file
// aside fails, the file is left as it is and this run never saves over it. "mirror.cache" is read even when
// "desk.cache" is missing or unreadable, so the remembered layouts survive a lost desk cache. A desk cache whose
// views cannot all be written is not saved at all (the file on disk stays as it was).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <vector>

#include "desk/box_view.h"
#include "desk/multi_mirror.h"
#include "items/file_presence.h"
#include "items/folder_view.h"

namespace desk {

struct box_maps;

inline constexpr wchar_t kDeskCacheFile[] = L"desk.cache";
inline constexpr wchar_t kMirrorCacheFile[] = L"mirror.cache";
// The quick box's own ("mfolder"): read by its window, and read ahead with the two for the box ids it holds.
inline constexpr wchar_t kQuickCacheFile[] = L"quick.cache";
// What the user is told: "desk.cache" could not be read at start (it is read when it is free), and a cache file
// could not be written (again and again).
inline constexpr wchar_t kCacheUnreadText[] = L"STRID_DESK_CACHE_UNREAD";
inline constexpr wchar_t kCacheWriteFailedText[] = L"STRID_DESK_CACHE_WRITE_FAILED";
inline constexpr wchar_t kCacheTooLargeText[] = L"STRID_DESK_CACHE_TOO_LARGE";
// "desk.cache" was read but held no boxes (damaged, or larger than a load takes): it was set aside.
inline constexpr wchar_t kCacheSetAsideText[] = L"STRID_DESK_CACHE_SET_ASIDE";

// The desk cache's file in a cache folder, and whether it is there (a first start has none).
std::wstring desk_cache_path(const std::wstring& folder);
bool has_desk_cache(const std::wstring& folder);
inline constexpr const char* kFenceMember = "fence";
inline constexpr const char* kMirrorMember = "mirror";

// The list of views as a JSON array. False (and `out` untouched) when an entry is empty or a view's write fails.
// With `departed` (the container's maps), an item that left its box a moment ago is kept in it
// (box_maps::keep_departed): every save and document takes the views so.
bool fence_to_json(const view_list& views, Json::Value& out, const box_maps* departed = nullptr);
// The same in two steps: the views as plain records (UI thread; false, `out` untouched, for an empty entry), and
// the records as the array (any thread).
bool fence_records(const view_list& views, std::vector<view_record>& out, const box_maps* departed = nullptr);
void fence_records_to_json(const std::vector<view_record>& records, Json::Value& out);
// Builds views from an array, inserted at the front of `views` in array order; each element becomes a new box
// view that reads the element and registers with the container. False when the value is not an array.
bool fence_from_json(const Json::Value& value, view_list& views, int parent_id, int container_id);
// One new view in `slot`, read from the value; false when it was not made or its read failed.
bool view_from_json(const Json::Value& value, view_ptr& slot, int parent_id, int container_id);

// The mirror map as an object keyed by the decimal monitor-set key. False (out untouched) for a missing mirror.
bool mirrors_to_json(const mirror_map_t& mirrors, Json::Value& out);
// Reads an object into the map (an existing key keeps its entry). False when the value is not an object, or at
// the first member name that is not a decimal unsigned 64-bit number (entries before it stay).
bool mirrors_from_json(const Json::Value& value, mirror_map_t& mirrors);

// Reserves every box id a document holds (the "id" of each "category" object, at any depth), so that no new box
// takes one of them: the quick box's ids at start, while its window (which reads them itself) may never be made.
void reserve_box_ids_of(const Json::Value& doc);
// The folders of the folder boxes a document holds (each "category" object of the folder box kind, at any depth,
// with its "directory"), in document order.
std::vector<std::wstring> folder_boxes_of(const Json::Value& doc);

// What a load found.
struct cache_load_result {
  bool views_loaded = false;       // "desk.cache" gave a list of desktop views (possibly empty)
  bool mirrors_loaded = false;     // the mirror map was read from one of the files
  std::wstring desk_set_aside;     // where an unreadable "desk.cache" went (empty: nothing set aside)
  std::wstring mirror_set_aside;   // the same for "mirror.cache"
  // The file is left as it is and never saved over in this run: another program kept it from being read
  // (after the retries), or it could not be set aside.
  bool desk_untouched = false;
  bool mirror_untouched = false;
  // "desk.cache" is there but could not be read (held by another program, access denied): what it holds is not
  // known yet, so nothing may be judged against it (the rules' bindings) until it is read.
  bool desk_unread = false;
  // It is unread because the read ahead had not ended yet (cache_contents::read_under_way).
  bool read_under_way = false;
  // The folders the quick box's stored folder boxes show ("quick.cache", read with the others): the rules keep off
  // them before the quick box's window is made.
  std::vector<std::wstring> quick_folders;
  // "quick.cache" is there but could not be read (or its folder does not answer): what its folder boxes show is not
  // known until it is read (cache_keeper reads it again), and no rule moves a folder meanwhile.
  bool quick_unread = false;
};

// What a load does about one cache file once it tried to read it.
struct cache_file_decision {
  bool use = false;        // its content is taken
  bool set_aside = false;  // it is renamed "<file>.bad…" before anything could save over it
  bool writable = true;    // this run may save over it (after a set-aside only when that worked)
};
// `outcome` of the last read; `has_content`: the document holds what the file is for (for "desk.cache" a list
// of views). Only a file that was read and is no cache is set aside; one that could not be read is left alone.
cache_file_decision decide_cache_file(frame::document_load outcome, bool has_content);

// How often a cache file that another program holds (a virus scanner, a backup tool) is read again.
struct cache_read_retry {
  int attempts = 5;             // reads in all
  std::function<void()> wait;   // between two reads; empty: 600 ms
};

// Reads a cache document, again while another program holds the file and attempts are left.
frame::document_load read_cache_document(const std::wstring& path, Json::Value& doc, const cache_read_retry& retry);
// Sets a cache file aside ("<file>.bad…"); true when it went or was not there, `moved_to` names where.
bool set_cache_file_aside(const std::wstring& path, std::wstring& moved_to);

// What one save writes, taken on the UI thread and written on any thread.
struct cache_snapshot {
  bool write_desk = false;          // false: "desk.cache" stays as it is (kept by the load, or a view failed)
  std::vector<view_record> fence;
  bool write_mirror = false;
  Json::Value mirrors;              // the mirror member
  bool complete = false;            // both files are written
};

// What reading the two files gave, before any view is made: each file's outcome, the views as records (their
// items made, with their file facts), the mirror members. Made on any thread.
struct cache_contents {
  frame::document_load desk_read = frame::document_load::missing;
  bool has_fence = false;                    // the desk document holds a list of views
  std::vector<view_record> fence;
  Json::Value desk_doc;                      // the desk document without its list of views
  frame::document_load mirror_read = frame::document_load::missing;
  Json::Value mirror_doc;
  // "quick.cache" as read (null when it could not be): its box ids are reserved when the contents are taken, so
  // that no desktop box takes one while the quick box's window (which reads the file itself) is not made.
  Json::Value quick_doc;
  frame::document_load quick_read = frame::document_load::missing;
  // The read ahead had not ended when it was taken (then both files count as locked): a later take hands it over.
  bool read_under_way = false;
};
// Reads "quick.cache" of a cache folder once into `doc` (null unless read); a file not found in a folder that does
// not answer (by `look`; null: the system's) is one that could not be read. Any thread.
frame::document_load read_quick_cache(const std::wstring& folder, Json::Value& doc, const presence_look_fn& look = {});
// Whether that outcome leaves the file's folder boxes unknown (held by another program, or not readable now).
bool quick_cache_unread(frame::document_load outcome);
// The desk document's text read as the load reads it: a part at a time, and parsed whole when that road cannot read
// it. False when the text is no JSON object (nothing of it is kept).
bool read_desk_cache_text(std::string_view text, cache_contents& c);
// The same by the whole-text parse alone; the same bytes give the same outcome on both roads.
bool read_desk_cache_tree(std::string_view text, cache_contents& c);
// Folders to list while the files are read (called on a thread of its own): the folders most items are in.
using cache_list_ahead = std::function<std::vector<std::wstring>()>;
// Reads, deciphers and parses both files of a folder (a file another program holds is read again as `retry`
// says), makes the items the views hold and reads their file facts (a folder with many of them in one listing;
// the folders `list_ahead` names are listed while the files are read). Only folders `local` calls local are looked
// at (null: is_local_folder): the items of a share or of removable media are left unread, to be looked at after
// the start, and such a folder is not listed ahead. A file not found is missing (a first start) only while a folder
// above it answers (judge_kept_file, by `look`; null: the system's): else it is one that could not be read.
cache_contents read_cache_contents(const std::wstring& folder, const cache_read_retry& retry,
                                   const cache_list_ahead& list_ahead = {}, const local_folder_fn& local = {},
                                   const presence_look_fn& look = {});

// The two files of one cache folder.
class cache_files {
 public:
  // The folder that holds the files (frame::app_cache_path() in the program).
  // `list_ahead`: the folders listed while the files are read (see read_cache_contents).
  // `local`: the folders whose items are looked at while the files are read (see read_cache_contents).
  // `look`: how a file not found and its folders are looked at (see read_cache_contents).
  explicit cache_files(std::wstring folder, cache_read_retry retry = {}, cache_list_ahead list_ahead = {},
                       local_folder_fn local = {}, presence_look_fn look = {});

  std::wstring desk_path() const;
  std::wstring mirror_path() const;

  // Reads both files: the views into `views` (registered with the container whose element id is given), the
  // mirrors into `mirrors`. Remembers the files that must not be saved over.
  cache_load_result load(view_list& views, mirror_map_t& mirrors, int container_id);
  // The second half of load (UI thread): the files read already (read_cache_contents, maybe on another thread).
  cache_load_result take(cache_contents&& contents, view_list& views, mirror_map_t& mirrors, int container_id);
  // Writes "desk.cache" and then "mirror.cache", each atomically, except a file the load left untouched. True
  // when both were written; `write_failed` (when given) tells a write that failed (another program held the
  // file while it was replaced, a full disk: worth trying again) from a file this run keeps its hands off.
  // `too_large` (when given) tells a file that was not written as it would be larger than a load takes
  // (frame::max_document_size): the old file stays, and trying again cannot help.
  bool save(const view_list& views, const mirror_map_t& mirrors, bool* write_failed = nullptr) const;
  // The same in two steps: what is saved (UI thread), and writing it (any thread; two writes never at once).
  cache_snapshot snapshot(const view_list& views, const mirror_map_t& mirrors, const box_maps* departed = nullptr) const;
  bool write(const cache_snapshot& snapshot, bool* write_failed = nullptr, bool* too_large = nullptr) const;

 private:
  std::wstring folder_;
  cache_read_retry retry_;
  cache_list_ahead list_ahead_;
  local_folder_fn local_;
  presence_look_fn look_;
  bool desk_writable_ = true;
  bool mirror_writable_ = true;
};

}  // namespace desk
