/*
 * Runs a box of items on the desktop: it ties the app records of a category to the entries drawn
 * in a grid, and handles their sorting, renaming, icons, menus, drags and changes of scale. A view
 * is filled from JSON or from a record, registers with its container and applies its category when
 * its create message arrives. An app's in-view flag and stored position lead from the record back
 * to its entry. Icon requests, opening and saving go to the container as messages, and batches of
 * changes put off sorting and renumbering until they end.
 */
#include "items/folder_view.h"

#include <gdiplus.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <unordered_set>

#include "frame/multi_screen.h"
#include "frame/private_messages.h"
#include "frame/shell_settings.h"
#include "items/app_icon.h"
#include "items/box_menus.h"
#include "items/file_name_text.h"
#include "items/item_metrics.h"
#include "items/item_rename.h"
#include "items/file_operations.h"
#include "items/drop_effect.h"
#include "items/preview_send.h"
#include "items/shell_helpers.h"
#include "win/monitor_dpi.h"
#include "win/strings.h"
#include "xlib/xbitmap.h"
#include "xlib/xedit.h"
#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"
#include "win/wait_guard.h"

namespace {

// While set, this function answers for all the shell settings read here, and both the frame's
// calls and the half-second cache are passed by.
box_shell_state (*g_shell_source)() = nullptr;
// The editor is a static inside a function, so it exists from the first call on, whatever the
// order in which other globals are made. An empty function means the built-in edit control.
std::function<bool(const item_edit_request&)>& rename_editor() {
  static std::function<bool(const item_edit_request&)> editor;
  return editor;
}

const file_engine*& rename_engine_override() {
  static const file_engine* engine = nullptr;
  return engine;
}

const file_engine& rename_engine() {
  return rename_engine_override() ? *rename_engine_override() : shell_file_engine();
}

// Language text of a key, or a plain English text while no language table answers.
std::wstring text_or(const wchar_t* key, const wchar_t* fallback) {
  std::wstring t = lang_text(key);
  return t.empty() ? fallback : t;
}

// A key that is not listed gets the "Earlier" caption, and text_or has a fallback for each, so a
// group is never left without a title.
std::wstring group_caption_text(const std::wstring& key) {
  if (key == L"STRID_DESK_TODAY") return text_or(L"STRID_DESK_TODAY", L"Today");
  if (key == L"STRID_DESK_YESTERDAY") return text_or(L"STRID_DESK_YESTERDAY", L"Yesterday");
  if (key == L"STRID_DESK_THIS_WEEK") return text_or(L"STRID_DESK_THIS_WEEK", L"This week");
  return text_or(L"STRID_DESK_THIS_WEEK_BEFORE", L"Earlier");
}

// Gives 0 when the monitor's DPI cannot be read, which on_display_changed takes as "leave the
// scale alone".
int monitor_percent(HMONITOR monitor) {
  UINT x = 96;
  if (!win::monitor_dpi(monitor, x) || x == 0) return 0;
  return dpi_to_percent(static_cast<int>(x));
}

}  // namespace

// A spacing of zero or less is replaced by 75 in its own direction only: a reading of 0 by 90
// becomes 75 by 90.
box_shell_state current_box_shell_state() {
  if (g_shell_source) return g_shell_source();
  box_shell_state s;
  s.single_click = frame::shell_single_click();
  s.icon_underline = static_cast<int>(frame::icon_underline());
  s.icons_only = frame::shell_icons_only();
  int h = 75, v = 75;
  frame::desktop_icon_spacing(h, v);
  s.spacing = {h > 0 ? h : 75, v > 0 ? v : 75};
  return s;
}

void set_box_shell_state_source(box_shell_state (*source)()) { g_shell_source = source; }

bool box_shell_icons_only() {
  if (g_shell_source) return g_shell_source().icons_only;
  // A paint asks for every item it draws without its icon yet (hundreds at the first start), and each read goes
  // to the registry: a value younger than half a second stands.
  constexpr DWORD kFreshMs = 500;
  static bool known = false, value = false;
  static DWORD read_at = 0;
  const DWORD now = ::GetTickCount();
  // The difference is unsigned, so it stays right when the tick count wraps: read at 0xFFFFFFF0
  // and asked at 0x10, the value is 0x20, that is 32 ms old. The flag is needed because a read_at
  // of 0 is also a possible tick count.
  if (!known || now - read_at >= kFreshMs) {
    value = frame::shell_icons_only();
    read_at = now;
    known = true;
  }
  return value;
}

void set_item_rename_editor(std::function<bool(const item_edit_request&)> editor) {
  rename_editor() = std::move(editor);
}

// Only the pointer is kept, so the engine must live until it is replaced. Null brings back the
// shell's engine, and each rename asks anew which one to use.
void set_item_rename_engine(const file_engine* engine) { rename_engine_override() = engine; }

// An id that finds nothing and an id of another kind of element both end as null in the cast, and
// the view is then not added.
bool notify_container_add_view(const std::shared_ptr<folder_view>& view, int parent_id, int container_id) {
  auto* container = dynamic_cast<Icontainer*>(x_find(container_id).get());
  if (!container || !view) return false;
  container->add_view(view, parent_id);
  return true;
}

// ---- Construction ----

void folder_view::record_place() {
  // Stores the box's rectangle in its parent's client coordinates, the same ones set_pos is given
  // below. While the view is not registered, has no parent or cannot be converted, the category
  // keeps the last place it knew.
  RECT rc{};
  auto parent = is_registered() && category_ ? x_find(get_parent_id()) : nullptr;
  if (parent && get_window_rect(rc, true) && parent->screen_rect_to_client(rc)) category_->set_rect(rc);
}

folder_view::folder_view() {
  set_padding(RECT{scale(2), scale(5), scale(2), scale(2)});
  // Titles are measured late: set_item_title only marks an item as not measured, and the grid
  // calls this function when it places the item.
  set_title_measure([this](const item_ptr& item) { measure_item_title(item); });
}

folder_view::~folder_view() = default;

// These are the kinds of box that hold other boxes. sort and on_view_command pass a choice made in
// a page up to a parent of such a kind.
bool folder_view::is_folder_category() const {
  int t = category_type();
  return t == category_data::type_folder || t == category_data::type_multi || t == category_data::type_navigation;
}

// Children that are not folder views are left out, so an index into the result need not match an
// index into children().
std::vector<std::shared_ptr<folder_view>> folder_view::child_views() const {
  std::vector<std::shared_ptr<folder_view>> out;
  for (int id : children())
    if (auto v = find_folder_view(id)) out.push_back(v);
  return out;
}

void folder_view::set_title_buttons(bool lock, bool close, bool expand, bool view_switch) {
  // add_title_buttons and update_view_button read the four places by these fixed indexes.
  buttons_[0] = lock;
  buttons_[1] = close;
  buttons_[2] = expand;
  buttons_[3] = view_switch;
}

// Carries the settings of the record over into the view. It runs when the element is created;
// without a category the view keeps its defaults.
void folder_view::apply_category() {
  if (!category_) return;
  // The items keep pictures of their own: a surface of the whole content (a monitor's size for a desktop view)
  // would only be a copy of them. The view draws them straight onto its frame and what lies under it, and its
  // frame (a fill, a border, the title) straight onto what lies under the box: a surface of the box's size for
  // it held more than all the items' pictures of the box together.
  set_buffered(false);
  box_shell_state shell = current_box_shell_state();
  unsigned arrange = category_->arrange_type();
  // A type the category does not accept is replaced by 1 in the view, while the record keeps what
  // it had.
  set_arrange_type(category_data::arrange_type_ok(arrange) ? arrange : 1);
  set_list_view(category_->list_view());
  // A record that keeps the theme's default leaves what the container resolved (set_item_look).
  uint32_t only = category_->only_icon();
  if (only != category_data::kDefault) set_only_icon(only != 0);
  set_single_click(shell.single_click);
  set_icon_underline(shell.icon_underline);
  if (category_->lnk_arrow() != category_data::kDefault) lnk_arrow_ = static_cast<int>(category_->lnk_arrow());
  // Fonts come before metrics: the refresh of the metrics marks every title for measuring, and
  // that must use the new font.
  update_item_fonts();
  update_item_metrics(true);
}

// Takes the look the container resolved from the theme. Before the element exists the values are
// only stored; apply_category then replaces the link arrow and the icon-only setting where the
// record has values of its own.
void folder_view::set_item_look(const frame::font_info& font, int lnk_arrow, bool only_icon) {
  box_font_ = font;
  lnk_arrow_ = lnk_arrow;
  set_only_icon(only_icon);
  if (!is_registered()) return;  // measured when the element is created
  invalidate_all_items();
  update_item_fonts();
  update_item_metrics(true);
}

// Copies settings from record to record: sorting, list view, icon size, link arrow and fonts. The
// items, the place and the arrange type stay, and the view shows nothing new until something such
// as apply_category reads the record.
void folder_view::copy_look_from(const folder_view& other) {
  if (!category_ || !other.category_) return;
  const category_data& o = *other.category_;
  category_->set_sort_upper(o.sort_upper());
  category_->set_sort_type(o.sort_type());
  category_->set_list_view(o.list_view());
  category_->set_icon_size(o.icon_size());
  category_->set_lnk_arrow(o.lnk_arrow());
  category_->set_tab_font(o.tab_font());
  category_->set_title_font(o.title_font());
  category_->set_item_font(o.item_font());
}

