#include "desk/desk_document.h"

#include "desk/cache_files.h"
#include "frame/json_doc.h"
#include "frame/picture_path.h"
#include "frame/slayout.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "items/view_record.h"

namespace desk {

namespace {

constexpr const char* kViewCategory = view_record::kKeyCategory;
constexpr const char* kViewFolders = view_record::kKeyFolders;

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A member that, when present, must read as a string that is a safe path.
bool path_member_ok(const Json::Value& object, const char* name) {
  const Json::Value* m = frame::find_member(object, name);
  if (!m || m->isNull()) return true;
  std::wstring path;
  if (!m->isString() || !frame::json_to_wstring(*m, path)) return false;
  return is_safe_stored_path(path);
}

// A member that, when present, must be of the given kind (null counts as absent when `null_ok`).
bool kind_ok(const Json::Value& object, const char* name, Json::ValueType kind, bool null_ok = false) {
  const Json::Value* m = frame::find_member(object, name);
  if (!m) return true;
  if (null_ok && m->isNull()) return true;
  return m->type() == kind;
}

class fence_checker {
 public:
  // One view (and its boxes); `level` 0 is the top of the fence (or of the quick box's part).
  bool view(const Json::Value& v, int level, bool top_is_quick_box) {
    if (!v.isObject()) return false;
    const Json::Value* c = frame::find_member(v, kViewCategory);
    if (!c || !c->isObject()) return false;
    std::int32_t type = 0;
    const Json::Value* t = frame::find_member(*c, category_data::kKeyCategoryType);
    if (!t || !frame::json_int(*t, type)) return false;
    if (type == 6) type = category_data::type_multi;
    if (level == 0) {
      if (type != (top_is_quick_box ? category_data::type_multi : category_data::type_desktop)) return false;
    } else if (type < category_data::type_category || type > category_data::type_navigation ||
               type == category_data::type_desktop) {
      return false;
    }
    std::uint32_t id = 0;
    const Json::Value* i = frame::find_member(*c, category_data::kKeyId);
    if (!i || !frame::json_uint(*i, id)) return false;
    if (level == 0 && top_is_quick_box) {
      if (id != kQuickBoxId) return false;
    } else if (id == kQuickBoxId && !top_is_quick_box) {
      return false;
    }
    if (!ids_.insert(id).second) return false;
    if (!path_member_ok(*c, category_data::kKeyDirectory) || !path_member_ok(*c, category_data::kKeyBkImage)) {
      return false;
    }
    if (const Json::Value* apps = frame::find_member(*c, category_data::kKeyApps); apps && !apps->isNull()) {
      if (!apps->isArray()) return false;
      for (const Json::Value& a : *apps) {
        if (!a.isObject() || !path_member_ok(a, app_data::kKeyFilePath)) return false;
      }
    }
    const Json::Value* kids = frame::find_member(v, kViewFolders);
    if (!kids || kids->isNull()) return true;
    if (!kids->isArray()) return false;
    if (!kids->empty() && level >= kMaxBoxLevels) return false;
    for (const Json::Value& k : *kids) {
      if (!view(k, level + 1, top_is_quick_box)) return false;
    }
    return true;
  }

 private:
  std::set<std::uint32_t> ids_;
};

bool setting_ok(const Json::Value& setting) {
  if (!setting.isObject()) return false;
  for (const char* group : {"general", "theme", "topbox", "proxy"}) {
    if (!kind_ok(setting, group, Json::objectValue, true)) return false;
  }
  if (!kind_ok(setting, "category", Json::arrayValue, true)) return false;
  if (!kind_ok(setting, "layout", Json::arrayValue, true)) return false;
  if (const Json::Value* theme = frame::find_member(setting, "theme"); theme && theme->isObject()) {
    if (!path_member_ok(*theme, "bkImage")) return false;
  }
  return true;
}

void collect_directory_tabs(const Json::Value& view, bool parent_is_directory_box, std::set<std::uint32_t>& out) {
  const Json::Value* c = frame::find_member(view, kViewCategory);
  if (!c) return;
  std::int32_t type = 0;
  if (const Json::Value* t = frame::find_member(*c, category_data::kKeyCategoryType)) frame::json_int(*t, type);
  std::uint32_t id = 0;
  if (parent_is_directory_box) {
    if (const Json::Value* i = frame::find_member(*c, category_data::kKeyId); i && frame::json_uint(*i, id)) {
      out.insert(id);
    }
  }
  const Json::Value* kids = frame::find_member(view, kViewFolders);
  if (!kids || !kids->isArray()) return;
  for (const Json::Value& k : *kids) collect_directory_tabs(k, type == category_data::type_folder, out);
}

}  // namespace

bool is_safe_stored_path(const std::wstring& path) {
  if (path.empty()) return true;
  if (!is_usable_item_path(path)) return false;
  if (is_namespace_path(path)) return true;
  if (path.size() >= 3 && is_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
    return path.find(L':', 2) == std::wstring::npos;  // no streams
  }
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1])) {
    // "\\?\" and "\\.\" are device names; a UNC name starts with a server name.
    if (path[2] == L'?' || path[2] == L'.' || is_separator(path[2])) return false;
    return path.find(L':') == std::wstring::npos;
  }
  return false;
}

