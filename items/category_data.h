#pragma once
// The stored description of one box: id, name, kind, tag, rectangle, arrangement and sort settings, icon
// size, look overrides, fonts, the folder a folder box maps, and the ordered list of its items.
//
// Box ids are process-wide: new ones come from 60000000 to 69999999; every id seen in this process (read
// from a document, given explicitly or allocated) stays reserved until the process ends, so a new box never
// reuses an id. UI thread only.
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/font_info.h"
#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/shell_pidl.h"

using app_list = std::vector<std::shared_ptr<app_data>>;

class category_data : public Json::Ijsonizable {
 public:
  enum box_type : int { type_category = 1, type_folder = 2, type_desktop = 3, type_multi = 4, type_navigation = 5 };
  enum sort_kind : int { sort_by_slot = 0, sort_by_name = 1, sort_by_size = 2, sort_by_type = 3, sort_by_time = 4, sort_by_time_grouped = 5 };

  static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  static constexpr std::uint32_t kFirstBoxId = 60000000u;
  static constexpr std::uint32_t kLastBoxId = 69999999u;
  static constexpr std::size_t kMaxBoxIds = 10000000u;
  static constexpr std::uint32_t kDefault = 0xFFFFFFFFu;  // look values: the theme's default applies
  // The icon size used while a record holds none (a document without the icon size members).
  static constexpr int kDefaultIconSize = 48;
  // What a stored record may hold; a value read outside these limits takes the default (no icon size, scale
  // 100, an empty rectangle that the container places).
  static constexpr int kMinIconSize = 16;
  static constexpr int kMaxIconSize = 256;
  static constexpr std::uint32_t kMinFactor = 100;
  static constexpr std::uint32_t kMaxFactor = 500;
  static constexpr LONG kMaxCoordinate = 32767;  // largest magnitude of a stored edge
  // 0 x 0 (none stored), or both sides within the limits.
  static bool icon_size_ok(SIZE size);
  static bool factor_ok(std::uint32_t factor) { return factor >= kMinFactor && factor <= kMaxFactor; }
  // Every edge within the limits, none inverted.
  static bool rect_ok(const RECT& rect);
  // One of the four arrangements (1 horizontal, 2 vertical, 3 and 4 auto-arranged); any other number would put
  // every item into one cell.
  static bool arrange_type_ok(std::uint32_t type) { return type >= 1 && type <= 4; }

  // JSON keys of a box.
  static constexpr const char* kKeyId = "id";
  static constexpr const char* kKeyName = "name";
  static constexpr const char* kKeyExpand = "expand";
  static constexpr const char* kKeyArrangeType = "arrange_type";
  static constexpr const char* kKeySortType = "sort_type";
  static constexpr const char* kKeySortUpper = "sort_upper";
  static constexpr const char* kKeyLock = "lock";
  static constexpr const char* kKeyCategoryType = "category_type";
  static constexpr const char* kKeyCategoryTag = "category_tag";
  static constexpr const char* kKeyPosTop = "pos_top";
  static constexpr const char* kKeyPosBottom = "pos_bottom";
  static constexpr const char* kKeyPosLeft = "pos_left";
  static constexpr const char* kKeyPosRight = "pos_right";
  static constexpr const char* kKeyFactor = "factor";
  static constexpr const char* kKeyIconSizeCx = "icon_size_cx";
  static constexpr const char* kKeyIconSizeCy = "icon_size_cy";
  static constexpr const char* kKeyBeforeIconSizeCx = "before_icon_size_cx";
  static constexpr const char* kKeyBeforeIconSizeCy = "before_icon_size_cy";
  static constexpr const char* kKeyDirectory = "directory";
  static constexpr const char* kKeySelTabId = "sel_tab_id";
  static constexpr const char* kKeyListView = "list_view";
  static constexpr const char* kKeyPrimary = "primary";
  static constexpr const char* kKeyColor = "color";
  static constexpr const char* kKeyBorderColor = "border_color";
  static constexpr const char* kKeyTabType = "tabType";
  static constexpr const char* kKeyTitleType = "titleType";
  static constexpr const char* kKeyCorner = "corner";
  static constexpr const char* kKeyLnkArrow = "lnkArrow";
  static constexpr const char* kKeyEffectType = "effectType";
  static constexpr const char* kKeyEffectDegree = "effectDegree";
  static constexpr const char* kKeyOnlyIcon = "onlyIcon";
  static constexpr const char* kKeyShowCaption = "showCaption";
  static constexpr const char* kKeyBkImage = "bkImage";
  static constexpr const char* kKeyTabFontName = "tabFontName";
  static constexpr const char* kKeyTabFontSize = "tabFontSize";
  static constexpr const char* kKeyTabFontColor = "tabFontColor";
  static constexpr const char* kKeyTabFontShadow = "tabFontShadow";
  static constexpr const char* kKeyTitleFontName = "titleFontName";
  static constexpr const char* kKeyTitleFontSize = "titleFontSize";
  static constexpr const char* kKeyTitleFontColor = "titleFontColor";
  static constexpr const char* kKeyTitleFontShadow = "titleFontShadow";
  static constexpr const char* kKeyItemFontName = "itemFontName";
  static constexpr const char* kKeyItemFontSize = "itemFontSize";
  static constexpr const char* kKeyItemFontColor = "itemFontColor";
  static constexpr const char* kKeyItemFontShadow = "itemFontShadow";
  static constexpr const char* kKeyApps = "apps";

