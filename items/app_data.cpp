/*
 * Keeps an item's path, name, position and category ids together with what was last learned about
 * its file, and reads such facts singly or a whole folder at a time. File facts travel as
 * file_facts: read_file_facts_of makes them from a path and take_file_facts turns them into the
 * item's kind, attributes, size and time, whether they were read here or handed in by a caller.
 * app_record carries just the stored fields between an item and its JSON. A new path goes through
 * assign_path, which drops the shell ids and the info tip of the old one. The tip carries a
 * version, so an answer asked for earlier cannot land on a changed item.
 */
#include "items/app_data.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "items/category_data.h"
#include "items/shell_helpers.h"
#include "items/type_names.h"
#include "win/com.h"
#include "win/links.h"
#include "win/strings.h"
#include "win/wait_guard.h"

namespace {

// Changes only A to Z, independent of the locale. Path hashes and listing keys both rest on it, so
// paths that differ in the case of other letters count as different there.
wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

void lower_in_place(std::wstring& text) {
  for (auto& c : text) c = ascii_lower(c);
}

shell_hidden_state shell_state_from_shell() {
  SHELLSTATEW state{};
  SHGetSetSettings(&state, SSF_SHOWSYSFILES | SSF_SHOWSUPERHIDDEN, FALSE);
  shell_hidden_state out;
  out.show_sys_files = state.fShowSysFiles != 0;
  out.show_super_hidden = state.fShowSuperHidden != 0;
  return out;
}

// Null stands for the normal way: the shell's own settings, no watcher, and the shell's own tip.
shell_hidden_state_source g_shell_state_source = nullptr;
std::atomic<file_look_watch> g_look_watch{nullptr};
std::atomic<info_tip_source> g_tip_source{nullptr};

// A look of an item at its file (tests watch them).
void note_look(const std::wstring& path, const char* what) {
  win::note_wait(what, path);
  // Loaded once, so the pointer that was tested is the one that is called, even if it is replaced
  // meanwhile.
  if (const file_look_watch watch = g_look_watch.load()) watch(path);
}

}  // namespace

void note_file_look(const std::wstring& path) { note_look(path, "item look"); }

