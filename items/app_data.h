#pragma once
// One desktop item: a file, a folder or a shell namespace object ("::{CLSID}") that a box shows.
//
// Items live on the UI thread and are held by shared pointers (the items of a cache read ahead are made on the
// read's thread, before the UI thread takes them). The file facts (attributes, size, last-write
// time, kind) are read from the disk; shell data (names, PIDLs) is fetched on demand and cached, the info tip is
// read once per version of the item on a worker (info_tips) when it is first wanted. An item
// is stored as a JSON object inside its box's "apps" array; the keys below are part of the cache format.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/json_doc.h"
#include "items/shell_pidl.h"
#include "items/type_names.h"

// 64-bit FNV-1a over the UTF-16LE bytes of the path with A-Z turned into a-z (nothing else changes); 0 for a
// null or empty text. Two paths that differ only in the case of A-Z hash alike.
std::uint64_t path_hash(const wchar_t* text);
inline std::uint64_t path_hash(const std::wstring& text) { return path_hash(text.c_str()); }

// Local midnight of 3000-12-31 as a FILETIME: the last-write time of a missing file (sorts after every real
// one). Computed once per process.
FILETIME far_future_time();

// A path read from a stored document is used only when it can name one item: no wildcard or control
// characters (the file functions would read them as patterns or cut them), not longer than the system's
// longest path. Namespace paths "::{...}" pass.
bool is_usable_item_path(const std::wstring& path);

// The two shell state flags that decide whether hidden items are shown; read afresh on every use. Tests
// replace the source.
struct shell_hidden_state {
  bool show_sys_files = false;     // SSF_SHOWSYSFILES
  bool show_super_hidden = false;  // SSF_SHOWSUPERHIDDEN
};
using shell_hidden_state_source = shell_hidden_state (*)();
shell_hidden_state current_shell_hidden_state();
void set_shell_hidden_state_source(shell_hidden_state_source source);  // null: the shell's own

// What the disk says about one item: attributes, size and last-write time; `found` false when it has none (a
// missing file). Read on any thread.
struct file_facts {
  bool found = false;
  DWORD attributes = 0;
  DWORD size = 0;
  FILETIME write_time{};
};
// One named item, never a pattern (GetFileAttributesExW, not a directory search). Namespace paths have none.
file_facts read_file_facts_of(const std::wstring& path);
// Whether a path names one of the shell's own items ("::{CLSID}") rather than a file.
inline bool is_namespace_path(const std::wstring& path) {
  return path.size() >= 2 && path[0] == L':' && path[1] == L':';
}

// Tests watch the looks of items at their files: called on the looking thread with the path of each file whose
// facts are read one by one, or whose shell name or info tip an item asks for (null: none). Set it before the
// looks start; the function may be called on any thread.
using file_look_watch = void (*)(const std::wstring& path);
void set_file_look_watch(file_look_watch watch);
// A look at a path (any thread): the watch, if any, is told.
void note_file_look(const std::wstring& path);

// The info tip the shell gives for an item's path (IQueryInfo: it may open the file), empty when there is none or
// it cannot be asked. Any thread, COM initialised; a look at the file as set_file_look_watch sees it.
std::wstring read_info_tip_of(const std::wstring& path);
// Tests replace the reader of info tips: called on the reading thread (null: the shell's).
using info_tip_source = std::wstring (*)(const std::wstring& path);
void set_info_tip_source(info_tip_source source);

// The entries of folders listed whole: by folder (its path with A-Z in lower case, no separator at the end but a
// drive root's), the facts of each entry by path_hash of its full path.
class folder_facts {
 public:
  void add(std::uint64_t hash, const file_facts& facts) { entries_.emplace_back(hash, facts); }
  // Once every entry is added; of two entries with one hash, the one added first is found.
  void sort();
  const file_facts* find(std::uint64_t hash) const;
  std::size_t size() const { return entries_.size(); }
  // Whether two sorted listings hold the same entries, each a folder or not in both (sizes and times aside).
  bool same_entries(const folder_facts& other) const;

 private:
  // One block, not one allocation per entry: a listing runs beside threads that allocate much (the heap's lock).
  std::vector<std::pair<std::uint64_t, file_facts>> entries_;
};
using folder_listings = std::unordered_map<std::wstring, folder_facts>;
// The folder of a path as a key of folder_listings; empty for a path without one (a namespace path, a bare name).
std::wstring listing_key_of(const std::wstring& path);
// Lists a folder whole into `out` (keyed as listing_key_of gives); false when it could not be listed or `stop`
// was set while it was (what was listed is then dropped).
bool list_folder_facts(const std::wstring& folder, folder_listings& out, const std::atomic<bool>* stop = nullptr);

