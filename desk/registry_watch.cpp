/*
 * Passes value changes from the watcher to a stored callback, which start sets before the watcher
 * runs and stop clears after it has stopped.
 */
#include "desk/registry_watch.h"

namespace desk {

int registry_watch::add_key(HKEY root, const wchar_t* sub_key) {
  return watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, root, sub_key);
}

void registry_watch::start(std::function<void(int)> on_value_changed) {
  changed_ = std::move(on_value_changed);
  watcher_.start(this);
}

void registry_watch::stop() {
  watcher_.stop();
  changed_ = nullptr;
}

void registry_watch::value_changed(int index) {
  if (changed_) changed_(index);
}

}  // namespace desk
