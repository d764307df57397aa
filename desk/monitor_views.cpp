/*
 * Keeps the desktop views in step with the monitors, matching a view's tag with a monitor's device
 * name. follow_displays is the main path: it records the places, refreshes the monitor list, sizes
 * the host window, pairs views with monitors, then renames, creates or merges views, fits them and
 * restores places. The order carries the logic, since the snapshot needs the views as they were
 * and the restore computes its key from the views as they have become. move_boxes and move_items
 * carry the contents when a view goes or the primary monitor changes.
 */
#include "desk/monitor_views.h"

#include <algorithm>
#include <map>
#include <utility>

#include "desk/desk_util.h"
#include "desk/mirror_keeper.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "desk/view_registry.h"
#include "frame/multi_screen.h"
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace desk {

monitor_views::monitor_views(view_registry& views, mirror_keeper& mirrors,
                             std::function<frame::multi_screen&()> screens, std::function<void()> before_items_move)
    : views_(views), mirrors_(mirrors), screens_(std::move(screens)), before_items_move_(std::move(before_items_move)) {}

view_ptr monitor_views::for_monitor(const std::wstring& name) {
  if (name.empty()) return nullptr;
  for (const view_ptr& v : views_.top_views()) {
    if (v && same_name(v->tag(), name)) return v;
  }
  frame::monitor_info mon;
  if (!screens_().has_monitor(name) || !screens_().find_monitor(name, mon, true)) return nullptr;
  return views_.create_view(name, 0, mon.info.rcWork, 0, category_data::type_desktop, name, nullptr);
}

view_ptr monitor_views::primary() { return for_monitor(screens_().primary_name()); }

bool monitor_views::is_primary(const view_ptr& view) {
  return view && same_name(view->tag(), screens_().primary_name());
}

void monitor_views::create_for_all() {
  std::vector<frame::monitor_info> list;
  screens_().monitor_list(list, true);
  // for_monitor returns a view that already exists, so calling this again makes no duplicates.
  for (const auto& m : list) for_monitor(m.info.szDevice);
}

// Either list may be null, and the ids are appended to what the lists already hold.
void monitor_views::snap_targets(std::vector<int>* views, std::vector<int>* boxes) const {
  for (const view_ptr& v : views_.top_views()) {
    if (views) views->push_back(v->element_id());
    if (boxes) {
      for (int id : v->element().children()) boxes->push_back(id);
    }
  }
}

bool monitor_views::follow_displays(bool restore_places, bool& keep_loaded_places) {
  std::vector<frame::monitor_info> list;
  screens_().monitor_list(list, true);
  // The places are remembered under the set the list still describes: none after a change that left no monitor.
  const std::uint64_t leaving = list.empty() ? 0 : mirrors_.snapshot();
  screens_().refresh();
  screens_().monitor_list(list, true);
  // No monitor at all (a display switched off, a dock or remote session reconnecting): the views stay as they
  // are until a change brings monitors back; there is nothing to pair them with or move them to.
  if (list.empty()) return false;
  // Taken after the early return above, so a change that leaves no monitor does not use up the
  // flag.
  const bool keep_places = std::exchange(keep_loaded_places, false);
  if (HWND host = views_.host()) {
    const RECT vr = screens_().virtual_rect(true);
    // A child window is placed in its parent's coordinates and so starts at 0, 0. A top-level
    // window needs the origin of the virtual screen, which is negative when a monitor lies left of
    // the primary one.
    if (::GetParent(host) || (::GetWindowLongPtrW(host, GWL_STYLE) & WS_CHILD)) {
      ::MoveWindow(host, 0, 0, vr.right - vr.left, vr.bottom - vr.top, TRUE);
    } else {
      const RECT sr = screens_().virtual_rect(false);
      ::MoveWindow(host, sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top, TRUE);
    }
    ::SendMessageW(host, WM_SIZE, 0, 0);
  }

  // Entry i describes top view i, and the pairing answers with these indexes, so the order of the
  // two lists must agree.
  std::vector<view_facts> facts;
  for (const view_ptr& v : views_.top_views()) {
    view_facts f;
    f.tag = v->tag();
    f.rect = rect_in(v->element(), nullptr);
    auto c = v->category();
    f.primary = c && c->primary();
    f.name = v->element().get_name();
    facts.push_back(f);
  }
  std::map<std::wstring, RECT> monitors;
  for (const auto& m : list) monitors[m.info.szDevice] = m.info.rcWork;

  pairing p = pair_views_with_monitors(facts, monitors);
  for (const auto& [index, name] : p.renames) {
    const view_ptr& v = views_.top_views()[index];
    v->element().set_name(name);
    if (auto c = v->category()) {
      // for_monitor and fit look a view up by this tag, so it has to carry the new name before
      // they run.
      c->set_category_tag(name.c_str());
      c->set_name(name.c_str());
    }
  }
  // No view lost its monitor and no monitor is new, so at most the primary role has moved. This
  // must come before fit, which overwrites the old primary flags that follow_primary reads.
  if (p.orphans.empty() && p.new_names.empty()) follow_primary();
  for (const std::wstring& name : p.new_names) for_monitor(name);
  if (!p.orphan_views.empty()) {
    view_list orphans;
    // Indexes become pointers before any view is disbanded; removing view 1 would otherwise turn
    // view 2 into view 1.
    for (size_t index : p.orphan_views) orphans.push_back(views_.top_views()[index]);
    merge_orphans(orphans);
  }
  for (const view_ptr& v : view_list(views_.top_views())) fit(v);
  // A layout brings its own places; otherwise the arrangement remembered for the new set comes back (never the
  // one of the set just left, see mirror_keeper).
  if (restore_places && !keep_places) mirrors_.restore(leaving);
  // Comes last so that scaled, merged and restored boxes are all tested where they end up.
  keep_boxes_visible();
  views_.save_soon();
  return true;
}

void monitor_views::fit(const view_ptr& v) {
  auto c = v ? v->category() : nullptr;
  if (!c) return;
  c->set_primary(screens_().is_primary(c->category_tag().c_str()));
  frame::monitor_info mon;
  if (!screens_().find_monitor(c->category_tag(), mon, true)) return;
  xwnd& e = v->element();
  const int percent = monitor_scale_percent(screens_().monitor_handle(c->category_tag(), false));
  if (percent != e.get_dpi()) e.send_message(WM_DPICHANGED, static_cast<WPARAM>(percent), 0);
  const RECT work = mon.info.rcWork;
  // Read before set_pos; afterwards it would equal the work area and both ratios would be 1.
  const SIZE old = e.get_size();
  e.set_pos(work, 0);
  // A view growing from 1280 to 1920 pixels wide gives 1.5. An empty old size gives 1.0 instead of
  // a division by zero.
  double rx = old.cx > 0 ? static_cast<double>(work.right - work.left) / old.cx : 1.0;
  double ry = old.cy > 0 ? static_cast<double>(work.bottom - work.top) / old.cy : 1.0;
  for (int id : std::vector<int>(e.children())) {
    // The ratios travel as pointers to locals, so this has to be a call that returns after
    // handling; a posted message would find them gone.
    x_send_message(id, kMsgDisplayChange, reinterpret_cast<WPARAM>(&rx), reinterpret_cast<LPARAM>(&ry));
  }
}

void monitor_views::follow_primary() {
  std::vector<view_facts> facts;
  for (const view_ptr& v : views_.top_views()) {
    auto c = v->category();
    facts.push_back({v->tag(), {}, c && c->primary(), v->element().get_name()});
  }
  // The pair holds indexes into the top views: the view to empty, then the view to fill.
  if (auto move = primary_move(facts, screens_().primary_name())) {
    move_boxes(views_.top_views()[move->first], views_.top_views()[move->second]);
    move_items(views_.top_views()[move->first], views_.top_views()[move->second]);
  }
}

void monitor_views::merge_orphans(const view_list& orphans) {
  for (const view_ptr& v : orphans) {
    view_ptr p = primary();
    // Never dissolved without a view to take its boxes and items (none, or the orphan is that view itself).
    if (!v || !p || p == v) continue;
    move_boxes(v, p);
    // The boxes are moved out first, so none still belongs to the view when it is disbanded.
    views_.disband_top(v);
    p->select_none_and_home();
  }
}

void monitor_views::keep_boxes_visible() {
  for (const view_ptr& d : view_list(views_.top_views())) {
    const RECT r = rect_in(d->element(), nullptr);
    for (int id : std::vector<int>(d->element().children())) {
      view_ptr b = find_view(id);
      if (!b) continue;
      xwnd& e = b->element();
      RECT s = rect_in(e, nullptr);
      RECT t{};
      e.get_title_rect(t);
      const SIZE min = e.get_min_size();
      if (box_needs_pull_back(r, s, t, min.cx, min.cy)) {
        // The test above works in screen coordinates; set_pos needs the place within the view.
        d->element().screen_rect_to_client(s);
        d->fit_child_rect(s);
        e.set_pos(s, 0);
      }
    }
  }
}

void monitor_views::move_boxes(const view_ptr& from, const view_ptr& to) {
  if (!from || !to || from == to) return;
  const RECT fr = rect_in(from->element(), nullptr);
  const RECT tr = rect_in(to->element(), nullptr);
  for (int id : std::vector<int>(from->element().children())) {
    view_ptr b = find_view(id);
    if (!b) continue;
    // Sent before the rectangle is read, so that any change of size the new scale brings is part
    // of what gets converted.
    b->element().send_message(WM_DPICHANGED, static_cast<WPARAM>(to->element().get_dpi()), 0);
    RECT r = rect_in(b->element(), nullptr);
    from->element().screen_rect_to_client(r);
    const int fw = fr.right - fr.left, fh = fr.bottom - fr.top;
    if (fw > 0 && fh > 0) {
      // All four edges are scaled, so the size changes with the place: from 1920 x 1080 to 960 x
      // 540 both factors are 0.5, and 100,100,370,420 becomes 50,50,185,210. Fractions are cut
      // off.
      const double sx = static_cast<double>(tr.right - tr.left) / fw;
      const double sy = static_cast<double>(tr.bottom - tr.top) / fh;
      r = RECT{static_cast<LONG>(r.left * sx), static_cast<LONG>(r.top * sy), static_cast<LONG>(r.right * sx),
               static_cast<LONG>(r.bottom * sy)};
    }
    to->validate_child_rect(r);
    // New parent first, because the rectangle is relative to it.
    b->element().set_parent(to->element_id());
    b->element().set_pos(r, 0);
  }
}

void monitor_views::move_items(const view_ptr& from, const view_ptr& to) {
  if (!from || !to || from == to) return;
  // Called before the items are collected, so that any it brings in are moved along.
  if (before_items_move_) before_items_move_();
  auto c = from->category();
  if (!c) return;
  app_list items;
  c->get_apps(items);
  to->clear_sorted();
  for (const auto& item : items) {
    from->remove_app(item);
    // The old slot number belonged to the other view; -1 clears it before the item is added here.
    item->set_position(-1);
    to->add_app(item);
  }
  to->relayout(true);
}

}  // namespace desk
