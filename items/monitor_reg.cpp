#include "items/monitor_reg.h"

#include <condition_variable>
#include <list>

namespace {

bool watchable_root(HKEY root) {
  return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_USERS;
}

// The watch outlives the thread that armed it (Windows 8 and later; refused by older systems).
constexpr DWORD kThreadAgnostic = 0x10000000;  // REG_NOTIFY_THREAD_AGNOSTIC

constexpr const wchar_t* kWaitTask = L"registry_wait";

}  // namespace

// The waiting threads of every watcher alive: lanes of at most kMaxKeys keys, each with its thread, its wake
// event and its keys. Everything below is guarded by lock_; a lane's thread lets go of the lock only while it
// waits, and keeps the keys it waits on in the lane until it has looked at them again.
class monitor_reg::wait_hub {
 public:
  static std::shared_ptr<wait_hub> shared() {
    static std::mutex made_lock;
    static std::weak_ptr<wait_hub> made;
    std::lock_guard<std::mutex> l(made_lock);
    std::shared_ptr<wait_hub> hub = made.lock();
    if (!hub) {
      hub.reset(new wait_hub());
      made = hub;
    }
    return hub;
  }

  ~wait_hub() {
    {
      std::lock_guard<std::mutex> l(lock_);
      ending_ = true;
      for (auto& lane : lanes_) ::SetEvent(lane->wake.get());
    }
    lanes_.clear();  // each lane's worker is waited for as it goes
  }

  // Adds an armed key of `owner`, waited on at once when the owner is started; false when no lane can take it.
  bool add(monitor_reg* owner, key_watch* watch, WPARAM index, HWND sink, bool live) {
    std::lock_guard<std::mutex> l(lock_);
    lane* room = nullptr;
    for (auto& lane : lanes_) {
      if (lane->keys.size() < static_cast<size_t>(kMaxKeys)) {
        room = lane.get();
        break;
      }
    }
    if (!room) {
      auto made = std::make_unique<lane>(this);
      if (!made->wake) return false;
      room = made.get();
      lanes_.push_back(std::move(made));
    }
    room->keys.push_back({owner, watch, index, sink, live, watch->armed, false, false});
    if (live) wake_lane(*room);
    return true;
  }