bool document_pictures_local(const Json::Value& doc) {
  if (doc.isArray()) {
    for (const Json::Value& element : doc)
      if (!document_pictures_local(element)) return false;
    return true;
  }
  if (!doc.isObject()) return true;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.name() == category_data::kKeyBkImage && it->isString()) {
      std::wstring path;
      if (!frame::json_to_wstring(*it, path) || (!path.empty() && !frame::is_local_picture_path(path))) return false;
    } else if (!document_pictures_local(*it)) {
      return false;
    }
  }
  return true;
}

std::size_t leave_out_gone_pictures(Json::Value& doc) {
  std::size_t left_out = 0;
  if (doc.isArray()) {
    for (Json::Value& element : doc) left_out += leave_out_gone_pictures(element);
    return left_out;
  }
  if (!doc.isObject()) return 0;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.name() == category_data::kKeyBkImage && it->isString()) {
      std::wstring path;
      if (frame::json_to_wstring(*it, path) && !path.empty() &&
          ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *it = Json::Value("");
        ++left_out;
      }
    } else {
      left_out += leave_out_gone_pictures(*it);
    }
  }
  return left_out;
}

bool check_fence(const Json::Value& fence, const Json::Value* quick_part) {
  if (!fence.isArray()) return false;
  fence_checker desktop;
  for (const Json::Value& v : fence) {
    if (!desktop.view(v, 0, false)) return false;
  }
  if (quick_part && !quick_part->isNull()) {
    fence_checker quick;
    if (!quick.view(*quick_part, 0, true)) return false;
  }
  return true;
}

bool check_layout_document(const Json::Value& doc) {
  if (!doc.isObject()) return false;
  const Json::Value* fence = frame::find_member(doc, kFenceMember);
  if (!fence) return false;
  return check_fence(*fence, frame::find_member(doc, kQuickMember));
}

bool check_backup_document(const Json::Value& doc) {
  if (!doc.isObject()) return false;
  if (!kind_ok(doc, kConfigureMember, Json::objectValue)) return false;
  if (const Json::Value* s = frame::find_member(doc, kSettingMember); s && !setting_ok(*s)) return false;
  const Json::Value* quick = frame::find_member(doc, kQuickMember);
  const Json::Value* container = frame::find_member(doc, kContainerMember);
  if (!container) return check_fence(Json::Value(Json::arrayValue), quick);
  if (!container->isObject()) return false;
  const Json::Value* fence = frame::find_member(*container, kFenceMember);
  return fence && check_fence(*fence, quick);
}

// ---- how much a document from outside holds ----

namespace {

struct document_counts {
  std::size_t boxes = 0;
  std::size_t items = 0;
};

void count_view(const Json::Value& view, document_counts& c) {
  if (!view.isObject()) return;
  ++c.boxes;
  if (const Json::Value* category = frame::find_member(view, kViewCategory); category && category->isObject()) {
    if (const Json::Value* apps = frame::find_member(*category, category_data::kKeyApps); apps && apps->isArray()) {
      c.items += apps->size();
    }
  }
  if (const Json::Value* kids = frame::find_member(view, kViewFolders); kids && kids->isArray()) {
    for (const Json::Value& kid : *kids) count_view(kid, c);
  }
}

void count_fence(const Json::Value* fence, document_counts& c) {
  if (!fence || !fence->isArray()) return;
  for (const Json::Value& view : *fence) count_view(view, c);
}

}  // namespace

