/*
 * Joins a window element to its slot grid and its input model. Mouse, key and timer messages first
 * bring the grid's frame up to date through synced(), then go to the input model, which calls back
 * through the host methods for repaints, timers, capture and scrolling. Changes of placement go to
 * the grid first, then to the input model so that its references follow, and then to the scroll
 * size. Painting draws the entries that touch the dirty rectangle and afterwards gives back the
 * pictures of those no longer in view.
 */
#include "items/item_view.h"

#include <algorithm>
#include <unordered_set>

#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace {

// Shared by all views in the program, so a test that replaces them has to set null again to get
// the system's clock back.
DWORD (*g_tick)() = nullptr;
UINT (*g_double_click)() = nullptr;

constexpr uint32_t kBandFill = 0x3C0078EE;
constexpr uint32_t kBandLine = 0xFF0078D7;

}  // namespace

// Unscaled here; on_iv_dpi_changed replaces it with the scaled value.
item_view::item_view() { input_.set_drag_threshold(5); }

item_view::~item_view() = default;

void item_view::set_clock(DWORD (*tick)(), UINT (*double_click)()) {
  g_tick = tick;
  g_double_click = double_click;
}

DWORD item_view::tick_count() { return g_tick ? g_tick() : ::GetTickCount(); }
UINT item_view::double_click_time() { return g_double_click ? g_double_click() : ::GetDoubleClickTime(); }

item_grid& item_view::synced() {
  // The grid keeps a copy of the frame, not a link to the element. After a scroll, a resize or a
  // change of scroll bars its rectangles are stale until this runs again.
  grid_frame f;
  f.client_rect = get_client_rect();
  RECT cs = get_client_size();
  f.client_size = {cs.right - cs.left, cs.bottom - cs.top};
  f.scroll = get_scroll_pos();
  f.vscroll = (get_style() & WS_VSCROLL) != 0;
  f.hscroll = (get_style() & WS_HSCROLL) != 0;
  grid_.set_frame(f);
  return grid_;
}

// ---- Placement ----

void item_view::covered_slots(std::set<int>& out) {
  out.clear();
  item_grid& g = synced();
  // A grid that arranges itself leaves no slots out for child windows, so the set stays empty.
  if (g.is_auto_arranged()) return;
  std::vector<RECT> rects;
  for (int id : children()) {
    std::shared_ptr<xwnd> child = x_find(id);
    // Hidden children cover nothing, and a child whose rectangle can't be had in client
    // coordinates is passed over.
    if (!child || !child->is_visible()) continue;
    RECT rc;
    if (!child->get_window_rect(rc, false) || !screen_rect_to_client(rc)) continue;
    rects.push_back(rc);
  }
  out = g.covered_slots(rects);
}

int item_view::free_slot(int hint) {
  std::set<int> covered;
  covered_slots(covered);
  return synced().free_slot(hint, covered);
}

bool item_view::insert_item(const item_ptr& item, int slot) {
  if (!item) return false;
  // Read before the insertion: the first entry changes the whole area from empty to filled, so
  // everything is repainted. For later entries no repaint is asked for here.
  bool was_empty = grid_.empty();
  std::set<int> covered;
  covered_slots(covered);
  if (!synced().insert_item(item, slot, covered)) return false;
  // An insertion can change slot numbers, and the input model's selection is keyed by them.
  input_.rekey();
  update_scroll_size();
  if (was_empty) invalidate(nullptr, XPART_CONTENT);
  return true;
}

bool item_view::remove_item(const item_ptr& item) {
  // An item that isn't in the grid ends the call here, with the input model and the scroll size
  // untouched.
  if (!grid_.remove_item(item)) return false;
  input_.forget(item);
  update_scroll_size();
  if (grid_.empty()) invalidate(nullptr, XPART_CONTENT);
  return true;
}

