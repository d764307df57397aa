/*
 * Carries out what a user does with boxes: makes plain and folder boxes, opens items, and removes
 * boxes or pages. An action turns an id into a view, picks or makes the parent (the desktop view,
 * a box with tabs, or a new box wrapped round the old one), has view_registry create or disband
 * views, then moves tabs. Quick mode takes its own branches, since its root is a box that must
 * stay. Parents and tab positions are read before a detach or disband changes them.
 */
#include "desk/folder_boxes.h"

#include <shlwapi.h>

#include <algorithm>

#include "desk/view_registry.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/multi_boxes.h"
#include "desk/private_messages.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/item_sort.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"
#include "win/wait_guard.h"

namespace desk {

namespace {


// PathFindExtensionW points at the extension's dot, or at the closing null when there is none, so
// "a.LNK" matches whatever its case, while "a" compares an empty string and does not.
bool ends_with_lnk(const std::wstring& path) {
  const wchar_t* ext = ::PathFindExtensionW(path.c_str());
  return ext && ::lstrcmpiW(ext, L".lnk") == 0;
}

class shell_opener : public Iitem_opener {
 public:
  void resolve_shortcut(HWND, const std::wstring& link) override {
    frame::resolve_shortcut(link.c_str(), nullptr, nullptr, nullptr, 0);
  }
  void execute(HWND owner, const std::shared_ptr<app_data>& item, const std::wstring& directory) override {
    shell_execute_pidl(owner, nullptr, nullptr, directory.empty() ? nullptr : directory.c_str(), item->pidl());
  }
};

}  // namespace

void box_look_copy(const view_ptr& to, const view_ptr& from) {
  auto t = std::dynamic_pointer_cast<folder_box>(to);
  auto f = std::dynamic_pointer_cast<folder_box>(from);
  if (t && f) t->view()->copy_look_from(*f->view());
}

std::shared_ptr<Iitem_opener> shell_item_opener() { return std::make_shared<shell_opener>(); }

folder_boxes::folder_boxes(view_registry& views, multi_boxes* multi, folder_picker picker,
                           std::shared_ptr<Iitem_opener> opener)
    : views_(views), multi_(multi), picker_(std::move(picker)), opener_(std::move(opener)) {
  if (!picker_) picker_ = [](HWND owner_window) { return frame::browse_for_folder(owner_window); };
  if (!opener_) opener_ = shell_item_opener();
}

void folder_boxes::init_recent_box(category_data& c) {
  c.set_icon_size(SIZE{16, 16});
  c.set_list_view(true);
  c.set_lnk_arrow(0);
  c.set_sort_type(kSortGroupByTime);
  c.set_sort_upper(false);
}

view_ptr folder_boxes::directory_box_of(const std::wstring& path) const {
  return quick() ? views_.directory_view(path) : views_.directory_box(path);
}

// ---------------------------------------------------------------------------------------------------------------
// Creating

void folder_boxes::create_box(std::uint32_t box_id, POINT point) {
  view_ptr d = views_.view(box_id);
  if (!d) return;
  if (quick()) {
    // In quick mode the new box goes into the view itself when that is a multi box, else into its
    // parent. With neither, nothing is made, though a save is still asked for.
    view_ptr m = d->category_type() == category_data::type_multi ? d : parent_of(d);
    if (m) {
      const std::wstring dir = m->directory();
      view_ptr box = views_.create_view(lang_text(L"STRID_DESK_BOX"), 0, RECT{}, m->element_id(),
                                        category_data::type_category, L"", dir.c_str());
      if (box && m->is_folder_category()) m->select_tab(box);
    }
    views_.save_soon();
    return;
  }
  view_ptr g;
  RECT r{};
  if (d->is_desktop_view()) {
    g = d;
    // fit_child_rect supplies the size and the offset below moves its corner to the point: a
    // rectangle (10, 10, 210, 160) and point (300, 200) shift by (290, 190) to (300, 200, 500,
    // 350). In the other branches r stays empty.
    d->fit_child_rect(r);
    ::OffsetRect(&r, point.x - r.left, point.y - r.top);
  } else if (d->category_type() == category_data::type_multi) {
    g = d;
  } else if (view_ptr parent = parent_of(d); parent && parent->is_folder_category()) {
    g = parent;
  } else {
    // The box becomes the first tab of a multi box at its place, with its title position.
    const std::uint32_t title_type = d->category() ? d->category()->title_type() : category_data::kDefault;
    g = multi_->wrap_in_multi_box(d, [title_type](category_data& c) { c.set_title_type(title_type); });
    if (!g) return;
  }
  std::wstring name = lang_text(L"STRID_DESK_BOX");
  if (name.empty()) name = L"Box";
  const std::wstring dir = g->directory();
  view_ptr box = views_.create_view(name, 0, r, g->element_id(), category_data::type_category, L"",
                                    dir.empty() ? nullptr : dir.c_str());
  if (box && g->is_folder_category()) g->select_tab(box);
  views_.save_soon();
}

// Returns a path ready to bind a box to, or an empty string, which tells the caller to stop.
// Refusals other than a cancelled quick picker have shown their tip by then.
std::wstring folder_boxes::new_folder(bool recent, const POINT* at) {
  // The user's own choice of a folder for a new folder box (the Recent files box's folder too): it is looked at
  // before the box is made.
  const win::user_wait_allowed users_own;
  std::wstring path = recent ? frame::get_recent_folder() : picker_(views_.host());
  // A cancelled picker does nothing in the quick box.
  if (quick() && !recent && path.empty()) return {};
  trim_path_separators(path);
  path = with_drive_root(std::move(path));
  if (path.empty() || !::PathFileExistsW(path.c_str())) {
    get_xtips().show_tip(views_.host(), at, lang_text(L"STRID_DESK_NOT_PERMISSION"));
    views_.save_soon();
    return {};
  }
  // The swap comes before the duplicate test, so the test sees the path the box would really be
  // bound to.
  if (is_desktop_folder(path.c_str())) path = user_desktop_path();
  if (directory_box_of(path)) {
    get_xtips().show_tip(views_.host(), at, lang_text(L"STRID_DESK_DIRECTORY_EXIST"));
    views_.save_soon();
    return {};
  }
  return path;
}

// Returns the multi box that will hold a new tab for view_id: the view itself when it is one
// already, else a new one wrapped round it. r is written only when wrapping; otherwise the
// caller's value stands. An unknown id gives null.
view_ptr folder_boxes::quick_multi_box(int view_id, RECT& r) {
  view_ptr v = find_view(view_id);
  if (!v || v->category_type() == category_data::type_multi) return v;
  // The box becomes the first tab of a multi box in its place (the same tab of a box with tabs).
  view_ptr p = parent_of(v);
  r = rect_in(v->element(), p);
  const int parent_element = p ? p->element_id() : views_.owner().get_id();
  auto outer = p && p->is_folder_category() ? x_find_box(p->element_id()) : nullptr;
  // The position must be read before the detach. With tabs A, B, C and B wrapped, index is 1; B
  // leaves, and the new box M is put back at 1, giving A, M, C.
  const int index = p ? p->element().child_index(v->element_id()) : -1;
  if (outer) outer->detach_tab(v->element_ptr());
  view_ptr m = views_.create_view(v->element().get_name(), 0, r, parent_element, category_data::type_multi, L"",
                                  nullptr);
  if (!m) return nullptr;
  if (auto tabs = x_find_box(m->element_id())) tabs->attach_tab(v->element_ptr(), -1);
  if (outer) {
    outer->detach_tab(m->element_ptr());
    outer->attach_tab(m->element_ptr(), index);
    p->select_tab(m);
  }
  m->element().set_hover_expanded(v->element().get_hover_expanded());
  if (auto mc = m->category(); mc && v->category()) mc->set_sort_type(v->category()->sort_type());
  return m;
}

void folder_boxes::create_directory_box(bool recent, int view_id, POINT at) {
  const std::wstring path = new_folder(recent, quick() ? nullptr : &at);
  if (path.empty()) return;
  view_ptr g;
  RECT r{};
  if (quick()) {
    g = quick_multi_box(view_id, r);
  } else {
    // Outside quick mode the parent follows from where the user asked: the desktop view or a multi
    // box is used as it is, another view is wrapped first, and an unknown id falls back to the
    // main view.
    view_ptr v = find_view(view_id);
    if (v && v->is_desktop_view()) {
      g = v;
      g->fit_child_rect(r);
      POINT p = at;
      // The point comes in screen coordinates while the box's rectangle is relative to its parent,
      // so it is converted before the offset.
      g->element().screen_to_client(p);
      ::OffsetRect(&r, p.x - r.left, p.y - r.top);
    } else if (multi_boxes::is_multi(v)) {
      g = v;
    } else if (v) {
      g = multi_->wrap_in_multi_box(v);
    } else {
      g = views_.main_view();
      if (g) g->fit_child_rect(r);
    }
  }
  if (g) {
    const wchar_t* name = ::PathFindFileNameW(path.c_str());
    // The last path component is the title, "Plans" for "C:\Work\Plans"; the full path stands in
    // when that is empty. The init function is passed only for the recent files box.
    view_ptr box = views_.create_view(name && *name ? name : path.c_str(), 0, r, g->element_id(),
                                      category_data::type_folder, path, path.c_str(),
                                      recent ? &folder_boxes::init_recent_box : nullptr);
    if (box && multi_boxes::is_multi(g)) g->select_tab(box);
  }
  views_.save_soon();
}

// ---------------------------------------------------------------------------------------------------------------
// Opening

void folder_boxes::open_item(int box_id, const std::shared_ptr<app_data>& item) {
  if (!item) return;
  view_ptr r = box_id ? find_view(box_id) : nullptr;
  // A folder opens inside the desk only when internal_files() is on, the request came from a
  // folder box, and no box shows that path yet. Failing any of these, or with no parent to
  // navigate in, p is null and the shell opens the item.
  const bool navigate = r && frame::scenter::instance().internal_files() && item->kind() == app_data::kind_folder &&
                        r->category_type() == category_data::type_folder && !directory_box_of(item->path());
  view_ptr p = navigate ? parent_of(r) : nullptr;
  if (!p) {
    view_ptr box;
    if (auto c = item->category_id(); c != 0) box = views_.view(c);
    open_with_shell(*opener_, views_.host(), box, item);
    return;
  }
  view_ptr n;
  // From the desktop view, the folder box moves into a new navigation box at its own place and
  // becomes the first tab, with the opened folder added after it. close_page relies on that order.
  if (p->is_desktop_view()) {
    n = views_.create_view(r->element().get_name(), 0, rect_in(r->element(), p), p->element_id(),
                           category_data::type_navigation, L"", nullptr);
    if (!n) return;
    if (auto tabs = x_find_box(n->element_id())) tabs->attach_tab(r->element_ptr(), -1);
    n->element().set_hover_expanded(r->element().get_hover_expanded());
    box_look_copy(n, r);
  } else if (multi_boxes::is_multi(p)) {
    auto outer = x_find_box(p->element_id());
    if (!outer) return;
    // The navigation box first: when it cannot be made, the folder box stays the tab it was. It is made on the
    // primary monitor's desktop view (in the quick box: the quick box itself) and then moves into the tab's place.
    int staging = views_.owner().get_id();
    if (!quick()) {
      view_ptr primary = views_.main_view();
      if (!primary) return;
      staging = primary->element_id();
    }
    n = views_.create_view(r->element().get_name(), 0, RECT{}, staging, category_data::type_navigation, L"",
                           nullptr);
    if (!n) return;
    const int i = p->element().child_index(r->element_id());
    outer->detach_tab(r->element_ptr());
    if (auto tabs = x_find_box(n->element_id())) tabs->attach_tab(r->element_ptr(), -1);
    outer->attach_tab(n->element_ptr(), i);
    p->select_tab(n);
    box_look_copy(n, r);
  } else {
    n = p;
  }
  const wchar_t* name = ::PathFindFileNameW(item->path().c_str());
  view_ptr sub = views_.create_view(name ? name : item->path(), 0, RECT{}, n->element_id(), category_data::type_folder,
                                    item->path(), item->path().c_str());
  if (sub) n->select_tab(sub);
  views_.save_soon();
}

void open_with_shell(Iitem_opener& opener, HWND host, const view_ptr& box, const std::shared_ptr<app_data>& item) {
  const win::user_wait_allowed users_own;  // the user opens the item: the shell finds and starts it
  // Once the link has been resolved its file is looked for again; when it is not there, nothing is
  // executed.
  if (ends_with_lnk(item->path())) {
    opener.resolve_shortcut(host, item->path());
    if (!::PathFileExistsW(item->path().c_str())) return;
  }
  std::wstring directory = item->folder();
  if (box) {
    if (auto c = box->category()) {
      if (auto mapped = pidl_file_system_path(c->directory_pidl())) directory = *mapped;
    }
  }
  opener.execute(host, item, directory);
}

// ---------------------------------------------------------------------------------------------------------------
// Removing

bool folder_boxes::close_page(int element_id) {
  view_ptr v = element_id > 0 ? find_view(element_id) : nullptr;
  // The view must also be what the registry returns for its own box id; a view not registered
  // under it is refused.
  if (!v || views_.view(v->box_id()) != v) return false;
  view_ptr p = parent_of(v);
  // Only a folder opened by navigation closes: never the box's first page (the user's own folder box, whose
  // going would take its binding along), nor a tab of any other box.
  if (!p || p->category_type() != category_data::type_navigation) return false;
  auto tabs = x_find_box(p->element_id());
  // With tabs Home, A, B, closing A (index 1) passes, while Home (index 0) is refused. The count
  // test also keeps a box with a single tab from losing it.
  if (!tabs || tabs->get_tab_count() < 2 || tabs->tab_index(v->element_id()) < 1) return false;
  views_.disband(v);
  if (const int shown = tabs->get_current_tab()) x_set_focus(shown);
  return true;
}

void folder_boxes::remove_box(std::uint32_t box_id) {
  view_ptr v = views_.view(box_id);
  if (!quick()) {
    // Any program may post the removal with any id: a desktop view is no box a user removes.
    if (views_.is_top_view(v)) return;
    remove_step(v);
    return;
  }
  if (!v) return;
  const view_list& tops = views_.top_views();
  if (std::find(tops.begin(), tops.end(), v) != tops.end()) {
    remove_quick_root(v);
    return;
  }
  // A box with tabs left without any goes too (never the root).
  view_ptr p = parent_of(v);
  views_.disband(v);
  if (p && p->is_folder_category() && std::find(tops.begin(), tops.end(), p) == tops.end()) {
    auto tabs = x_find_box(p->element_id());
    if (!tabs || tabs->get_tab_count() == 0) views_.disband(p);
  }
}

void folder_boxes::remove_quick_root(const view_ptr& v) {
  // The quick box's root stays: it loses its tabs and its title buttons, and takes its own name again.
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) views_.disband(k);
  const std::wstring title = lang_text(L"STRID_DESK_QUICK_BOX");
  if (auto c = v->category()) c->set_name(title.c_str());
  // The text pointer is good for a sent message, as title lives to the end of the function; a
  // posted one would outlive it.
  v->element().send_message(XM_SET_BOX_TEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
  if (auto box = x_find_box(v->element_id())) {
    box->clear_title_buttons(0);
    box->clear_title_buttons(2);
  }
}

// Removes a box and climbs: a parent left without tabs is removed by the same call, until a parent
// is missing, is no folder category, or still has tabs. If multi box Y holds only X and X holds
// only v, removing v takes X and then Y.
void folder_boxes::remove_step(const view_ptr& v) {
  if (!v) return;
  view_ptr p = parent_of(v);
  views_.disband(v);
  if (!p || !p->is_folder_category()) return;
  auto tabs = x_find_box(p->element_id());
  const int left = tabs ? tabs->get_tab_count() : 0;
  if (left == 0) {
    remove_step(p);
  } else if (left == 1 && !p->is_desktop_view() && parent_of(p) && parent_of(p)->is_desktop_view()) {
    // The request is posted, so it is handled after this call and any recursion have returned. It
    // carries the element id rather than a pointer, as the box may be gone by then.
    views_.owner().post_message(kMsgDetachTab, static_cast<WPARAM>(p->element_id()), 0);
  }
}

}  // namespace desk
