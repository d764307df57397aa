#include "desk/view_registry.h"

#include <shlwapi.h>

#include <algorithm>
#include <utility>

#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/relayout.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace desk {

void walk_views(const view_ptr& view, const std::function<void(const view_ptr&)>& fn, bool children_first) {
  if (!view) return;
  if (!children_first) fn(view);
  view_list kids;
  view->child_views(kids);
  for (const view_ptr& k : kids) walk_views(k, fn, children_first);
  if (children_first) fn(view);
}

namespace {

// The folder a box shows, settled as its record is taken (a stored or imported record may name any folder): a
// folder box shows its own folder in its normal form and is known by it (its tag routes the folder's changes to
// it); a box inside a directory box shows that box's folder; any other box but a desktop view shows the desktop:
// an empty folder or a desktop folder stays, any other becomes the user's desktop folder. Drops on a box land in
// the folder it shows. The record's items stay.
void settle_folder(category_data& c, view_ptr parent) {
  const int type = c.category_type();
  if (type == category_data::type_desktop) return;
  std::wstring folder;
  if (type == category_data::type_folder) {
    if (!normal_folder_path(c.directory(), folder)) return;  // a shell object: it takes no drop (items/item_drag.h)
    if (!same_name(c.category_tag(), folder)) c.set_category_tag(folder.c_str());
  } else {
    while (parent && parent->category_type() != category_data::type_folder) {
      parent = find_view(parent->element().get_parent_id());
    }
    if (parent) {
      folder = parent->directory();
    } else if (c.directory().empty() || is_desktop_folder(c.directory().c_str())) {
      return;
    } else {
      folder = user_desktop_path();
    }
  }
  if (folder == c.directory()) return;
  const app_list items = c.apps();
  c.set_directory(folder.c_str());
  c.add_apps(items);
}

std::vector<const view_registry*>& live_registries() {
  static std::vector<const view_registry*> live;
  return live;
}

}  // namespace

view_registry::view_registry(xwnd& owner, Iview_policy& policy, std::function<void()> save_soon,
                             folder_titles::title_fn folder_title)
    : owner_(owner), policy_(policy), save_soon_(std::move(save_soon)), titles_(std::move(folder_title)) {
  live_registries().push_back(this);
}

view_registry::~view_registry() { std::erase(live_registries(), this); }

std::optional<std::vector<std::wstring>> view_registry::folders_shown_anywhere() {
  std::vector<std::wstring> out;
  for (const view_registry* r : live_registries()) {
    if (!r->policy_.folder_boxes_known()) return std::nullopt;
    for (const auto& [id, v] : r->maps_.views) {
      if (v && v->category_type() == category_data::type_folder && !v->directory().empty()) {
        out.push_back(v->directory());
      }
    }
  }
  return out;
}

HWND view_registry::host() const { return owner_.get_host(); }

view_ptr view_registry::create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                                    int category_type, const std::wstring& tag, const wchar_t* directory,
                                    const std::function<void(category_data&)>& init) {
  const wchar_t* dir = directory ? directory : user_desktop_path();
  auto c = category_data::create(name.c_str(), box_id, rect, category_type, tag.c_str(), dir);
  if (!c) return nullptr;
  policy_.prepare_record(*c, find_view(parent_id));
  if (init) init(*c);
  view_ptr v = folder_box::make();
  if (!v) return nullptr;
  v->set_category(c);
  register_view(v, parent_id, category_type == category_data::type_folder);
  if (v->element_id() == 0) return nullptr;
  if (category_type == category_data::type_folder) {
    create_view(v->element().get_name(), 0, rect, v->element_id(), category_data::type_category,
                Ibox_view::kLeaderTag, c->directory().c_str());
  }
  if (policy_.is_top(*c)) top_.push_back(v);
  return v;
}

