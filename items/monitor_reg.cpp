#include "items/monitor_reg.h"

namespace {

bool watchable_root(HKEY root) {
  return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_USERS;
}

// The watch outlives the thread that armed it (Windows 8 and later; refused by older systems).
constexpr DWORD kThreadAgnostic = 0x10000000;  // REG_NOTIFY_THREAD_AGNOSTIC

}  // namespace

monitor_reg::monitor_reg() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), sink_(this) {
  for (UINT message : {kNameMessage, kAttributesMessage, kLastSetMessage, kSecurityMessage}) {
    sink_.add(message, [](monitor_reg* self, HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
      self->deliver(m, w);
      return 0;
    });
  }
}

monitor_reg::~monitor_reg() {
  sink_.clear_callbacks();
  stop();
  // worker_ (declared last) goes first and waits for the worker; the keys close after it.
}

UINT monitor_reg::message_of(DWORD filter) {
  switch (filter) {
    case REG_NOTIFY_CHANGE_NAME: return kNameMessage;
    case REG_NOTIFY_CHANGE_ATTRIBUTES: return kAttributesMessage;
    case REG_NOTIFY_CHANGE_LAST_SET: return kLastSetMessage;
    case REG_NOTIFY_CHANGE_SECURITY: return kSecurityMessage;
    default: return 0;
  }
}

bool monitor_reg::arm(key_watch& w) {
  ::ResetEvent(w.event.get());
  if (w.key.notify_change(w.watch_subtree, w.filter | kThreadAgnostic, w.event.get())) return true;
  if (w.key.last_status() == ERROR_INVALID_PARAMETER &&
      w.key.notify_change(w.watch_subtree, w.filter, w.event.get())) {
    return true;
  }
  ::ResetEvent(w.event.get());
  return false;
}

int monitor_reg::add_key(bool watch_subtree, DWORD filter, HKEY root, const wchar_t* sub_key) {
  if (!watchable_root(root) || !sub_key) return -1;
  auto watch = std::make_unique<key_watch>();
  watch->event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!watch->event) return -1;
  if (!watch->key.open(root, sub_key, KEY_READ)) return -1;
  watch->watch_subtree = watch_subtree;
  watch->filter = filter;
  watch->sub_key = sub_key;
  if (!arm(*watch)) return -1;
  watch->armed = true;
  std::lock_guard<std::mutex> l(lock_);
  if (!wake_ || static_cast<int>(keys_.size()) >= kMaxKeys) return -1;
  keys_.push_back(std::move(watch));
  ::SetEvent(wake_.get());
  return static_cast<int>(keys_.size()) - 1;
}

bool monitor_reg::start(Imonitor_reg_event* listener) {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (!listener || !wake_) return false;
    listener_ = listener;
  }
  stop_ = false;
  return worker_.post_task(this, kTaskName, false);
}

bool monitor_reg::stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (wake_) ::SetEvent(wake_.get());
  }
  worker_.stop();
  std::lock_guard<std::mutex> l(lock_);
  listener_ = nullptr;
  return true;
}

int monitor_reg::key_count() const {
  std::lock_guard<std::mutex> l(lock_);
  return static_cast<int>(keys_.size());
}

bool monitor_reg::closed() const {
  std::lock_guard<std::mutex> l(lock_);
  return !wake_ && keys_.empty();
}

void monitor_reg::run(const wchar_t* task) {
  if (!task || ::CompareStringOrdinal(task, -1, kTaskName, -1, TRUE) != CSTR_EQUAL) return;
  // The worker's own view of the keys: which are armed, and which can no longer be armed.
  struct watched {
    key_watch* watch;
    bool armed;
    bool dead;
  };
  std::vector<watched> mine;
  std::vector<HANDLE> handles;
  std::vector<size_t> index_of;
  HANDLE wake = nullptr;
  while (!stop_) {
    {
      std::lock_guard<std::mutex> l(lock_);
      wake = wake_.get();
      for (size_t i = mine.size(); i < keys_.size(); ++i) mine.push_back({keys_[i].get(), keys_[i]->armed, false});
    }
    if (!wake) break;
    ++turns_;
    handles.clear();
    index_of.clear();
    for (size_t i = 0; i < mine.size(); ++i) {
      watched& w = mine[i];
      if (w.dead) continue;
      if (!w.armed) {
        if (!arm(*w.watch)) {
          // Deleted under the watcher, for instance: its change (if any) was reported, and it is not waited
          // for again, so its event cannot keep the worker turning.
          w.dead = true;
          continue;
        }
        w.armed = true;
      }
      handles.push_back(w.watch->event.get());
      index_of.push_back(i);
    }
    handles.push_back(wake);
    const DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + index_of.size()) {
      const size_t i = index_of[result - WAIT_OBJECT_0];
      // Armed again before the report goes out: a change made once the listener has seen the report is caught
      // (armed after it, a change in between would be lost). A key that cannot be armed is tried next turn.
      mine[i].armed = arm(*mine[i].watch);
      if (const UINT message = message_of(mine[i].watch->filter)) {
        ::PostMessageW(sink_.window(), message, static_cast<WPARAM>(i), 0);
      }
    } else if (result == WAIT_FAILED) {
      // Nothing to wait on that works: sleep until a key is added or the watcher stops.
      ::WaitForSingleObject(wake, INFINITE);
    }
  }
}

void monitor_reg::finished(const wchar_t* task) {
  if (!task || ::CompareStringOrdinal(task, -1, kTaskName, -1, TRUE) != CSTR_EQUAL) return;
  std::lock_guard<std::mutex> l(lock_);
  keys_.clear();
  wake_.reset();
}

void monitor_reg::deliver(UINT message, WPARAM index) {
  Imonitor_reg_event* listener = nullptr;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (index >= keys_.size()) return;
    listener = listener_;
  }
  if (!listener) return;
  const int i = static_cast<int>(index);
  switch (message) {
    case kNameMessage: listener->subkeys_changed(i); break;
    case kAttributesMessage: listener->attributes_changed(i); break;
    case kLastSetMessage: listener->value_changed(i); break;
    case kSecurityMessage: listener->security_changed(i); break;
    default: break;
  }
}
