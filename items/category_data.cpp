/*
 * Keeps the record of one box: its settings, its place on screen and the items it holds, with
 * conversion to and from JSON. A new record comes from create(), which draws on a process-wide set
 * of box ids; a stored one is filled by from_json() or from_records(), which reserve the stored id
 * in the same set, then append, de-duplicate and order the items. Saving runs the other way, from
 * the items to plain records and then to JSON. Sorting works on the item list through
 * item_sorts_before(). The free functions at the end bring folder paths into one form, so that a
 * path can be compared as text with the user's and the public desktop folder.
 */
#include "items/category_data.h"

#include <shlwapi.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

#include "frame/app_paths.h"
#include "win/com.h"

namespace {

// Shared by all boxes of the process. Ids are only ever added here, so the id of a box that is
// gone is not handed out again. The set and g_next_box_id have no lock of their own; callers must
// not use them from two threads at once.
std::set<std::uint32_t>& used_box_ids() {
  static std::set<std::uint32_t> ids;
  return ids;
}

// Where create() starts looking for a free id. It may hold a value outside the range or one in
// use; create() corrects both.
std::uint32_t g_next_box_id = category_data::kFirstBoxId;

// Changes only A to Z, whatever the locale, so a tag compares the same on any system. Null gives
// an empty text.
std::wstring lower_ascii(const wchar_t* text) {
  std::wstring out = text ? text : L"";
  for (auto& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  return out;
}

// A key that is absent leaves its field as it was. Size and shadow go through `n`, so a value that
// does not convert leaves them alone too.
void read_font(const Json::Value& v, const char* name, const char* size, const char* color, const char* shadow,
               frame::font_info& font) {
  if (v.isMember(name)) frame::json_to_wstring(v[name], font.face);
  std::uint32_t n = 0;
  if (v.isMember(size) && frame::json_uint(v[size], n)) font.size = static_cast<int>(n);
  if (v.isMember(color)) frame::json_uint(v[color], font.color);
  if (v.isMember(shadow) && frame::json_uint(v[shadow], n)) font.shadow = static_cast<int>(n);
}

// Signed fields are stored as unsigned: a size of -12 goes out as 4294967284, and the cast in
// read_font turns it back into -12.
void write_font(Json::Value& v, const char* name, const char* size, const char* color, const char* shadow,
                const frame::font_info& font) {
  frame::wstring_to_json(font.face, v[name]);
  frame::uint_to_json(static_cast<std::uint32_t>(font.size), v[size]);
  frame::uint_to_json(font.color, v[color]);
  frame::uint_to_json(static_cast<std::uint32_t>(font.shadow), v[shadow]);
}

// An absent key keeps the target's present value, which is how defaults survive a record that
// lacks the key. The reader's result is not looked at, so use it only where a failed conversion
// needs no handling.
template <class T, class Reader>
void read_member(const Json::Value& v, const char* key, T& target, Reader reader) {
  if (v.isMember(key)) reader(v[key], target);
}

// Digits compare as numbers and case is ignored: "file2" comes before "file10".
int logical_compare(app_data& a, app_data& b) { return StrCmpLogicalW(a.display_name(), b.display_name()); }

// Namespace objects first, then directories (missing files among them), then the rest.
int group_of(const app_data& item) {
  if (item.is_namespace()) return 0;
  if (item.is_directory()) return 1;
  return 2;
}

}  // namespace

// ---- box ids ----

void category_data::reserve_box_id(std::uint32_t id) { used_box_ids().insert(id); }

bool category_data::is_box_id_used(std::uint32_t id) { return used_box_ids().count(id) != 0; }

std::size_t category_data::box_ids_in_use() { return used_box_ids().size(); }

// Takes any value: create() moves one outside the range to kFirstBoxId and steps over one in use.
void category_data::set_next_box_id(std::uint32_t id) { g_next_box_id = id; }

// Id 0 asks for a free one, searched upwards from g_next_box_id and wrapping from kLastBoxId to
// kFirstBoxId; any other id is taken as given. Returns null for kNoId, or when a free id is wanted
// and the set is full. The path gets only its drive root completed; whether the folder exists is
// not checked.
std::shared_ptr<category_data> category_data::create(const wchar_t* name, std::uint32_t id, const RECT& rect,
                                                     int category_type, const wchar_t* tag, const wchar_t* directory) {
  if (id == kNoId) return nullptr;
  if (id == 0) {
    auto& used = used_box_ids();
    // This test is what lets the search below end: with the whole range taken it would go round
    // forever. Explicitly reserved ids count here even if they lie outside the range.
    if (used.size() >= kMaxBoxIds) return nullptr;
    std::uint32_t candidate = g_next_box_id;
    if (candidate < kFirstBoxId || candidate > kLastBoxId) candidate = kFirstBoxId;
    // Fewer than kMaxBoxIds ids are used, so a free one exists in the range.
    while (used.count(candidate)) candidate = candidate >= kLastBoxId ? kFirstBoxId : candidate + 1;
    id = candidate;
    // May step one past kLastBoxId; the range test of the next call brings it back to kFirstBoxId.
    g_next_box_id = id + 1;
  }
  // An id given explicitly is reserved as well: a later new box must not get it.
  reserve_box_id(id);
  auto record = std::make_shared<category_data>();
  record->id_ = id;
  if (name) record->name_ = name;
  record->rect_ = rect;
  record->category_type_ = category_type;
  record->category_tag_ = lower_ascii(tag);
  if (directory) record->directory_ = with_drive_root(directory);
  return record;
}

// ---- record ----

category_data::category_data() = default;
category_data::~category_data() = default;

// 0 by 0 is valid and means that no size is set; icon_size() then supplies the default. A single
// zero side gets no such exception and must pass the range test.
bool category_data::icon_size_ok(SIZE size) {
  if (size.cx == 0 && size.cy == 0) return true;
  return size.cx >= kMinIconSize && size.cx <= kMaxIconSize && size.cy >= kMinIconSize && size.cy <= kMaxIconSize;
}

// Zero width or height is allowed, so the 0, 0, 0, 0 that from_records() falls back to passes as
// well. The limit on each edge also bounds width and height to twice kMaxCoordinate, so computing
// them cannot overflow at sane limits.
bool category_data::rect_ok(const RECT& rect) {
  for (LONG edge : {rect.left, rect.top, rect.right, rect.bottom}) {
    if (edge < -kMaxCoordinate || edge > kMaxCoordinate) return false;
  }
  return rect.left <= rect.right && rect.top <= rect.bottom;
}

// Falls back as a whole: one side of zero or less makes both sides the default.
SIZE category_data::icon_size() const {
  if (icon_size_.cx <= 0 || icon_size_.cy <= 0) return SIZE{kDefaultIconSize, kDefaultIconSize};
  return icon_size_;
}

// Null leaves the tag alone; an empty text clears it.
void category_data::set_category_tag(const wchar_t* tag) {
  if (tag) category_tag_ = lower_ascii(tag);
}

// The cached folder IDs and the items belong to the old folder, so they go with it; a pointer got
// earlier from directory_pidl() or user_desktop_pidl() must not be used after this. A null path
// keeps the folder but still drops the caches and the items.
void category_data::set_directory(const wchar_t* path) {
  if (path) directory_ = with_drive_root(path);
  directory_pidl_.reset();
  user_desktop_pidl_.reset();
  apps_.clear();
}

bool category_data::to_json(Json::Value& v, int, int) {
  // Has to come first: it makes `v` an object if it is something else, and the items are then
  // stored in it under a key.
  box_to_json(v);
  std::vector<app_record> items;
  item_records(items);
  items_to_json(items, v);
  return true;
}

// Copies the items' data out, so the result no longer depends on the live items. A null entry
// yields a default record, which keeps the indexes equal to those of apps_.
void category_data::item_records(std::vector<app_record>& out) const {
  out.clear();
  out.reserve(apps_.size());
  for (const auto& item : apps_) out.push_back(item ? item->record() : app_record{});
}

// Uses none of the box's state, so records taken by item_records() can be written later, even if
// the box has changed since. No items give an empty array, not a missing key.
void category_data::items_to_json(const std::vector<app_record>& items, Json::Value& v) {
  Json::Value apps(Json::arrayValue);
  apps.resize(static_cast<Json::ArrayIndex>(items.size()));
  for (Json::ArrayIndex i = 0; i < items.size(); ++i) items[i].to_json(apps[i]);
  v[kKeyApps] = std::move(apps);
}

// `out` is emptied first, so a missing or wrongly typed list gives no items and keeps nothing from
// an earlier call.
void category_data::items_from_json(const Json::Value& v, std::vector<app_record>& out) {
  out.clear();
  if (!v.isObject() || !v.isMember(kKeyApps) || !v[kKeyApps].isArray()) return;
  const Json::Value& apps = v[kKeyApps];
  out.resize(apps.size());
  for (Json::ArrayIndex i = 0; i < apps.size(); ++i) out[i].from_json(apps[i]);
}

// An existing object is added to, not replaced: keys that are not written here, the items among
// them, stay. A new field needs its line here and its counterpart in from_records().
void category_data::box_to_json(Json::Value& v) {
  if (!v.isObject()) v = Json::Value(Json::objectValue);
  frame::uint_to_json(id_, v[kKeyId]);
  frame::wstring_to_json(name_, v[kKeyName]);
  frame::bool_to_json(expand_, v[kKeyExpand]);
  frame::uint_to_json(arrange_type_, v[kKeyArrangeType]);
  frame::int_to_json(sort_type_, v[kKeySortType]);
  frame::bool_to_json(sort_upper_, v[kKeySortUpper]);
  frame::bool_to_json(lock_, v[kKeyLock]);
  frame::int_to_json(category_type_, v[kKeyCategoryType]);
  frame::wstring_to_json(category_tag_, v[kKeyCategoryTag]);
  frame::int_to_json(rect_.top, v[kKeyPosTop]);
  frame::int_to_json(rect_.bottom, v[kKeyPosBottom]);
  frame::int_to_json(rect_.left, v[kKeyPosLeft]);
  frame::int_to_json(rect_.right, v[kKeyPosRight]);
  frame::uint_to_json(factor_, v[kKeyFactor]);
  // The raw size, not icon_size(): an unset 0 by 0 stays unset in the store and goes on following
  // the default.
  frame::int_to_json(icon_size_.cx, v[kKeyIconSizeCx]);
  frame::int_to_json(icon_size_.cy, v[kKeyIconSizeCy]);
  frame::int_to_json(before_icon_size_.cx, v[kKeyBeforeIconSizeCx]);
  frame::int_to_json(before_icon_size_.cy, v[kKeyBeforeIconSizeCy]);
  frame::wstring_to_json(directory_, v[kKeyDirectory]);
  frame::uint_to_json(sel_tab_id_, v[kKeySelTabId]);
  frame::bool_to_json(list_view_, v[kKeyListView]);
  frame::bool_to_json(primary_, v[kKeyPrimary]);
  frame::uint_to_json(color_, v[kKeyColor]);
  frame::uint_to_json(border_color_, v[kKeyBorderColor]);
  frame::uint_to_json(tab_type_, v[kKeyTabType]);
  frame::uint_to_json(title_type_, v[kKeyTitleType]);
  frame::uint_to_json(corner_, v[kKeyCorner]);
  frame::uint_to_json(lnk_arrow_, v[kKeyLnkArrow]);
  frame::uint_to_json(effect_type_, v[kKeyEffectType]);
  frame::uint_to_json(effect_degree_, v[kKeyEffectDegree]);
  frame::uint_to_json(only_icon_, v[kKeyOnlyIcon]);
  frame::uint_to_json(show_caption_, v[kKeyShowCaption]);
  frame::wstring_to_json(bk_image_, v[kKeyBkImage]);
  write_font(v, kKeyTabFontName, kKeyTabFontSize, kKeyTabFontColor, kKeyTabFontShadow, tab_font_);
  write_font(v, kKeyTitleFontName, kKeyTitleFontSize, kKeyTitleFontColor, kKeyTitleFontShadow, title_font_);
  write_font(v, kKeyItemFontName, kKeyItemFontSize, kKeyItemFontColor, kKeyItemFontShadow, item_font_);
}

bool category_data::from_json(const Json::Value& v, int, int) {
  if (!v.isObject()) return false;
  std::vector<app_record> items;
  items_from_json(v, items);
  return from_records(v, std::move(items));
}

// Lays the stored values over the present ones and appends items to those already held: first
// `made`, items the caller has built already, then new ones built from `items`. That order decides
// which of two duplicates stays. Returns false, with nothing changed, only when `v` is not an
// object.
bool category_data::from_records(const Json::Value& v, std::vector<app_record>&& items, app_list&& made) {
  if (!v.isObject()) return false;
  read_member(v, kKeyId, id_, frame::json_uint);
  // Keeps create() from giving a loaded box's id to a new one. If the key was absent, this
  // reserves the id the record already had.
  reserve_box_id(id_);
  read_member(v, kKeyName, name_, frame::json_to_wstring);
  read_member(v, kKeyExpand, expand_, frame::json_bool);
  std::uint32_t arrange = arrange_type_;
  read_member(v, kKeyArrangeType, arrange, frame::json_uint);
  // An unknown value leaves the present arrangement, unlike the factor below, which drops to its
  // minimum.
  if (arrange_type_ok(arrange)) arrange_type_ = arrange;
  read_member(v, kKeySortType, sort_type_, frame::json_int);
  read_member(v, kKeySortUpper, sort_upper_, frame::json_bool);
  read_member(v, kKeyLock, lock_, frame::json_bool);
  read_member(v, kKeyCategoryType, category_type_, frame::json_int);
  // A stored 6 is read as type_multi, and the next save writes type_multi's own value.
  if (category_type_ == 6) category_type_ = type_multi;
  std::wstring tag;
  if (v.isMember(kKeyCategoryTag) && frame::json_to_wstring(v[kKeyCategoryTag], tag)) category_tag_ = lower_ascii(tag.c_str());
  // Place, scale and icon sizes are range-checked: a damaged or foreign value takes the default.
  std::int32_t n = 0;
  // Starts from the present place, so an absent edge keeps its value, and is then judged as a
  // whole: top 500 with bottom 100 fails, and all four edges become 0.
  RECT rc = rect_;
  if (v.isMember(kKeyPosTop) && frame::json_int(v[kKeyPosTop], n)) rc.top = n;
  if (v.isMember(kKeyPosBottom) && frame::json_int(v[kKeyPosBottom], n)) rc.bottom = n;
  if (v.isMember(kKeyPosLeft) && frame::json_int(v[kKeyPosLeft], n)) rc.left = n;
  if (v.isMember(kKeyPosRight) && frame::json_int(v[kKeyPosRight], n)) rc.right = n;
  rect_ = rect_ok(rc) ? rc : RECT{0, 0, 0, 0};
  std::uint32_t factor = factor_;
  read_member(v, kKeyFactor, factor, frame::json_uint);
  factor_ = factor_ok(factor) ? factor : kMinFactor;
  // Judged as a pair: if one side is out of range, both become 0, which icon_size() reads as the
  // default.
  SIZE icon = icon_size_;
  if (v.isMember(kKeyIconSizeCx) && frame::json_int(v[kKeyIconSizeCx], n)) icon.cx = n;
  if (v.isMember(kKeyIconSizeCy) && frame::json_int(v[kKeyIconSizeCy], n)) icon.cy = n;
  icon_size_ = icon_size_ok(icon) ? icon : SIZE{0, 0};
  SIZE before = before_icon_size_;
  if (v.isMember(kKeyBeforeIconSizeCx) && frame::json_int(v[kKeyBeforeIconSizeCx], n)) before.cx = n;
  if (v.isMember(kKeyBeforeIconSizeCy) && frame::json_int(v[kKeyBeforeIconSizeCy], n)) before.cy = n;
  before_icon_size_ = icon_size_ok(before) ? before : SIZE{0, 0};
  // The folder is opened, listed and watched later: a stored text that cannot name one folder is not taken.
  std::wstring directory;
  if (v.isMember(kKeyDirectory) && frame::json_to_wstring(v[kKeyDirectory], directory) && is_usable_item_path(directory)) {
    directory_ = with_drive_root(std::move(directory));
  }
  read_member(v, kKeySelTabId, sel_tab_id_, frame::json_uint);
  read_member(v, kKeyListView, list_view_, frame::json_bool);
  read_member(v, kKeyPrimary, primary_, frame::json_bool);
  read_member(v, kKeyColor, color_, frame::json_uint);
  read_member(v, kKeyBorderColor, border_color_, frame::json_uint);
  read_member(v, kKeyTabType, tab_type_, frame::json_uint);
  read_member(v, kKeyTitleType, title_type_, frame::json_uint);
  read_member(v, kKeyCorner, corner_, frame::json_uint);
  read_member(v, kKeyLnkArrow, lnk_arrow_, frame::json_uint);
  read_member(v, kKeyEffectType, effect_type_, frame::json_uint);
  read_member(v, kKeyEffectDegree, effect_degree_, frame::json_uint);
  read_member(v, kKeyOnlyIcon, only_icon_, frame::json_uint);
  read_member(v, kKeyShowCaption, show_caption_, frame::json_uint);
  read_member(v, kKeyBkImage, bk_image_, frame::json_to_wstring);
  read_font(v, kKeyTabFontName, kKeyTabFontSize, kKeyTabFontColor, kKeyTabFontShadow, tab_font_);
  read_font(v, kKeyTitleFontName, kKeyTitleFontSize, kKeyTitleFontColor, kKeyTitleFontShadow, title_font_);
  read_font(v, kKeyItemFontName, kKeyItemFontSize, kKeyItemFontColor, kKeyItemFontShadow, item_font_);
  apps_.reserve(apps_.size() + made.size() + items.size());
  for (auto& item : made) {
    if (item) apps_.push_back(std::move(item));
  }
  // Their file facts are not read here (a look per item, on a share that does not answer, would hold the thread):
  // the container looks for them on its lanes.
  for (app_record& record : items) apps_.push_back(app_data::from_record(std::move(record), false));
  // Before the sort, so that the first in list order stays (held, then `made`, then `items`) and
  // not the one with the lowest position.
  remove_duplicate_apps();
  // Stable: items with the same position keep the order in which they were appended.
  std::stable_sort(apps_.begin(), apps_.end(),
                   [](const auto& a, const auto& b) { return a->position() < b->position(); });
  for (auto& item : apps_) item->set_category_id(id_);
  return true;
}

// Two items with the same hash count as one and the first stays: hashes 7, 9, 7 leave 7, 9.
// Entries must not be null. Moving leaves empty pointers in apps_, which the swap then discards.
void category_data::remove_duplicate_apps() {
  std::set<std::uint64_t> seen;
  app_list kept;
  for (auto& item : apps_) {
    if (seen.insert(item->hash()).second) kept.push_back(std::move(item));
  }
  apps_.swap(kept);
}

// Compares pointers, not hashes: a second object for the same file is added. An item already held
// is not added twice but still gets the box's id, and the result is true.
bool category_data::add_app(const std::shared_ptr<app_data>& item) {
  if (!item) return false;
  item->set_category_id(id_);
  if (std::find(apps_.begin(), apps_.end(), item) == apps_.end()) apps_.push_back(item);
  return true;
}

// The item keeps its category id; only the list changes. The null test stops a null argument from
// matching a null entry.
bool category_data::remove_app(const std::shared_ptr<app_data>& item) {
  auto it = std::find(apps_.begin(), apps_.end(), item);
  if (it == apps_.end() || !item) return false;
  apps_.erase(it);
  return true;
}

// Gives the same list as add_app() for each item in turn, but looks items up in a hash set instead
// of searching the list each time. The set grows with the list, so repeats within `items` are
// caught too.
void category_data::add_apps(const app_list& items) {
  std::unordered_set<const app_data*> held;
  for (const auto& item : apps_) held.insert(item.get());
  for (const auto& item : items) {
    if (!item) continue;
    item->set_category_id(id_);
    if (held.insert(item.get()).second) apps_.push_back(item);
  }
}

// One pass over the list whatever the number of items; the rest keep their order. Nulls are left
// out of `gone`, so a null argument removes nothing.
void category_data::remove_apps(const app_list& items) {
  std::unordered_set<const app_data*> gone;
  for (const auto& item : items)
    if (item) gone.insert(item.get());
  apps_.erase(std::remove_if(apps_.begin(), apps_.end(), [&](const auto& item) { return gone.count(item.get()) != 0; }),
              apps_.end());
}

// Replaces `out` with a copy of the list. The items themselves are shared, so changing one through
// the copy changes it in the box.
bool category_data::get_apps(app_list& out) const {
  out = apps_;
  return true;
}

// The ascending order only; sort() does the turning round. Items equal in all keys must give false
// both ways, as the standard sorts require. An unknown type gives false for any pair, so a stable
// sort leaves the order alone.
bool item_sorts_before(int sort_type, app_data& a, app_data& b) {
  switch (sort_type) {
    case category_data::sort_by_name: {
      int ga = group_of(a), gb = group_of(b);
      if (ga != gb) return ga < gb;
      return logical_compare(a, b) < 0;
    }
    // Only namespace objects are set apart here; directories take their place among the files by
    // sort_size(). Equal sizes fall back to the name.
    case category_data::sort_by_size: {
      if (a.is_namespace() != b.is_namespace()) return a.is_namespace();
      if (a.sort_size() != b.sort_size()) return a.sort_size() < b.sort_size();
      return logical_compare(a, b) < 0;
    }
    case category_data::sort_by_type: {
      int ga = group_of(a), gb = group_of(b);
      if (ga != gb) return ga < gb;
      int t = StrCmpLogicalW(a.type_name(), b.type_name());
      if (t != 0) return t < 0;
      return logical_compare(a, b) < 0;
    }
    // Both types order alike: oldest first, then by name, with no grouping by kind of item.
    case category_data::sort_by_time:
    case category_data::sort_by_time_grouped: {
      FILETIME ta = a.write_time(), tb = b.write_time();
      int t = CompareFileTime(&ta, &tb);
      if (t != 0) return t < 0;
      return logical_compare(a, b) < 0;
    }
    default:
      return false;
  }
}

// Sorts a copy and swaps it in at the end, so an exception on the way leaves the list as it was.
// Entries must not be null.
bool category_data::sort(int type) {
  app_list sorted = apps_;
  // Returns before sort_type_ is set: going back to slot order does not change the remembered sort
  // type, nor does sort_upper_ matter.
  if (type == sort_by_slot) {
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->position() < b->position(); });
    apps_.swap(sorted);
    return true;
  }
  const auto before = [type](const auto& a, const auto& b) { return item_sorts_before(type, *a, *b); };
  if (sort_upper_) {
    // A box sorted before keeps most of its order (new items come at its end): its sorted front stays, the rest is
    // sorted and merged in. The order is the one a stable sort of the whole gives, for fewer comparisons.
    const auto front_end = std::is_sorted_until(sorted.begin(), sorted.end(), before);
    std::stable_sort(front_end, sorted.end(), before);
    std::inplace_merge(sorted.begin(), front_end, sorted.end(), before);
  } else {
    std::stable_sort(sorted.begin(), sorted.end(), before);
    // Turns the whole order round, groups included: by name, files come first and namespace
    // objects last. Equal items change places as well.
    std::reverse(sorted.begin(), sorted.end());
  }
  apps_.swap(sorted);
  sort_type_ = type;
  return true;
}

