#include "desk/cache_files.h"

#include <shlwapi.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>

#include "desk/bench_probe.h"
#include "desk/box_maps.h"
#include "desk/folder_box.h"
#include "frame/atomic_file.h"
#include "items/file_presence.h"
#include "win/handle.h"
#include "win/wait_guard.h"
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace desk {

namespace {

bool file_exists(const std::wstring& path) {
  win::note_wait("cache look", path);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The standard conversion's rules: leading white space and a sign are taken, digits follow; the whole name must
// be used and the value must fit 64 bits.
bool parse_key(const std::string& name, std::uint64_t& key) {
  if (name.empty()) return false;
  const char* begin = name.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(begin, &end, 10);
  if (end == begin || errno == ERANGE || *end != '\0') return false;
  // strtoull accepts a minus sign and negates; such a name is not a key.
  for (const char* p = begin; p != end; ++p) {
    if (*p == '-') return false;
  }
  key = v;
  return true;
}

}  // namespace

bool fence_to_json(const view_list& views, Json::Value& out, const box_maps* departed) {
  std::vector<view_record> records;
  if (!fence_records(views, records, departed)) return false;
  fence_records_to_json(records, out);
  return true;
}

bool fence_records(const view_list& views, std::vector<view_record>& out, const box_maps* departed) {
  std::vector<view_record> records(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (!views[i]) return false;
    views[i]->take_record(records[i]);
  }
  if (departed) departed->keep_departed(records);
  out = std::move(records);
  return true;
}

void fence_records_to_json(const std::vector<view_record>& records, Json::Value& out) {
  Json::Value array(Json::arrayValue);
  array.resize(static_cast<Json::ArrayIndex>(records.size()));
  for (Json::ArrayIndex i = 0; i < records.size(); ++i) records[i].to_json(array[i]);
  out = std::move(array);
}

bool view_from_json(const Json::Value& value, view_ptr& slot, int parent_id, int container_id) {
  view_ptr view = folder_box::make();
  slot = view;
  if (!view) return false;
  return frame::json_read_into(*view, value, parent_id, container_id);
}

bool fence_from_json(const Json::Value& value, view_list& views, int parent_id, int container_id) {
  if (!value.isArray()) return false;
  view_list read(value.size());
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) view_from_json(value[i], read[i], parent_id, container_id);
  views.insert(views.begin(), read.begin(), read.end());
  return true;
}

bool mirrors_to_json(const mirror_map_t& mirrors, Json::Value& out) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, mirror] : mirrors) {
    if (!mirror) return false;
    Json::Value& member = object[std::to_string(key)];
    member = Json::Value();
    if (!mirror->to_json(member)) return false;
  }
  out = object;
  return true;
}

bool mirrors_from_json(const Json::Value& value, mirror_map_t& mirrors) {
  if (!value.isObject()) return false;
  for (const std::string& name : value.getMemberNames()) {  // ascending as text
    auto mirror = std::make_shared<multi_mirror>();
    frame::json_read_into(*mirror, value[name]);
    std::uint64_t key = 0;
    if (!parse_key(name, key)) return false;
    mirrors.emplace(key, mirror);
  }
  return true;
}

std::vector<std::wstring> folder_boxes_of(const Json::Value& doc) {
  std::vector<std::wstring> out;
  const std::function<void(const Json::Value&)> walk = [&](const Json::Value& v) {
    if (!v.isArray() && !v.isObject()) return;
    if (v.isObject()) {
      const Json::Value* category = frame::find_member(v, view_record::kKeyCategory);
      std::int32_t type = 0;
      std::wstring folder;
      if (category && category->isObject()) {
        const Json::Value* t = frame::find_member(*category, category_data::kKeyCategoryType);
        const Json::Value* d = frame::find_member(*category, category_data::kKeyDirectory);
        if (t && frame::json_int(*t, type) && type == category_data::type_folder && d &&
            frame::json_to_wstring(*d, folder) && !folder.empty()) {
          out.push_back(with_drive_root(folder));
        }
      }
    }
    for (const Json::Value& member : v) walk(member);
  };
  walk(doc);
  return out;
}

void reserve_box_ids_of(const Json::Value& doc) {
  if (doc.isArray()) {
    for (const Json::Value& element : doc) reserve_box_ids_of(element);
    return;
  }
  if (!doc.isObject()) return;
  if (const Json::Value* category = frame::find_member(doc, view_record::kKeyCategory); category && category->isObject()) {
    std::uint32_t id = 0;
    if (const Json::Value* value = frame::find_member(*category, category_data::kKeyId); value && frame::json_uint(*value, id) && id) {
      category_data::reserve_box_id(id);
    }
  }
  for (const Json::Value& member : doc) reserve_box_ids_of(member);
}

