#include "items/info_tips.h"

#include <objbase.h>

#include <string>
#include <utility>

bool info_tips::ask(const std::shared_ptr<app_data>& item) {
  if (!item || !item->needs_info_tip()) return false;
  // The version its answer must find, taken once the read was posted (a read not posted leaves the item to ask).
  auto version = std::make_shared<std::uint32_t>(0);
  const ui_jobs::ticket asked = jobs_.post<std::wstring>(
      folder_lanes::lane_of(item->path()),
      [path = item->path()](const ui_jobs::stop_token&) {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        std::wstring tip = read_info_tip_of(path);
        if (SUCCEEDED(com)) CoUninitialize();
        return tip;
      },
      [this, wanted = std::weak_ptr<app_data>(item), version](std::wstring&& tip) {
        const std::shared_ptr<app_data> read = wanted.lock();
        if (read && read->take_info_tip(*version, std::move(tip)) && done_) done_(read);
      });
  if (asked == 0) return false;
  *version = item->info_tip_asked();
  return true;
}