// Whether a folder lies on a fixed disk of this machine (not a share, not removable media, not a drive that is not
// there): what the program's start may look at without waiting on a server or a device. Judged by the path as
// resolved: a folder reached through a directory link on a fixed disk lies where the link leads (a link whose
// target cannot be read counts as not local).
bool is_local_folder(const std::wstring& folder);
// The same with the drive types (GetDriveTypeW's answer for "X:\\") and the link targets (win::link_target's)
// given.
using drive_type_fn = std::function<UINT(const std::wstring& root)>;
using link_target_fn = std::function<std::optional<std::wstring>(const std::wstring& path)>;
bool is_local_folder_with(const std::wstring& folder, const drive_type_fn& drive_type, const link_target_fn& link_of);
using local_folder_fn = std::function<bool(const std::wstring& folder)>;

class app_data;
// The file facts of many items at once, on any thread before the UI thread has them: the items of a folder that
// holds many of them from one listing of it (or from `listed`, folders listed ahead), the others (and any a
// listing did not name) one by one; a found item without a type name takes the shell's with them. With `local`,
// the items of a folder it does not call local are left unread (found_on_disk() false: the caller looks at them
// afterwards).
void read_file_facts_of(const std::vector<app_data*>& items, const folder_listings* listed = nullptr,
                        const local_folder_fn& local = nullptr);

// The stored part of an item as plain data (its JSON form): a cache is written and read with these off the UI
// thread.
struct app_record {
  std::uint32_t category_id = 0;
  std::wstring path;
  std::wstring name;
  std::int32_t position = -1;
  std::uint32_t bind_category_id = 0;

  // The five keys of an item; always true.
  bool to_json(Json::Value& value) const;
  // The same object written straight as text (byte for byte what to_json's value gives).
  void write_text(frame::json_text_writer& out) const;
  // False when the value is not an object. Reads the keys present; a path that fails is_usable_item_path is
  // not taken.
  bool from_json(const Json::Value& value);
};

class app_data : public Json::Ijsonizable {
 public:
  enum item_kind : int { kind_none = 0, kind_shortcut = 1, kind_folder = 2, kind_file = 4, kind_namespace = 8 };

  // JSON keys of an item.
  static constexpr const char* kKeyCategoryId = "category_id";
  static constexpr const char* kKeyFilePath = "file_path";
  static constexpr const char* kKeyName = "name";
  static constexpr const char* kKeyPosition = "position";
  static constexpr const char* kKeyBindCategoryId = "bind_category_id";

  // A new item with its file facts read; null for a null or empty path.
  static std::shared_ptr<app_data> create(const wchar_t* path);
  static std::shared_ptr<app_data> create(const std::wstring& path) { return create(path.c_str()); }
  // The same with a display name already known (from a folder listing): the shell is not asked for it until a
  // refresh. With an empty name the file's name is shown until a refresh (display_name(true)) asks the shell.
  static std::shared_ptr<app_data> create(const std::wstring& path, const std::wstring& display_name);
  // The same from facts and names read elsewhere (on a worker): nothing is asked of the disk or the shell here, nor
  // later for a name left empty.
  static std::shared_ptr<app_data> create(const std::wstring& path, const file_facts& facts, std::wstring display_name,
                                          type_name_ref type_name);

  app_data();
  ~app_data() override;
  app_data(const app_data&) = delete;
  app_data& operator=(const app_data&) = delete;

  // Writes the five keys; always true.
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  // False when the value is not an object. Reads the keys present (a path that fails is_usable_item_path is
  // not taken), then the file facts.
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override;

  // An item from its stored part, its file facts read from the disk (or, when `read_facts` is false, not at all:
  // take_file_facts or read_file_facts_of gives them later; a shell object is one at once).
  static std::shared_ptr<app_data> from_record(app_record&& record, bool read_facts = true);
  // The stored part (no file facts).
  app_record record() const;

  // Attributes, size, last-write time and kind from the disk. Always true.
  bool read_file_facts();
  // The same from facts read elsewhere (on a worker thread, from a folder listing).
  void take_file_facts(const file_facts& facts);
  // The file was there when its facts were last read (namespace items: never).
  bool found_on_disk() const { return found_; }
  // File facts again; the info tip is to be read again (when it is next wanted).
  void refresh();
  // The same from facts and a tip read elsewhere (on a worker): nothing is asked of the disk or the shell here.
  void refresh(const file_facts& facts, std::wstring info_tip);
  // A new path: both PIDLs are dropped, the file facts read again, the info tip is to be read again.
  void set_path(const std::wstring& path);
  // The same with the new file's facts, names and tip read elsewhere (on a worker): nothing is asked of the disk
  // or the shell here, nor later for a name left empty.
  void set_path(const std::wstring& path, const file_facts& facts, std::wstring display_name, type_name_ref type_name,
                std::wstring info_tip);