bool document_counts_ok(const Json::Value& doc, std::size_t max_boxes, std::size_t max_items) {
  if (!doc.isObject()) return true;
  document_counts c;
  count_fence(frame::find_member(doc, kFenceMember), c);
  if (const Json::Value* container = frame::find_member(doc, kContainerMember); container && container->isObject()) {
    count_fence(frame::find_member(*container, kFenceMember), c);
  }
  if (const Json::Value* quick = frame::find_member(doc, kQuickMember)) count_view(*quick, c);
  return c.boxes <= max_boxes && c.items <= max_items;
}

// ---- items of documents from outside ----

namespace {

std::wstring without_trailing_separators(std::wstring path) {
  while (path.size() > 3 && is_separator(path.back())) path.pop_back();
  return path;
}

bool same_folder_name(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (is_separator(x) && is_separator(y)) continue;
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_unc(const std::wstring& path) { return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]); }

// Whether an item of `path` may lie in a view that shows the files of `folders` (the shell's own "::" icons only
// where the desktop is shown).
bool item_lies_in(const std::wstring& path, const std::vector<std::wstring>& folders, bool shows_desktop) {
  if (path.empty()) return false;
  if (is_namespace_path(path)) return shows_desktop;
  if (is_unc(path)) return false;
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 >= path.size()) return false;
  const std::wstring parent = without_trailing_separators(path.substr(0, cut == 2 ? 3 : cut));
  for (const std::wstring& folder : folders) {
    if (!folder.empty() && !is_unc(folder) && same_folder_name(parent, without_trailing_separators(folder))) {
      return true;
    }
  }
  return false;
}

std::wstring string_member(const Json::Value& object, const char* name) {
  std::wstring out;
  if (const Json::Value* m = frame::find_member(object, name); m && m->isString()) frame::json_to_wstring(*m, out);
  return out;
}

bool is_desktop_folder_of(const std::wstring& folder, const std::vector<std::wstring>& desktop_folders) {
  for (const std::wstring& d : desktop_folders) {
    if (!d.empty() && same_folder_name(without_trailing_separators(d), without_trailing_separators(folder))) {
      return true;
    }
  }
  return false;
}

std::int32_t category_type_of(const Json::Value& category) {
  std::int32_t type = 0;
  if (const Json::Value* t = frame::find_member(category, category_data::kKeyCategoryType)) frame::json_int(*t, type);
  return type;
}

// A device name the system opens whatever folder it stands in ("CON", "nul.txt", "COM1"...).
bool is_device_name(const std::wstring& part) {
  std::wstring base = part.substr(0, part.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& ch : base) {
    if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - 32);
  }
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
    if (base == name) return true;
  }
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
    const wchar_t d = base[3];
    return (d >= L'0' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3';
  }
  return false;
}

// The path of an item of a document from outside with "." and ".." parts resolved and doubled separators taken
// out, so that the text before its last separator is the folder it lies in. False when its last part is no
// file's name: empty, "." or "..", a device name, or a name ending in a dot or space (the system would open
// another file than the one named). "::" names and network paths come back as they are.
bool normalise_item_path(const std::wstring& path, std::wstring& out) {
  out = path;
  if (is_namespace_path(path)) return true;
  if (is_unc(path)) return true;
  if (path.size() < 3 || !is_letter(path[0]) || path[1] != L':' || !is_separator(path[2])) return false;
  std::vector<std::wstring> parts;
  std::size_t at = 3;
  while (at <= path.size()) {
    std::size_t end = path.find_first_of(L"\\/", at);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(at, end - at);
    const bool last = end == path.size();
    at = end + 1;
    if (last && (part.empty() || part == L"." || part == L".." || part.back() == L'.' || part.back() == L' ' ||
                 is_device_name(part))) {
      return false;
    }
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  out = path.substr(0, 2) + L"\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += L'\\';
    out += parts[i];
  }
  return true;
}