void item_view::insert_items(const std::vector<item_ptr>& items, const std::vector<int>& slots) {
  if (items.empty()) return;
  std::set<int> covered;
  covered_slots(covered);
  item_grid& g = synced();
  // `slots` may be shorter than `items`: with three items and slots {7, 2}, the third gets -1, a
  // free slot. Null items are skipped, and a refused one doesn't stop the rest.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]) g.insert_item(items[i], i < slots.size() ? slots[i] : -1, covered);
  input_.rekey();
  update_scroll_size();
  invalidate(nullptr, XPART_CONTENT);
}

void item_view::remove_items(const std::vector<item_ptr>& items) {
  if (items.empty()) return;
  for (const item_ptr& item : items) {
    // Items the grid doesn't hold are skipped; the others are still removed.
    if (!grid_.remove_item(item)) continue;
    input_.forget(item);
  }
  update_scroll_size();
  invalidate(nullptr, XPART_CONTENT);
}

void item_view::renumber_slots() {
  std::set<int> covered;
  covered_slots(covered);
  synced().renumber_slots(covered);
  input_.rekey();
}

void item_view::set_items(const slot_map& items) {
  // A copy, since the grid's map is about to be replaced. It also keeps the departing items alive
  // until the input model has let go of them.
  slot_map old = grid_.items();
  grid_.set_items(items);
  // The items that left are forgotten (a sort moves nearly every item to another slot: looked up, not searched).
  std::unordered_set<const ui_item*> kept;
  kept.reserve(items.size());
  // Matched by object, not by slot: an item that moves from slot 3 to slot 8 is kept. Scroll size
  // and repaint are left to the caller.
  for (const auto& n : items) kept.insert(n.second.get());
  for (auto& e : old) {
    if (e.second && !kept.count(e.second.get())) input_.forget(e.second);
  }
}

// ---- Scrolling ----

void item_view::update_scroll_size() {
  const SIZE content = synced().content_size();
  set_scroll_size(content.cx, content.cy);
  update_scroll_bar();
}

void item_view::scroll_home() {
  // Only arrange types 1 to 4 scroll; the others keep their offset.
  if (grid_.arrange_type() >= 1 && grid_.arrange_type() <= 4) set_scroll_pos({0, 0});
}

void item_view::ensure_visible(const item_ptr& item) {
  if (!item) return;
  set_scroll_pos(synced().scroll_to_show(item));
}

// With `start` true this only sets the timer; with false it performs one scroll step and decides
// whether the timer goes on.
void item_view::auto_scroll(bool start) {
  unsigned t = grid_.arrange_type();
  if (t < 1 || t > 4) {
    kill_timer_mm(kEdgeScrollTimer);
    return;
  }
  if (start) {
    set_timer_mm(kEdgeScrollTimer, 30);
    return;
  }
  // The cursor is asked for anew, as a timer step brings no mouse position with it.
  POINT p;
  ::GetCursorPos(&p);
  screen_to_client(p);
  RECT c = get_client_rect();
  int zone = scale(15);
  SIZE line = get_scroll_line();
  POINT pos = get_scroll_pos();
  const SIZE content = get_scroll_size();
  bool moved = false;
  // A horizontal grid scrolls up and down. With a 15 pixel zone, a client height of 300, content
  // of 1000 and an offset of 100, a cursor at y = 290 is past 285, so the view moves down two
  // lines. The cursor may also be beyond the top or bottom edge; only its x has to lie within the
  // client area.
  if (grid_.is_horizontal()) {
    int step = 2 * line.cy;
    if (p.x >= c.left && p.x <= c.right) {
      if (p.y <= c.top + zone && pos.y >= 1) {
        pos.y -= step;
        moved = true;
      } else if (p.y >= c.bottom - zone && content.cy > c.bottom - c.top && pos.y + (c.bottom - c.top) <= content.cy) {
        pos.y += step;
        moved = true;
      }
    }
  } else {
    // The same rule turned by 90 degrees: the view moves sideways, and the cursor's y has to lie
    // within the client area.
    int step = 2 * line.cx;
    if (p.y >= c.top && p.y <= c.bottom) {
      if (p.x <= c.left + zone && pos.x >= 1) {
        pos.x -= step;
        moved = true;
      } else if (p.x >= c.right - zone && content.cx > c.right - c.left && pos.x + (c.right - c.left) <= content.cx) {
        pos.x += step;
        moved = true;
      }
    }
  }
  if (moved) set_scroll_pos(pos);
  // After the scroll, because the content has moved under a cursor that may be standing still, and
  // the band has to reach what is there now.
  if (input_.band_active()) input_.track_band(p);
  // A step that moved nothing ends the timer; scrolling resumes only after another call with
  // `start` true.
  if (!moved) kill_timer_mm(kEdgeScrollTimer);
}