  const wchar_t* file_path() const { return path_.c_str(); }
  const std::wstring& path() const { return path_; }
  std::uint32_t category_id() const { return category_id_; }
  void set_category_id(std::uint32_t id) { category_id_ = id; }
  std::int32_t position() const { return position_; }
  void set_position(std::int32_t position) { position_ = position; }
  std::uint32_t bind_category_id() const { return bind_category_id_; }
  void set_bind_category_id(std::uint32_t id) { bind_category_id_ = id; }
  FILETIME write_time() const { return write_time_; }
  int kind() const { return kind_; }
  std::uint32_t attributes() const { return attributes_; }
  std::uint32_t size() const { return size_; }
  void set_name(const std::wstring& name) { display_name_ = name; }
  bool has_name() const { return !display_name_.empty(); }
  void set_type_name(type_name_ref name) { type_name_ = name; }
  bool in_view() const { return in_view_; }
  void set_in_view(bool in_view) { in_view_ = in_view; }
  void set_enum_extra(std::uint64_t first, std::uint64_t second) {
    enum_extra_[0] = first;
    enum_extra_[1] = second;
  }
  const std::wstring& info_tip() const { return info_tip_; }
  // The info tip is read once per version of the item (a new path, changed facts), never on the UI thread: whether
  // it is still to be read (neither read nor asked for since the item last changed; a tip found empty is read).
  bool needs_info_tip() const { return !tip_known_ && !tip_asked_ && !path_.empty(); }
  // Its read is under way: the version its answer must find.
  std::uint32_t info_tip_asked() {
    tip_asked_ = true;
    return tip_version_;
  }
  // The tip read for a version; false (nothing taken) when the item changed since it was asked for.
  bool take_info_tip(std::uint32_t version, std::wstring tip);

  // 0 for a folder, 100 for a namespace object, else the size.
  std::uint32_t sort_size() const;
  // The attributes hold FILE_ATTRIBUTE_DIRECTORY: missing files and namespace objects count too.
  bool is_directory() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool is_namespace() const { return kind_ == kind_namespace; }
  // The file was found with the hidden attribute when its facts were last read (namespace objects never). These
  // tests take the facts the item has (from a listing, the watcher or a worker) and never look at the disk: an
  // item whose file went leaves its box when the watcher or a listing says so.
  bool is_hidden() const;
  // The same with both the hidden and the system attribute.
  bool is_protected_system() const;
  // Whether a box shows the item at all, by the shell's settings for hidden and protected files.
  bool is_shown() const;
  // A hidden item that is shown (drawn faded): the shell does not show system files, the item was found and is
  // hidden.
  bool is_shown_hidden() const;
  // The path without its last component.
  std::wstring folder() const;
  std::uint64_t hash() const { return path_hash(path_); }

  // Shell data (UI thread, COM initialised).
  // The absolute PIDL, parsed once; null when the path cannot be parsed (tried again next time).
  LPCITEMIDLIST pidl();
  // The name the item carries (from a listing, a change's facts or the stored box); while it has none, the last
  // part of its path. With `refresh`, display and type name are asked of the shell now (the user's own action on
  // the item: the shell is asked on the UI thread).
  const wchar_t* display_name(bool refresh = false);
  // The type name the item carries, read with its facts off the UI thread (empty while none was read): never asked
  // of the shell here.
  const wchar_t* type_name() const { return type_name_.c_str(); }
  // The item's own single-level ID in the folder that holds it (the last ID of its PIDL; cached). With a folder
  // PIDL: null unless that folder is the one holding the item.
  LPCITEMIDLIST parent_folder(LPCITEMIDLIST folder_pidl);
  // Display name, a carriage return and the info tip; the stored display name alone while the tip is empty or not
  // read yet. Reads nothing.
  std::wstring tooltip() const;

 private:
  void assign_path(const std::wstring& path);
  // A new version of the tip: known (read elsewhere) or to be read.
  void set_info_tip(std::wstring tip);
  void forget_info_tip();

  std::wstring path_;
  std::wstring display_name_;
  type_name_ref type_name_;
  std::uint32_t category_id_ = 0;
  std::uint32_t size_ = 0;
  FILETIME write_time_;
  std::int32_t position_ = -1;
  std::uint32_t attributes_ = 0;
  int kind_ = kind_none;
  std::wstring info_tip_;
  std::uint32_t tip_version_ = 0;
  bool tip_known_ = false;
  bool tip_asked_ = false;
  std::uint64_t enum_extra_[2] = {0, 0};
  unique_pidl pidl_;
  unique_pidl child_pidl_;
  std::uint32_t bind_category_id_ = 0;
  bool in_view_ = false;
  bool found_ = false;
};