// Looked up on first use and then kept. The box owns the result, which callers must not free. Null
// means an empty path or a failed lookup; a failure is not remembered, so the next call tries
// again.
LPCITEMIDLIST category_data::directory_pidl() {
  if (!directory_pidl_) {
    // Either desktop folder stands for the shell's desktop itself, the root that shows both
    // folders' files and the shell objects, not for the one directory on disk.
    if (is_desktop_folder(directory_.c_str())) {
      if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, directory_pidl_.put()))) directory_pidl_.reset();
    } else if (!directory_.empty()) {
      if (FAILED(SHParseDisplayName(directory_.c_str(), nullptr, directory_pidl_.put(), 0, nullptr))) {
        directory_pidl_.reset();
      }
    }
  }
  return directory_pidl_.get();
}

// The user's desktop as a directory of the file system, where directory_pidl() gives the shell's
// desktop for such a box. Kept and retried in the same way.
LPCITEMIDLIST category_data::user_desktop_pidl() {
  if (!user_desktop_pidl_) {
    if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, user_desktop_pidl_.put()))) {
      user_desktop_pidl_.reset();
    }
  }
  return user_desktop_pidl_.get();
}

// The name the shell shows for the folder, which can differ from the last part of its path, as
// with a drive or a localised folder. Any failure gives an empty text, so the caller needs its own
// fallback.
std::wstring folder_display_name(const std::wstring& folder) {
  if (folder.empty()) return {};
  unique_pidl id;
  if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, id.put(), 0, nullptr)) || !id) return {};
  win::com_ptr<IShellFolder> parent;
  // Points into `id` and is not freed on its own; `id` must live until the name has been read.
  LPCITEMIDLIST last = nullptr;
  if (FAILED(SHBindToParent(id.get(), IID_IShellFolder, reinterpret_cast<void**>(parent.GetAddressOf()), &last))) {
    return {};
  }
  STRRET name{};
  wchar_t buffer[MAX_PATH] = {};
  // StrRetToBufW also frees the string that the shell may have allocated in `name`.
  if (FAILED(parent->GetDisplayNameOf(last, SHGDN_INFOLDER, &name)) ||
      FAILED(StrRetToBufW(&name, last, buffer, MAX_PATH))) {
    return {};
  }
  return buffer;
}