// ---- Painting ----

void item_view::redraw_item(const item_ptr& item) {
  RECT rc;
  // An item without a rectangle in the grid asks for no repaint.
  if (item && synced().item_rect(item, rc)) invalidate(&rc, XPART_CONTENT);
}

void item_view::invalidate_rect(const RECT& rc) { invalidate(&rc, XPART_CONTENT); }
void item_view::invalidate_all() { invalidate(nullptr, XPART_CONTENT); }

void item_view::invalidate_all_items() {
  for (auto& e : grid_.items())
    if (e.second) e.second->dirty = true;
  invalidate(nullptr, XPART_CONTENT);
}

int item_view::two_line_height(HFONT font) {
  RECT rc{0, 0, 0, 0};
  measure_text(L"text\r\ntext", font, DT_EDITCONTROL | DT_NOPREFIX, rc);
  return rc.bottom - rc.top;
}

// Draws nothing by default. An override gets either a device context or a render target, the other
// being null, depending on which paint message came.
void item_view::draw_item(HDC, ID2D1RenderTarget*, const item_ptr&, const RECT&, int) {}

void item_view::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& dirty) {
  item_grid& g = synced();
  slot_map visible;
  g.items_in_rect(dirty, visible);
  for (const item_ptr& item : input_.paint_order(visible)) {
    RECT rc;
    if (g.item_rect(item, rc)) {
      draw_item(dc, rt, item, rc, input_.item_state(item));
      // Held weakly, so this record doesn't keep a removed entry alive. If a new entry gets the
      // address of a dead one, the assignment replaces the old record.
      pictured_[item.get()] = item;
    }
  }
  release_hidden_pictures();
  RECT band;
  // Drawn last, over the entries. A band without width or height, as before the mouse has moved,
  // is left out.
  if (input_.band_rect(band) && band.right > band.left && band.bottom > band.top)
    x_draw_panel(dc, rt, band, kBandFill, kBandLine);
}

void item_view::release_hidden_pictures() {
  const RECT shown = get_client_size();
  for (auto it = pictured_.begin(); it != pictured_.end();) {
    item_ptr item = it->second.lock();
    RECT rc, common;
    // A record stays only while its entry is alive, has a picture, is in the grid and overlaps the
    // client area. The rectangles come from the frame that paint() has just synced.
    if (item && item->has_cache() && grid_.item_rect(item, rc) && ::IntersectRect(&common, &rc, &shown)) {
      ++it;
      continue;
    }
    if (item) item->drop_cache();
    // Records of dead entries go too. An entry dropped here is recorded again when it is next
    // painted.
    it = pictured_.erase(it);
  }
}

// ---- Messages ----

