#include "desk/folder_boxes.h"

#include <shlwapi.h>

#include "desk/desk_container.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/multi_boxes.h"
#include "desk/private_messages.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/item_sort.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace desk {

namespace {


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

folder_boxes::folder_boxes(desk_container& owner, multi_boxes& multi, folder_picker picker,
                           std::shared_ptr<Iitem_opener> opener)
    : owner_(owner), multi_(multi), picker_(std::move(picker)), opener_(std::move(opener)) {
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

// ---------------------------------------------------------------------------------------------------------------
// Creating

void folder_boxes::create_directory_box(bool recent, int view_id, POINT at) {
  std::wstring path = recent ? frame::get_recent_folder() : picker_(owner_.get_host());
  trim_path_separators(path);
  if (path.empty() || !::PathFileExistsW(path.c_str())) {
    get_xtips().show_tip(owner_.get_host(), &at, lang_text(L"STRID_DESK_NOT_PERMISSION"));
    owner_.post_save_later();
    return;
  }
  if (is_desktop_folder(path.c_str())) path = user_desktop_path();
  if (owner_.find_directory_box(path)) {
    get_xtips().show_tip(owner_.get_host(), &at, lang_text(L"STRID_DESK_DIRECTORY_EXIST"));
    owner_.post_save_later();
    return;
  }
  view_ptr v = find_view(view_id);
  view_ptr g;
  RECT r{};
  if (v && v->is_desktop_view()) {
    g = v;
    g->fit_child_rect(r);
    POINT p = at;
    g->element().screen_to_client(p);
    ::OffsetRect(&r, p.x - r.left, p.y - r.top);
  } else if (multi_boxes::is_multi(v)) {
    g = v;
  } else if (v) {
    g = multi_.wrap_in_multi_box(v);
  }
  if (!g && !v) {
    g = owner_.primary_desktop_view();
    if (g) g->fit_child_rect(r);
  }
  if (g) {
    const wchar_t* name = ::PathFindFileNameW(path.c_str());
    view_ptr box = owner_.create_view(name ? name : path.c_str(), 0, r, g->element_id(), category_data::type_folder,
                                      path, path.c_str(), recent ? &folder_boxes::init_recent_box : nullptr);
    if (box && multi_boxes::is_multi(g)) g->select_tab(box);
  }
  owner_.post_save_later();
}

// ---------------------------------------------------------------------------------------------------------------
// Opening

void folder_boxes::open_item(int box_id, const std::shared_ptr<app_data>& item) {
  if (!item) return;
  view_ptr r = box_id ? find_view(box_id) : nullptr;
  const bool navigate = r && frame::scenter::instance().internal_files() && item->kind() == app_data::kind_folder &&
                        r->category_type() == category_data::type_folder && !owner_.find_directory_box(item->path());
  view_ptr p = navigate ? parent_of(r) : nullptr;
  if (!p) {
    view_ptr box;
    if (auto c = item->category_id(); c != 0) box = owner_.view_by_box_id(c);
    open_with_shell(*opener_, owner_.get_host(), box, item);
    return;
  }
  view_ptr n;
  if (p->is_desktop_view()) {
    n = owner_.create_view(r->element().get_name(), 0, rect_in(r->element(), p), p->element_id(),
                           category_data::type_navigation, L"", nullptr);
    if (!n) return;
    if (auto tabs = x_find_box(n->element_id())) tabs->attach_tab(r->element_ptr(), -1);
    n->element().set_hover_expanded(r->element().get_hover_expanded());
    box_look_copy(n, r);
  } else if (multi_boxes::is_multi(p)) {
    auto outer = x_find_box(p->element_id());
    if (!outer) return;
    // The navigation box first: when it cannot be made, the folder box stays the tab it was.
    view_ptr primary = owner_.primary_desktop_view();
    if (!primary) return;
    n = owner_.create_view(r->element().get_name(), 0, RECT{}, primary->element_id(), category_data::type_navigation,
                           L"", nullptr);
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
  view_ptr sub = owner_.create_view(name ? name : item->path(), 0, RECT{}, n->element_id(), category_data::type_folder,
                                    item->path(), item->path().c_str());
  if (sub) n->select_tab(sub);
  owner_.post_save_later();
}

void open_with_shell(Iitem_opener& opener, HWND host, const view_ptr& box, const std::shared_ptr<app_data>& item) {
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

void folder_boxes::remove_box(std::uint32_t box_id) { remove_step(owner_.view_by_box_id(box_id)); }

void folder_boxes::remove_step(const view_ptr& v) {
  if (!v) return;
  view_ptr p = parent_of(v);
  owner_.disband_view(v);
  if (!p || !p->is_folder_category()) return;
  auto tabs = x_find_box(p->element_id());
  const int left = tabs ? tabs->get_tab_count() : 0;
  if (left == 0) {
    remove_step(p);
  } else if (left == 1 && !p->is_desktop_view() && parent_of(p) && parent_of(p)->is_desktop_view()) {
    owner_.post_message(kMsgDetachTab, static_cast<WPARAM>(p->element_id()), 0);
  }
}

}  // namespace desk