  // The owner's keys are waited on from now on.
  void start(monitor_reg* owner) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto& lane : lanes_) {
      bool touched = false;
      for (entry& e : lane->keys) {
        if (e.owner == owner && !e.gone && !e.live) e.live = touched = true;
      }
      if (touched) wake_lane(*lane);
    }
  }

  // Returns once no thread waits on, arms or reports the owner's keys.
  void remove(monitor_reg* owner) {
    std::unique_lock<std::mutex> l(lock_);
    std::vector<std::pair<lane*, std::uint64_t>> waits;
    for (auto& lane : lanes_) {
      bool touched = false;
      for (entry& e : lane->keys) {
        if (e.owner == owner) e.gone = touched = true;
      }
      if (!touched) continue;
      if (lane->running) {
        ++lane->generation;
        ::SetEvent(lane->wake.get());
        waits.push_back({lane.get(), lane->generation});
      } else {
        lane->drop_gone();
      }
    }
    for (const auto& [lane, generation] : waits) {
      seen_.wait(l, [&] { return !lane->running || lane->seen >= generation; });
      if (!lane->running) lane->drop_gone();
    }
  }

  std::uint64_t turns() const {
    std::lock_guard<std::mutex> l(lock_);
    return turns_;
  }

 private:
  struct entry {
    monitor_reg* owner;
    key_watch* watch;
    WPARAM index;
    HWND sink;
    bool live;   // its owner was started
    bool armed;  // the lane's own view from the moment it was added
    bool dead;   // can no longer be armed: not waited on again
    bool gone;   // its owner stopped: dropped at the lane thread's next look
  };

  struct lane : Imulti_thread_event {
    explicit lane(wait_hub* owner)
        : hub(owner), wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), worker(multi_thread::kIdleExitMs) {}
    ~lane() { worker.stop(); }

    void drop_gone() { keys.remove_if([](const entry& e) { return e.gone; }); }
    void run(const wchar_t* task) override {
      if (task && ::CompareStringOrdinal(task, -1, kWaitTask, -1, TRUE) == CSTR_EQUAL) hub->wait_loop(*this);
    }
    void finished(const wchar_t*) override {}

    wait_hub* hub;
    win::unique_handle wake;  // auto reset: keys added, started or gone, or the hub ending
    std::list<entry> keys;    // stable: the thread keeps pointers to them while it waits
    bool running = false;     // a wait loop runs (or was posted) for this lane
    std::uint64_t generation = 0;  // bumped by remove()
    std::uint64_t seen = 0;        // the generation the thread last looked at
    multi_thread worker;           // last: its thread has ended before the keys go
  };

  wait_hub() = default;

  // Starts the lane's thread when it has none, or wakes it to look at its keys again.
  void wake_lane(lane& lane) {
    if (lane.running) {
      ::SetEvent(lane.wake.get());
      return;
    }
    lane.running = lane.worker.post_task(&lane, kWaitTask, false);
  }

  void wait_loop(lane& lane) {
    std::vector<HANDLE> handles;
    std::vector<entry*> waited;
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      lane.drop_gone();
      lane.seen = lane.generation;
      seen_.notify_all();
      handles.clear();
      waited.clear();
      for (entry& e : lane.keys) {
        if (!e.live || e.dead) continue;
        if (!e.armed) {
          if (!arm(*e.watch)) {
            // Deleted under the watcher, for instance: its change (if any) was reported, and it is not waited
            // for again, so its event cannot keep the thread turning.
            e.dead = true;
            continue;
          }
          e.armed = true;
        }
        handles.push_back(e.watch->event.get());
        waited.push_back(&e);
      }
      if (waited.empty() || ending_) {
        // Nothing started to wait for: the thread ends, and a key started later begins another.
        lane.running = false;
        seen_.notify_all();
        return;
      }
      ++turns_;
      handles.push_back(lane.wake.get());
      l.unlock();
      const DWORD result =
          ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
      l.lock();
      if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + waited.size()) {
        entry& e = *waited[result - WAIT_OBJECT_0];
        if (e.gone) continue;
        // Armed again before the report goes out: a change made once the listener has seen the report is
        // caught (armed after it, a change in between would be lost). A key that cannot be armed is tried next
        // turn.
        e.armed = arm(*e.watch);
        if (const UINT message = message_of(e.watch->filter)) ::PostMessageW(e.sink, message, e.index, 0);
      } else if (result == WAIT_FAILED) {
        // Nothing to wait on that works: sleep until a key is added, started or gone.
        l.unlock();
        ::WaitForSingleObject(lane.wake.get(), INFINITE);
        l.lock();
      }
    }
  }

  mutable std::mutex lock_;
  std::condition_variable seen_;  // a lane's thread looked at its keys again, or ended
  std::uint64_t turns_ = 0;
  bool ending_ = false;
  std::vector<std::unique_ptr<lane>> lanes_;  // last: their threads end before the rest goes
};

monitor_reg::monitor_reg() : sink_(this), hub_(wait_hub::shared()) {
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
  if (closed_ || !hub_ || static_cast<int>(keys_.size()) >= kMaxKeys) return -1;
  const int index = static_cast<int>(keys_.size());
  if (!hub_->add(this, watch.get(), static_cast<WPARAM>(index), sink_.window(), listener_ != nullptr)) return -1;
  keys_.push_back(std::move(watch));
  return index;
}

bool monitor_reg::start(Imonitor_reg_event* listener) {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (!listener || closed_ || !hub_) return false;
    listener_ = listener;
  }
  hub_->start(this);
  return true;
}

bool monitor_reg::stop() {
  if (hub_) hub_->remove(this);
  std::lock_guard<std::mutex> l(lock_);
  listener_ = nullptr;
  closed_ = true;
  keys_.clear();
  return true;
}

int monitor_reg::key_count() const {
  std::lock_guard<std::mutex> l(lock_);
  return static_cast<int>(keys_.size());
}

std::uint64_t monitor_reg::worker_turns() const { return hub_ ? hub_->turns() : 0; }

bool monitor_reg::closed() const {
  std::lock_guard<std::mutex> l(lock_);
  return closed_ && keys_.empty();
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