LRESULT item_view::on_iv_size(UINT, WPARAM, LPARAM, bool& handled) {
  update_scroll_size();
  // Left unhandled so that the message goes on to xbox through the chained map; the handlers below
  // do the same.
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_kill_focus(UINT, WPARAM, LPARAM, bool& handled) {
  input_.on_kill_focus();
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  RECT dirty = get_client_size();
  // `lparam` may point to the dirty rectangle; without one the whole client area is painted.
  // `wparam` is the device context for WM_PAINT and the render target for the other message, and
  // when it is null nothing is drawn.
  if (lparam) dirty = *reinterpret_cast<const RECT*>(lparam);
  if (msg == WM_PAINT) {
    if (wparam) paint(reinterpret_cast<HDC>(wparam), nullptr, dirty);
  } else if (wparam) {
    paint(nullptr, reinterpret_cast<ID2D1RenderTarget*>(wparam), dirty);
  }
  return 0;
}

LRESULT item_view::on_iv_key_down(UINT, WPARAM wparam, LPARAM, bool& handled) {
  synced();
  bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // The input model decides: a key it doesn't use goes on to xbox. The same holds for timers in
  // on_iv_timer.
  handled = input_.on_key_down(static_cast<UINT>(wparam), ctrl);
  return 0;
}

LRESULT item_view::on_iv_timer(UINT, WPARAM wparam, LPARAM, bool& handled) {
  synced();
  handled = input_.on_timer(static_cast<UINT>(wparam));
  return 0;
}

LRESULT item_view::on_iv_mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  synced();
  POINT p = x_unpack_point(lparam);
  switch (msg) {
    case WM_MOUSEMOVE: input_.on_mouse_move(p); break;
    case WM_LBUTTONDOWN: input_.on_lbutton_down(wparam, p); break;
    case WM_LBUTTONUP: input_.on_lbutton_up(p); break;
    // The only mouse message that stops here; the others break out of the switch and also reach
    // xbox.
    case WM_LBUTTONDBLCLK:
      input_.on_lbutton_dblclk(p);
      return 0;  // handled
    case WM_RBUTTONDOWN: input_.on_rbutton_down(p); break;
    case WM_RBUTTONUP: input_.on_rbutton_up(p); break;
  }
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_capture_changed(UINT, WPARAM, LPARAM lparam, bool& handled) {
  // `lparam` is the window gaining the capture. The flag is false when that is the host window
  // itself, so the model can tell this from a loss to another window.
  input_.on_capture_changed(reinterpret_cast<HWND>(lparam) != get_host());
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_mouse_leave(UINT, WPARAM, LPARAM, bool& handled) {
  synced();
  input_.on_mouse_leave();
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  // The new scale is in the low word (xwnd's handling stores it).
  xbox::on_box_dpi_changed(msg, wparam, lparam, handled);
  input_.set_drag_threshold(scale(5));
  handled = true;
  return 0;
}

LRESULT item_view::on_iv_release_cache(UINT, WPARAM, LPARAM, bool& handled) {
  for (auto& e : grid_.items())
    if (e.second) e.second->drop_cache();
  // The grid's entries have just given up their pictures, so the records have nothing left to
  // track.
  pictured_.clear();
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_expand_changed(UINT, WPARAM, LPARAM, bool& handled) {
  update_scroll_size();
  handled = false;
  return 0;
}

LRESULT item_view::on_iv_rename_done(UINT, WPARAM, LPARAM lparam, bool&) {
  // Copied before the model runs, so the text no longer depends on the sender's buffer. A null
  // pointer counts as an empty name.
  std::wstring text = lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"";
  synced();
  input_.on_rename_done(text);
  return 0;
}

// ---- Host side of the input model ----

void item_view::start_timer(UINT timer, UINT ms) { set_timer(timer, ms); }
void item_view::stop_timer(UINT timer) { kill_timer(timer); }

void item_view::set_hand_cursor(bool hand) { set_cursor(hand ? ::LoadCursorW(nullptr, IDC_HAND) : nullptr); }

// Sent as a right button release, so the request takes the same way through on_iv_mouse as a real
// click.
void item_view::context_menu_at(POINT pt) { send_message(WM_RBUTTONUP, 0, x_pack_point(pt.x, pt.y)); }