// The folder a view of a document from outside shows, written into its record: a view inside a directory box
// (`box_folder`, at any depth) shows that box's folder, a directory box its own, and a navigation box that of its
// pages (directory boxes); any other view shows the desktop: a folder that is not one of the desktop folders
// becomes `desktop`.
std::wstring shown_directory(Json::Value& category, const std::wstring* box_folder, const std::wstring& desktop,
                             const std::vector<std::wstring>& desktop_folders) {
  const std::wstring stored = string_member(category, category_data::kKeyDirectory);
  std::wstring directory;
  if (box_folder) {
    directory = *box_folder;
  } else if (stored.empty()) {
    return stored;
  } else if (!normal_folder_path(stored, directory) ||
             (category_type_of(category) != category_data::type_folder &&
              !is_desktop_folder_of(directory, desktop_folders))) {
    // A shell object ("::{...}") or a folder the desktop does not show: a box there would drop into it.
    directory = desktop;
  }
  if (directory != stored) frame::wstring_to_json(directory, category[category_data::kKeyDirectory]);
  return directory;
}

// A directory box outside directory boxes whose record names no folder of the file system (a shell object such
// as the Recycle Bin's "::{...}", or no full path): it goes with its tabs and items.
bool names_no_folder(const Json::Value& category, const std::wstring* box_folder) {
  std::wstring folder;
  return !box_folder && category_type_of(category) == category_data::type_folder &&
         !normal_folder_path(string_member(category, category_data::kKeyDirectory), folder);
}

// Keeps the items of a view's record whose path, once normalised, lies directly in `folders` (the shell's own "::"
// icons where the desktop is shown), each under its normalised path and without its stored name; counts the others.
void confine_items(Json::Value& category, const std::vector<std::wstring>& folders, bool shows_desktop,
                   std::size_t& dropped) {
  if (!category.isMember(category_data::kKeyApps) || !category[category_data::kKeyApps].isArray()) return;
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& item : category[category_data::kKeyApps]) {
    std::wstring path;
    if (!item.isObject() || !normalise_item_path(string_member(item, app_data::kKeyFilePath), path) ||
        !item_lies_in(path, folders, shows_desktop)) {
      ++dropped;
      continue;
    }
    Json::Value copy = item;
    copy.removeMember(app_data::kKeyName);  // the file system names it
    frame::wstring_to_json(path, copy[app_data::kKeyFilePath]);
    kept.append(std::move(copy));
  }
  category[category_data::kKeyApps] = std::move(kept);
}

std::size_t count_items(const Json::Value& view);

// `box_folder`: the folder of the directory box the view lies in (at any depth), null outside directory boxes.
// Answers false when the view goes.
bool confine_view(Json::Value& view, const std::wstring* box_folder, const std::vector<std::wstring>& desktop_folders,
                  std::size_t& dropped) {
  if (!view.isObject() || !view.isMember(kViewCategory) || !view[kViewCategory].isObject()) return true;
  Json::Value& c = view[kViewCategory];
  const std::int32_t type = category_type_of(c);
  if (names_no_folder(c, box_folder)) {
    dropped += 1 + count_items(view);
    return false;
  }
  const std::wstring directory = shown_directory(c, box_folder, desktop_folders.empty() ? L"" : desktop_folders[0],
                                                 desktop_folders);
  // A directory box and its tabs show its mapped folder; every other view shows the desktop, whose files lie in
  // the desktop folders (the user's and the public one).
  const bool mapped = box_folder || type == category_data::type_folder;
  const bool own_folder = mapped && !is_desktop_folder_of(directory, desktop_folders);
  confine_items(c, own_folder ? std::vector<std::wstring>{directory} : desktop_folders, !mapped, dropped);
  if (!view.isMember(kViewFolders) || !view[kViewFolders].isArray()) return true;
  Json::Value kept(Json::arrayValue);
  for (Json::Value& kid : view[kViewFolders]) {
    if (confine_view(kid, mapped ? &directory : nullptr, desktop_folders, dropped)) kept.append(std::move(kid));
  }
  view[kViewFolders] = std::move(kept);
  return true;
}

