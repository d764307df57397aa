#include "frame/work_before_end.h"

#include <algorithm>
#include <vector>

namespace frame {
namespace {

// Never freed: an owner kept until the process ends may go after the statics.
std::vector<Iwork_before_end*>& owners() {
  static auto* list = new std::vector<Iwork_before_end*>;
  return *list;
}

bool registered(Iwork_before_end* owner) {
  const auto& list = owners();
  return std::find(list.begin(), list.end(), owner) != list.end();
}

// A finish answers what is sent meanwhile: an owner may come or go while the others are asked.
template <class Fn>
void each_owner(const Fn& ask) {
  const std::vector<Iwork_before_end*> now = owners();
  for (Iwork_before_end* owner : now) {
    if (registered(owner)) ask(*owner);
  }
}

}  // namespace

void add_work_before_end(Iwork_before_end* owner) {
  if (owner && !registered(owner)) owners().push_back(owner);
}

void remove_work_before_end(Iwork_before_end* owner) {
  auto& list = owners();
  list.erase(std::remove(list.begin(), list.end(), owner), list.end());
}

void finish_work_before_end() {
  each_owner([](Iwork_before_end& owner) { owner.finish_work(); });
}

void give_up_work_before_end() {
  each_owner([](Iwork_before_end& owner) { owner.give_up_work(); });
}

}  // namespace frame
