/*
 * Translates private window messages and menu commands into calls on the parts of one container,
 * reached through box_members. Both functions return true for an id they know, even when there was
 * nothing to do, and false so that the caller can handle the rest. What lParam holds depends on
 * the id: a flag, a packed point, an id or a pointer. Removing a box, closing a page and applying
 * a look also ask for a save soon.
 */
#include "desk/box_messages.h"

#include <memory>

#include "desk/box_looks.h"
#include "desk/folder_boxes.h"
#include "desk/organizer.h"
#include "desk/private_messages.h"
#include "desk/shell_refresh.h"
#include "desk/view_registry.h"
#include "items/box_menus.h"
#include "xlib/xutil.h"

namespace desk {

bool route_box_message(const box_members& m, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kMsgOrganize:
      m.organise.organize(static_cast<std::uint32_t>(wparam), lparam != 0);
      return true;
    case kMsgRemoveBox:
      // The element must be this container's own view (a box id may be given out in the other container too).
      if (view_ptr v = find_view(static_cast<int>(wparam)); v && m.views.view(v->box_id()) == v) {
        // wParam is an element id, while remove_box takes a box id, hence the lookup first.
        m.folders.remove_box(v->box_id());
      }
      m.views.save_soon();
      return true;
    case kMsgNewBox:
      m.folders.create_box(static_cast<std::uint32_t>(wparam), x_unpack_point(lparam));
      return true;
    case kMsgNewFolderBox:
    case kMsgRecentBox:
      m.folders.create_directory_box(msg == kMsgRecentBox, static_cast<int>(wparam), x_unpack_point(lparam));
      return true;
    case kMsgOpenItem:
      // lParam points to the sender's own shared_ptr, so it must live until this returns: send the
      // message, do not post it.
      if (auto* item = reinterpret_cast<std::shared_ptr<app_data>*>(lparam)) {
        m.folders.open_item(static_cast<int>(wparam), *item);
      }
      return true;
    case kMsgBoxLooks:
      // The sender's map is filled in place, and it reads the answer after the send returns.
      if (lparam) m.looks.fill_box_themes(*reinterpret_cast<frame::box_theme_map*>(lparam));
      return true;
    case kMsgIconLooks:
      if (lparam) m.looks.fill_icon_themes(*reinterpret_cast<frame::icon_theme_map*>(lparam));
      return true;
    case kMsgApplyBoxLook:
      if (lparam) {
        m.looks.apply_box_theme(*reinterpret_cast<const frame::box_theme*>(lparam));
        m.views.save_soon();
      }
      return true;
    case kMsgApplyIconLook:
      if (lparam) {
        m.looks.apply_icon_theme(*reinterpret_cast<const frame::icon_theme*>(lparam));
        m.views.save_soon();
      }
      return true;
    default:
      return false;
  }
}

bool route_box_command(const box_members& m, WORD id, LPARAM lparam) {
  switch (id) {
    case kCmdBack:
      // Back from a page (lParam: its element id).
      if (m.folders.close_page(static_cast<int>(lparam))) m.views.save_soon();
      return true;
    case kCmdRefresh:
      m.refresh.refresh(static_cast<std::uint32_t>(lparam));
      return true;
    case kCmdDisband:
    case kCmdDeleteDirectory:
    case kCmdDisbandMulti:
      // lParam is a box id here, not an element id as for kCmdBack.
      m.folders.remove_box(static_cast<std::uint32_t>(lparam));
      m.views.save_soon();  // a removed box must not come back after a crash
      return true;
    default:
      return false;
  }
}

}  // namespace desk
