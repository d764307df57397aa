#pragma once
// The message window's registry watch in the program: value changes of the keys it adds, watched by a
// monitor_reg on its worker thread and reported on the UI thread.
#include <windows.h>

#include <functional>

#include "desk/msg_wnd.h"
#include "items/monitor_reg.h"

namespace desk {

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
