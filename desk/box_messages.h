#pragma once
// box_messages: the messages of the boxes that both containers answer alike, each handed to the member that does
// the work: a new box or directory box, removing a box, opening an item, organising a view, going back in a
// navigation box, refreshing a box, and the look pages' lists and changes. What a container answers in its own
// way (the settings window, exit, the quick box's window) stays in its own message map.
#include <windows.h>

#include <cstdint>

namespace desk {

class box_looks;
class folder_boxes;
class organizer;
class shell_refresh;
class view_registry;

struct box_members {
  view_registry& views;
  folder_boxes& folders;
  organizer& organise;
  box_looks& looks;
  shell_refresh& refresh;
};

// A private message (frame/private_messages.h); true when it was one of these.
bool route_box_message(const box_members& members, UINT msg, WPARAM wparam, LPARAM lparam);
// A box's WM_COMMAND (items/box_menus.h); true when it was one of these.
bool route_box_command(const box_members& members, WORD id, LPARAM lparam);

}  // namespace desk
