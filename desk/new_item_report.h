#pragma once
// The benchmark's report of new files: once the start has been reported painted, each file that comes onto the
// desktop is awaited until the answer for its icon has been painted in its box; then it is reported once. An item
// removed before it was painted is forgotten.
#include <cstdint>
#include <unordered_set>

namespace desk {

class new_item_report {
 public:
  // Awaits the item of this hash (a file that came after the start's report).
  void await(std::uint64_t hash) { awaited_.insert(hash); }
  // True once for an awaited item: its icon has been painted, the caller reports it.
  bool take(std::uint64_t hash) { return awaited_.erase(hash) > 0; }
  // The item left before it was painted.
  void forget(std::uint64_t hash) { awaited_.erase(hash); }
  bool empty() const { return awaited_.empty(); }

 private:
  std::unordered_set<std::uint64_t> awaited_;
};

}  // namespace desk
