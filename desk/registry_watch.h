#pragma once
// The message window's registry watch: value changes of the keys it adds, reported on the UI thread. The program's
// is a monitor_reg on its worker thread.
#include <windows.h>

#include <functional>

#include "items/monitor_reg.h"

namespace desk {

// Watches registry keys for value changes and reports the watch index on the UI thread.
class Iregistry_watch {
 public:
  virtual ~Iregistry_watch() = default;
  // Index of the watch, -1 when the key cannot be opened.
  virtual int add_key(HKEY root, const wchar_t* sub_key) = 0;
  virtual void start(std::function<void(int index)> on_value_changed) = 0;
  virtual void stop() = 0;
};

class registry_watch : public Iregistry_watch, private Imonitor_reg_event {
 public:
  registry_watch() = default;
  ~registry_watch() override = default;
  // Watches the key's values (not its sub-keys); -1 when it cannot be watched.
  int add_key(HKEY root, const wchar_t* sub_key) override;
  void start(std::function<void(int index)> on_value_changed) override;
  void stop() override;

 private:
  void subkeys_changed(int) override {}
  void attributes_changed(int) override {}
  void value_changed(int index) override;
  void security_changed(int) override {}

  std::function<void(int)> changed_;
  monitor_reg watcher_;  // last: stopped before the callback goes
};

}  // namespace desk