// ---- JSON ----

void folder_view::take_record(view_record& out) {
  // A record used before is emptied first, so that nothing old mixes in. A view without a category
  // does not set has_category, yet its children are still recorded.
  out = view_record{};
  if (category_) {
    // The record takes the place and roll-up state the box has now (moved, resized, rolled up by the user).
    record_place();
    if (is_registered()) category_->set_expand(is_expanded());
    out.has_category = true;
    category_->box_to_json(out.category);
    category_->item_records(out.items);
  }
  const auto children = child_views();
  // All places are made first, so each child fills its own one directly and no finished record is
  // copied.
  out.folders.resize(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) children[i]->take_record(out.folders[i]);
}

bool folder_view::to_json(Json::Value& value, int, int) {
  view_record record;
  take_record(record);
  return record.to_json(value);
}

bool folder_view::from_json(const Json::Value& value, int parent_id, int container_id) {
  if (!value.isObject()) return false;
  std::shared_ptr<category_data> cat;
  const char* const category_key = view_record::kKeyCategory;
  // A missing category key is loaded as an empty object, and a load that yields nothing is
  // answered with a fresh category_data. So category_ is never null once this returns true.
  load_category(value.isMember(category_key) ? value[category_key] : Json::Value(Json::objectValue), cat);
  if (!cat) cat = std::make_shared<category_data>();
  category_ = cat;
  // The view must already be owned by a shared_ptr, or shared_from_this fails. The category is set
  // before the container hears of the view, and the children come last because they are given this
  // view's id as their parent.
  auto self = std::dynamic_pointer_cast<folder_view>(shared_from_this());
  notify_container_add_view(self, parent_id, container_id);
  if (value.isMember(view_record::kKeyFolders)) {
    std::vector<std::shared_ptr<folder_view>> children;
    load_folder_view_array(value[view_record::kKeyFolders], children, get_id(), container_id);
  }
  return true;
}

// Uses the record up: its items, its "made" part and its child records are moved out, so the
// caller must not read them afterwards. The order is that of from_json: category, container,
// children.
bool folder_view::from_record(view_record&& record, int parent_id, int container_id) {
  if (!record.has_category) return false;  // read from a value that was no view
  auto cat = std::make_shared<category_data>();
  cat->from_records(record.category, std::move(record.items), std::move(record.made));
  category_ = cat;
  auto self = std::dynamic_pointer_cast<folder_view>(shared_from_this());
  notify_container_add_view(self, parent_id, container_id);
  for (view_record& child : record.folders) {
    auto view = std::make_shared<folder_view>();
    view->from_record(std::move(child), get_id(), container_id);
  }
  return true;
}

// ---- Lookups ----

std::shared_ptr<folder_view> find_folder_view(int id) {
  return id ? std::dynamic_pointer_cast<folder_view>(x_find(id)) : nullptr;
}

std::shared_ptr<folder_view> find_desktop_view(int id) {
  // The walk starts at the parent, so a desktop view asked about itself does not find itself. The
  // limit of 1000 steps ends the walk even if parent ids formed a ring; the other walks up the
  // tree use the same limit.
  for (int p = x_get_parent_id(id), guard = 0; p && guard < 1000; p = x_get_parent_id(p), ++guard) {
    auto v = find_folder_view(p);
    if (v && v->is_desktop_view()) return v;
  }
  return nullptr;
}

bool parent_is_desktop_view(int id) {
  auto p = find_folder_view(x_get_parent_id(id));
  return p && p->is_desktop_view();
}

bool parent_is_folder_box(int id) {
  auto p = find_folder_view(x_get_parent_id(id));
  return p && p->category_type() == category_data::type_folder;
}

bool parent_is_not_folder_box(int id) { return !parent_is_folder_box(id); }

// Finds the box that lies directly in a desktop view, which may be the given one. With A in the
// desktop view, B in A and C in B, the ids of A, B and C all give A. Outside a desktop view the
// answer is 0.
int outermost_box_id(int id) {
  for (int cur = id, guard = 0; cur && guard < 1000; cur = x_get_parent_id(cur), ++guard)
    if (parent_is_desktop_view(cur)) return cur;
  return 0;
}

std::shared_ptr<folder_view> find_outermost_box(int id) {
  auto v = find_folder_view(id);
  // A desktop view has to be answered here, since the climb looks for a box below one.
  if (v && v->is_desktop_view()) return v;
  return find_folder_view(outermost_box_id(id));
}

// Climbs through folder boxes only. A navigation box directly above, or above an unbroken run of
// folder boxes, is the answer; a box of another kind in between ends the search with null.
std::shared_ptr<folder_view> find_navigation_box(int id) {
  for (int cur = id, guard = 0; cur && guard < 1000; ++guard) {
    auto p = find_folder_view(x_get_parent_id(cur));
    if (!p) return nullptr;
    if (p->category_type() == category_data::type_navigation) return p;
    if (p->category_type() != category_data::type_folder) return nullptr;
    cur = p->get_id();
  }
  return nullptr;
}

// The view itself is tested first, so a folder box is its own answer.
std::shared_ptr<folder_view> find_folder_box_ancestor(const std::shared_ptr<folder_view>& view) {
  std::shared_ptr<folder_view> v = view;
  for (int guard = 0; v && guard < 1000; ++guard) {
    if (v->category_type() == category_data::type_folder) return v;
    v = find_folder_view(v->get_parent_id());
  }
  return nullptr;
}

// ---- Items ----

std::shared_ptr<ui_app> folder_view::entry_of(const std::shared_ptr<app_data>& app) const {
  if (!app || !app->in_view()) return nullptr;
  // The entry is reached through the app's stored position, without a search. Comparing the app
  // found there keeps an outdated position from handing out another app's entry: the answer is
  // then null.
  auto e = std::dynamic_pointer_cast<ui_app>(item_at(app->position()));
  return e && e->app() == app ? e : nullptr;
}

// Null means that the app is not to be shown and the grid was left alone. The category is not
// touched here, so a caller that brings in a new app has to add it there itself. A hidden app that
// is shown all the same is drawn dimmed.
std::shared_ptr<ui_app> folder_view::create_app_item(const std::shared_ptr<app_data>& app, int slot) {
  if (!app || !app->is_shown()) return nullptr;
  auto e = std::make_shared<ui_app>(app);
  e->margin = scale(2);
  e->dimmed = app->is_shown_hidden();
  insert_app_item(e, slot);
  return e;
}

void folder_view::insert_app_item(const item_ptr& item, int slot) {
  if (!insert_item(item, slot)) return;
  if (auto app = item->app()) {
    app->set_in_view(true);
    // The position is read back from the item, because the slot asked for can be -1, which leaves
    // the choice to the grid. entry_of depends on this number.
    app->set_position(item->slot());
  }
  set_item_title(item, false);
}

// Every item must be an app entry, as its app is used directly; captions do not come this way. The
// grid takes the whole batch in one call, and only then does each app learn its slot.
void folder_view::insert_app_items(const std::vector<item_ptr>& items, const std::vector<int>& slots) {
  insert_items(items, slots);
  for (const item_ptr& item : items) {
    auto app = item->app();
    app->set_in_view(true);
    app->set_position(item->slot());
    set_item_title(item, false);
  }
}

void folder_view::set_item_title(const item_ptr& item, bool refresh_name) {
  if (!item) return;
  // A caption has no app and keeps the title it was made with; only its measured size is given up.
  if (auto app = item->app()) {
    item->title = app->display_name(refresh_name);
    item->label_text.clear();
  }
  item->measured = false;  // measured when the grid places it
  item->dirty = true;
}

bool folder_view::drop_app_item(const std::shared_ptr<app_data>& app) {
  auto e = entry_of(app);
  if (!e) return false;
  // The redraw is asked for while the item still has its slot, since its area is found through it.
  // Once the in-view flag is cleared, entry_of answers null for the app.
  redraw_item(e);
  remove_item(e);
  app->set_in_view(false);
  return true;
}

int folder_view::slot_at_point(POINT pt) {
  // Stays at -1 when the point hits no slot, which add_app takes as the sign to look for a free
  // one.
  int slot = -1;
  hit_test(pt, &slot);
  return slot;
}

