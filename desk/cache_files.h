#pragma once
// The two cache files of the desktop: "desk.cache" ({"fence": [every desktop view with its boxes, tabs and
// items]}) and "mirror.cache" ({"mirror": {"<monitor-set key>": multi_mirror, ...}}), both enciphered JSON
// documents under the cache key in the program's cache folder; and the JSON pieces that the layout files and
// backups share with them.
//
// Safety of the files: saves are atomic (frame::save_json_file), and a file that exists but cannot be read is
// set aside (renamed "<file>.bad", see frame::set_file_aside) before anything could overwrite it, so the next
// save of a fresh state never destroys what the user had. "mirror.cache" is read even when "desk.cache" is
// missing or unreadable, so the remembered layouts survive a lost desk cache. A desk cache whose views cannot
// all be written is not saved at all (the file on disk stays as it was).
#include <cstdint>
#include <string>

#include "desk/box_view.h"
#include "desk/multi_mirror.h"

namespace desk {

inline constexpr wchar_t kDeskCacheFile[] = L"desk.cache";
inline constexpr wchar_t kMirrorCacheFile[] = L"mirror.cache";
inline constexpr const char* kFenceMember = "fence";
inline constexpr const char* kMirrorMember = "mirror";

// The list of views as a JSON array. False (and `out` untouched) when an entry is empty or a view's write fails.
bool fence_to_json(const view_list& views, Json::Value& out);
// Builds views from an array, inserted at the front of `views` in array order; each element becomes a new
// view of the container (its make_view) that reads the element. False when the value is not an array.
bool fence_from_json(const Json::Value& value, view_list& views, int parent_id, int container_id);
// One new view in `slot`, read from the value; false when it was not made or its read failed.
bool view_from_json(const Json::Value& value, view_ptr& slot, int parent_id, int container_id);

// The mirror map as an object keyed by the decimal monitor-set key. False (out untouched) for a missing mirror.
bool mirrors_to_json(const mirror_map_t& mirrors, Json::Value& out);
// Reads an object into the map (an existing key keeps its entry). False when the value is not an object, or at
// the first member name that is not a decimal unsigned 64-bit number (entries before it stay).
bool mirrors_from_json(const Json::Value& value, mirror_map_t& mirrors);

// What a load found.
struct cache_load_result {
  bool views_loaded = false;       // "desk.cache" gave a list of desktop views (possibly empty)
  bool mirrors_loaded = false;     // the mirror map was read from one of the files
  std::wstring desk_set_aside;     // where an unreadable "desk.cache" went (empty: nothing set aside)
  std::wstring mirror_set_aside;   // the same for "mirror.cache"
};

// The two files of one cache folder.
class cache_files {
 public:
  // The folder that holds the files (frame::app_cache_path() in the program).
  explicit cache_files(std::wstring folder);

  std::wstring desk_path() const;
  std::wstring mirror_path() const;

  // Reads both files: the views into `views` (registered with the container whose element id is given), the
  // mirrors into `mirrors`.
  cache_load_result load(view_list& views, mirror_map_t& mirrors, int container_id) const;
  // Writes "desk.cache" and then "mirror.cache", each atomically. True when both were written.
  bool save(const view_list& views, const mirror_map_t& mirrors) const;

 private:
  std::wstring folder_;
};

}  // namespace desk
