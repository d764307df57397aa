/*
 * Remembers where boxes and loose items lie on the desktop views and puts them back when the same
 * set of monitors returns. snapshot builds a mirror from the live views and files it in map_ under
 * the key from current_key. restore computes that key again, lets find choose a mirror and has
 * restore_view apply it view by view, matched by element name. is_valid runs on both paths, so a
 * stored mirror is tested again against the boxes that exist now. The keys come from the views,
 * not the monitors, so a snapshot belongs before the views change and a restore after.
 */
#include "desk/mirror_keeper.h"

#include <algorithm>

#include "desk/view_registry.h"
#include "items/item_sort.h"
#include "xlib/xwnd.h"

namespace desk {

namespace {

bool stands_on_desktop(const view_ptr& box) {
  view_ptr parent = find_view(box->element().get_parent_id());
  return parent && parent->is_desktop_view();
}

}  // namespace

std::uint64_t mirror_keeper::current_key(std::uint64_t* second) const {
  std::vector<monitor_set_entry> set;
  for (const view_ptr& v : views_.top_views()) {
    const RECT r = rect_in(v->element(), nullptr);
    auto c = v->category();
    set.push_back({v->tag(), r.right - r.left, r.bottom - r.top, v->element().get_dpi(), c && c->primary()});
  }
  return mirror_key(set, second);
}

std::uint64_t mirror_keeper::snapshot() {
  auto m = std::make_shared<multi_mirror>();
  m->hash = current_key(&m->second_hash);
  for (const view_ptr& v : views_.top_views()) {
    auto s = std::make_shared<screen_mirror>();
    auto c = v->category();
    s->name = v->element().get_name();
    if (c) {
      s->arrange_type = c->arrange_type();
      s->sort_type = c->sort_type();
      s->icon_size_cx = c->icon_size().cx;
      s->icon_size_cy = c->icon_size().cy;
    }
    for (int id : v->element().children()) {
      view_ptr b = find_view(id);
      if (!b) continue;
      RECT r = rect_in(b->element(), nullptr);
      // Kept relative to the view, so the rectangle can go straight to set_pos in restore_view
      // wherever the monitor then lies on the virtual screen.
      v->element().screen_rect_to_client(r);
      s->boxs[b->box_id()] = r;
    }
    if (c) {
      for (const auto& item : c->apps()) {
        if (item->in_view()) s->apphashs[item->hash()] = item->position();
      }
    }
    m->smirrors[s->name] = s;
  }
  // A refused mirror leaves the entry already stored under this key as it was.
  if (is_valid(*m)) map_[m->hash] = m;
  return m->hash;
}

bool mirror_keeper::is_valid(const multi_mirror& m) const {
  for (const auto& [name, s] : m.smirrors) {
    if (!s) continue;
    std::vector<RECT> rects;
    for (const auto& [id, r] : s->boxs) {
      view_ptr b = views_.view(id);
      if (!b) continue;
      RECT shown = r;
      if (!b->element().is_expanded()) {
        // The expanded state is read from the live box, not from the mirror, so the same mirror
        // can pass or fail as boxes are rolled up.
        RECT strip{};
        b->element().split_title_rect(strip, &shown, nullptr, nullptr);
        shown = strip;
      }
      rects.push_back(shown);
    }
    if (!rects_allow_mirror(rects)) return false;
  }
  return true;
}

std::shared_ptr<multi_mirror> mirror_keeper::find(std::uint64_t key, std::uint64_t second,
                                                  std::uint64_t leaving) const {
  // An exact match on the key being left ends the search here; it does not go on to the second
  // key.
  if (auto it = map_.find(key); it != map_.end()) return key == leaving ? nullptr : it->second;
  for (const auto& [k, m] : map_) {
    // Zero stands for a mirror without a second key and matches nothing.
    if (m && k != leaving && m->second_hash != 0 && m->second_hash == second) return m;
  }
  return nullptr;
}

bool mirror_keeper::restore(std::uint64_t leaving) {
  std::uint64_t second = 0;
  const std::uint64_t key = current_key(&second);
  std::shared_ptr<multi_mirror> m = find(key, second, leaving);
  if (!m || !is_valid(*m)) return false;
  for (const view_ptr& v : view_list(views_.top_views())) {
    auto it = m->smirrors.find(v->element().get_name());
    if (it != m->smirrors.end() && it->second) restore_view(v, *it->second);
  }
  return true;
}

void mirror_keeper::restore_view(const view_ptr& v, const screen_mirror& s) {
  auto c = v->category();
  if (!c) return;
  if (s.icon_size_cx > 0 && s.icon_size_cy > 0) v->set_icon_size(SIZE{s.icon_size_cx, s.icon_size_cy});
  if (s.arrange_type != 0) v->set_arrange_type(s.arrange_type);
  for (const auto& [id, rect] : s.boxs) {
    view_ptr b = views_.view(id);
    if (!b || !stands_on_desktop(b)) continue;  // gone, or a tab now
    xwnd& e = b->element();
    if (e.get_parent_id() != v->element_id()) e.set_parent(v->element_id());
    // Scale first, place last: the remembered rectangle overrides any resizing the scale message
    // causes.
    e.send_message(WM_DPICHANGED, static_cast<WPARAM>(v->element().get_dpi()), 0);
    e.set_pos(rect, 0);
  }
  v->clear_sorted();
  // By slot; of two items remembered at one slot the smaller hash (met first) wins.
  std::map<std::int32_t, std::uint64_t> by_slot;
  for (const auto& [hash, pos] : s.apphashs) by_slot.emplace(pos, hash);
  for (const auto& [pos, hash] : by_slot) {
    auto found = views_.maps().items.find(hash);
    if (found == views_.maps().items.end() || !found->second) continue;
    const std::shared_ptr<app_data> item = found->second;
    // An item already on this view just changes slot, one on another desktop view is brought over,
    // and one since filed in a box stays there.
    if (item->category_id() == v->box_id()) {
      v->move_app_to(item, v, pos, false);
    } else if (view_ptr holder = views_.view(item->category_id()); holder && holder->is_desktop_view()) {
      holder->move_app_to(item, v, pos, false);
    }
  }
  // After the moves, which sort the view by hand: the remembered sort holds. One that is no sort (a damaged
  // mirror.cache) leaves the view's own.
  if (s.sort_type >= kSortName && s.sort_type <= kSortGroupByTime) c->set_sort_type(s.sort_type);
  v->relayout(true);
}

}  // namespace desk