// Brings in one app the way a newly arrived item appears: recorded, placed, selected and scrolled
// into view. False does not mean that nothing happened: an app that is not to be shown is still
// added to the category.
bool folder_view::add_app(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  category_->add_app(app);
  if (!app->is_shown()) return false;
  POINT point = kNoPoint;
  // The waiting placement is used up even if a sorted box ignores its point; otherwise it would be
  // applied to the next app that arrives.
  int kind = take_drop_placement(&point, true);
  std::shared_ptr<ui_app> e;
  if (is_sorted_box()) {
    // The free slot is only a first home. resort gives the real one, at once or, within a batch,
    // when end_changes runs it.
    e = create_app_item(app, free_slot(0));
    resort();
  } else {
    int slot;
    if (is_auto_arranged()) {
      // In an auto-arranged view -1 leaves the place to the grid. Elsewhere the slot under the
      // drop point is used, and a point that hits no slot or has a negative coordinate falls back
      // to a free slot.
      slot = -1;
    } else if ((kind == 1 || kind == 2) && point.x >= 0 && point.y >= 0) {
      slot = slot_at_point(point);
      if (slot < 0) slot = free_slot(0);
    } else {
      slot = free_slot(0);
    }
    e = create_app_item(app, slot);
  }
  if (!e) return false;
  select_item(e, true, false);
  // Within a batch only the latest entry is remembered, and end_changes scrolls to it once the
  // slots are final.
  if (changes_depth_ > 0) {
    show_after_changes_ = e;
  } else {
    ensure_visible(e);
  }
  return true;
}

// For an app the category already holds: nothing is added to the record, and outside auto-arrange
// the item goes back to its stored position.
bool folder_view::add_app_item(const std::shared_ptr<app_data>& app) {
  if (!app || !category_ || app->in_view()) return false;
  return create_app_item(app, is_auto_arranged() ? -1 : app->position()) != nullptr;
}

bool folder_view::add_app_at(const std::shared_ptr<app_data>& app, int slot) {
  if (!app || !category_ || app->in_view()) return false;
  category_->add_app(app);
  // A negative slot asks for a free one. In a sorted box the slot lasts only until the resort that
  // follows.
  if (!create_app_item(app, slot < 0 ? free_slot(0) : slot)) return false;
  if (is_sorted_box()) resort();
  invalidate(nullptr, XPART_CONTENT);
  return true;
}

void folder_view::add_app_items(const app_list& apps) {
  if (!category_) return;
  const bool arranged = is_auto_arranged();
  std::vector<item_ptr> entries;
  std::vector<int> slots;
  std::unordered_set<const app_data*> taken;
  for (const auto& app : apps) {
    // The in-view flag is set only after the whole batch is inserted, so a second mention of the
    // same app in the list has to be caught by the set.
    if (!app || app->in_view() || !app->is_shown() || !taken.insert(app.get()).second) continue;
    auto e = std::make_shared<ui_app>(app);
    e->margin = scale(2);
    e->dimmed = app->is_shown_hidden();
    entries.push_back(std::move(e));
    slots.push_back(arranged ? -1 : app->position());
  }
  insert_app_items(entries, slots);
}

bool folder_view::update_app(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  app->refresh();
  return show_app_change(app, true);
}

// For an app whose data were already brought up to date. Unlike update_app it neither refreshes
// the app nor asks for its name again.
bool folder_view::show_app_update(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  return show_app_change(app, false);
}

// The caller passes how the app looked before its new facts were stored, because the app itself
// only knows the present state. A change in being shown or dimmed takes the full way through
// show_app_change; otherwise the label is redone only if the title differs.
void folder_view::show_app_facts(const std::shared_ptr<app_data>& app, bool was_shown, bool was_dimmed) {
  if (!app || !category_) return;
  if (app->is_shown() != was_shown || app->is_shown_hidden() != was_dimmed) {
    show_app_change(app, false);
    return;
  }
  auto e = entry_of(app);
  if (!e) return;
  if (e->title != app->display_name(false)) {
    update_item_label(e, false);
    redraw_item(e);
  }
  // Needed even with an unchanged title: the write time, for one, decides the groups when sorting
  // by time.
  if (is_sorted_box()) resort();
}

// Brings the grid into line with the app: a missing entry is made, a present one updated, and one
// no longer to be shown dropped. An app that had no entry and needs none also gives true.
bool folder_view::show_app_change(const std::shared_ptr<app_data>& app, bool ask_name) {
  auto e = entry_of(app);
  bool shown = app->is_shown();
  if (!e && shown) return create_app_item(app, free_slot(0)) != nullptr;
  if (e && shown) {
    e->dimmed = app->is_shown_hidden();
    request_icon(e, 0);
    update_item_label(e, ask_name);
    if (is_sorted_box()) resort();
    return true;
  }
  if (e) drop_app_item(app);
  return true;
}

void folder_view::add_apps(const app_list& apps) {
  if (!category_) return;
  // Waiting placements and sorted boxes need a decision for each app, so these go through add_app
  // one by one. Otherwise the apps reach the category and the grid as one batch each.
  if (!placements_.empty() || is_sorted_box()) {
    for (const auto& app : apps) add_app(app);
    return;
  }
  category_->add_apps(apps);
  std::vector<item_ptr> entries;
  for (const auto& app : apps) {
    if (!app || !app->is_shown() || entry_of(app)) continue;
    auto e = std::make_shared<ui_app>(app);
    e->margin = scale(2);
    e->dimmed = app->is_shown_hidden();
    entries.push_back(e);
  }
  insert_app_items(entries);
  if (entries.empty()) return;
  input().add_to_selection(entries);
  ensure_visible(entries.back());
}

bool folder_view::remove_app(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  category_->remove_app(app);
  drop_app_item(app);
  // The items behind the removed one move up. Within a batch this is only noted, so that removing
  // 50 apps renumbers the rest once and not 50 times.
  if (is_auto_arranged()) {
    if (changes_depth_ > 0) {
      renumber_due_ = true;
    } else {
      renumber_slots();
      invalidate(nullptr, XPART_CONTENT);
    }
  }
  if (is_sorted_box()) resort();
  return true;
}

// Takes the item out of the grid but leaves the app in the category, so that it can be shown again
// later; remove_app drops it from both.
bool folder_view::hide_app(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  drop_app_item(app);
  if (is_auto_arranged()) {
    if (changes_depth_ > 0) {
      renumber_due_ = true;
    } else {
      renumber_slots();
      invalidate(nullptr, XPART_CONTENT);
    }
  }
  return true;
}

void folder_view::end_changes(bool apply) {
  // A call with no batch open returns here, so the depth never falls below zero. In nested batches
  // only the outermost end goes on to the work put off.
  if (changes_depth_ == 0 || --changes_depth_ > 0) return;
  const bool resort_due = resort_due_;
  const bool renumber_due = renumber_due_;
  // The notes and the remembered entry are cleared before the test of apply, so a batch that is
  // dropped leaves nothing behind for the next one.
  resort_due_ = renumber_due_ = false;
  const std::shared_ptr<ui_app> shown = std::exchange(show_after_changes_, {}).lock();
  if (!apply) return;
  // At most one of the two runs, since a resort gives new slots anyway. The depth is zero by now,
  // or resort would only note itself again.
  if (resort_due) {
    resort();  // gives every item its slot anew
  } else if (renumber_due && is_auto_arranged()) {
    renumber_slots();
    invalidate(nullptr, XPART_CONTENT);
  }
  // The scroll comes last, when the slots are final, and only for an entry that is still in the
  // view.
  if (shown && shown->app() && entry_of(shown->app()) == shown) ensure_visible(shown);
}

// Moves an app to another view or to another slot of this one. An app without an entry here still
// counts as moved: its record goes to the other target, and only the work on the grid is left out.
bool folder_view::move_app_to(const std::shared_ptr<app_data>& app, const std::shared_ptr<folder_view>& target,
                              int slot, bool select) {
  if (!app || !target || !category_ || !target->category_) return false;
  auto e = entry_of(app);
  if (target->get_tag() == get_tag() && target.get() == this) {
    if (!e) return true;
    // A slot chosen by hand means an order made by hand, so automatic sorting is switched off; the
    // next resort would otherwise put the item back. Dropping the item on its own slot keeps the
    // sorting.
    if (slot != e->slot()) category_->set_sort_type(kSortHand);
    remove_item(e);
    insert_item(e, slot);
    app->set_position(e->slot());
    if (select) {
      select_item(e, true, false);
      ensure_visible(e);
    }
    return true;
  }
  category_->remove_app(app);
  // The entry has to leave this grid before the target takes it, because the insertion there
  // overwrites the position by which it is found here. The local pointer keeps it alive in
  // between.
  if (e) drop_app_item(app);
  target->category_->add_app(app);
  if (!e) return true;
  // The pictures were got for this view, and the target can have another icon size, so they are
  // not taken along.
  e->reset_images();
  if (target->is_sorted_box()) {
    target->insert_app_item(e, target->free_slot(0));
    target->resort();
  } else {
    if (slot == -1 && !target->is_auto_arranged()) slot = target->free_slot(0);
    target->insert_app_item(e, slot);
  }
  if (select) {
    target->select_item(e, true, false);
    target->ensure_visible(e);
  }
  return true;
}

// Moves many apps with one call each to the categories and the grids. The entries are collected
// first, while the apps' positions still refer to this view. The same view as target is refused;
// moves within a view belong to move_app_to.
bool folder_view::move_apps_to(const app_list& apps, const std::shared_ptr<folder_view>& target, bool select) {
  if (!target || target.get() == this || !category_ || !target->category_) return false;
  std::vector<item_ptr> entries;
  for (const auto& app : apps) {
    if (auto e = entry_of(app)) entries.push_back(e);
  }
  category_->remove_apps(apps);
  remove_items(entries);
  target->category_->add_apps(apps);
  for (const item_ptr& item : entries) std::static_pointer_cast<ui_app>(item)->reset_images();
  target->insert_app_items(entries);
  if (target->is_sorted_box()) target->resort();
  if (select && !entries.empty()) {
    target->input().add_to_selection(entries);
    target->ensure_visible(entries.back());
  }
  return true;
}

