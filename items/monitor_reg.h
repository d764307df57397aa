#pragma once
// Watches registry keys and tells its owner on the UI thread which key changed. Each key is watched for one kind
// of change (a REG_NOTIFY_CHANGE_* filter) and named by the index add_key() gave it; keys can be added before or
// after start(), and are only ever appended.
//
// Every watcher of the process shares one waiting thread (under Wine each thread holds about a megabyte): the
// thread waits on the keys of all started watchers plus a wake event, and a second thread is started only when
// more keys are watched than one wait can hold. A key is armed when it is added (so a change right after
// add_key() is not lost) and armed again by the waiting thread as soon as its change was taken, before the
// change is reported (so a change made once the owner has seen the report is not lost either); a key that can
// no longer be armed (deleted under the watcher) leaves the wait list after its last change was reported, so it
// can neither spin the thread nor flood the owner. Watches are armed independently of the arming thread where
// the system allows it; otherwise the system ties a watch to the thread that armed it, which for add_key() is
// the owner's thread and for re-arming the waiting thread, both living as long as the watch. A waiting thread
// with no started keys left ends; the next start() begins another.
//
// The waiting thread posts the change messages (wParam = key index, nothing else) to a hidden window of the
// watcher; an index that names no key is ignored. stop() returns once no thread waits on the watcher's keys,
// and closes them; after it the owner hears nothing more.
#include <windows.h>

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

class monitor_reg {
 public:
  // The messages of the four filters on the hidden window; a key with any other filter (a combination) is
  // watched but never reported.
  static constexpr UINT kNameMessage = 10011;
  static constexpr UINT kAttributesMessage = 10012;
  static constexpr UINT kLastSetMessage = 10013;
  static constexpr UINT kSecurityMessage = 10014;
  // One wait covers at most 64 handles: the keys and the wake event. A watcher holds at most as many keys.
  static constexpr int kMaxKeys = MAXIMUM_WAIT_OBJECTS - 1;

  monitor_reg();
  // Stops watching and closes every key.
  ~monitor_reg();
  monitor_reg(const monitor_reg&) = delete;
  monitor_reg& operator=(const monitor_reg&) = delete;

  // Opens `sub_key` of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS for reading and
  // watches it; a started watcher waits on it at once. The key's index, or -1 for another root, a null
  // sub-key, a key that cannot be opened, or a watcher that already holds kMaxKeys keys.
  int add_key(bool watch_subtree, DWORD filter, HKEY root, const wchar_t* sub_key);
  // Reports to this listener from now on, its keys waited on. False for a null listener, or once the watcher
  // was closed.
  bool start(Imonitor_reg_event* listener);
  // Ends the watch: no thread waits on the keys any more when it returns, they are closed, and the listener
  // hears nothing more. Always true.
  bool stop();

  // Number of keys watched (UI thread).
  int key_count() const;
  // Turns of the shared waiting threads' loops so far (each wake-up counts one), while this watcher lives.
  std::uint64_t worker_turns() const;
  // Whether the keys were released (after stop()).
  bool closed() const;

 private:
  class wait_hub;

  struct key_watch {
    win::unique_handle event;  // manual reset, set by the system when the key changed
    bool watch_subtree = false;
    DWORD filter = 0;
    win::reg_key key;
    std::wstring sub_key;
    bool armed = false;  // by add_key(); the waiting thread keeps its own flag from then on
  };

  static UINT message_of(DWORD filter);
  // Arms the key's watch (its event is reset first); false when the key cannot be watched any more.
  static bool arm(key_watch& watch);
  void deliver(UINT message, WPARAM index);

  mutable std::mutex lock_;  // keys_, listener_ and closed_
  Imonitor_reg_event* listener_ = nullptr;
  bool closed_ = false;
  // Appended only; freed by stop(), once the waiting threads have let go of them.
  std::vector<std::unique_ptr<key_watch>> keys_;
  msg_callback_sink<monitor_reg> sink_;
  std::shared_ptr<wait_hub> hub_;  // shared by the watchers alive
};