// 64-bit FNV-1a over the two bytes of each character, low byte first, after ASCII lower-casing:
// "C:\A" and "c:\a" give the same value. Null and empty text give 0.
std::uint64_t path_hash(const wchar_t* text) {
  if (!text || !*text) return 0;
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const wchar_t* p = text; *p; ++p) {
    wchar_t c = ascii_lower(*p);
    const unsigned char bytes[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF)};
    for (unsigned char b : bytes) {
      h ^= b;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// The write time of an item whose file was not found: 31 December 3000, local time, worked out
// once. 11644473600 is the number of seconds from 1601, where FILETIME begins, to 1970; 10000000
// turns seconds into steps of 100 ns.
FILETIME far_future_time() {
  static const FILETIME value = [] {
    std::tm t{};
    t.tm_year = 3000 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_isdst = -1;
    __time64_t seconds = _mktime64(&t);
    std::uint64_t ticks = (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
  }();
  return value;
}

// Refuses control characters, wildcards and other characters that no file name can hold, and
// lengths from 32767 up. An empty path passes, and so does a colon, which drive paths need.
bool is_usable_item_path(const std::wstring& path) {
  if (path.size() >= 32767) return false;
  for (wchar_t c : path) {
    if (c < 0x20 || c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'|' || c == L'"') return false;
  }
  return true;
}

shell_hidden_state current_shell_hidden_state() {
  return g_shell_state_source ? g_shell_state_source() : shell_state_from_shell();
}

void set_shell_hidden_state_source(shell_hidden_state_source source) { g_shell_state_source = source; }

void set_file_look_watch(file_look_watch watch) { g_look_watch = watch; }

std::wstring read_info_tip_of(const std::wstring& path) {
  if (path.empty()) return {};
  // Noted before the source is chosen, so a watcher also sees the looks that a set source answers.
  note_look(path, "item tip");
  if (const info_tip_source source = g_tip_source.load()) return source(path);
  wchar_t tip[MAX_PATH] = {};
  if (FAILED(info_tip_of_path(path.c_str(), tip, MAX_PATH))) return {};
  return tip;
}

void set_info_tip_source(info_tip_source source) { g_tip_source = source; }

// ---- app_data ----

app_data::app_data() : write_time_(far_future_time()) {}

app_data::~app_data() = default;

std::shared_ptr<app_data> app_data::create(const wchar_t* path) {
  if (!path || !*path) return nullptr;
  auto item = std::make_shared<app_data>();
  item->assign_path(path);
  item->read_file_facts();
  return item;
}

std::shared_ptr<app_data> app_data::create(const std::wstring& path, const std::wstring& display_name) {
  auto item = create(path.c_str());
  if (item) item->display_name_ = display_name;
  return item;
}

// Takes facts the caller already has. When they say the file was found, nothing here touches the
// disk; otherwise take_file_facts still asks whether the path is a folder.
std::shared_ptr<app_data> app_data::create(const std::wstring& path, const file_facts& facts, std::wstring display_name,
                                           type_name_ref type_name) {
  if (path.empty()) return nullptr;
  auto item = std::make_shared<app_data>();
  item->assign_path(path);
  item->take_file_facts(facts);
  item->display_name_ = std::move(display_name);
  item->type_name_ = type_name;
  return item;
}

// The ids belong to the path and are made again on demand by pidl() and parent_folder(). The
// facts, the display name and the type name stay as they are, so callers have to renew them
// afterwards.
void app_data::assign_path(const std::wstring& path) {
  path_ = path;
  pidl_.reset();
  child_pidl_.reset();
  forget_info_tip();
}

void app_data::set_info_tip(std::wstring tip) {
  info_tip_ = std::move(tip);
  // Raised although the tip is now known: an answer still under way for an earlier request must
  // not overwrite this one.
  ++tip_version_;
  tip_known_ = true;
  tip_asked_ = false;
}

void app_data::forget_info_tip() {
  info_tip_.clear();
  ++tip_version_;
  tip_known_ = false;
  tip_asked_ = false;
}

// Accepts an answer only for the state it was asked for. Asked at version 4, then a new path
// raises the version to 5: the answer carrying 4 is refused. A second answer to the same request
// is refused too, because the first one clears tip_asked_.
bool app_data::take_info_tip(std::uint32_t version, std::wstring tip) {
  if (version != tip_version_ || !tip_asked_) return false;
  info_tip_ = std::move(tip);
  tip_known_ = true;
  tip_asked_ = false;
  return true;
}

bool app_record::to_json(Json::Value& value) const {
  // An object keeps any other keys it holds; any other kind of value is replaced by an empty
  // object.
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  frame::uint_to_json(category_id, value[app_data::kKeyCategoryId]);
  frame::wstring_to_json(path, value[app_data::kKeyFilePath]);
  frame::wstring_to_json(name, value[app_data::kKeyName]);
  frame::int_to_json(position, value[app_data::kKeyPosition]);
  frame::uint_to_json(bind_category_id, value[app_data::kKeyBindCategoryId]);
  return true;
}

namespace {

// A text as wstring_to_json stores it: UTF-8, up to its first zero character.
std::string stored_text(const std::wstring& text) {
  std::string utf8 = win::to_utf8(text);
  if (const std::size_t nul = utf8.find('\0'); nul != std::string::npos) utf8.resize(nul);
  return utf8;
}

}  // namespace

// Writes the same members as to_json without building a tree. A member added there has to be added
// here as well, at its place in the key order.
void app_record::write_text(frame::json_text_writer& out) const {
  // The keys in the order the tree holds them (ascending).
  out.begin_object();
  out.key(app_data::kKeyBindCategoryId);
  out.uint_value(bind_category_id);
  out.key(app_data::kKeyCategoryId);
  out.uint_value(category_id);
  out.key(app_data::kKeyFilePath);
  out.string_value(stored_text(path));
  out.key(app_data::kKeyName);
  out.string_value(stored_text(name));
  out.key(app_data::kKeyPosition);
  out.int_value(position);
  out.end_object();
}

bool app_record::from_json(const Json::Value& value) {
  if (!value.isObject()) return false;
  if (value.isMember(app_data::kKeyCategoryId)) frame::json_uint(value[app_data::kKeyCategoryId], category_id);
  if (value.isMember(app_data::kKeyFilePath)) {
    std::wstring text;
    // An unusable path is dropped and the old one stays, while the record as a whole still counts
    // as read.
    if (frame::json_to_wstring(value[app_data::kKeyFilePath], text) && is_usable_item_path(text)) path = std::move(text);
  }
  if (value.isMember(app_data::kKeyName)) frame::json_to_wstring(value[app_data::kKeyName], name);
  if (value.isMember(app_data::kKeyPosition)) frame::json_int(value[app_data::kKeyPosition], position);
  if (value.isMember(app_data::kKeyBindCategoryId)) frame::json_uint(value[app_data::kKeyBindCategoryId], bind_category_id);
  return true;
}

file_facts read_file_facts_of(const std::wstring& path) {
  file_facts facts;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || is_namespace_path(path)) return facts;
  note_look(path, "item facts");
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    facts.found = true;
    facts.attributes = data.dwFileAttributes;
    // Only the low 32 bits: a file of 4 GiB and 5 bytes has size 5 here.
    facts.size = data.nFileSizeLow;
    facts.write_time = data.ftLastWriteTime;
  }
  return facts;
}