bool folder_view::rename_app(const std::shared_ptr<app_data>& app, const std::wstring& new_path) {
  if (!app || !category_ || new_path.empty()) return false;
  app->set_path(new_path);
  show_renamed(app, true);
  return true;
}

// For an app that already has its new path: unlike rename_app, this does not set the path and does
// not ask for the name again.
bool folder_view::show_app_renamed(const std::shared_ptr<app_data>& app) {
  if (!app || !category_) return false;
  show_renamed(app, false);
  return true;
}

void folder_view::show_renamed(const std::shared_ptr<app_data>& app, bool ask_name) {
  if (auto e = entry_of(app)) {
    update_item_label(e, ask_name);
    request_icon(e, 0);
    redraw_item(e);
  }
}

// True says that the slot holds an app, not that its mark changed. The redraw is saved when the
// mark already is as wanted.
bool folder_view::set_cut(int slot, bool cut) {
  auto e = std::dynamic_pointer_cast<ui_app>(item_at(slot));
  if (!e || !e->app()) return false;
  if (e->cut != cut) {
    e->cut = cut;
    e->dirty = true;
    redraw_item(e);
  }
  return true;
}

HRESULT folder_view::new_folder(const std::wstring& directory) {
  const win::user_wait_allowed users_own;  // Ctrl+Shift+N: the box's folder is looked at, the new folder made
  // Only inside the box's folder as it is: a folder that went (renamed, its drive away) is never made again.
  if (directory.empty() || !::PathIsDirectoryW(directory.c_str())) return E_FAIL;
  const std::wstring name = text_or(L"STRID_DESK_NEW_FOLDER", L"New folder");
  wchar_t path[MAX_PATH] = {};
  // The name is made unique before the folder is created. If another folder takes that name in
  // between, CreateDirectoryW fails, so an existing folder is never passed on as a new one.
  if (!::PathYetAnotherMakeUniqueName(path, directory.c_str(), nullptr, name.c_str())) return E_FAIL;
  if (!::CreateDirectoryW(path, nullptr)) return E_FAIL;
  // The path lies in a local buffer, so the message is sent and not posted: the container has to
  // read it before this method returns.
  if (container_id_ && x_is_window(container_id_))
    x_send_message(container_id_, frame::kMsgNewItem, 0, reinterpret_cast<LPARAM>(path));
  add_drop_placements(2, nullptr, 1);
  return S_OK;
}

bool folder_view::begin_rename_app(const std::shared_ptr<app_data>& app) {
  auto e = entry_of(app);
  if (!e) return false;
  request_rename(e, false);
  // The answer is taken from the state after the request: true only if this very item is now being
  // renamed.
  return rename_item() == e;
}

// ---- Drop placements ----

void folder_view::add_drop_placements(int kind, const POINT* point, int count) {
  // A kind can have several placements waiting, one for each item expected. Without a point the
  // marker kNoPoint is stored.
  for (int i = 0; i < count; ++i) placements_.emplace(kind, point ? *point : kNoPoint);
}

int folder_view::take_drop_placement(POINT* point, bool remove) {
  // Kind 1 is used up before kind 2, and 0 says that none is waiting. With remove false the
  // placement stays, so a caller can look without taking it.
  for (int kind : {1, 2}) {
    auto it = placements_.find(kind);
    if (it == placements_.end()) continue;
    if (point) *point = it->second;
    if (remove) placements_.erase(it);
    return kind;
  }
  return 0;
}

// Erases every placement of the kind, whereas take_drop_placement takes out one at a time.
void folder_view::clear_drop_placements(int kind) { placements_.erase(kind); }

// ---- Sorting ----

bool folder_view::is_sorted_box() const {
  // keep_sorted_ is set at creation and by relayout, and cleared on destruction, so a view being
  // taken down no longer sorts itself. Free placement and hand order rule sorting out as well.
  return keep_sorted_ && is_auto_arranged() && category_ && category_->sort_type() != kSortHand;
}

void folder_view::relayout(bool resort_now) {
  keep_sorted_ = true;
  if (resort_now) resort();
}

void folder_view::resort() {
  // Within a batch only a note is made, and end_changes calls again when the batch is over. The
  // reapply command used below also keeps the parent from being sorted along.
  if (changes_depth_ > 0) {
    resort_due_ = true;
    return;
  }
  if (category_) sort(kCmdSortReapply, kCmdSortBase + category_->sort_type());
}

// A caption is a plain item without an app. open_item, sort and the context menu tell it from an
// entry by that.
item_ptr folder_view::make_caption(const std::wstring& key) {
  auto caption = std::make_shared<ui_item>();
  caption->margin = scale(2);
  caption->title = group_caption_text(key);
  return caption;
}

// Sorts the category first and then rebuilds the slots from its order. Apps without an entry are
// passed over, and captions of an earlier grouping vanish, because the new list is built from the
// apps alone.
void folder_view::sort(int direction_cmd, int sort_cmd) {
  if (!category_ || sort_cmd < kCmdSortBase || sort_cmd > kCmdSortBase + kSortGroupByTime) return;
  // The new direction follows from the old direction and the old type, so it is worked out before
  // either is overwritten.
  bool upper = next_sort_upper(category_->sort_upper(), category_->sort_type(), direction_cmd, sort_cmd);
  int type = sort_cmd - kCmdSortBase;
  ++sorts_;
  category_->set_sort_upper(upper);
  category_->sort(type);

  std::vector<item_ptr> ordered;
  for (auto& app : category_->apps())
    if (auto e = entry_of(app)) ordered.push_back(e);
  if (type == kSortGroupByTime) {
    ordered = group_by_time(
        ordered, make_time_groups(clock_, upper),
        [](const item_ptr& p) { return p->app() ? file_time_to_time(p->app()->write_time()) : 0; },
        [this](const std::wstring& key) {
          item_ptr c = make_caption(key);
          update_item_label(c, false);
          return c;
        });
  }
  slot_map rebuilt;
  int n = 0;
  for (auto& e : ordered) {
    // Entries sorted into the order 4, 9, 2 get the slots 0, 1, 2, while hand order leaves them at
    // 4, 9 and 2. Captions count along: a caption at 0 with two items at 1 and 2 puts the next
    // caption at 3.
    int slot = type == kSortHand && e->app() ? e->slot() : n++;
    e->set_slot(slot);
    rebuilt[slot] = e;
  }
  // The selection is keyed by slot, so it is copied before the items are replaced and then keyed
  // anew. An item selected at slot 9 that moved to slot 1 is selected at 1 afterwards.
  slot_map old_sel = selection();
  set_items(rebuilt);
  slot_map sel;
  for (auto& s : old_sel)
    if (s.second) sel[s.second->slot()] = s.second;
  set_selection(sel);
  update_scroll_size();
  invalidate(nullptr, XPART_CONTENT);

  // Only a sort by command goes up to the parent, not a reapplied one. The parent is given the
  // direction already decided here, so it does not have to derive one from its own state.
  if (direction_cmd != kCmdSortReapply) {
    auto parent = find_folder_view(get_parent_id());
    if (parent && parent->is_folder_category()) parent->sort(upper ? kCmdSortAscending : kCmdSortDescending, sort_cmd);
  }
  post_to_container(frame::kMsgSaveLater);
}

void folder_view::on_view_command(int command) {
  if (!category_) return;
  switch (command) {
    case kCmdShowDesktopIcons:
      x_show_window(container_id_, x_is_visible(container_id_) ? 0 : 1);
      break;
    case kCmdAutoArrange: {
      bool reset = false;
      unsigned a = toggle_auto_arrange(arrange_type(), reset);
      if (reset) category_->set_sort_type(kSortHand);
      set_arrange_type(a);
      category_->set_arrange_type(a);
      renumber_slots();
      invalidate(nullptr, XPART_CONTENT);
      break;
    }
    case kCmdVertical:
    case kCmdHorizontal: {
      // Arrange type and scroll direction belong together: 4 scrolls sideways, 3 up and down. View
      // and record both get the type, since apply_category reads it back from the record.
      unsigned a = command == kCmdVertical ? 4 : 3;
      set_arrange_type(a);
      category_->set_arrange_type(a);
      set_scroll_direction(a == 4 ? WS_HSCROLL : WS_VSCROLL);
      renumber_slots();
      update_item_metrics(true);
      scroll_home();
      break;
    }
    default: {
      // A command outside the range returns here, before the save at the end is asked for.
      if (command < kCmdViewList || command > kCmdViewBack) return;
      SIZE size{};
      int index = 0;
      // Index 0 stands for the list. The list flag is set before the metrics are updated, because
      // these read it to choose the cell and to decide whether the icon size is remembered.
      view_command_size(command, category_->before_icon_size(), size, index);
      set_list_view(index == 0);
      category_->set_list_view(index == 0);
      category_->set_icon_size(size);
      update_item_metrics(true);
      update_view_button(index);
      // The parent goes through the same command, so a choice made in a page climbs as long as the
      // parents are boxes that hold others.
      auto parent = find_folder_view(get_parent_id());
      if (parent && parent->is_folder_category()) parent->on_view_command(command);
      break;
    }
  }
  post_to_container(frame::kMsgSaveLater);
}

