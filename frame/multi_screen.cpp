/*
 * Holds a snapshot of the monitors and answers lookups by name or rectangle from it. refresh()
 * pulls the virtual screen, the remote flag and the monitor records from a source, then builds two
 * maps with the same keys, one in screen coordinates and one moved to a zero origin. The lookups
 * read only what was stored, so a display change shows up after another refresh().
 */
#include "frame/multi_screen.h"

#include <cwchar>

#include "win/registry.h"

namespace frame {
namespace {

class system_source : public Imonitor_source {
 public:
  void virtual_screen(int& x, int& y, int& cx, int& cy) const override {
    x = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    cx = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    cy = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  }
  std::vector<monitor_info> monitors() const override {
    // EnumDisplayMonitors calls back before it returns, so the callback can fill this local vector
    // through the pointer in LPARAM.
    std::vector<monitor_info> list;
    ::EnumDisplayMonitors(nullptr, nullptr, &system_source::collect, reinterpret_cast<LPARAM>(&list));
    return list;
  }
  bool remote_session() const override { return is_remote_session(); }

 private:
  static BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    auto* list = reinterpret_cast<std::vector<monitor_info>*>(param);
    monitor_info m;
    // GetMonitorInfoW tells MONITORINFOEXW from the shorter MONITORINFO by cbSize; it must be set
    // first for szDevice to be filled.
    m.info.cbSize = sizeof(m.info);
    m.handle = monitor;
    // A monitor whose information cannot be read is left out, and TRUE keeps the enumeration going
    // for the others.
    if (::GetMonitorInfoW(monitor, &m.info)) list->push_back(m);
    return TRUE;
  }
};

void offset(RECT& rc, LONG dx, LONG dy) {
  rc.left += dx;
  rc.right += dx;
  rc.top += dy;
  rc.bottom += dy;
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

std::shared_ptr<Imonitor_source> system_monitor_source() { return std::make_shared<system_source>(); }

multi_screen::multi_screen(std::shared_ptr<Imonitor_source> source)
    : source_(source ? std::move(source) : system_monitor_source()) {
  refresh();
}

int multi_screen::refresh() {
  // Numbering restarts so that the same monitors in the same order get the same names again.
  // primary_ is not cleared: it keeps its earlier name when no monitor is flagged primary.
  remote_counter_ = 0;
  screen_map_.clear();
  relative_map_.clear();

  int x = 0, y = 0, cx = 0, cy = 0;
  source_->virtual_screen(x, y, cx, cy);
  // Only the bottom edge is inclusive: y = 0 with cy = 1080 stores 1079, and virtual_bounds() adds
  // the 1 back.
  virtual_screen_ = RECT{x, y, x + cx, y + cy - 1};
  virtual_relative_ = virtual_screen_;

  const bool remote = source_->remote_session();
  for (monitor_info m : source_->monitors()) {
    m.info.cbSize = sizeof(m.info);
    // Ends the name within its buffer whatever the source delivered, since CharLowerW rewrites it
    // in place up to the NUL.
    m.info.szDevice[CCHDEVICENAME - 1] = L'\0';
    ::CharLowerW(m.info.szDevice);
    if (remote) {
      swprintf(m.info.szDevice, CCHDEVICENAME, L"remote%u", remote_counter_++);
    }
    const std::wstring name = m.info.szDevice;
    // A repeated name overwrites the earlier record, so the returned count is that of distinct
    // names.
    screen_map_[name] = m;
    if (m.info.dwFlags == MONITORINFOF_PRIMARY) primary_ = name;
  }

  // With x = -1280 and y = -200, a monitor at (-1280, -200) moves to (0, 0) and one at (0, 0) to
  // (1280, 200); sizes stay the same.
  if (x < 0 || y < 0) {
    relative_map_ = screen_map_;
    for (auto& [name, m] : relative_map_) {
      offset(m.info.rcMonitor, -x, -y);
      offset(m.info.rcWork, -x, -y);
    }
    offset(virtual_relative_, -x, -y);
  } else {
    relative_map_ = screen_map_;
  }
  return static_cast<int>(screen_map_.size());
}

bool multi_screen::copy_monitors(monitor_map& out, bool relative) const {
  out = relative ? relative_map_ : screen_map_;
  return true;
}

bool multi_screen::monitor_list(std::vector<monitor_info>& out, bool relative) const {
  out.clear();
  for (const auto& [name, m] : relative ? relative_map_ : screen_map_) out.push_back(m);
  return true;
}

std::wstring multi_screen::primary_name() const { return primary_; }

bool multi_screen::find_monitor(const std::wstring& name, monitor_info& out, bool relative) const {
  // Cleared before the lookup, so a miss cannot leave the caller with an earlier record.
  out = monitor_info{};
  const monitor_map& map = relative ? relative_map_ : screen_map_;
  auto it = map.find(name);
  if (it == map.end()) return false;
  out = it->second;
  return true;
}

std::wstring multi_screen::name_from_rect(const RECT& rc) const {
  for (const auto& [name, m] : screen_map_) {
    if (same_rect(m.info.rcMonitor, rc)) return name;
  }
  return {};
}

HMONITOR multi_screen::monitor_handle(const std::wstring& name, bool relative) const {
  const monitor_map& map = relative ? relative_map_ : screen_map_;
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second.handle;
}

RECT multi_screen::virtual_rect(bool relative) const { return relative ? virtual_relative_ : virtual_screen_; }

RECT multi_screen::virtual_bounds(bool relative) const {
  RECT rc = virtual_rect(relative);
  rc.bottom += 1;
  return rc;
}

bool multi_screen::is_primary(const wchar_t* name) const {
  if (!name) return false;
  return _wcsicmp(name, primary_.c_str()) == 0;
}

bool multi_screen::has_monitor(const std::wstring& name) const {
  if (name.empty()) return false;
  std::wstring key = name;
  for (wchar_t& c : key) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return screen_map_.count(key) != 0;
}

multi_screen& multi_screen_instance() {
  static multi_screen instance;
  return instance;
}

bool is_remote_session() {
  // The metric can be 0 in some remote sessions, so the process's session id is also compared with
  // GlassSessionId: session 3 against glass session 1 counts as remote. When either id cannot be
  // read the answer is false.
  if (::GetSystemMetrics(SM_REMOTESESSION) != 0) return true;
  win::reg_key key;
  DWORD glass = 0;
  if (!key.open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Terminal Server\\", KEY_READ) ||
      !key.query_dword(L"GlassSessionId", glass)) {
    return false;
  }
  using session_fn = BOOL(WINAPI*)(DWORD, DWORD*);
  HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
  auto fn = k ? reinterpret_cast<session_fn>(reinterpret_cast<void*>(::GetProcAddress(k, "ProcessIdToSessionId")))
              : nullptr;
  DWORD session = 0;
  if (!fn || !fn(::GetCurrentProcessId(), &session)) return false;
  return session != glass;
}

}  // namespace frame