  // A new record. Id 0 allocates a new id; kNoId (or no free id) gives null; any other id is taken as given
  // and reserved. Null strings leave their fields empty; the tag is stored with A-Z lowered.
  static std::shared_ptr<category_data> create(const wchar_t* name, std::uint32_t id, const RECT& rect, int category_type,
                                               const wchar_t* tag, const wchar_t* directory);

  // Process-wide box ids.
  static void reserve_box_id(std::uint32_t id);
  static bool is_box_id_used(std::uint32_t id);
  static std::size_t box_ids_in_use();
  // Where the next search for a new id starts (60000000 at start; tests and diagnostics).
  static void set_next_box_id(std::uint32_t id);

  category_data();
  ~category_data() override;
  category_data(const category_data&) = delete;
  category_data& operator=(const category_data&) = delete;

  // Writes every key; always true.
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  // False for a value that is not an object. Reserves the id read, reads the keys present, reads the items,
  // keeps the first item of each path hash, orders them by position and gives them this box's id.
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  // The same in two parts, so that the items can be made into plain records (and back) off the UI thread:
  // every key but the items, and the items as records.
  void box_to_json(Json::Value& value);
  void item_records(std::vector<app_record>& out) const;
  // The items of a record written by to_json / box_to_json: the "apps" member from records, and records from it
  // (none when the member is missing or no array).
  static void items_to_json(const std::vector<app_record>& items, Json::Value& value);
  static void items_from_json(const Json::Value& value, std::vector<app_record>& out);
  // from_json with the items given as records (their file facts read from the disk), after the items `made` from
  // records already; the items member of `value` is not read.
  bool from_records(const Json::Value& value, std::vector<app_record>&& items, app_list&& made = {});

  // Items.
  bool add_app(const std::shared_ptr<app_data>& item);
  bool remove_app(const std::shared_ptr<app_data>& item);
  // The same for many items at once, in one pass over the list (the order of the others is kept; the added ones
  // go to the end in their order, each once).
  void add_apps(const app_list& items);
  void remove_apps(const app_list& items);
  bool get_apps(app_list& out) const;
  const app_list& apps() const { return apps_; }
  // Sorts the item list (stable); 0 sorts by slot and keeps the stored sort type. Always true.
  bool sort(int type);

  std::uint32_t id() const { return id_; }
  const std::wstring& name() const { return name_; }
  void set_name(const wchar_t* name) {
    if (name) name_ = name;
  }
  RECT rect() const { return rect_; }
  void set_rect(const RECT& rect) { rect_ = rect; }
  bool expand() const { return expand_; }
  void set_expand(bool expand) { expand_ = expand; }
  std::uint32_t arrange_type() const { return arrange_type_; }
  void set_arrange_type(std::uint32_t type) { arrange_type_ = type; }
  int sort_type() const { return sort_type_; }
  // Stores the sort type without sorting the list.
  void set_sort_type(int type) { sort_type_ = type; }
  bool sort_upper() const { return sort_upper_; }
  void set_sort_upper(bool upper) { sort_upper_ = upper; }
  // Never 0: a record without an icon size (or with a size of 0 or less) gives kDefaultIconSize.
  SIZE icon_size() const;
  void set_icon_size(SIZE size) { icon_size_ = size; }
  SIZE before_icon_size() const { return before_icon_size_; }
  void set_before_icon_size(SIZE size) { before_icon_size_ = size; }
  bool lock() const { return lock_; }
  void set_lock(bool lock) { lock_ = lock; }
  int category_type() const { return category_type_; }
  const std::wstring& category_tag() const { return category_tag_; }
  void set_category_tag(const wchar_t* tag);
  const std::wstring& directory() const { return directory_; }
  // A non-null path replaces the folder; the PIDL caches and the item list are emptied in every case.
  void set_directory(const wchar_t* path);
  std::uint32_t sel_tab_id() const { return sel_tab_id_; }
  void set_sel_tab_id(std::uint32_t id) { sel_tab_id_ = id; }
  bool list_view() const { return list_view_; }
  void set_list_view(bool list) { list_view_ = list; }
  std::uint32_t factor() const { return factor_; }
  void set_factor(std::uint32_t factor) { factor_ = factor; }
  bool primary() const { return primary_; }
  void set_primary(bool primary) { primary_ = primary; }
  std::uint32_t color() const { return color_; }
  void set_color(std::uint32_t v) { color_ = v; }
  std::uint32_t border_color() const { return border_color_; }
  void set_border_color(std::uint32_t v) { border_color_ = v; }
  std::uint32_t tab_type() const { return tab_type_; }
  void set_tab_type(std::uint32_t v) { tab_type_ = v; }
  std::uint32_t title_type() const { return title_type_; }
  void set_title_type(std::uint32_t v) { title_type_ = v; }
  std::uint32_t corner() const { return corner_; }
  void set_corner(std::uint32_t v) { corner_ = v; }
  std::uint32_t lnk_arrow() const { return lnk_arrow_; }
  void set_lnk_arrow(std::uint32_t v) { lnk_arrow_ = v; }
  std::uint32_t effect_type() const { return effect_type_; }
  void set_effect_type(std::uint32_t v) { effect_type_ = v; }
  std::uint32_t effect_degree() const { return effect_degree_; }
  void set_effect_degree(std::uint32_t v) { effect_degree_ = v; }
  std::uint32_t only_icon() const { return only_icon_; }
  void set_only_icon(std::uint32_t v) { only_icon_ = v; }
  std::uint32_t show_caption() const { return show_caption_; }
  void set_show_caption(std::uint32_t v) { show_caption_ = v; }
  const std::wstring& bk_image() const { return bk_image_; }
  void set_bk_image(const std::wstring& path) { bk_image_ = path; }
  const frame::font_info& tab_font() const { return tab_font_; }
  void set_tab_font(const frame::font_info& f) { tab_font_ = f; }
  const frame::font_info& title_font() const { return title_font_; }
  void set_title_font(const frame::font_info& f) { title_font_ = f; }
  const frame::font_info& item_font() const { return item_font_; }
  void set_item_font(const frame::font_info& f) { item_font_ = f; }