void folder_view::update_item_spacing() {
  gap_input in;
  // get_dpi gives a scale in percent, not dots per inch; the metrics and the fonts take the same
  // number.
  in.percent = get_dpi();
  in.list_view = list_view();
  in.arrange = arrange_type();
  in.has_record = category_ != nullptr;
  in.desktop_view = is_desktop_view();
  RECT c = get_client_rect();
  in.client = {c.right - c.left, c.bottom - c.top};
  in.cell = cell_size();
  in.padding = get_padding();
  in.current = gaps();
  in.base = gaps();
  // An auto-arranged box starts from the gaps of the desktop view it lies in. With no desktop view
  // above it, its own present gaps remain the base.
  if (is_auto_arranged() && !is_desktop_view()) {
    if (auto desk = find_desktop_view(get_id())) in.base = desk->gaps();
  }
  SIZE g = compute_gaps(in);
  set_gaps(g.cx, g.cy);
}

void folder_view::add_title_buttons() {
  if (buttons_[1]) add_close_button(1);
  add_menu_button(1);
  if (buttons_[0]) add_lock_button(1);
  if (buttons_[2]) add_expand_button(0);
  if (buttons_[3]) {
    // The button shows what a click would lead to, not the present state: a view shown as a list
    // offers the icon view. update_view_button keeps to the same rule.
    bool list = list_view();
    std::wstring t = lang_text(list ? L"STRID_DESK_ICON_VIEW" : L"STRID_DESK_LIST_VIEW");
    add_title_button(kBtnViewSwitch, t, t, list ? L"icon.png" : L"list.png", 0);
  }
}

void folder_view::update_view_button(int index) {
  if (!buttons_[3]) return;
  std::wstring t = lang_text(index == 0 ? L"STRID_DESK_ICON_VIEW" : L"STRID_DESK_LIST_VIEW");
  std::wstring icon = index == 0 ? L"icon.png" : L"list.png";
  title().update_button(kBtnViewSwitch, &t, &t, &icon, 3);
  // A box without a caption passes the index to its parent, whose on_view_button comes back to
  // this method, so the index climbs until a box with a caption or without the button ends it.
  if (!has_caption()) x_send_message(get_parent_id(), XM_VIEW_BUTTON, static_cast<WPARAM>(index), 0);
}

// Posted, not sent: the container acts after the caller has finished. So no pointer to a local may
// travel this way; messages that carry one use x_send_message.
void folder_view::post_to_container(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (container_id_ && x_is_window(container_id_)) x_post_message(container_id_, msg, wparam, lparam);
}

LRESULT folder_view::clipboard_offer() {
  return container_id_ && x_is_window(container_id_) ? x_send_message(container_id_, XM_CLIPBOARD_OFFER, 0, 0) : 0;
}

// ---- Metrics ----

void folder_view::update_item_metrics(bool refresh_labels) {
  if (!category_) return;
  SIZE icon = category_->icon_size();
  // The size is remembered only outside the list view, so switching to the list leaves the last
  // icon size for the way back.
  if (!list_view()) category_->set_before_icon_size(icon);
  box_shell_state shell = current_box_shell_state();
  cell_metrics m = compute_cell_metrics(icon, list_view(), only_icon(), shell.spacing, get_dpi());
  set_icon_size(m.icon);
  set_cell_size(m.cell);
  // Without the refresh only the icon and cell sizes change; titles, gaps and the scroll range are
  // left to the caller.
  if (!refresh_labels) return;
  for (auto& e : items())
    if (e.second) set_item_title(e.second, false);
  // The order matters: the gaps are computed from the new cell size, and the scroll range follows
  // once the gaps are set.
  update_item_spacing();
  update_scroll_size();
  invalidate(nullptr, XPART_CONTENT);
}

void folder_view::update_item_fonts() {
  int size = box_font_.size > 0 ? box_font_.size : get_default_font_size();
  bool single = single_click();
  // The normal font gets the last flag only in single-click mode with underline setting 3; the hot
  // font gets it in single-click mode whatever that setting is.
  font_ = get_font_by_face(box_font_.face, size, get_dpi(), single && icon_underline() == 3);
  hot_font_ = get_font_by_face(box_font_.face, size, get_dpi(), single);
  // Zero forces a new measurement. Comparing font pointers alone would not do, as a new font can
  // lie at the address of the old one.
  two_line_height_ = 0;
}

// Measures at once, where set_item_title waits until the grid places the item; needed for an item
// that already has its place.
void folder_view::update_item_label(const item_ptr& item, bool refresh_name) {
  set_item_title(item, refresh_name);
  measure_item_title(item);
}

void folder_view::measure_item_title(const item_ptr& item) {
  if (!item) return;
  if (!font_) update_item_fonts();
  text_measurer measurer(font_.get());
  RECT rc{0, 0, 0, 0};
  // In the list a title is one line of free width. Under an icon it is wrapped within the cell
  // less half the margin on each side: a cell 75 wide with a margin of 2 leaves 73, and with a
  // margin of 5, halved to 2, it leaves 71.
  if (list_view()) {
    measurer.measure(item->title, DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL, rc);
  } else {
    rc.right = cell_size().cx - 2 * (item->margin / 2);
    measurer.measure(item->title, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS, rc);
  }
  item->text_width = rc.right - rc.left;
  item->text_height = rc.bottom - rc.top;
  // The same for every title in the font: measured once per font, not once per item.
  if (two_line_font_ != font_.get() || two_line_height_ <= 0) {
    two_line_height_ = two_line_height(font_.get());
    two_line_font_ = font_.get();
  }
  item->two_line_height = two_line_height_;
  item->measured = true;
  item->dirty = true;
}

// ---- Icons ----

void folder_view::request_icon(const item_ptr& item, int draw_mode) {
  // Asks the container for a picture and fills only the places that are still empty. A picture
  // already there stays until set_app_icon brings another, so the item is not left blank in the
  // meantime.
  auto e = std::dynamic_pointer_cast<ui_app>(item);
  if (!e || !e->app() || !category_) return;
  icon_request r;
  r.path = e->app()->path();
  r.icon_size = icon_size().cx;
  r.overlay_size = category_->icon_size().cx;
  r.icon_only = true;
  r.final_icon_only = box_shell_icons_only();
  if (draw_mode == 0) {
    // Mode 0 lets the host window's backend decide. Without a host window the preset 1 stands,
    // which means bitmaps that are not WIC ones.
    int backend = 1;
    if (::IsWindow(get_host())) xmsg_send_trusted(get_host(), XM_GET_BACKEND, 0, reinterpret_cast<LPARAM>(&backend), &backend);
    draw_mode = backend == 2 ? 2 : 1;
  }
  r.wic_mode = draw_mode == 2;
  if (container_id_ && x_is_window(container_id_))
    x_send_message(container_id_, frame::kMsgIconRequest, 0, reinterpret_cast<LPARAM>(&r));
  // The container fills the request in while the message is being sent. Where the real icon is not
  // ready, its placeholder is taken.
  auto icon = r.icon ? r.icon : r.placeholder;
  auto wic = r.wic_icon ? r.wic_icon : r.wic_placeholder;
  if (!e->got_icon) e->got_icon = icon;
  if (!e->got_wic_icon) e->got_wic_icon = wic;
  if (!e->icon) e->icon = icon;
  if (!e->wic_icon) e->wic_icon = wic;
  e->requested_size = icon_size();
}

// Delivers finished pictures. A null one leaves the present picture in place, so icon and overlay
// may arrive in separate calls. An app that has left the view by then has no entry, and its
// pictures are ignored.
void folder_view::set_app_icon(const std::shared_ptr<app_data>& app, std::shared_ptr<Gdiplus::Bitmap> icon,
                               std::shared_ptr<Gdiplus::Bitmap> overlay, win::com_ptr<IWICBitmapSource> wic_icon,
                               win::com_ptr<IWICBitmapSource> wic_overlay) {
  auto e = entry_of(app);
  if (!e) return;
  if (icon) e->got_icon = e->icon = icon;
  if (overlay) e->got_overlay = e->overlay = overlay;
  if (wic_icon) e->got_wic_icon = e->wic_icon = wic_icon;
  if (wic_overlay) e->got_wic_overlay = e->wic_overlay = wic_overlay;
  e->requested_size = icon_size();
  e->dirty = true;
  redraw_item(e);
}

// ---- Rename and open ----

void folder_view::close_open_rename() {
  // With an editor set from outside the built-in edit control is not in use, so there is nothing
  // to close.
  if (!rename_editor()) get_xedit().close_delivering();
}