// ---- desktop folders ----

void trim_path_separators(std::wstring& path) {
  // A drive's root keeps its one: "X:" alone is the current folder on that drive.
  const auto root = [&] { return path.size() == 3 && path[1] == L':'; };
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/') && !root()) path.pop_back();
}

// Turns "D:" into "D:\\", since the bare form means the current folder of that drive. Anything
// else comes back unchanged.
std::wstring with_drive_root(std::wstring path) {
  const wchar_t d = path.size() == 2 && path[1] == L':' ? path[0] : 0;
  if ((d >= L'A' && d <= L'Z') || (d >= L'a' && d <= L'z')) path.push_back(L'\\');
  return path;
}

// Works on the text alone, without touching the disk: "c:/a/./b/../x/" becomes "c:\\a\\x", with
// case kept. Accepts full drive paths and shares; relative paths and those starting with "\\\\?"
// or "\\\\." are refused. `out` is empty whenever the result is false. It is cleared before `path`
// is read, so the two must not be the same string.
bool normal_folder_path(const std::wstring& path, std::wstring& out) {
  out.clear();
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  std::wstring root;
  std::size_t at = 0;
  std::size_t fixed = 0;  // the parts of the root a ".." may not take away (a share's server and name)
  if (path.size() >= 3 && letter(path[0]) && path[1] == L':' && separator(path[2])) {
    root = path.substr(0, 2) + L"\\";
    at = 3;
  } else if (path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]) &&
             path[2] != L'?' && path[2] != L'.') {
    root = L"\\\\";
    at = 2;
    fixed = 2;
  } else {
    return false;
  }
  std::vector<std::wstring> parts;
  // `<=` gives a path that ends in a separator one last, empty part. For "\\\\server\\" that part
  // stands where the share's name belongs, and the path is refused.
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::wstring part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() && parts.size() < fixed) return false;  // "\\server\\share" or no share
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // Climbing above the root is refused, not cut off at the root: "C:\\.." fails, and so does
      // "\\\\server\\share\\..".
      if (parts.size() <= fixed) return false;
      parts.pop_back();
      continue;
    }
    // The system reads "name." and "name " as "name": no folder of the file system is named so.
    if (part.find_first_of(L":*?\"<>|") != std::wstring::npos || part.back() == L'.' || part.back() == L' ') {
      return false;
    }
    parts.push_back(part);
  }
  if (parts.size() < fixed) return false;
  out = root;
  // The root brings its own separator, so none goes before the first part and none follows the
  // last. This matches what trim_path_separators() leaves, which is_desktop_folder() relies on.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += L'\\';
    out += parts[i];
  }
  return true;
}

