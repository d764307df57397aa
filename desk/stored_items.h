#pragma once
// stored_items: the items a loaded desk cache stored, taken into their boxes a part at a time. With thousands of
// items, taking them all in the message that makes the boxes held the UI thread for a tenth of a second and more;
// the boxes are made at once and their items follow in posted messages, kPartItems at a time.
//
// The boxes come out as the one-pass take (box_maps::take_stored_items) makes them: only a box whose grid arranges
// itself waits (its items take the next places in record order, whatever the box's size or children), in the
// order the boxes were registered; any other view takes its items at once (an item that a box before it waits for
// stays that box's, as in the one pass). While
// items wait, the boxes' item map does not know them: whatever reads or changes the items or the views (a listing,
// the watcher's changes, a save, a box closed or moved, organising, a layout, the program's end) calls finish()
// first, so that nothing is lost, doubled or saved without them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "desk/box_maps.h"
#include "desk/box_view.h"

namespace desk {

class stored_items {
 public:
  // The message the container posts itself for the next part (beside the private messages of the desktop).
  static constexpr UINT kMsgTakePart = WM_APP + 0x2A1;
  static constexpr std::size_t kPartItems = 500;
  using exists_fn = std::function<bool(const app_data&)>;

  // `taken` is called each time the last waiting item came (by a part or by finish()).
  stored_items(box_maps& maps, exists_fn exists, std::function<void()> taken = {})
      : maps_(maps), exists_(std::move(exists)), taken_(std::move(taken)) {}

  // While deferring (a cache being loaded), a box whose grid arranges itself waits for take_part(); every other
  // view takes its items at once.
  void set_deferring(bool on) { deferring_ = on; }
  void take(const view_ptr& view);

  bool pending() const { return !waiting_.empty(); }
  // Whether an item of this path's hash still waits to be taken.
  bool holds(std::uint64_t hash) const;
  // Takes the next `count` items (a box whose last item came is laid out); true while more wait.
  bool take_part(std::size_t count = kPartItems);
  // Takes every item that waits, now.
  void finish();

 private:
  struct box {
    view_ptr view;
    app_list items;
    std::size_t next = 0;
  };
  box_maps& maps_;
  exists_fn exists_;
  std::function<void()> taken_;
  std::deque<box> waiting_;
  bool deferring_ = false;
};

}  // namespace desk
