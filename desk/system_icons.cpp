/*
 * Forwards the helper's icon reports to the container, dropping those with a null clsid.
 */
#include "desk/system_icons.h"

namespace desk {

void system_icons::start(desk_container& container) {
  // Set first, so that a report during the helper's start finds its container.
  container_ = &container;
  helper_.start(this);
}

void system_icons::stop() {
  helper_.stop();
  container_ = nullptr;
}

void system_icons::icon_changed(const wchar_t* clsid) {
  if (container_ && clsid) container_->on_virtual_item_changed(clsid);
}

void system_icons::visibility_changed(const wchar_t* clsid, bool shown) {
  if (container_ && clsid) container_->on_virtual_item_visibility(clsid, shown);
}

}  // namespace desk