void folder_view::begin_rename(const item_ptr& item) {
  if (!item) return;
  // The rectangle for the editor is taken with fitting to the title switched off. The setting is
  // put back before the result is tested, so that the early return does not leave it off.
  set_fit_to_title(false);
  RECT rc;
  bool ok = label_rect(item, rc);
  set_fit_to_title(true);
  if (!ok) return;
  POINT tl{rc.left, rc.top};
  client_to_screen(tl);
  item_edit_request r;
  r.host = get_host();
  r.target = get_id();
  r.message = frame::kMsgBoxRename;
  r.text = item->title;
  r.anchor = tl;
  r.style = list_view() ? XEDIT_STYLE_ITEM_LIST : XEDIT_STYLE_ITEM_ICON;
  auto app = item->app();
  // The low word is the start of the selection, always 0 here, and the high word its end. A title
  // of 5 characters without an app gives 5 << 16, which selects all of it. The limit of 0xFFFF
  // keeps that length within its word.
  r.selection = static_cast<DWORD>(
      app ? rename_selection_end(item->title, app->path(), app->kind() == app_data::kind_shortcut,
                                 app->kind() == app_data::kind_folder || app->is_directory())
          : std::min<size_t>(item->title.size(), 0xFFFF)) << 16;
  r.width = rc.right - rc.left;
  r.height = rc.bottom - rc.top;
  r.percent = get_dpi();
  r.font = font_.get();
  // The editor gets a share in the font, so the bare pointer above stays valid if
  // update_item_fonts replaces the font while the edit is open.
  r.font_holder = font_;
  if (rename_editor()) {
    rename_editor()(r);
  } else {
    get_xedit().create(r);
  }
}

void folder_view::end_rename(const item_ptr& item, const std::wstring& text) {
  // The user's rename: through the item's folder, or each new name looked for and renamed by the shell's engine.
  const win::user_wait_allowed users_own;
  // Taken before any of the early returns, so a rename that comes to nothing does not leave its
  // group behind for the next one.
  slot_map group = take_saved_selection();
  auto app = item ? item->app() : nullptr;
  if (!app || app->is_namespace()) return;
  const std::wstring name = rename_target_name(text, app->path(), item->title);
  // An empty target name means that nothing is renamed. The user is told only if the text was too
  // long.
  if (name.empty()) {
    if (rename_text_too_long(text, app->path(), item->title)) tell(L"STRID_DESK_RENAME_FAILED");
    return;
  }
  // A group: the entries selected when the rename began, when the renamed one was among them; it comes first,
  // the others follow in slot order.
  std::vector<std::shared_ptr<app_data>> apps{app};
  bool in_group = group.size() >= 2 &&
                  std::any_of(group.begin(), group.end(), [&](const auto& e) { return e.second == item; });
  if (in_group) {
    for (auto& e : group) {
      auto other = e.second && e.second != item ? e.second->app() : nullptr;
      if (other && !other->is_namespace()) apps.push_back(other);
    }
  }
  std::vector<std::wstring> names;
  if (apps.size() == 1) {
    names.push_back(name);
  } else {
    std::vector<rename_member> members;
    for (auto& a : apps) members.push_back({a->path(), a->is_directory()});
    auto exists = [](const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    // The helper works with whole paths in order to find free names, while the rename itself takes
    // only the file part.
    for (const std::wstring& path : group_rename_paths(members, name, exists)) names.push_back(rename_file_part(path));
  }
  // Each old path is expected before its rename (the notices of the files renamed can come while the shell's
  // operation still shows a dialog) and withdrawn when the rename failed.
  const auto expect = [this](const std::wstring& path, WPARAM how) {
    if (!container_id_ || !x_is_window(container_id_)) return;
    const std::vector<std::wstring> paths{path};
    x_send_message(container_id_, frame::kMsgExpectRenames, how, reinterpret_cast<LPARAM>(&paths));
  };
  if (apps.size() == 1) {
    LPCITEMIDLIST pidl = app->pidl();
    // The path is copied because the app's own path can change while the operation runs, and a
    // withdrawal has to name the same path that was announced.
    const std::wstring old_path = app->path();
    if (pidl) expect(old_path, frame::kRenamesExpected);
    const HRESULT hr = pidl ? ::rename_item(get_host(), pidl, name, rename_engine()) : E_FAIL;
    if (FAILED(hr) && pidl) expect(old_path, frame::kRenamesWithdrawn);
    // A rename the user cancelled is withdrawn as well, but it is not reported as a failure.
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      // The engine can fail with another code although the name is taken, so the wanted path is
      // looked at too. The comparison without regard to case leaves out a change from a.txt to
      // A.txt, where the file found would be the item itself.
      const std::wstring wanted = rename_folder_part(app->path()) + name;
      const bool taken = hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) ||
                         (::lstrcmpiW(wanted.c_str(), app->path().c_str()) != 0 &&
                          ::GetFileAttributesW(wanted.c_str()) != INVALID_FILE_ATTRIBUTES);
      tell(taken ? L"STRID_DESK_RENAME_TAKEN" : L"STRID_DESK_RENAME_FAILED");
    }
  }
  // Each item of a group that kept its name is told as a single rename is, once for the group.
  const wchar_t* group_refusal = nullptr;
  // A failure does not end the loop: the remaining items are still renamed, and only the first
  // refusal is kept for the one message after it.
  for (size_t i = 0; apps.size() > 1 && i < apps.size(); ++i) {
    LPCITEMIDLIST pidl = apps[i]->pidl();
    HRESULT hr = E_FAIL;
    if (names[i].empty()) {
      hr = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);  // no free numbered name was left
    } else if (pidl) {
      const std::wstring old_path = apps[i]->path();
      expect(old_path, frame::kRenamesExpected);
      hr = rename_items({pidl}, names[i], rename_engine());
      if (FAILED(hr)) expect(old_path, frame::kRenamesWithdrawn);
    }
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED) && !group_refusal) {
      group_refusal = hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) ? L"STRID_DESK_RENAME_TAKEN"
                                                                       : L"STRID_DESK_RENAME_FAILED";
    }
  }
  if (group_refusal) tell(group_refusal);
}

void folder_view::tell(const wchar_t* text_id) {
  const RECT client = get_client_rect();
  // The tip points at the middle of the view's upper edge: a client area from 0 to 200 gives x =
  // 100, which is then turned into screen coordinates.
  POINT at{(client.left + client.right) / 2, client.top};
  client_to_screen(at);
  get_xtips().show_tip(get_host(), &at, lang_text(text_id));
}

// Previewers follow the item the user points at: a click or a keyboard move switches the preview.
void folder_view::item_clicked(const item_ptr& item) { preview_item(item, VK_LEFT); }

void folder_view::keyboard_moved(const item_ptr& item, bool flag) {
  if (flag) preview_item(item, VK_LEFT);
}

// ---- Tooltips ----

void folder_view::show_tooltip_of(const item_ptr& item) {
  // The entry is held weakly, so a tip does not keep a removed item alive. The reader of info tips
  // is made only when the first item needs it.
  tip_entry_ = item;
  if (auto app = item ? item->app() : nullptr; app && app->needs_info_tip()) {
    if (!tips_) {
      tips_ = std::make_unique<info_tips>([this](const std::shared_ptr<app_data>& read) { info_tip_read(read); });
    }
    tips_->ask(app);
  }
  // The tip is shown at once with the text known so far; info_tip_read puts in the full text when
  // the reading is done.
  item_view::show_tooltip_of(item);
}

void folder_view::info_tip_read(const std::shared_ptr<app_data>& app) {
  auto e = entry_of(app);
  if (!e) return;
  // The answer can come after the pointer has moved on. The kept text is dropped in any case, but
  // the tip on the screen changes only if this item is still both the tip's item and the hot one.
  e->label_text.clear();
  if (e == tip_entry_.lock() && e == hot_item()) update_tooltip_text(e->tooltip_text());
}

void folder_view::preview_item(const item_ptr& item, int key) {
  auto app = item ? item->app() : nullptr;
  if (!app || app->path().empty()) return;
  // One previewer takes the key as it is and the path in UTF-8; the other takes the wide path and
  // has a code of its own for a click.
  quicklook_send(key, win::to_utf8(app->path()));
  seer_send(key == VK_LEFT ? kSeerClickKey : key, app->path());
}

LRESULT folder_view::on_fv_key(UINT msg, WPARAM wparam, LPARAM, bool& handled) {
  const UINT vk = static_cast<UINT>(wparam);
  handled = msg == WM_SYSKEYDOWN ? commands_.on_sys_key_down(vk, current_key_mods())
                                 : commands_.on_key_down(vk, current_key_mods());
  return 0;
}

LRESULT folder_view::on_fv_char(UINT, WPARAM wparam, LPARAM, bool& handled) {
  commands_.on_char(static_cast<wchar_t>(wparam));
  handled = false;  // the character goes on
  return 0;
}

LRESULT folder_view::on_fv_wheel(UINT, WPARAM wparam, LPARAM, bool& handled) {
  // The wheel message packs two values into one parameter: the distance in the high word, signed,
  // and the keys held in the low word.
  handled = commands_.on_wheel(GET_WHEEL_DELTA_WPARAM(wparam), GET_KEYSTATE_WPARAM(wparam));
  return 0;
}