namespace {

// One of the desktop folders without trailing separators, as the system names it now (empty: none).
std::wstring desktop_folder_now(int csidl) {
  std::wstring folder = frame::shell_folder_path(csidl);
  trim_path_separators(folder);
  return folder;
}

// A desktop folder asked once for the process, its answer kept (an empty one too: the item tests ask per item).
struct kept_folder {
  std::once_flag asked;
  std::wstring path;
};
// call_once makes the first call fill the path even when threads race; afterwards it is not
// written again, so the returned pointer lasts as long as `kept`. `csidl` counts only in that
// first call: each kept_folder must serve one folder.
const wchar_t* kept_desktop_folder(kept_folder& kept, int csidl) {
  std::call_once(kept.asked, [&kept, csidl] { kept.path = desktop_folder_now(csidl); });
  return kept.path.c_str();
}

// Compares without regard to case and independent of the locale. An empty `b` means that the
// system named no such folder, and it matches nothing.
bool same_folder(const std::wstring& a, const wchar_t* b) {
  return b && *b && CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// Not null, but empty if the system gave no folder. A desktop moved while the process runs is not
// noticed here; desktop_folders_now() asks afresh.
const wchar_t* user_desktop_path() {
  static kept_folder kept;
  return kept_desktop_folder(kept, CSIDL_DESKTOPDIRECTORY);
}

const wchar_t* common_desktop_path() {
  static kept_folder kept;
  return kept_desktop_folder(kept, CSIDL_COMMON_DESKTOPDIRECTORY);
}

// The user's folder comes before the public one, and one without a path is left out, so an index
// does not tell which of them it is.
std::vector<std::wstring> desktop_folders_now() {
  std::vector<std::wstring> out;
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    std::wstring folder = desktop_folder_now(csidl);
    if (!folder.empty()) out.push_back(std::move(folder));
  }
  return out;
}

// True for the desktop folders themselves, not for folders inside them. Separators, case and dot
// parts do not matter, but the comparison is by text: another route to the same directory, such as
// a junction, does not match.
bool is_desktop_folder(const wchar_t* path) {
  if (!path || !*path) return false;
  std::wstring p;
  if (!normal_folder_path(path, p)) return false;
  return same_folder(p, user_desktop_path()) || same_folder(p, common_desktop_path());
}