// The folder part of a path in the form list_folder_facts uses for its keys: "C:\Dir\a.txt" gives
// "c:\dir" and "C:\a.txt" gives "c:\". Empty means that the item belongs to no listing and is
// looked up by itself.
std::wstring listing_key_of(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L'\\');
  if (path.empty() || is_namespace_path(path) || cut == std::wstring::npos || cut == 0) return std::wstring();
  // A file at a drive's root lies in the root itself ("c:\\"), as the root's listing is keyed.
  std::wstring folder = path.substr(0, cut == 2 && path[1] == L':' ? 3 : cut);
  lower_in_place(folder);
  return folder;
}

void folder_facts::sort() {
  // Stable, so of two entries with the same hash the one added first stays first, and that is the
  // one find() returns.
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// A binary search, so sort() must have run since the last entry was added. The pointer leads into
// the entries and holds only while they stay unchanged.
const file_facts* folder_facts::find(std::uint64_t hash) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                             [](const auto& entry, std::uint64_t h) { return entry.first < h; });
  return it != entries_.end() && it->first == hash ? &it->second : nullptr;
}

// Compares which names are there and whether each is a folder; a changed size, time or other
// attribute makes no difference. The XOR leaves the bits that differ, the mask keeps the folder
// bit of them. Both sides have to be sorted.
bool folder_facts::same_entries(const folder_facts& other) const {
  return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                    [](const auto& a, const auto& b) {
                      return a.first == b.first && ((a.second.attributes ^ b.second.attributes) &
                                                    FILE_ATTRIBUTE_DIRECTORY) == 0;
                    });
}

