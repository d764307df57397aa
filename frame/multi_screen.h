#pragma once
// The program's picture of the monitors: the virtual screen and every monitor with its name, rectangles and
// handle, in screen coordinates (relative = false) and shifted so that the virtual screen starts at (0, 0)
// (relative = true; differs only when the virtual screen has negative coordinates). Monitors are named by
// their lower-cased display device names ("\\.\display1"), or "remote0", "remote1", ... in a remote session;
// other parts store these names as keys.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace frame {

// One monitor: the system's MONITORINFOEXW (szDevice holds the program's name for it) and its handle.
struct monitor_info {
  MONITORINFOEXW info{};
  HMONITOR handle = nullptr;
};

using monitor_map = std::map<std::wstring, monitor_info>;

// Where the monitor picture comes from: the system, or a test's made-up set.
class Imonitor_source {
 public:
  virtual ~Imonitor_source() = default;
  // SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN.
  virtual void virtual_screen(int& x, int& y, int& cx, int& cy) const = 0;
  // Every monitor in the system's enumeration order, with the system's device names.
  virtual std::vector<monitor_info> monitors() const = 0;
  virtual bool remote_session() const = 0;
};

// The real system's monitors.
std::shared_ptr<Imonitor_source> system_monitor_source();

class multi_screen {
 public:
  // Reads the picture from the source (the system's when null).
  explicit multi_screen(std::shared_ptr<Imonitor_source> source = nullptr);
  virtual ~multi_screen() = default;

  // Reads everything again; returns the number of monitors.
  int refresh();

  // The caller's map/list is replaced by the chosen map / its records in name order.
  bool copy_monitors(monitor_map& out, bool relative) const;
  bool monitor_list(std::vector<monitor_info>& out, bool relative) const;
  std::wstring primary_name() const;
  // Exact, case-sensitive name; the record is zeroed when not found.
  bool find_monitor(const std::wstring& name, monitor_info& out, bool relative) const;
  // The first monitor (in name order) whose screen rectangle equals `rc`; empty when none.
  std::wstring name_from_rect(const RECT& rc) const;
  HMONITOR monitor_handle(const std::wstring& name, bool relative) const;
  // The virtual screen as stored: bottom = top + height - 1.
  RECT virtual_rect(bool relative) const;
  // The same with bottom = top + height.
  RECT virtual_bounds(bool relative) const;
  // Case-insensitive comparison with the primary monitor's name; false for null.
  bool is_primary(const wchar_t* name) const;
  // The name lower-cased in A..Z only, looked up in the screen map; false for empty.
  bool has_monitor(const std::wstring& name) const;

 private:
  std::shared_ptr<Imonitor_source> source_;
  RECT virtual_screen_{};
  RECT virtual_relative_{};
  monitor_map screen_map_;
  monitor_map relative_map_;
  std::wstring primary_;
  unsigned remote_counter_ = 0;
};

// The process-wide monitor list, made on first use.
multi_screen& multi_screen_instance();

// GetSystemMetrics(SM_REMOTESESSION), or a session other than the console's glass session.
bool is_remote_session();

}  // namespace frame
