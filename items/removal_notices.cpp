/*
 * Decodes device removal notices and holds the watches closed for them until an answer arrives. A
 * handle registered through listen leads to messages that read sorts into steps: a watch closed
 * for the first step is kept by add, and the answering step goes to take. Entries that get no
 * answer leave through take_overdue, on the timer add starts. Both move entries out of one list,
 * so each comes back once.
 */
#include "items/removal_notices.h"

#include <dbt.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "win/handle.h"
#include "win/timers.h"

removal_notices::notice removal_notices::read(WPARAM event, LPARAM data) {
  notice n;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  // The size is checked before the wider cast: with a shorter block the handle and registration
  // fields would be read past its end.
  if (!header || header->dbch_devicetype != DBT_DEVTYP_HANDLE || header->dbch_size < sizeof(DEV_BROADCAST_HANDLE)) {
    return n;
  }
  const auto* about = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(data);
  switch (event) {
    case DBT_DEVICEQUERYREMOVE:
    case DBT_DEVICEREMOVEPENDING:
      n.what = step::close;
      break;
    case DBT_DEVICEQUERYREMOVEFAILED:
    case DBT_DEVICEREMOVECOMPLETE:
      n.what = step::answered;
      break;
    default:
      return n;
  }
  n.handle = about->dbch_handle;
  n.notify = about->dbch_hdevnotify;
  return n;
}

namespace {

// "\\?\Volume{...}\" of the volume behind a handle; empty when not known.
std::wstring volume_of(HANDLE handle) {
  wchar_t path[MAX_PATH + 64] = {};
  const DWORD n = GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(std::size(path)), VOLUME_NAME_GUID);
  // A result at or above the array's size is the length needed, not a path written, so the volume
  // counts as unknown.
  if (n == 0 || n >= std::size(path)) return {};
  const std::wstring whole(path, n);
  // In \\?\Volume{x}\dir the search from index 4 skips the prefix and finds the backslash after
  // the brace; the root is kept up to and with it.
  const std::size_t end = whole.find(L'\\', 4);  // after "\\?\"
  return end == std::wstring::npos ? whole + L"\\" : whole.substr(0, end + 1);
}

}  // namespace

bool removal_notices::may_go(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return true;
  // Worked out once, on the first call. A failure leaves it empty for the life of the process, and
  // may_go then answers true.
  static const std::wstring system_volume = [] {
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    win::unique_handle folder(CreateFileW(windows, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                          FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    return folder ? volume_of(folder.get()) : std::wstring();
  }();
  if (system_volume.empty()) return true;
  const std::wstring volume = volume_of(handle);
  return volume.empty() || _wcsicmp(volume.c_str(), system_volume.c_str()) != 0;
}

win::unique_device_notify removal_notices::listen(HWND window, HANDLE handle) {
  if (!window || !handle || handle == INVALID_HANDLE_VALUE) return {};
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof(filter);
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = handle;
  return win::unique_device_notify(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
}

void removal_notices::add(HWND window, closed entry) {
  entry.tick = GetTickCount();
  closed_.push_back(std::move(entry));
  // With the default wait of 60000 ms the period is 15000 ms, so an entry can outstay its wait by
  // about a quarter.
  if (window) win::start_timer(window, kTimer, std::max<DWORD>(wait_ms_ / 4, 10));
}

// Leaves the timer running even when the list becomes empty; the next take_overdue stops it.
std::vector<removal_notices::closed> removal_notices::take(const notice& n) {
  std::vector<closed> out;
  for (auto it = closed_.begin(); it != closed_.end();) {
    // Null fields in the notice match nothing, so an empty notice takes no entry.
    const bool same = (n.notify && it->notify.get() == n.notify) || (n.handle && it->handle == n.handle);
    if (same) {
      out.push_back(std::move(*it));
      it = closed_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<removal_notices::closed> removal_notices::take_overdue(HWND window) {
  std::vector<closed> out;
  const DWORD now = GetTickCount();
  for (auto it = closed_.begin(); it != closed_.end();) {
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    if (now - it->tick >= wait_ms_) {
      out.push_back(std::move(*it));
      it = closed_.erase(it);
    } else {
      ++it;
    }
  }
  if (closed_.empty() && window) win::stop_timer(window, kTimer);
  return out;
}

void removal_notices::clear(HWND window) {
  closed_.clear();
  if (window) win::stop_timer(window, kTimer);
}