// Lists a folder into `out` under its lower-cased path, replacing an earlier listing of it. On
// failure, or when `stop` is set during the listing, `out` is left as it was, so half a listing is
// never stored.
bool list_folder_facts(const std::wstring& folder, folder_listings& out, const std::atomic<bool>* stop) {
  std::wstring key = folder;
  trim_path_separators(key);
  if (key.empty() || is_namespace_path(key)) return false;
  lower_in_place(key);
  WIN32_FIND_DATAW data{};
  // The folder's own path with its separator (a drive's root has one already).
  std::wstring path = key.back() == L'\\' ? key : key + L"\\";
  // A folder names one folder (no wildcard): "*" is the only pattern.
  HANDLE find = FindFirstFileExW((path + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  folder_facts listed;
  const std::size_t stem = path.size();
  do {
    file_facts f;
    f.found = true;
    f.attributes = data.dwFileAttributes;
    f.size = data.nFileSizeLow;
    f.write_time = data.ftLastWriteTime;
    // Cut back to the folder before each name is added. The hash covers the full path, as it does
    // for an item's own path in the look-up.
    path.resize(stem);
    path += data.cFileName;
    listed.add(path_hash(path), f);
    if (stop && *stop) {
      FindClose(find);
      return false;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  listed.sort();
  out[key] = std::move(listed);
  return true;
}

// Follows the links on the way to a folder and gives true only if every disk passed is a fixed or
// RAM disk. The drive is checked before link_of is asked about any folder on it, so folders on a
// network drive are not touched.
bool is_local_folder_with(const std::wstring& folder, const drive_type_fn& drive_type, const link_target_fn& link_of) {
  // A few links in a row at most (a link that leads to itself is no folder of a fixed disk).
  constexpr int kMostLinks = 8;
  std::wstring path = folder;
  for (int links = 0; links <= kMostLinks; ++links) {
    if (path.size() < 2 || path[1] != L':') return false;  // a share's path (\\server\share) or none
    const UINT type = drive_type(std::wstring{path[0], L':', L'\\'});
    if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) return false;
    // Each folder on the way from the root, in order: those before a link lie on this disk.
    bool followed = false;
    // The search starts behind "c:\", so "c:\a\b" is tried as "c:\a" and then as "c:\a\b". A bare
    // root has no step to try and counts as local once its drive type fits.
    for (std::size_t end = path.find_first_of(L"\\/", 3); !followed; end = path.find_first_of(L"\\/", end + 1)) {
      const std::wstring step = path.substr(0, end);
      if (step.size() > 3) {
        if (const std::optional<std::wstring> target = link_of(step)) {
          if (target->empty()) return false;
          // The rest of the path is hung onto the target: with "c:\link" leading to "d:\data",
          // "c:\link\sub" becomes "d:\data\sub". The outer loop then checks it again from its
          // drive on.
          path = *target + (end == std::wstring::npos ? std::wstring() : path.substr(end));
          followed = true;
        }
      }
      if (end == std::wstring::npos) break;
    }
    if (!followed) return true;
  }
  // Reached after a ninth link was followed; up to eight still give an answer above.
  return false;
}

bool is_local_folder(const std::wstring& folder) {
  return is_local_folder_with(
      folder, [](const std::wstring& root) { return GetDriveTypeW(root.c_str()); }, &win::link_target);
}

// Groups the items by folder so that a folder holding many of them costs one listing instead of a
// look for each. A listing from `ahead` is used first, whatever the number of items; without one,
// 15 items of a folder are looked up singly and 16 lead to a listing.
void read_file_facts_of(const std::vector<app_data*>& items, const folder_listings* ahead,
                        const local_folder_fn& local) {
  // A folder is listed once it holds this many of the items: below it, single look-ups cost less.
  constexpr std::size_t kListFrom = 16;
  std::unordered_map<std::wstring, std::vector<app_data*>> by_folder;
  for (app_data* item : items) {
    if (!item) continue;
    std::wstring folder = listing_key_of(item->path());
    if (folder.empty()) {
      item->take_file_facts(read_file_facts_of(item->path()));
      continue;
    }
    by_folder[std::move(folder)].push_back(item);
  }
  folder_listings listed;
  type_names_by_kind types;
  for (auto& [folder, in_folder] : by_folder) {
    // Items in a folder that is not local are passed over and keep the facts they had.
    if (local && !local(folder)) continue;
    const folder_facts* facts = nullptr;
    if (ahead) {
      if (auto it = ahead->find(folder); it != ahead->end()) facts = &it->second;
    }
    if (!facts && in_folder.size() >= kListFrom && list_folder_facts(folder, listed)) facts = &listed[folder];
    for (app_data* item : in_folder) {
      const file_facts* listed_facts = facts ? facts->find(path_hash(item->path())) : nullptr;
      // An item that the listing does not show gets a look of its own, as it may have appeared
      // since or be written differently in its path.
      const file_facts found = listed_facts ? *listed_facts : read_file_facts_of(item->path());
      item->take_file_facts(found);
      // Only an empty type name is filled in, and only for a file that was found.
      if (found.found && !*item->type_name()) item->set_type_name(types.of(item->path(), found.attributes));
    }
  }
}

std::shared_ptr<app_data> app_data::from_record(app_record&& record, bool read_facts) {
  auto item = std::make_shared<app_data>();
  item->category_id_ = record.category_id;
  item->path_ = std::move(record.path);
  item->display_name_ = std::move(record.name);
  item->position_ = record.position;
  item->bind_category_id_ = record.bind_category_id;
  // Without reading, an item that is no shell object keeps its starting kind and far-future time
  // until facts are handed to it.
  if (read_facts) {
    item->read_file_facts();
  } else if (is_namespace_path(item->path_)) {
    item->kind_ = kind_namespace;  // a shell object has no facts to wait for: its path says what it is
  }
  return item;
}

app_record app_data::record() const {
  app_record r;
  r.category_id = category_id_;
  r.path = path_;
  r.name = display_name_;
  r.position = position_;
  r.bind_category_id = bind_category_id_;
  return r;
}

bool app_data::to_json(Json::Value& value, int, int) { return record().to_json(value); }

bool app_data::from_json(const Json::Value& value, int, int) {
  app_record r = record();  // a key that is not there keeps its value
  // The values are read into a copy, so JSON that is no object leaves the item untouched.
  if (!r.from_json(value)) return false;
  category_id_ = r.category_id;
  // An unchanged path keeps its shell ids and info tip; the facts are read again below in either
  // case.
  if (r.path != path_) assign_path(r.path);
  display_name_ = std::move(r.name);
  position_ = r.position;
  bind_category_id_ = r.bind_category_id;
  read_file_facts();
  return true;
}

bool app_data::read_file_facts() {
  take_file_facts(read_file_facts_of(path_));
  return true;
}

// Sets everything that follows from the facts. The tests for the kind go in order: empty path,
// shell object, folder, and only then the extension, so a folder named "x.lnk" is still a folder.
void app_data::take_file_facts(const file_facts& facts) {
  found_ = facts.found;
  if (facts.found) {
    write_time_ = facts.write_time;
    attributes_ = facts.attributes;
    size_ = facts.size;
  } else {
    write_time_ = far_future_time();
    // Stands in for attributes that could not be read; found_ tells it from a real value, which is
    // why is_hidden and is_protected_system ask for found_ too.
    attributes_ = FILE_ATTRIBUTE_DIRECTORY;
  }
  if (path_.empty()) {
    kind_ = kind_none;
  } else if (is_namespace_path(path_)) {
    kind_ = kind_namespace;
  } else if (facts.found ? (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                         : (note_look(path_, "item facts"), PathIsDirectoryW(path_.c_str()))) {
    kind_ = kind_folder;
  } else {
    std::wstring ext = PathFindExtensionW(path_.c_str());
    lower_in_place(ext);
    kind_ = (ext == L".lnk" || ext == L".url") ? kind_shortcut : kind_file;
  }
}

void app_data::refresh() {
  read_file_facts();
  forget_info_tip();
}

void app_data::refresh(const file_facts& facts, std::wstring info_tip) {
  // Facts and tip both come from the caller; the new tip also outdates any request still under
  // way.
  take_file_facts(facts);
  set_info_tip(std::move(info_tip));
}

void app_data::set_path(const std::wstring& path) {
  assign_path(path);
  read_file_facts();
}

void app_data::set_path(const std::wstring& path, const file_facts& facts, std::wstring display_name,
                        type_name_ref type_name, std::wstring info_tip) {
  // Has to come first: it forgets the tip, so it would wipe the one set at the end.
  assign_path(path);
  take_file_facts(facts);
  display_name_ = std::move(display_name);
  type_name_ = type_name;
  set_info_tip(std::move(info_tip));
}

// The size to sort by: folders count as 0 and shell objects as a fixed 100, whatever size_ holds.
std::uint32_t app_data::sort_size() const {
  if (kind_ == kind_folder) return 0;
  if (kind_ == kind_namespace) return 100;
  return size_;
}

bool app_data::is_hidden() const {
  if (kind_ == kind_namespace) return false;
  return found_ && (attributes_ & FILE_ATTRIBUTE_HIDDEN);
}

bool app_data::is_protected_system() const {
  if (kind_ == kind_namespace) return false;
  const DWORD mask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // Both bits have to be set; an item that is merely hidden, or merely a system file, does not
  // count.
  return found_ && (attributes_ & mask) == mask;
}

bool app_data::is_shown() const {
  // Only hidden items depend on the shell's settings: the others never read them.
  if (!is_hidden()) return true;
  const shell_hidden_state state = current_shell_hidden_state();
  // With show_sys_files set, no hidden item is shown. With it clear, a merely hidden item is
  // shown, and one that is hidden and system needs show_super_hidden as well.
  if (state.show_sys_files) return false;
  return !is_protected_system() || state.show_super_hidden;
}

bool app_data::is_shown_hidden() const {
  return is_hidden() && !current_shell_hidden_state().show_sys_files;
}

std::wstring app_data::folder() const {
  wchar_t buffer[MAX_PATH] = {};
  lstrcpynW(buffer, path_.c_str(), MAX_PATH);
  PathRemoveFileSpecW(buffer);
  return buffer;
}

// Made on first use and kept until the path changes. A failure leaves it null, so the next call
// tries again. The item owns the list; callers must not free it.
LPCITEMIDLIST app_data::pidl() {
  if (!pidl_ && !path_.empty()) {
    if (FAILED(SHParseDisplayName(path_.c_str(), nullptr, pidl_.put(), 0, nullptr))) pidl_.reset();
  }
  return pidl_.get();
}

// Without `refresh` this gives the stored name, or the file name part of the path when none is
// stored. With it the shell is asked for name and type, and a failure empties both. The pointer
// leads into the item's own strings and lasts only until they change.
const wchar_t* app_data::display_name(bool refresh) {
  if (!refresh) return display_name_.empty() ? PathFindFileNameW(path_.c_str()) : display_name_.c_str();
  note_look(path_, "item name");
  SHFILEINFOW info{};
  LPCITEMIDLIST id = pidl();
  if (!id || !SHGetFileInfoW(reinterpret_cast<LPCWSTR>(id), 0, &info, sizeof(info),
                             SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_TYPENAME)) {
    info = SHFILEINFOW{};
  }
  display_name_ = info.szDisplayName;
  type_name_ = type_name_ref(info.szTypeName);
  return display_name_.c_str();
}

LPCITEMIDLIST app_data::parent_folder(LPCITEMIDLIST folder_pidl) {
  // The item's own last ID, never one found again by its name: a folder that merges two (the desktop shows the
  // user's and the public desktop) could give another item of the same name.
  LPCITEMIDLIST id = pidl();
  // An empty list stands for the desktop itself, which has no last ID to give.
  if (!id || id->mkid.cb == 0) return nullptr;
  if (folder_pidl) {
    // ILRemoveLastID shortens the list in place, so the comparison works on a copy and the kept
    // list stays whole.
    unique_pidl parent(ILClone(id));
    if (!parent || !ILRemoveLastID(parent.get()) || !ILIsEqual(parent.get(), folder_pidl)) return nullptr;
  }
  // Kept as a separate copy beside pidl_; assign_path drops both together, so they describe the
  // same path.
  if (!child_pidl_) child_pidl_.reset(ILCloneFirst(ILFindLastID(id)));
  return child_pidl_.get();
}

std::wstring app_data::tooltip() const {
  // Without a tip the name stands alone, with no line break behind it.
  if (info_tip_.empty()) return display_name_;
  return display_name_ + L"\r" + info_tip_;
}