std::size_t count_items(const Json::Value& view) {
  std::size_t n = 0;
  if (const Json::Value* c = frame::find_member(view, kViewCategory); c && c->isObject()) {
    if (const Json::Value* apps = frame::find_member(*c, category_data::kKeyApps); apps && apps->isArray()) {
      n += apps->size();
    }
  }
  if (const Json::Value* kids = frame::find_member(view, kViewFolders); kids && kids->isArray()) {
    for (const Json::Value& k : *kids) n += count_items(k);
  }
  return n;
}

// A view of the quick box's part: a box of a network path or a directory box of a folder that is not there goes
// whole (with its tabs and their items: the program would touch the share, or show a box of nothing); so do a
// multi or navigation box left without tabs, but never the root, whose own network folder is cleared instead. A
// view inside a directory box (at any depth) shows its box's folder, whatever folder it names; a view outside
// directory boxes shows its own. Every item lies directly in the folder the view shows.
// Answers false when the view goes.
bool confine_quick_view(Json::Value& view, const std::wstring* box_folder,
                        const std::vector<std::wstring>& desktop_folders, const folder_check& folder_exists,
                        std::size_t& dropped, bool root) {
  if (!view.isObject() || !view.isMember(kViewCategory) || !view[kViewCategory].isObject()) return root;
  Json::Value& c = view[kViewCategory];
  const std::int32_t type = category_type_of(c);
  const std::wstring stored = string_member(c, category_data::kKeyDirectory);
  if (!root && (is_unc(stored) || names_no_folder(c, box_folder) ||
                (!box_folder && type == category_data::type_folder &&
                 (stored.empty() || !folder_exists || !folder_exists(stored))))) {
    dropped += 1 + count_items(view);
    return false;
  }
  // A view inside a directory box shows its box's folder; a directory box its own; any other the desktop (the
  // root never a share).
  std::wstring directory;
  if (root && is_unc(stored)) {
    c[category_data::kKeyDirectory] = "";
  } else {
    directory = shown_directory(c, box_folder, desktop_folders.empty() ? L"" : desktop_folders[0], desktop_folders);
  }
  const bool mapped = box_folder || type == category_data::type_folder;
  const std::vector<std::wstring> folders =
      is_desktop_folder_of(directory, desktop_folders) ? desktop_folders : std::vector<std::wstring>{directory};
  confine_items(c, folders, false, dropped);
  if (!view.isMember(kViewFolders) || !view[kViewFolders].isArray()) return true;
  const bool had_tabs = !view[kViewFolders].empty();
  Json::Value kept(Json::arrayValue);
  for (Json::Value& kid : view[kViewFolders]) {
    if (confine_quick_view(kid, mapped ? &directory : nullptr, desktop_folders, folder_exists, dropped, false)) {
      kept.append(std::move(kid));
    }
  }
  view[kViewFolders] = std::move(kept);
  const bool tab_box = type == category_data::type_multi || type == category_data::type_navigation;
  if (!root && tab_box && had_tabs && view[kViewFolders].empty()) return false;
  return true;
}

}  // namespace

std::size_t confine_outside_items(Json::Value& fence, const std::vector<std::wstring>& desktop_folders) {
  std::size_t dropped = 0;
  if (!fence.isArray()) return dropped;
  for (Json::Value& view : fence) confine_view(view, nullptr, desktop_folders, dropped);  // desktop views stay
  return dropped;
}

std::size_t confine_outside_quick_part(Json::Value& part, const std::vector<std::wstring>& desktop_folders,
                                       const folder_check& folder_exists) {
  std::size_t dropped = 0;
  if (part.isObject()) confine_quick_view(part, nullptr, desktop_folders, folder_exists, dropped, true);
  return dropped;
}

std::set<std::uint32_t> directory_tab_ids(const Json::Value& fence) {
  std::set<std::uint32_t> out;
  if (!fence.isArray()) return out;
  for (const Json::Value& v : fence) collect_directory_tabs(v, false, out);
  return out;
}

std::wstring free_layout_name(std::time_t now, const std::function<bool(const std::wstring&)>& taken) {
  // A day of seconds is far more than a run can save; the bound only keeps a broken `taken` from looping.
  for (std::time_t t = now; t < now + 86400; ++t) {
    std::wstring name = frame::slayout::name_of_time(t);
    if (name.empty()) return name;
    if (!taken || !taken(name)) return name;
  }
  return std::wstring();
}

}  // namespace desk