cache_file_decision decide_cache_file(frame::document_load outcome, bool has_content) {
  cache_file_decision d;
  switch (outcome) {
    case frame::document_load::ok:
      d.use = has_content;
      d.set_aside = !has_content;
      break;
    case frame::document_load::missing:
      break;
    case frame::document_load::damaged:
      d.set_aside = true;
      break;
    case frame::document_load::locked:
    case frame::document_load::failed:
      d.writable = false;  // never read, so never replaced
      break;
  }
  return d;
}

cache_files::cache_files(std::wstring folder, cache_read_retry retry, cache_list_ahead list_ahead,
                         local_folder_fn local, presence_look_fn look)
    : folder_(std::move(folder)), retry_(std::move(retry)), list_ahead_(std::move(list_ahead)),
      local_(std::move(local)), look_(std::move(look)) {}

std::wstring desk_cache_path(const std::wstring& folder) { return folder + L"\\" + kDeskCacheFile; }

bool has_desk_cache(const std::wstring& folder) {
  if (folder.empty()) return false;
  win::note_wait("cache look", desk_cache_path(folder));
  return ::GetFileAttributesW(desk_cache_path(folder).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring cache_files::desk_path() const { return desk_cache_path(folder_); }

std::wstring cache_files::mirror_path() const { return folder_ + L"\\" + kMirrorCacheFile; }

namespace {

// Reads a cache file with `read`, again while another program holds it and attempts are left.
template <typename Read>
frame::document_load read_with_retries(const Read& read, const cache_read_retry& retry) {
  frame::document_load outcome = read();
  for (int attempt = 1; outcome == frame::document_load::locked && attempt < retry.attempts; ++attempt) {
    if (retry.wait) {
      retry.wait();
    } else {
      ::Sleep(600);
    }
    outcome = read();
  }
  return outcome;
}

}  // namespace

frame::document_load read_cache_document(const std::wstring& path, Json::Value& doc, const cache_read_retry& retry) {
  return read_with_retries([&] { return frame::load_json_document(path, doc, frame::cache_document_key()); }, retry);
}

bool set_cache_file_aside(const std::wstring& path, std::wstring& moved_to) {
  if (!file_exists(path)) return true;
  moved_to = frame::set_file_aside(path);
  return !moved_to.empty();
}

namespace {

// The item records of a view and its child views made into items, their file facts not yet read; every item
// made goes to `out`.
void make_items(std::vector<view_record>& views, std::vector<app_data*>& out) {
  for (view_record& v : views) {
    v.made.reserve(v.made.size() + v.items.size());
    for (app_record& record : v.items) {
      v.made.push_back(app_data::from_record(std::move(record), false));
      out.push_back(v.made.back().get());
    }
    std::vector<app_record>().swap(v.items);
    make_items(v.folders, out);
  }
}

// Folders listed on a thread of their own while the cache files are read and parsed: their items' file facts come
// from the listing instead of a listing after the parse.
class listing_ahead {
 public:
  explicit listing_ahead(cache_list_ahead folders) : folders_(std::move(folders)) {
    if (folders_) thread_.reset(::CreateThread(nullptr, 0, &listing_ahead::thread_main, this, 0, nullptr));
  }
  // A listing nobody waited for (no cache to take its facts) stops at its next entry.
  ~listing_ahead() {
    stop_ = true;
    wait();
  }
  listing_ahead(const listing_ahead&) = delete;
  listing_ahead& operator=(const listing_ahead&) = delete;

  // Waits for the listing; null when there was none.
  const folder_listings* wait() {
    if (!thread_) return nullptr;
    ::WaitForSingleObject(thread_.get(), INFINITE);
    return &listed_;
  }

 private:
  static DWORD WINAPI thread_main(void* param) {
    auto* self = static_cast<listing_ahead*>(param);
    for (const std::wstring& folder : self->folders_()) {
      if (!list_folder_facts(folder, self->listed_, &self->stop_)) break;
    }
    return 0;
  }

  cache_list_ahead folders_;
  std::atomic<bool> stop_{false};
  folder_listings listed_;
  win::unique_handle thread_;
};

}  // namespace

namespace {

// The desk document's text read a part at a time: each view's record from its own text (no tree of the whole list
// of views is made, which for thousands of items was most of a load), the other members as values. False when the
// text is not plain JSON of that form: the caller parses it whole.
bool read_desk_text(std::string_view text, cache_contents& c) {
  frame::json_text_reader in(text);
  if (!in.begin_object()) return false;
  c.desk_doc = Json::Value(Json::objectValue);
  std::string name;
  bool seen_fence = false;
  while (in.next_key(name)) {
    if (name == kFenceMember) {
      if (seen_fence) return false;  // a member twice: the whole parse decides which one counts
      seen_fence = true;
      if (in.at_array()) {
        in.begin_array();
        while (in.next_element()) {
          if (!c.fence.emplace_back().read_text(in)) return false;
        }
        c.has_fence = true;
        continue;
      }
    }
    Json::Value value;
    if (!in.read_value(value)) return false;
    c.desk_doc[name] = std::move(value);
  }
  return !in.failed();
}

// The same from the whole document's tree (any JSON the reader accepts).
void read_desk_tree(Json::Value& doc, cache_contents& c) {
  if (const Json::Value* fence = frame::find_member(doc, kFenceMember); fence && fence->isArray()) {
    try {
      c.fence.resize(fence->size());
      for (Json::ArrayIndex i = 0; i < fence->size(); ++i) c.fence[i].from_json((*fence)[i]);
      c.has_fence = true;
    } catch (const std::exception&) {
      c.fence.clear();  // no list of views to be had: the file is no cache
    }
    doc.removeMember(kFenceMember);
  }
}

}  // namespace

bool read_desk_cache_text(std::string_view text, cache_contents& c) {
  bool read = false;
  try {
    read = read_desk_text(text, c);
  } catch (const std::exception&) {
    read = false;
  }
  return read || read_desk_cache_tree(text, c);
}

bool read_desk_cache_tree(std::string_view text, cache_contents& c) {
  c.fence.clear();
  c.has_fence = false;
  c.desk_doc = Json::Value();
  if (frame::parse_json_text(text, c.desk_doc) && c.desk_doc.isObject()) {
    read_desk_tree(c.desk_doc, c);
    return true;
  }
  c.desk_doc = Json::Value();
  return false;
}

frame::document_load read_quick_cache(const std::wstring& folder, Json::Value& doc, const presence_look_fn& look) {
  const std::wstring path = folder + L"\\" + kQuickCacheFile;
  cache_read_retry once;
  once.attempts = 1;
  frame::document_load outcome = read_cache_document(path, doc, once);
  if (outcome != frame::document_load::ok) doc = Json::Value();
  // As for "desk.cache": not found in a folder that does not answer is not known to be missing.
  if (outcome == frame::document_load::missing && judge_kept_file(path, look) != file_presence::gone) {
    outcome = frame::document_load::failed;
  }
  return outcome;
}

bool quick_cache_unread(frame::document_load outcome) {
  return outcome == frame::document_load::locked || outcome == frame::document_load::failed;
}

cache_contents read_cache_contents(const std::wstring& folder, const cache_read_retry& retry,
                                   const cache_list_ahead& list_ahead, const local_folder_fn& local,
                                   const presence_look_fn& look) {
  cache_contents c;
  std::string text;
  const std::wstring desk = desk_cache_path(folder);
  // The start never waits on a share or a device: only local folders are looked at now.
  const local_folder_fn is_local = local ? local : local_folder_fn(&is_local_folder);
  cache_list_ahead local_ahead;
  if (list_ahead) {
    local_ahead = [&list_ahead, &is_local] {
      std::vector<std::wstring> folders = list_ahead();
      std::erase_if(folders, [&](const std::wstring& f) { return !is_local(f); });
      return folders;
    };
  }
  // Nothing is listed for a cache that is not there (a first start).
  listing_ahead ahead(has_desk_cache(folder) ? local_ahead : cache_list_ahead());
  c.desk_read = read_with_retries([&] { return frame::read_json_document_text(desk, text, frame::cache_document_key()); },
                                  retry);
  // A file not found in a folder that does not answer (a cache on a stick not put in, a share not up) is no first
  // start: it is read when the folder answers, and nothing is saved over it meanwhile.
  if (c.desk_read == frame::document_load::missing && judge_kept_file(desk, look) != file_presence::gone) {
    c.desk_read = frame::document_load::failed;
  }
  bench_probe::mark("desk cache read");
  if (c.desk_read == frame::document_load::ok) {
    if (!read_desk_cache_text(text, c)) c.desk_read = frame::document_load::damaged;
    std::string().swap(text);
    if (c.has_fence) {
      std::vector<app_data*> items;
      make_items(c.fence, items);
      bench_probe::mark("desk cache items made");
      read_file_facts_of(items, ahead.wait(), is_local);
    }
  }
  const std::wstring mirror = folder + L"\\" + kMirrorCacheFile;
  c.mirror_read = read_cache_document(mirror, c.mirror_doc, retry);
  if (c.mirror_read == frame::document_load::missing && judge_kept_file(mirror, look) != file_presence::gone) {
    c.mirror_read = frame::document_load::failed;
  }
  c.quick_read = read_quick_cache(folder, c.quick_doc, look);
  bench_probe::mark("desk cache parsed");
  return c;
}

cache_load_result cache_files::load(view_list& views, mirror_map_t& mirrors, int container_id) {
  return take(read_cache_contents(folder_, retry_, list_ahead_, local_, look_), views, mirrors, container_id);
}

cache_load_result cache_files::take(cache_contents&& c, view_list& views, mirror_map_t& mirrors, int container_id) {
  cache_load_result result;
  reserve_box_ids_of(c.quick_doc);
  result.quick_folders = folder_boxes_of(c.quick_doc);
  result.quick_unread = quick_cache_unread(c.quick_read);
  const cache_file_decision desk_plan = decide_cache_file(c.desk_read, c.has_fence);
  desk_writable_ = desk_plan.writable;
  if (desk_plan.set_aside) desk_writable_ = set_cache_file_aside(desk_path(), result.desk_set_aside);
  if (desk_plan.use) {
    view_list read(c.fence.size());
    for (std::size_t i = 0; i < c.fence.size(); ++i) {
      view_ptr view = folder_box::make();
      read[i] = view;
      if (view && !view->from_record(std::move(c.fence[i]), container_id, container_id)) read[i] = nullptr;
    }
    views.insert(views.begin(), read.begin(), read.end());
    std::erase(views, nullptr);
    result.views_loaded = true;
  }
  bench_probe::mark("desk cache views made");

  const cache_file_decision mirror_plan = decide_cache_file(c.mirror_read, c.mirror_read == frame::document_load::ok);
  mirror_writable_ = mirror_plan.writable;
  if (mirror_plan.set_aside) mirror_writable_ = set_cache_file_aside(mirror_path(), result.mirror_set_aside);
  if (mirror_plan.use) {
    if (const Json::Value* m = frame::find_member(c.mirror_doc, kMirrorMember)) mirrors_from_json(*m, mirrors);
    result.mirrors_loaded = true;
  } else if (c.mirror_read == frame::document_load::missing && desk_plan.use) {
    // An older desk cache that still carries the mirrors.
    if (const Json::Value* m = frame::find_member(c.desk_doc, kMirrorMember)) {
      mirrors_from_json(*m, mirrors);
      result.mirrors_loaded = true;
    }
  }
  result.desk_untouched = !desk_writable_;
  result.desk_unread = c.desk_read == frame::document_load::locked || c.desk_read == frame::document_load::failed;
  result.read_under_way = c.read_under_way;
  result.mirror_untouched = !mirror_writable_;
  return result;
}

bool cache_files::save(const view_list& views, const mirror_map_t& mirrors, bool* write_failed) const {
  return write(snapshot(views, mirrors), write_failed);
}

cache_snapshot cache_files::snapshot(const view_list& views, const mirror_map_t& mirrors,
                                     const box_maps* departed) const {
  cache_snapshot s;
  // A file the load left untouched is never replaced in this run; a half list of views would replace the whole
  // desk: the file stays as it is.
  s.write_desk = desk_writable_ && fence_records(views, s.fence, departed);
  s.write_mirror = mirror_writable_ && mirrors_to_json(mirrors, s.mirrors);
  s.complete = s.write_desk && s.write_mirror;
  return s;
}

bool cache_files::write(const cache_snapshot& s, bool* write_failed, bool* too_large) const {
  bool failed = false;
  bool desk_too_large = false;
  bool mirror_too_large = false;
  if (s.write_desk) {
    // Written straight from the records (the same text as fence_records_to_json's tree gives), a piece at a time.
    failed = !frame::save_json_document(
        desk_path(), frame::cache_document_key(),
        [&s](frame::json_text_writer& out) {
          out.begin_object();
          out.key(kFenceMember);
          out.begin_array();
          for (const view_record& view : s.fence) view.write_text(out);
          out.end_array();
          out.end_object();
        },
        &desk_too_large);
    bench_probe::mark("desk cache written to disk");
  }
  if (s.write_mirror) {
    Json::Value doc(Json::objectValue);
    doc[kMirrorMember] = s.mirrors;
    failed = !frame::save_json_file(mirror_path(), doc, frame::cache_document_key(), &mirror_too_large) || failed;
  }
  if (write_failed) *write_failed = failed;
  if (too_large) *too_large = desk_too_large || mirror_too_large;
  return s.complete && !failed;
}

}  // namespace desk
