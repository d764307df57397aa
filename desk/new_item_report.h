#pragma once
// The benchmark's report of new files: once the start has been reported painted, each file that comes onto the
// desktop is awaited until its item got its first icon, and reported once the paint that shows it has been made
// (the caller reports after the paints queued meanwhile, so that several icons share a paint as they would
// without the benchmark). An item removed before it was reported is forgotten.
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace desk {

class new_item_report {
 public:
  // Awaits the item of this hash (a file that came after the start's report).
  void await(std::uint64_t hash) { awaited_.insert(hash); }
  // The item got an icon: true when it was awaited (it is reported after the next paint), false otherwise.
  bool icon_delivered(std::uint64_t hash) {
    if (awaited_.erase(hash) == 0) return false;
    shown_.insert(hash);
    return true;
  }
  // The items painted since the last call, to be reported; none twice.
  std::size_t take_painted() {
    const std::size_t n = shown_.size();
    shown_.clear();
    return n;
  }
  // The item left before it was reported.
  void forget(std::uint64_t hash) {
    awaited_.erase(hash);
    shown_.erase(hash);
  }
  bool awaits_any() const { return !awaited_.empty(); }

 private:
  std::unordered_set<std::uint64_t> awaited_;
  std::unordered_set<std::uint64_t> shown_;
};

}  // namespace desk
