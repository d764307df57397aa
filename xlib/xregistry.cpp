/*
 * Keeps the process-wide map from ids to elements and runs creation and destruction around it. The
 * map holds a shared reference, so an element lives at least as long as it is registered. Creation
 * binds and registers the element before it links it to a parent or the host and sends it
 * messages. Destruction goes the other way: messages and children first, then every place that
 * keeps the id, and the map entry last.
 */
#include "xlib/xregistry.h"

#include <vector>

#include "xlib/xhost.h"
#include "xlib/xmsg.h"
#include "xlib/xutil.h"
#include "xlib/xwnd.h"
#include "win/own_messages.h"

namespace {

std::map<int, std::shared_ptr<xwnd>>& element_map() {
  static std::map<int, std::shared_ptr<xwnd>> map;
  return map;
}

int g_drag_source = 0;

}  // namespace

int x_create_window(int parent_id, const RECT& rect, DWORD style, const std::wstring& name,
                    std::shared_ptr<xwnd> element, HWND host) {
  if (!host || !::IsWindow(host)) return 0;
  auto& map = element_map();
  int id = x_next_id(map);
  if (id == 0) return 0;
  if (!element) element = std::make_shared<xwnd>();
  // Registered means that the map entry for id_ is this very object. An id_ left over from an
  // earlier registration does not block a new one, even if another element has that id now.
  if (element->id_ != 0 && x_find(element->id_) == element) return 0;  // already registered
  element->bind(id, parent_id, host, rect, style, name);
  map[id] = element;

  // The new element is already in the map, so a stale parent id that equals the new id would find
  // the element itself; the test makes that count as no parent.
  std::shared_ptr<xwnd> parent = parent_id != 0 && parent_id != id ? x_find(parent_id) : nullptr;
  if (parent_id == 0 || (style & WS_POPUP) || !parent) {
    win::send_own(host, XM_ADD_TOP, 0, id);
  } else {
    parent->add_child(id);
  }
  // Sent only after registration and linking, so a handler can already use the element's id.
  element->send_message(WM_CREATE, 0, 0);
  element->send_message(WM_SIZE, 0, 1);
  if (element->visible_) element->invalidate(nullptr, XPART_BOTH);
  return id;
}

void x_destroy_window(int id) {
  std::shared_ptr<xwnd> element = x_find(id);
  if (!element) return;
  element->send_message(WM_DESTROY, 0, 0);
  // Walks a copy, because each destroyed child is taken off this element's list. This element is
  // still in the map, so the children can find it as their parent.
  std::vector<int> children = element->children_;
  for (int child : children) x_destroy_window(child);

  std::shared_ptr<xwnd> parent = x_find(element->parent_id_);
  if (parent && !element->is_popup()) {
    parent->remove_child(id);
  } else if (::IsWindow(element->host_)) {
    win::send_own(element->host_, XM_REMOVE_TOP, 0, id);
  }

  // Nothing may reach a later element that is given the same id: stop its timers, disarm its pending
  // posts and forget it wherever its id is kept.
  element->stop_all_timers();
  xmsg_cancel_element(id);
  if (xhost* host = xhost::from_hwnd(element->host_)) host->forget_element(id);
  if (hover_box_id() == id) set_hover_box(0);
  if (g_drag_source == id) g_drag_source = 0;

  // The local shared pointer keeps the element alive up to here; the id may be handed out again
  // from now on.
  element_map().erase(id);
}

std::shared_ptr<xwnd> x_find(int id) {
  if (id == 0) return nullptr;
  auto& map = element_map();
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

bool x_is_window(int id) { return id != 0 && element_map().count(id) != 0; }

bool x_is_visible(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  return e && e->is_visible();
}

int x_get_parent_id(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  return e ? e->get_parent_id() : 0;
}

int x_show_window(int id, int show) {
  if (std::shared_ptr<xwnd> e = x_find(id)) e->show(show != 0);
  return 1;
}

int x_invalidate(int id, const RECT* rect, int part) {
  if (std::shared_ptr<xwnd> e = x_find(id)) e->invalidate(rect, part);
  return 1;
}

void x_set_focus(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  if (e && ::IsWindow(e->get_host())) win::send_own(e->get_host(), XM_SET_FOCUS, 0, id);
}

int x_next_focusable(int id) {
  std::shared_ptr<xwnd> e = x_find(id);
  if (!e) return 0;
  std::shared_ptr<xwnd> parent = x_find(e->get_parent_id());
  if (!parent) return 0;
  std::vector<int> live;
  for (int child : parent->children()) {
    if (x_is_window(child)) live.push_back(child);
  }
  for (size_t i = 0; i < live.size(); ++i) {
    // With live children 4, 5 and 6, id 6 at index 2 gives (2 + 1) % 3 = 0, so 4 is next. An only
    // child gets itself.
    if (live[i] == id) return live[(i + 1) % live.size()];
  }
  // Reached when the parent's list does not hold the id, as with a popup.
  return 0;
}

bool x_screen_to_client(int id, POINT* pt) {
  std::shared_ptr<xwnd> e = x_find(id);
  return e && pt && e->screen_to_client(*pt);
}

bool x_screen_rect_to_client(int id, RECT* rc) {
  std::shared_ptr<xwnd> e = x_find(id);
  return e && rc && e->screen_rect_to_client(*rc);
}

int x_element_from_point(HWND host, POINT screen_pt) {
  if (!host || !::IsWindow(host)) return 0;
  // Its address travels in the message and the answer comes back through it; 0 stands if nothing
  // is written.
  int result = 0;
  xmsg_send_trusted(host, XM_HIT_POINT, reinterpret_cast<WPARAM>(&result), x_pack_point(screen_pt.x, screen_pt.y),
                    &result);
  return result;
}

void x_set_drag_source(int id) { g_drag_source = id; }
int x_get_drag_source() { return g_drag_source; }

LRESULT x_send_message(int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<xwnd> e = x_find(id);
  if (!e) return 0;
  return e->send_message(msg, wparam, lparam);
}

BOOL x_post_message(int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<xwnd> e = x_find(id);
  if (!e) return FALSE;
  return e->post_message(msg, wparam, lparam);
}

size_t x_element_count() { return element_map().size(); }