  // Shell side of the mapped folder (UI thread, COM initialised).
  // The desktop root for a desktop folder, else the parsed folder; cached (a failure is tried again).
  LPCITEMIDLIST directory_pidl();
  LPCITEMIDLIST user_desktop_pidl();

 private:
  void remove_duplicate_apps();

  std::uint32_t id_ = kNoId;
  std::wstring name_;
  RECT rect_{0, 0, 0, 0};
  bool expand_ = true;
  std::uint32_t arrange_type_ = 0;
  int sort_type_ = 0;
  bool sort_upper_ = true;
  SIZE icon_size_{0, 0};
  SIZE before_icon_size_{0, 0};
  bool lock_ = false;
  int category_type_ = 0;
  std::wstring category_tag_;
  app_list apps_;
  std::wstring directory_;
  unique_pidl directory_pidl_;
  unique_pidl user_desktop_pidl_;
  std::uint32_t sel_tab_id_ = kNoId;
  bool list_view_ = false;
  std::uint32_t factor_ = 100;
  bool primary_ = false;
  std::uint32_t color_ = kDefault;
  std::uint32_t border_color_ = kDefault;
  std::uint32_t tab_type_ = kDefault;
  std::uint32_t title_type_ = kDefault;
  std::uint32_t corner_ = kDefault;
  std::uint32_t lnk_arrow_ = kDefault;
  std::uint32_t effect_type_ = 0;
  std::uint32_t effect_degree_ = 30;
  std::uint32_t only_icon_ = kDefault;
  std::uint32_t show_caption_ = kDefault;
  std::wstring bk_image_;
  frame::font_info tab_font_;
  frame::font_info title_font_;
  frame::font_info item_font_;
};

// Whether item a goes before item b in a sort of the given type (1 name, 2 size, 3 type, 4 and 5 time);
// false for any other type.
bool item_sorts_before(int sort_type, app_data& a, app_data& b);

// The user's and the all-users desktop folders without trailing separators, as the system names them
// (frame::shell_folder_path: nothing looks at them): asked once for the process and kept, an empty answer too.
const wchar_t* user_desktop_path();
const wchar_t* common_desktop_path();
// The same two asked of the system afresh (a Desktop redirected meanwhile), on any thread (the ones it names).
std::vector<std::wstring> desktop_folders_now();
// The path, in its normal form (normal_folder_path), is one of the two desktop folders (letter case ignored).
bool is_desktop_folder(const wchar_t* path);
// Removes every trailing "\" and "/", but for the one of a drive's root ("X:\"): "X:" alone names the current
// folder on that drive.
void trim_path_separators(std::wstring& path);
// A drive named without its root ("X:", the form a drive's box was once stored in) as its root "X:\": opened or
// watched, a bare "X:" is the process's current folder on that drive. Any other path as given.
std::wstring with_drive_root(std::wstring path);
// A folder a record names, as the file system's folder it is: a drive path ("X:\...") or a share's
// ("\\server\share\...") with "." and ".." resolved, "/" read as "\", doubled and trailing separators taken out
// ("X:\" keeps its one). False (out empty) for the shell's "::" names, relative and drive-relative names, device
// paths ("\\?\", "\\.\"), a part with a stream or wildcard or ending in a dot or space, and a ".." above the
// drive or share.
bool normal_folder_path(const std::wstring& path, std::wstring& out);
// The name the shell shows a folder under in its parent (a folder box's title); empty when the shell cannot name
// it. Any thread with COM initialised; a folder on a share that stops answering holds the caller.
std::wstring folder_display_name(const std::wstring& folder);