LRESULT folder_view::on_fv_xbutton(UINT, WPARAM wparam, LPARAM, bool& handled) {
  handled = commands_.on_xbutton(GET_XBUTTON_WPARAM(wparam));
  // Windows expects TRUE as the answer to an X button message that was processed.
  return handled ? TRUE : 0;
}

LRESULT folder_view::on_fv_rbutton_up(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  on_iv_mouse(msg, wparam, lparam, handled);  // the grid's end of a band and of the capture first
  handled = true;
  POINT pt = x_unpack_point(lparam);
  item_ptr hit = hit_test(pt);
  if (hit) {
    // A click inside the selection keeps it, so the menu is for all the selected items; an item
    // outside it is selected first.
    if (!input().is_selected(hit)) select_item(hit, true, true);
    context_item_ = std::dynamic_pointer_cast<ui_app>(hit);
    // A group caption can be hit and selected, but it has no app and so does not become the item
    // the menu is about.
    if (context_item_ && !context_item_->app()) context_item_.reset();
  } else {
    select_item(nullptr, false, false);
    context_item_.reset();
  }
  // The clicked item comes first in the list and is left out of the loop, so it is not listed
  // twice.
  std::vector<item_ptr> selected;
  if (context_item_ && input().is_selected(context_item_)) selected.push_back(context_item_);
  for (auto& e : selection())
    if (e.second && e.second != context_item_) selected.push_back(e.second);
  POINT screen = pt;
  client_to_screen(screen);
  show_context_menu(screen, selected, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
  select_item(nullptr, false, false);
  context_item_.reset();
  return 0;
}

void folder_view::open_item(const item_ptr& item) {
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (item && item->app()) {
    std::shared_ptr<app_data> app = item->app();
    if (::GetKeyState(VK_MENU) & 0x8000) {
      LPCITEMIDLIST pidl = app->pidl();
      // ILRemoveLastID shortens the list in place, so it is given a copy. The child is taken from
      // the app's own list, which stays whole, and shows its properties relative to that parent.
      unique_pidl parent(pidl ? ILClone(pidl) : nullptr);
      if (parent && ILRemoveLastID(parent.get())) {
        LPCITEMIDLIST child = ILFindLastID(pidl);
        show_properties(parent.get(), &child, get_host(), 1);
      }
      return;
    }
    // The nearest folder box takes the place of the view itself, and with Ctrl held the container
    // is given 0 in place of a box id. The address of a local pointer goes along, which holds only
    // because the message is sent and not posted.
    int box = get_id();
    if (auto folder = find_folder_box_ancestor(std::dynamic_pointer_cast<folder_view>(shared_from_this())))
      box = folder->get_id();
    if (container_id_ && x_is_window(container_id_))
      x_send_message(container_id_, frame::kMsgOpenItem, ctrl ? 0 : static_cast<WPARAM>(box), reinterpret_cast<LPARAM>(&app));
    return;
  }
  if (item) return;  // a group caption
  // The empty area.
  if (is_desktop_view()) {
    if (container_id_ && x_is_window(container_id_)) x_send_message(container_id_, frame::kMsgToggleBoxes, 0, 0);
    return;
  }
  // On empty ground a navigation box goes back one step. With fewer than two tabs its current
  // page, if there is one, gets the folder button's command instead; a view in a plain folder box
  // sends that command to itself.
  if (auto navigation = find_navigation_box(get_id())) {
    if (navigation->get_tab_count() < 2) {
      if (const int page = navigation->get_current_tab()) x_send_message(page, WM_COMMAND, kBtnFolder, 0);
    } else {
      navigation->send_message(WM_COMMAND, kBtnBack, 0);
    }
  } else if (parent_is_folder_box(get_id())) {
    send_message(WM_COMMAND, kBtnFolder, 0);
  }
}

// ---- The shell's menu handlers ----

unique_pidl folder_view::shell_directory_pidl() {
  // The caller gets a copy of its own, so it stays valid whatever happens to the category's list.
  // Null means that there is no category or no folder list.
  LPCITEMIDLIST folder = category_ ? category_->directory_pidl() : nullptr;
  return unique_pidl(folder ? ILClone(folder) : nullptr);
}

void folder_view::shell_new_item(LPCITEMIDLIST item, const POINT* screen_point) {
  if (!item) return;
  // Copied, because the list belongs to the caller. take_pending_new_item hands the copy out
  // later.
  pending_new_item_.reset(ILClone(item));
  pending_new_point_ = screen_point ? *screen_point : kNoPoint;
  // The container opens the new item for renaming when it arrives; it lands where the menu was opened.
  if (std::optional<std::wstring> path = pidl_file_system_path(item)) {
    if (container_id_ && x_is_window(container_id_))
      x_send_message(container_id_, frame::kMsgNewItem, 0, reinterpret_cast<LPARAM>(path->c_str()));
  }
  POINT client = pending_new_point_;
  // kNoPoint is a marker and not a place, so only a real point is converted to client coordinates.
  if (screen_point) screen_to_client(client);
  add_drop_placements(2, &client, 1);
}

void folder_view::show_context_menu(POINT screen_point, const std::vector<item_ptr>& selected, bool extended) {
  shell_menu_.show(screen_point, selected, extended);
}

unique_pidl folder_view::take_pending_new_item() {
  // Item and point belong together and are given up together: the item is moved out, so a second
  // call finds none until shell_new_item runs again.
  pending_new_point_ = kNoPoint;
  return std::move(pending_new_item_);
}

// ---- Child boxes ----

namespace {

// Gives the places of the children in the view's own client coordinates. Hidden children are left
// out, so they do not count when a new box is fitted in or a place is checked.
std::vector<RECT> visible_child_rects(const folder_view& view) {
  std::vector<RECT> out;
  for (int id : view.children()) {
    auto child = find_folder_view(id);
    if (!child || !child->is_visible()) continue;
    RECT rc;
    if (child->get_window_rect(rc, false) && view.screen_rect_to_client(rc)) out.push_back(rc);
  }
  return out;
}

}  // namespace

RECT folder_view::fit_child_rect(const RECT& rc) {
  // The leading colons choose the free function, which the method of the same name would hide.
  return ::fit_child_rect(rc, visible_child_rects(*this), get_client_size(), get_dpi());
}

RECT folder_view::validate_child_rect(const RECT& rc) {
  RECT cs = get_client_size();
  return ::validate_child_rect(rc, visible_child_rects(*this), SIZE{cs.right, cs.bottom}, cs, get_dpi());
}

std::shared_ptr<folder_view> folder_view::previous_tab_view() const {
  const folder_view* v = this;
  // Owns the parent that the bare pointer refers to, so that it lives until the next step of the
  // climb.
  std::shared_ptr<folder_view> keep;
  for (int guard = 0; v && guard < 1000; ++guard) {
    if (v->category_type() == category_data::type_navigation) {
      // The index is that of the current tab in the nearest navigation box, counted from this view
      // itself. With tab 2 current the view at 1 is returned; the first tab, or a current tab that
      // is not among the children, gives null.
      int index = v->child_index(v->get_current_tab());
      return index > 0 ? find_folder_view(v->child_at(index - 1)) : nullptr;
    }
    keep = find_folder_view(v->get_parent_id());
    v = keep.get();
  }
  return nullptr;
}

int folder_view::content_box_id() const {
  const folder_view* v = this;
  std::shared_ptr<folder_view> keep;
  for (int guard = 0; v && guard < 1000; ++guard) {
    // Goes down the current tabs until it reaches a box with content of its own. A category box
    // ends the search, and so does a folder box with exactly one child view; a folder box with
    // none or several is passed through like the multi and navigation kinds.
    switch (v->category_type()) {
      case category_data::type_category:
        return v->get_id();
      case category_data::type_folder:
        if (v->child_views().size() == 1) return v->get_id();
        [[fallthrough]];
      case category_data::type_multi:
      case category_data::type_navigation:
        keep = find_folder_view(v->get_current_tab());
        v = keep.get();
        break;
      default:
        return 0;
    }
  }
  return 0;
}

// ---- Messages ----

LRESULT folder_view::on_fv_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  // The box is set up first. The category has to be applied before the buttons are added, because
  // the view-switch button takes its text and picture from list_view().
  xbox::on_box_create(msg, wparam, lparam, handled);
  keep_sorted_ = true;
  apply_category();
  add_title_buttons();
  handled = true;
  return 0;
}

LRESULT folder_view::on_fv_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  keep_sorted_ = false;
  // The tip reader calls back through a captured pointer to this view, so it is let go while the
  // view is still whole.
  tips_.reset();
  handled = false;
  return 0;
}

LRESULT folder_view::on_fv_size(UINT, WPARAM, LPARAM, bool& handled) {
  // The gaps depend on the client size, so they follow every change of size. The message is left
  // unhandled so that the box's own handling still runs.
  update_item_spacing();
  record_place();
  handled = false;
  return 0;
}

LRESULT folder_view::on_fv_first_paint(UINT, WPARAM, LPARAM, bool& handled) {
  // The container is asked to list the folder at the first paint and not at creation, so a box
  // that is never painted asks for nothing.
  if (category_type() == category_data::type_folder && container_id_ && x_is_window(container_id_))
    x_send_message(container_id_, frame::kMsgEnumFolderBox, static_cast<WPARAM>(get_id()), 0);
  handled = false;
  return 0;
}