void view_registry::register_view(const view_ptr& v, int parent_id, bool retitle) {
  if (!v) return;
  auto c = v->category();
  if (!c) return;
  xwnd& e = v->element();
  const resolved_look look = resolve_look(*c, policy_.theme());
  v->set_container_id(owner_.get_id());
  apply_element_look(v, look, policy_.auto_tab());
  if (c->arrange_type() == 0) c->set_arrange_type(default_arrange_type(c->category_type()));

  view_ptr q = find_view(parent_id);
  settle_folder(*c, q);
  RECT rect = c->rect();
  policy_.prepare_element(v, q, rect);
  const int type = c->category_type();
  if (type != category_data::type_desktop) {
    apply_box_frame(v, look);
    if ((type == category_data::type_folder || type == category_data::type_navigation) && c->name().empty()) {
      // The folder's last part until the shell names it: a folder on a share may not answer for a long time.
      std::wstring folder = c->directory();
      trim_path_separators(folder);
      const wchar_t* last = ::PathFindFileNameW(folder.c_str());
      c->set_name(last && *last ? last : c->directory().c_str());
      retitle = true;
    }
  }
  const bool parent_is_tab_box = q && q->is_folder_category();
  const DWORD style = view_style(type, c->arrange_type(), parent_is_tab_box);
  const int parent_element = q ? q->element_id() : owner_.get_id();
  e.create(parent_element, rect, c->name(), style);
  if (e.get_id() == 0) return;

  e.send_message(WM_DPICHANGED, static_cast<WPARAM>(policy_.scale_of(v, q)), 0);
  if (type == category_data::type_navigation) {
    if (auto box = x_find_box(e.get_id())) box->set_tab_bar_autohide(false);
  }
  policy_.element_made(v);
  if (parent_is_tab_box) join_tab_box(v, q);
  x_send_message(parent_element, XM_LAYOUT, 0, 0);
  maps_.views[c->id()] = v;
  policy_.take_stored(v);
  if (retitle && !c->directory().empty()) ask_title(v);
}

void view_registry::ask_title(const view_ptr& v) {
  auto c = v->category();
  const std::uint32_t id = c->id();
  const std::wstring folder = c->directory();
  std::weak_ptr<category_data> asked = c;
  titles_.ask(folder, [this, id, folder, asked, old = c->name()](const std::wstring& title) {
    view_ptr box = maps_.view(id);
    auto record = box ? box->category() : nullptr;
    if (title.empty() || !record || record != asked.lock() || !same_name(record->directory(), folder)) return;
    // A name the user gave the box meanwhile stays.
    if (record->name() != old || old == title) return;
    view_list kids;
    box->child_views(kids);
    for (const view_ptr& k : kids) {
      if (!same_name(k->tag(), Ibox_view::kLeaderTag) || !k->category() || k->category()->name() != old) continue;
      // As the user's rename of the tab: the tab, its page and the title show the name.
      box->element().send_message(XM_TAB_TEXT, static_cast<WPARAM>(k->element_id()),
                                  reinterpret_cast<LPARAM>(title.c_str()));
    }
    // A tab of a tab box: its tab shows the name as well.
    const int parent = box->element().get_parent_id();
    if (auto tabs = x_find_box(parent); tabs && tabs->tab_index(box->element_id()) >= 0) {
      x_send_message(parent, XM_TAB_TEXT, static_cast<WPARAM>(box->element_id()),
                     reinterpret_cast<LPARAM>(title.c_str()));
    }
    record->set_name(title.c_str());
    box->element().send_message(XM_SET_BOX_TEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
    save_soon();
  });
}

bool view_registry::is_top_view(const view_ptr& v) const {
  if (!v) return false;
  if (std::find(top_.begin(), top_.end(), v) != top_.end()) return true;
  auto c = v->category();
  return c && policy_.is_top(*c);
}

bool view_registry::disband(const view_ptr& v) {
  if (!v || is_top_view(v)) return false;
  return dissolve(v);
}

bool view_registry::disband_top(const view_ptr& v) { return dissolve(v); }

bool view_registry::dissolve(const view_ptr& v) {
  if (!v) return false;
  policy_.before_disband();
  view_ptr p = parent_of(v);
  view_ptr receiver = policy_.receiver_of(v, p);
  if (receiver == v) receiver = nullptr;
  v->element().show(false);
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) dissolve(k);
  if (p) p->element().invalidate();
  maps_.hand_over_items(v, receiver, policy_.keeps_refused_items());
  if (p && p->is_folder_category()) {
    if (auto tabs = x_find_box(p->element_id())) tabs->detach_tab(v->element_ptr());
  }
  policy_.view_removed(v);
  v->element().destroy_window();
  maps_.forget_view(v);
  std::erase(top_, v);
  policy_.view_gone(v);
  return true;
}

view_ptr view_registry::directory_view(const std::wstring& path) const {
  if (path.empty()) return nullptr;
  std::wstring want = path;
  trim_path_separators(want);
  for (const auto& [id, v] : std::map<std::uint32_t, view_ptr>(maps_.views)) {
    if (v->category_type() != category_data::type_folder) continue;
    std::wstring dir = v->directory();
    trim_path_separators(dir);
    if (same_name(dir, want)) return v;
  }
  return nullptr;
}

void view_registry::for_each_view(const std::function<void(const view_ptr&)>& fn, bool children_first) const {
  for (const view_ptr& top : view_list(top_)) walk_views(top, fn, children_first);
}

}  // namespace desk
