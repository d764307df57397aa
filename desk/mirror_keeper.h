#pragma once
// mirror_keeper: the container's memory of where the boxes and the loose desktop items lay for every set of
// monitors it has seen (`mirror_map`, one multi_mirror per set, read from and written to "mirror.cache"). The
// relayout of a display change takes a snapshot of the set it leaves and then restores the set it arrives at;
// a snapshot is stored only when it is valid (no two boxes of one monitor overlap by more than 10 x 10 pixels,
// rolled-up boxes counted by their title strips).
//
// A restore never applies the mirror of the set the relayout is leaving: for an unchanged set that mirror is
// either the snapshot just taken (a no-op) or, when that snapshot was refused, an older arrangement the user
// has since changed; after a change of the primary monitor alone it would undo the move of the boxes to the
// new primary view. A set not found under its key is looked up by its second key (the monitors without the
// primary flag, in list order), kept with each mirror.
#include <cstdint>
#include <vector>

#include "desk/box_view.h"
#include "desk/multi_mirror.h"

namespace desk {

class view_registry;

class mirror_keeper {
 public:
  explicit mirror_keeper(view_registry& views) : views_(views) {}

  mirror_map_t& map() { return map_; }
  const mirror_map_t& map() const { return map_; }

  // The key of the current set of desktop views (and its second key when asked).
  std::uint64_t current_key(std::uint64_t* second = nullptr) const;
  // Records the current set; the mirror is stored only when valid. Answers the key of the set either way.
  std::uint64_t snapshot();
  // Moves the boxes standing on desktops and the loose items back to the places remembered for the current set,
  // unless the mirror found is the one stored under `leaving`. True when a mirror was applied.
  bool restore(std::uint64_t leaving);
  // The validity test of a stored or new mirror against the views that exist now.
  bool is_valid(const multi_mirror& mirror) const;

 private:
  std::shared_ptr<multi_mirror> find(std::uint64_t key, std::uint64_t second, std::uint64_t leaving) const;
  void restore_view(const view_ptr& view, const screen_mirror& screen);

  view_registry& views_;
  mirror_map_t map_;
};

}  // namespace desk
