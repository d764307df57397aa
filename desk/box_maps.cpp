/*
 * Leads each change of an item through both the index by path hash and the box view that shows it,
 * so the two stay in step. An item names its box by its own category_id, so a path resolves to a
 * hash, then an item, then a view. Items whose files went are parked under the same hash for a
 * short time; listings, take-backs and saves look there before treating a file as new or gone.
 * Work on many items follows one pattern: sorting is cleared or changes are held, the items go in,
 * then the view is laid out once. The free functions make items from listings and prepare the
 * elements of new views.
 */
#include "desk/box_maps.h"

#include <dbt.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <map>

#include "desk/desk_util.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "frame/scenter.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xwnd.h"

namespace desk {

namespace {

::font_info to_element_font(const frame::font_info& f) {
  ::font_info out;
  out.face = f.face;
  out.size = f.size;
  out.color = f.color;
  out.shadow = f.shadow;
  return out;
}

}  // namespace

view_ptr box_maps::view(std::uint32_t id) const {
  auto it = views.find(id);
  return it == views.end() ? nullptr : it->second;
}

std::shared_ptr<app_data> box_maps::item(const std::wstring& path) const {
  if (path.empty()) return nullptr;
  // The hash alone decides; the item's own path is not compared.
  auto it = items.find(path_hash(path));
  return it == items.end() ? nullptr : it->second;
}

view_ptr box_maps::box_of(const std::shared_ptr<app_data>& item) const {
  return item ? view(item->category_id()) : nullptr;
}

view_ptr box_maps::directory_box(const std::wstring& tag) const {
  for (const auto& [id, v] : views) {
    if (v->category_type() == category_data::type_folder && same_name(v->tag(), tag)) return v;
  }
  return nullptr;
}

bool box_maps::add_item(const view_ptr& v, const std::shared_ptr<app_data>& item) {
  if (!v || !item) return false;
  // Assignment replaces an entry under the same hash, unlike take_stored_part, where the first
  // item keeps its entry.
  items[item->hash()] = item;
  v->add_app(item);
  return true;
}

void box_maps::add_items(const view_ptr& v, const app_list& list) {
  if (!v) return;
  for (const auto& item : list) {
    if (item) items[item->hash()] = item;
  }
  v->add_apps(list);
}

bool box_maps::remove_item(const view_ptr& v, const std::shared_ptr<app_data>& item) {
  if (!v || !item) return false;
  // Pass a shared_ptr of your own, not a reference to the element in `items`: the erase destroys
  // that element before remove_app uses the item.
  items.erase(item->hash());
  v->remove_app(item);
  return true;
}

void box_maps::note_departed(const std::shared_ptr<app_data>& item) {
  // Box id 0 means the item sits in no box, so there is no place to remember.
  if (!item || item->is_namespace() || !item->category_id()) return;
  const ULONGLONG now = GetTickCount64();
  // Old entries are swept here, whenever another item leaves, so the table does not grow with
  // files that never return.
  std::erase_if(departed, [now](const auto& e) { return now - e.second.at > kDepartedKeptMs; });
  departed[item->hash()] = {item->category_id(), item->position(), now, item->record()};
}

view_ptr box_maps::departed_box(const std::wstring& path, std::int32_t* position) {
  auto it = departed.find(path_hash(path));
  if (it == departed.end()) return nullptr;
  // Copied out because the erase destroys the entry. An entry that is too old is erased as well.
  // With 5000 ms kept, an item that left at 10000 is still given back at 15000, but not at 15001.
  const departed_place place = it->second;
  departed.erase(it);
  if (GetTickCount64() - place.at > kDepartedKeptMs) return nullptr;
  if (position) *position = place.position;
  return view(place.box_id);
}

bool box_maps::take_back(const view_ptr& v, const std::shared_ptr<app_data>& item, std::int32_t position) {
  if (!v || !item) return false;
  items[item->hash()] = item;
  v->add_app_at(item, position);
  return true;
}

bool box_maps::take_back_departed(const std::shared_ptr<app_data>& item) {
  std::int32_t place = -1;
  // The lookup uses up the entry even when its box is gone. The result is then false and the
  // caller places the item as a new one.
  const view_ptr back = item ? departed_box(item->path(), &place) : nullptr;
  return back && take_back(back, item, place);
}

void box_maps::keep_departed(std::vector<view_record>& records) const {
  const ULONGLONG now = GetTickCount64();
  // Holds pointers into `departed`, which stays valid because nothing here changes that table.
  std::map<std::uint32_t, std::vector<const app_record*>> by_box;
  for (const auto& [hash, place] : departed) {
    // A hash that is in `items` again belongs to a file already back, whose own record the save
    // takes.
    if (now - place.at <= kDepartedKeptMs && !items.count(hash)) by_box[place.box_id].push_back(&place.record);
  }
  if (by_box.empty()) return;
  // A named std::function, since the lambda calls itself for the child folders.
  const std::function<void(std::vector<view_record>&)> keep = [&](std::vector<view_record>& level) {
    for (view_record& r : level) {
      const Json::Value* id = r.has_category ? frame::find_member(r.category, category_data::kKeyId) : nullptr;
      std::uint32_t box_id = 0;
      if (id && frame::json_uint(*id, box_id)) {
        if (auto it = by_box.find(box_id); it != by_box.end()) {
          for (const app_record* kept : it->second) {
            const std::uint64_t hash = path_hash(kept->path);
            // The record is checked too, not just `items`: it may still list the path, and a
            // second copy must not be written.
            const bool there = std::any_of(r.items.begin(), r.items.end(),
                                           [&](const app_record& item) { return path_hash(item.path) == hash; });
            if (there) continue;
            // Before the items from its place on, as taking it back would put it.
            const auto at = std::find_if(r.items.begin(), r.items.end(),
                                         [&](const app_record& item) { return item.position >= kept->position; });
            // With items at positions 0, 1 and 2, one kept from position 1 goes in before the item
            // at 1; when no position is as high, it goes to the end. The other records keep their
            // position numbers.
            r.items.insert(at, *kept);
          }
        }
      }
      // Done for a record without a category or a match as well, because the wanted box may lie
      // deeper.
      keep(r.folders);
    }
  };
  keep(records);
}

bool box_maps::rename_item(const view_ptr& v, const std::shared_ptr<app_data>& item, const std::wstring& path) {
  if (!v || !item || path.empty()) return false;
  // The old entry must go while the item still answers with its old hash; after the rename that
  // key could no longer be had from the item.
  items.erase(item->hash());
  v->rename_app(item, path);
  items[path_hash(path)] = item;
  return true;
}

bool box_maps::renamed_item(const view_ptr& v, const std::shared_ptr<app_data>& item, std::uint64_t old_hash) {
  if (!v || !item) return false;
  // Here the item already answers with its new hash, so the caller has to supply the old one, or
  // the stale entry would stay.
  items.erase(old_hash);
  v->show_app_renamed(item);
  items[item->hash()] = item;
  return true;
}

void box_maps::hand_over_items(const view_ptr& from, const view_ptr& receiver, bool keep_refused) {
  auto c = from ? from->category() : nullptr;
  if (!c) return;
  app_list list;
  // The loop walks a list of its own, so items leaving `from` do not disturb it.
  c->get_apps(list);
  if (receiver) receiver->clear_sorted();
  for (const auto& item : list) {
    if (!item) continue;
    if (!receiver) {
      remove_item(from, item);
      continue;
    }
    if (!item->in_view()) from->add_app_item(item);  // a hidden item moves with the rest
    if (from->move_app_to(item, receiver, -1, false)) continue;
    if (keep_refused) {
      // Not remove_item: the path is unchanged and the item stays shown, so its entry in `items`
      // must survive the change of box. The same holds for the move above.
      from->remove_app(item);
      receiver->add_app(item);
    } else {
      remove_item(from, item);
    }
  }
  if (receiver) {
    receiver->relayout(true);
    receiver->element().invalidate();
  }
}

void box_maps::forget_view(const view_ptr& view) {
  if (!view) return;
  const std::uint32_t id = view->box_id();
  // Items are not touched here. Hand them over or remove them as well, since box_of finds no view
  // for an item whose box id is no longer registered.
  std::erase_if(views, [&](const auto& entry) { return entry.first == id || entry.second == view; });
}

void box_maps::take_stored_items(const view_ptr& v, const std::function<bool(const app_data&)>& exists) {
  auto c = v ? v->category() : nullptr;
  if (!c) return;
  // Sorting is cleared before the first item comes in; the relayout after the last one orders them
  // all at once.
  v->clear_sorted();
  app_list stored;
  c->get_apps(stored);
  take_stored_part(v, stored, exists);
  v->relayout(true);
}

void box_maps::take_stored_part(const view_ptr& v, std::span<const std::shared_ptr<app_data>> stored,
                                const std::function<bool(const app_data&)>& exists) {
  auto c = v ? v->category() : nullptr;
  if (!c) return;
  app_list kept;
  app_list dropped;
  kept.reserve(stored.size());
  for (const auto& item : stored) {
    // The order of the tests matters: `exists` comes before emplace, so a missing file never
    // enters the index. A failed emplace means the path is already shown, here or in another box.
    // If a record stores one path twice, the first item is kept and the second dropped.
    if (item && exists(*item) && items.emplace(item->hash(), item).second) {
      kept.push_back(item);
    } else {
      dropped.push_back(item);
    }
  }
  if (!dropped.empty()) c->remove_apps(dropped);
  // The kept items never left the category, so its record needs no change for them.
  v->add_app_items(kept);
}

bool box_maps::take_listing(const view_ptr& leader, const file_list& files,
                            const std::function<bool(const std::wstring&)>& exists) {
  leader->clear_sorted();
  // Asked before the loop, which may fill the tab.
  const bool was_empty = leader->empty();
  read_facts facts;
  for (const auto& f : files) {
    if (!f || f->path.empty()) continue;
    // An item shown in any box counts as known, so a listing does not pull it out of the box it
    // was moved to.
    if (const std::shared_ptr<app_data> known = item(f->path)) {
      take_listed(known, *f, facts);
      continue;
    }
    if (!exists(f->path)) continue;
    // A file back under a name whose item left a moment ago takes that item's box and place again.
    if (auto made = item_of_listing(*f); made && !take_back_departed(made)) add_item(leader, made);
  }
  if (was_empty) leader->select_none_and_home();
  leader->relayout(true);
  // Facts wait until all listed files are in, so that take_facts can hold each box once for the
  // whole batch.
  take_facts(facts);
  return !facts.empty();
}

void box_maps::take_facts(const read_facts& read) {
  // Each box concerned is entered once, however many of its items have facts, so begin_changes and
  // end_changes pair up one to one.
  view_list held;
  for (const auto& [item, facts] : read) {
    const view_ptr v = box_of(item);
    if (v && std::find(held.begin(), held.end(), v) == held.end()) {
      v->begin_changes();
      held.push_back(v);
    }
  }
  for (const auto& [item, facts] : read) {
    // Both states are read before the facts are taken, because the facts can change them. An item
    // shown until now whose facts make it hidden is passed with `shown` true, which tells the box
    // what it had on view.
    const bool shown = item->is_shown();
    const bool dimmed = item->is_shown_hidden();
    item->take_file_facts(facts);
    if (const view_ptr v = box_of(item)) v->show_app_facts(item, shown, dimmed);
  }
  for (const view_ptr& v : held) v->end_changes(true);
}

void box_maps::update_cut_marks(const std::vector<std::wstring>& now_cut) {
  // All old marks are cleared before the new ones are set. If a and b were cut and now b and c
  // are, a and b get 0, then b and c get 1.
  for (std::uint64_t h : cut) {
    auto it = items.find(h);
    if (it == items.end()) continue;
    if (view_ptr v = box_of(it->second)) {
      // The position is read at this moment, since the item may have moved after it was marked.
      v->element().send_message(kMsgCutMarks, static_cast<WPARAM>(it->second->position()), 0);
    }
  }
  std::vector<std::uint64_t> now;
  for (const std::wstring& name : now_cut) {
    const std::uint64_t h = path_hash(name);
    auto it = items.find(h);
    // A cut file without an item is not remembered, so an item made for it later stays unmarked
    // until the next call.
    if (it == items.end()) continue;
    now.push_back(h);
    if (view_ptr v = box_of(it->second)) {
      v->element().send_message(kMsgCutMarks, static_cast<WPARAM>(it->second->position()), 1);
    }
  }
  cut = std::move(now);
}

view_ptr box_maps::deliver_icon(const icon_request& r) const {
  if (!r.icon && !r.wic_icon) return nullptr;
  // The item is looked up by path again, because it may have left or changed boxes while its icon
  // was being extracted.
  auto it = item(r.path);
  view_ptr box = box_of(it);
  if (!box) return nullptr;
  box->set_app_icon(it, r);
  return box;
}

std::shared_ptr<app_data> item_of_listing(const file& entry) {
  if (entry.path.empty()) return nullptr;
  if (!entry.facts_read) {
    auto item = app_data::create(entry.path, entry.display_name);
    return item->found_on_disk() || item->is_namespace() ? item : nullptr;
  }
  // A namespace path need not exist as a file, so "not found" rejects ordinary paths only.
  if (!entry.facts.found && !is_namespace_path(entry.path)) return nullptr;
  return app_data::create(entry.path, entry.facts, entry.display_name, entry.type_name);
}

bool take_listed(const std::shared_ptr<app_data>& item, const file& entry, box_maps::read_facts& facts) {
  if (!entry.type_name.empty()) item->set_type_name(entry.type_name);
  if (!entry.display_name.empty() && !item->has_name()) item->set_name(entry.display_name);
  // Facts an item already has are not replaced, and a listing that found the file gone adds none.
  // The facts are merely collected here, because applying them must go through the item's box.
  if (item->found_on_disk() || item->is_namespace() || !entry.facts_read || !entry.facts.found) return false;
  facts.emplace_back(item, entry.facts);
  return true;
}

view_ptr find_child_by_tag(const view_ptr& box, const std::wstring& tag) {
  if (!box || tag.empty()) return nullptr;
  view_list kids;
  box->child_views(kids);
  // Sorted so that the result does not hang on the order child_views gives: of two matching
  // children with ids 12 and 7, the one with 7 is returned.
  std::sort(kids.begin(), kids.end(), [](const view_ptr& a, const view_ptr& b) {
    return a->element_id() < b->element_id();
  });
  for (const view_ptr& k : kids) {
    if (same_name(k->tag(), tag)) return k;
  }
  return nullptr;
}

void inherit_parent_look(category_data& c, const view_ptr& parent) {
  if (!parent) return;
  if (auto pc = parent->category()) {
    c.set_icon_size(pc->icon_size());
    c.set_list_view(pc->list_view());
    c.set_sort_type(pc->sort_type());
    c.set_sort_upper(pc->sort_upper());
    c.set_lnk_arrow(pc->lnk_arrow());
    c.set_tab_font(pc->tab_font());
    c.set_title_font(pc->title_font());
    c.set_item_font(pc->item_font());
  }
  // Set outside the check for a category, so a parent without one still passes on its scale.
  c.set_factor(static_cast<std::uint32_t>(parent->element().get_dpi()));
}

void apply_element_look(const view_ptr& v, const resolved_look& look, bool auto_tab) {
  // The view must already have its category, with the factor set, as inherit_parent_look does for
  // a new box.
  auto c = v->category();
  xwnd& e = v->element();
  e.set_tag(static_cast<int>(c->id()));
  e.set_expanded(c->expand());
  e.set_locked(c->lock());
  e.set_dpi(static_cast<int>(c->factor()));
  e.set_auto_expand(frame::scenter::instance().auto_expand());
  e.set_auto_tab(auto_tab);
  v->set_item_look(look.item_font, look.lnk_arrow, look.only_icon != 0, look.bk_image);
  e.set_title_font(to_element_font(look.title_font));
  e.set_tab_font(to_element_font(look.tab_font));
}

void apply_box_frame(const view_ptr& v, const resolved_look& look) {
  xwnd& e = v->element();
  // A box of any other category keeps its element's tab position, paint parts and padding as they
  // were.
  if (v->is_folder_category()) {
    e.set_tab_position(look.tab_type);
    e.set_paint_parts(XPART_FRAME);
    e.set_padding(RECT{0, 0, 0, 0});
  }
  e.set_background_color(4, look.color);
  e.set_border_color(4, look.border_color);
  e.set_corner(look.corner);
  e.set_title_visible(look.show_caption != 0);
  e.set_title_position(look.title_type);
}

void join_tab_box(const view_ptr& v, const view_ptr& box) {
  if (!v || !box) return;
  auto c = v->category();
  xwnd& e = v->element();
  auto tabs = x_find_box(box->element_id());
  // The tab is attached before it can be selected below.
  if (tabs) tabs->attach_tab(e.shared_from_this(), -1);
  if (auto qc = box->category()) {
    // The first view to join a box without a stored choice becomes that choice, and later ones
    // leave it alone. With 7 stored and 5, 7 and 9 joining in turn, only 7 is selected; with none
    // stored, 5 is.
    if (qc->sel_tab_id() == category_data::kNoId) qc->set_sel_tab_id(c->id());
    if (tabs && qc->sel_tab_id() == c->id()) tabs->select_tab(e.get_id());
  }
}

void follow_volume_change(const box_maps& maps, WPARAM event, LPARAM unit_mask, monitor_folder& watcher,
                          const std::function<void(std::vector<std::wstring> folders)>& arrived) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  // The value is used as the mask itself, so the caller must have read it out of the device
  // broadcast structure. Mask 0x10 gives E.
  const wchar_t letter = drive_letter_from_mask(static_cast<DWORD>(unit_mask));
  if (!letter) return;
  const std::wstring drive = std::wstring(1, letter) + L":\\";
  if (event == DBT_DEVICEREMOVECOMPLETE) {
    watcher.remove_drive(drive);
    return;
  }
  std::vector<std::wstring> folders;
  for (const auto& [id, v] : maps.views) {
    // The size is tested before the prefix is compared, so a shorter or empty directory cannot
    // match. For "E:\" the first three characters decide.
    const std::wstring dir = v->directory();
    if (v->category_type() == category_data::type_folder && dir.size() >= drive.size() &&
        same_name(dir.substr(0, drive.size()), drive)) {
      folders.push_back(dir);
    }
  }
  if (!folders.empty() && arrived) arrived(std::move(folders));
}

}  // namespace desk
