/*
 * Queues the items of self-arranging boxes and hands them to the maps from the front, each box's
 * next index marking how far it got. A view that takes its items at once leaves out those still
 * queued. A drained box is laid out, and an emptied queue fires the callback.
 */
#include "desk/stored_items.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_set>

#include "desk/bench_probe.h"

namespace desk {

void stored_items::take(const view_ptr& view) {
  if (!view) return;
  auto c = view->category();
  if (!c) return;
  if (deferring_ && view->is_auto_arranged()) {
    box& b = waiting_.emplace_back();
    b.view = view;
    c->get_apps(b.items);
    view->clear_sorted();
    return;
  }
  if (!pending()) {
    maps_.take_stored_items(view, exists_);
    return;
  }
  // An item stored in two boxes stays in the first one: one that a box before this one still waits to take is not
  // taken here.
  std::unordered_set<std::uint64_t> waiting;
  for (const box& b : waiting_) {
    for (std::size_t i = b.next; i < b.items.size(); ++i) {
      if (b.items[i]) waiting.insert(b.items[i]->hash());
    }
  }
  maps_.take_stored_items(view, [&](const app_data& item) { return !waiting.count(item.hash()) && exists_(item); });
}

bool stored_items::holds(std::uint64_t hash) const {
  for (const box& b : waiting_) {
    for (std::size_t i = b.next; i < b.items.size(); ++i) {
      if (b.items[i] && b.items[i]->hash() == hash) return true;
    }
  }
  return false;
}

bool stored_items::take_part(std::size_t count) {
  while (count > 0 && !waiting_.empty()) {
    box& b = waiting_.front();
    // With 1100 items and parts of 500, n is 500, 500, then 100; the 400 left over go to the next
    // box. An empty box gives 0 and is popped at no cost.
    const std::size_t n = std::min(count, b.items.size() - b.next);
    maps_.take_stored_part(b.view, std::span(b.items).subspan(b.next, n), exists_);
    b.next += n;
    count -= n;
    if (b.next == b.items.size()) {
      // Moved out first, since the pop destroys b; relayout then runs with this box already off
      // the queue.
      const view_ptr view = std::move(b.view);
      waiting_.pop_front();
      view->relayout(true);
      if (waiting_.empty() && taken_) taken_();
    }
  }
  return pending();
}

void stored_items::finish() {
  if (pending()) bench_probe::mark("cache items taken at once");
  // The cast gives the largest size_t, so count never cuts a box short.
  while (take_part(static_cast<std::size_t>(-1))) {
  }
}

}  // namespace desk