LRESULT folder_view::on_fv_title_double_click(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  LRESULT answer = 0;
  if (container_id_ && x_is_window(container_id_)) answer = x_send_message(container_id_, XM_TITLE_DOUBLE_CLICK, wparam, lparam);
  // The container answers E_ABORT when the box is not to act on the double click itself; any other
  // answer lets the usual handling go on.
  handled = static_cast<HRESULT>(answer) == E_ABORT;
  return 0;
}

LRESULT folder_view::on_fv_move(UINT, WPARAM, LPARAM, bool& handled) {
  record_place();
  handled = false;
  return 0;
}

// WM_DPICHANGED: the old scale in the high word, the new one in the low word (as the desktop view sends it).
LRESULT folder_view::on_dpi_changed(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  int current = get_dpi();
  int new_percent = LOWORD(wparam);
  int old_percent = HIWORD(wparam);
  if (new_percent == 0) new_percent = current;
  if (old_percent == 0) old_percent = current;  // nothing to divide by: the scale the rectangle has now
  // Only a box directly in a desktop view or directly in the container is moved here. For a box
  // inside another, and for a desktop view, the scale and the items change but not the place.
  bool keep = parent_is_desktop_view(get_id()) ||
              (get_parent_id() == container_id_ && container_id_ != 0 && !is_desktop_view());
  RECT rc{};
  // A box dragged onto a monitor of another scale changes its size around the point the cursor holds (its place
  // in the virtual screen is no scaled quantity), and the drag goes on from there.
  POINT held{};
  bool around_cursor = false;
  if (keep) {
    auto parent = x_find(get_parent_id());
    // If the rectangle cannot be had in the parent's coordinates, keep becomes false, so an empty
    // rectangle is never applied.
    keep = parent && get_window_rect(rc, true) && parent->screen_rect_to_client(rc);
    around_cursor = keep && drag_anchor(held) && parent->screen_to_client(held);
    // The old scale is taken out before set_dpi and the new one put in after it. A dragged box
    // skips this step, as x_scale_around works from both scales at once.
    if (keep && !around_cursor) rect_unscale(rc, old_percent);
  }
  set_dpi(new_percent);
  if (category_) category_->set_factor(static_cast<uint32_t>(new_percent));
  if (keep) {
    if (around_cursor) {
      rc = x_scale_around(rc, held, old_percent, new_percent);
    } else {
      rect_scale(rc, new_percent);
    }
    set_pos(rc, 0);
    if (around_cursor) rebase_drag();
  }
  // The pictures were got for the old scale, so every item has to fetch new ones.
  for (auto& e : items())
    if (e.second) e.second->reset_images();
  update_item_fonts();
  update_item_metrics(true);
  RECT pad = get_padding();
  // Padding that is zero on all sides is kept at zero. Otherwise the constructor's values are set
  // again, and only now, since scale() works with the scale set above.
  if (pad.left || pad.top || pad.right || pad.bottom) set_padding(RECT{scale(2), scale(5), scale(2), scale(2)});
  // The children get the same pair of scales, so each converts from the same old scale to the same
  // new one.
  for (int child : children()) x_send_message(child, WM_DPICHANGED, wparam, lparam);
  handled = false;  // the grid's own handling follows
  return 0;
}

LRESULT folder_view::on_display_changed(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if (!is_desktop_view()) {
    // In this branch both parameters are addresses of ratios that live in the sending desktop
    // view's call, so they are read at once and the message must be sent, not posted.
    if (!wparam || !lparam) return 0;
    double rx = *reinterpret_cast<const double*>(wparam), ry = *reinterpret_cast<const double*>(lparam);
    auto parent = x_find(get_parent_id());
    RECT rc;
    if (!parent || !get_window_rect(rc, true) || !parent->screen_rect_to_client(rc)) return 0;
    // Left, top, right and bottom are scaled on their own and cut to whole pixels: with a ratio of
    // 0.5, a left edge of 301 becomes 150.
    rc.left = static_cast<LONG>(rc.left * rx);
    rc.right = static_cast<LONG>(rc.right * rx);
    rc.top = static_cast<LONG>(rc.top * ry);
    rc.bottom = static_cast<LONG>(rc.bottom * ry);
    set_pos(rc, 0);
    return 0;
  }
  if (!category_) return 0;
  frame::multi_screen& screens = frame::multi_screen_instance();
  const std::wstring& tag = category_->category_tag();
  category_->set_primary(screens.is_primary(tag.c_str()));
  frame::monitor_info mon;
  if (!screens.find_monitor(tag, mon, true)) return 0;
  int percent = monitor_percent(mon.handle);
  // The old scale goes into the high word and the new one into the low word, as on_dpi_changed
  // reads them: a change from 100 to 150 is sent as (100 << 16) | 150.
  if (percent > 0 && percent != get_dpi())
    send_message(WM_DPICHANGED, static_cast<WPARAM>((get_dpi() << 16) | (percent & 0xFFFF)), 0);
  // Measured after the change of scale and before the new place is set, so the ratios below hold
  // the change of the work area only; the children were already given the new scale.
  RECT old_rc{};
  get_window_rect(old_rc, true);
  set_pos(mon.info.rcWork, 0);
  RECT new_rc{};
  get_window_rect(new_rc, true);
  // An old rectangle without width or height keeps both ratios at 1, which avoids a division by
  // zero and leaves the children where they are. From 2560 to 1280 in width the horizontal ratio
  // is 0.5.
  double rx = 1.0, ry = 1.0;
  if (old_rc.right > old_rc.left && old_rc.bottom > old_rc.top) {
    rx = static_cast<double>(new_rc.right - new_rc.left) / (old_rc.right - old_rc.left);
    ry = static_cast<double>(new_rc.bottom - new_rc.top) / (old_rc.bottom - old_rc.top);
  }
  for (int child : children())
    x_send_message(child, frame::kMsgDisplayChange, reinterpret_cast<WPARAM>(&rx), reinterpret_cast<LPARAM>(&ry));
  return 0;
}

LRESULT folder_view::on_font_change(UINT, WPARAM, LPARAM, bool&) {
  update_item_fonts();
  update_item_metrics(true);
  return 0;
}

// Receives the index that a child without a caption passes up, so the switch button of the box
// above shows the state of the page.
LRESULT folder_view::on_view_button(UINT, WPARAM wparam, LPARAM, bool&) {
  update_view_button(static_cast<int>(wparam));
  return 0;
}

LRESULT folder_view::on_cut_mark(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  set_cut(static_cast<int>(wparam), lparam != 0);
  return 0;
}

LRESULT folder_view::on_fv_timer(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam != kPlacementTimer) {
    handled = false;
    return 0;
  }
  // The timer fires once: it is stopped, and the placements of kind 1 still waiting are dropped,
  // so that a later, unrelated item does not land there. Those of kind 2 stay until they are
  // taken.
  kill_timer(kPlacementTimer);
  clear_drop_placements(1);
  return 0;
}

LRESULT folder_view::on_item_drag(UINT msg, WPARAM wparam, LPARAM, bool& handled) {
  handled = false;  // the item area and the box follow
  // Leaving is dealt with before the parameter is read as drag information, and returns without
  // it.
  if (msg == XM_DRAG_LEAVE) {
    drop_.leave();
    return 0;
  }
  auto* info = reinterpret_cast<xdrag_info*>(wparam);
  if (!info) return 0;
  if (msg == XM_DROP) {
    drop_.drop(*info);
  } else if (msg == XM_DRAG_ENTER) {
    drop_.enter(*info);
  } else if (drop_.over(*info)) {
    handled = true;  // over the items: the box's own drag-over (tab switching) is for points outside them
  }
  return 0;
}

LRESULT folder_view::on_box_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const POINT client = x_unpack_point(lparam);
  switch (msg) {
    case XM_DRAG_STEP:
      return mover_.moving(client);
    case XM_DRAG_END:
      mover_.move_end(client);
      return 0;
    case XM_TAB_DRAG:
      return mover_.tab_drag_move(static_cast<int>(wparam), client);
    // What remains is the end of a tab drag. It is left unhandled, unlike the cases above.
    default:
      mover_.tab_drag_end(static_cast<int>(wparam), client);
      handled = false;  // the box lays its tabs out again
      return 0;
  }
}

LRESULT folder_view::on_fv_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  int id = LOWORD(wparam);
  // The view's own command ranges are tested first and return at once; what is left goes to
  // commands_, which alone decides whether the command counts as handled.
  if (id >= kCmdViewList && id <= kCmdAutoArrange) {
    on_view_command(id);
    return 0;
  }
  if (id == kCmdShowDesktopIcons) {
    on_view_command(id);
    return 0;
  }
  if (id > kCmdSortBase && id <= kCmdSortBase + kSortGroupByTime) {
    // The direction travels in the high word, next to the sort type in the low word; sort turns
    // the pair into the new order.
    sort(HIWORD(wparam), id);
    return 0;
  }
  handled = commands_.on_command(wparam, lparam);
  return 0;
}
