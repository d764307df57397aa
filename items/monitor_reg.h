#pragma once
// Watches registry keys on a worker thread and tells its owner on the UI thread which key changed. Each key is
// watched for one kind of change (a REG_NOTIFY_CHANGE_* filter) and named by the index add_key() gave it; keys
// can be added before or after start(), and are only ever appended.
//
// The worker waits on one event per key plus a wake event (keys added, stop), so at most kMaxKeys keys fit one
// watcher. A key is armed when it is added (so a change right after add_key() is not lost) and armed again by
// the worker as soon as its change was taken, before the change is reported (so a change made once the owner
// has seen the report is not lost either); a key that can no longer be armed (deleted under the watcher)
// leaves the wait list after its last change was reported, so it can neither spin the worker nor flood the
// owner. Watches are armed independently of the arming thread where the system allows it; otherwise the system
// ties a watch to the thread that armed it, which for add_key() is the owner's thread and for re-arming the
// worker, both living as long as the watch.
//
// The worker posts the change messages (wParam = key index, nothing else) to a hidden window of this object;
// an index that names no key is ignored. After stop() the owner hears nothing more.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "items/multi_thread.h"
#include "win/handle.h"
#include "win/registry.h"

// Called on the UI thread with the index of the key that changed, by the filter it was added with.
class Imonitor_reg_event {
 public:
  virtual void subkeys_changed(int index) = 0;     // REG_NOTIFY_CHANGE_NAME (1)
  virtual void attributes_changed(int index) = 0;  // REG_NOTIFY_CHANGE_ATTRIBUTES (2)
  virtual void value_changed(int index) = 0;       // REG_NOTIFY_CHANGE_LAST_SET (4)
  virtual void security_changed(int index) = 0;    // REG_NOTIFY_CHANGE_SECURITY (8)

 protected:
  ~Imonitor_reg_event() = default;
};

class monitor_reg : public Imulti_thread_event {
 public:
  // The messages of the four filters on the hidden window; a key with any other filter (a combination) is
  // watched but never reported.
  static constexpr UINT kNameMessage = 10011;
  static constexpr UINT kAttributesMessage = 10012;
  static constexpr UINT kLastSetMessage = 10013;
  static constexpr UINT kSecurityMessage = 10014;
  // One wait covers at most 64 handles: the keys and the wake event.
  static constexpr int kMaxKeys = MAXIMUM_WAIT_OBJECTS - 1;
  static constexpr const wchar_t* kTaskName = L"monitor_reg";

  monitor_reg();
  // Stops the worker and closes every key.
  ~monitor_reg();
  monitor_reg(const monitor_reg&) = delete;
  monitor_reg& operator=(const monitor_reg&) = delete;

  // Opens `sub_key` of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS for reading and
  // watches it; a running worker picks it up at once. The key's index, or -1 for another root, a null
  // sub-key, a key that cannot be opened, or a watcher that already holds kMaxKeys keys.
  int add_key(bool watch_subtree, DWORD filter, HKEY root, const wchar_t* sub_key);
  // Starts the worker with this listener. False for a null listener, or once the watcher was closed.
  bool start(Imonitor_reg_event* listener);
  // Stops the worker; the listener hears nothing more. Always true.
  bool stop();

  // Number of keys watched (UI thread).
  int key_count() const;
  // Turns of the worker's wait loop so far (each wake-up counts one).
  std::uint64_t worker_turns() const { return turns_.load(); }
  // Whether the keys and the wake event were released (after finished()).
  bool closed() const;

  // Imulti_thread_event.
  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;

 private:
  struct key_watch {
    win::unique_handle event;  // manual reset, set by the system when the key changed
    bool watch_subtree = false;
    DWORD filter = 0;
    win::reg_key key;
    std::wstring sub_key;
    bool armed = false;  // by add_key(); the worker keeps its own flag from then on
  };

  static UINT message_of(DWORD filter);
  // Arms the key's watch (its event is reset first); false when the key cannot be watched any more.
  static bool arm(key_watch& watch);
  void deliver(UINT message, WPARAM index);

  mutable std::mutex lock_;  // keys_, wake_ and listener_
  win::unique_handle wake_;  // auto reset
  Imonitor_reg_event* listener_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> turns_{0};
  // Appended only; freed in finished() or the destructor, after the worker has ended.
  std::vector<std::unique_ptr<key_watch>> keys_;
  msg_callback_sink<monitor_reg> sink_;
  multi_thread worker_;  // last: destroyed first, so the worker has ended before the keys are closed
};
