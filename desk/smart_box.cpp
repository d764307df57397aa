/*
 * Runs a popup window that either floats on the desktop or lies docked beyond a screen edge with a
 * thin strip showing. Handlers for mouse, focus, timers and drags collect facts about the cursor,
 * foreground window and monitors, let the quick_box functions decide, and carry out the answer
 * through dock(), show_at() or a hide. dock_edge_ and slide_state_ together say where the window
 * stands: start_slide_in() only arms a timer, the timer handler moves the window in, and dock()
 * sends it out again. autohide_armed_ suspends that cycle while the user has the window pinned.
 * Private messages take a separate path, ending in toggle() or in the content.
 */
#include "desk/smart_box.h"

#include <windowsx.h>

#include <utility>
#include <vector>

#include "desk/desk_util.h"
#include "desk/desk_wnd.h"
#include "desk/private_messages.h"
#include "desk/quick_box_logic.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/tracker.h"
#include "xlib/xregistry.h"

namespace desk {

namespace {

// There is no WS_VISIBLE here, so the window is born hidden and appears only through show_at(),
// dock() or another later show.
constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// WS_EX_TOOLWINDOW keeps the window out of the taskbar and the Alt+Tab list.
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_LAYERED;

// The messages the window hands on to its content unchanged (3035: the content saves at once).
bool is_content_message(UINT msg) {
  switch (msg) {
    case kMsgSessionEnd:
    case kMsgApplyBoxLook:
    case kMsgAutoTab:
    case kMsgBoxLooks:
    case kMsgShellState:
    case kMsgQuickSave:
    case kMsgQuickLoad:
    case kMsgVolume:
    case kMsgIconLooks:
    case kMsgApplyIconLook:
      return true;
    default:
      return false;
  }
}

// The rectangles of every monitor but the one nearest to the window.
std::vector<RECT> other_monitors(HWND window) {
  struct gather {
    HMONITOR own;
    std::vector<RECT> rects;
  } g{::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), {}};
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT rc, LPARAM data) -> BOOL {
        // A lambda used as a system callback cannot capture, so the results travel through the
        // LPARAM. The pointer to the local g is good because the enumeration ends before this
        // function returns.
        auto* gathered = reinterpret_cast<gather*>(data);
        if (monitor != gathered->own && rc) gathered->rects.push_back(*rc);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&g));
  return g.rects;
}

// Takes a fresh snapshot for the timer decisions. The focus may still be moving between windows
// when a leave or focus message arrives, so the facts are read when the timer fires and not kept
// from the message.
quick_box::foreground_facts foreground_facts_of(HWND self) {
  quick_box::foreground_facts f;
  HWND fg = ::GetForegroundWindow();
  DWORD pid = 0;
  if (fg) ::GetWindowThreadProcessId(fg, &pid);
  // With no foreground window at all, which happens while activation changes hands, the foreground
  // counts as another program's.
  f.other_process = !fg || pid != ::GetCurrentProcessId();
  f.is_self = fg && fg == self;
  f.is_desk_window = fg && fg == frame::app_module().desk_hwnd();
  POINT cursor{};
  RECT rc{};
  // If either system call fails, the cursor counts as outside.
  f.cursor_inside = ::GetCursorPos(&cursor) && ::GetWindowRect(self, &rc) && ::PtInRect(&rc, cursor);
  return f;
}

}  // namespace

SmartBox::SmartBox(quick_content_factory make_content) : make_content_(std::move(make_content)) {
  set_class_name(k_desk_wnd_class);
}

SmartBox::~SmartBox() = default;

HWND SmartBox::create(int mode, quick_content_factory make_content) {
  auto* window = new SmartBox(std::move(make_content));
  bool gone = false;
  // A creation that fails part way can already have run on_final_message(), which deletes the
  // object. The flag lives on this stack frame, so it can still be read when the object is gone.
  window->gone_ = &gone;
  const RECT empty{};
  // Topmost from the start when the setting asks for it: once the window owns its (topmost) tooltips, Wine
  // inserts it below them on a later HWND_TOPMOST and leaves it an ordinary window.
  const DWORD ex_style = kExStyle | (frame::scenter::instance().topbox_topmost() ? WS_EX_TOPMOST : 0);
  HWND hwnd = window->xhost::create(nullptr, &empty, k_smart_box_title, kStyle, ex_style);
  // The object no longer exists here, so not even gone_ may be touched.
  if (gone) return nullptr;
  // The pointer must be cleared before this function returns, or the final message would later
  // write to a dead stack variable.
  window->gone_ = nullptr;
  // No window and no final message means nobody else will delete the object.
  if (!hwnd) {
    delete window;
    return nullptr;
  }
  ::SendMessageW(hwnd, kMsgQuickBox, static_cast<WPARAM>(mode), 0);
  // Handling the mode message may have destroyed the window, so the handle is checked again before
  // the caller gets it.
  return ::IsWindow(hwnd) ? hwnd : nullptr;
}

// The cast gives null both for a handle without a host object and for a host that is another kind
// of window.
SmartBox* SmartBox::from_hwnd(HWND hwnd) { return dynamic_cast<SmartBox*>(xhost::from_hwnd(hwnd)); }

void SmartBox::on_final_message(HWND) {
  // The flag has to be written before the delete, as gone_ is itself a member.
  if (gone_) *gone_ = true;
  delete this;
}

// The root's get_dpi() value is used as a percentage, so 100 means unscaled and is the fallback
// until the root exists.
int SmartBox::percent() const { return root_ ? root_->get_dpi() : 100; }

void SmartBox::store_rect() const {
  const RECT rc = window_rect();
  // The window is created with an empty rectangle; storing that would overwrite the user's saved
  // position and size.
  if (rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0) return;
  frame::configure::instance().set_quick_rect(quick_box::unscale_rect(rc, percent()));
}

void SmartBox::restart_timer(UINT id, UINT ms) {
  kill_timer(id);
  set_timer(id, ms);
}

void SmartBox::stop_timers(std::initializer_list<UINT> ids) {
  for (UINT id : ids) kill_timer(id);
}

void SmartBox::send_to_content(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!root_) return;
  if (auto content = root_->content()) x_send_message(content->get_id(), msg, wparam, lparam);
}

// --- Creation and end ---

LRESULT SmartBox::on_create(UINT, WPARAM, LPARAM, bool& handled) {
  // Without the system's composition call (older systems, Wine) the window is simply not blurred.
  frame::enable_blur_behind(hwnd());
  set_track_flags(TME_LEAVE | TME_NONCLIENT);
  if (frame::scenter::instance().d2d()) create_d2d_target();
  // The root comes before the clipboard and move steps: the system sends a first WM_DRAWCLIPBOARD
  // during SetClipboardViewer, whose notice goes to the root's content, and percent() needs the
  // root to scale the stored rectangle.
  root_ = std::make_shared<SmartRoot>(make_content_);
  create_root(root_, SmartRoot::kElementName, WS_POPUP | WS_VISIBLE);
  next_viewer_ = ::SetClipboardViewer(hwnd());
  frame::tracker::instance().page_view(L"quick", L"", L"");  // the desk's page view carries version and start
  const frame::configure& config = frame::configure::instance();
  move(quick_box::scale_rect(config.quick_rect(), percent()), true);
  // Only the edge is taken from the configuration; slide_state_ keeps its initial 0.
  if (frame::scenter::instance().topbox_autohide()) dock_edge_ = config.quick_mode();
  handled = false;  // the host's own WM_CREATE runs too
  return 0;
}

LRESULT SmartBox::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  if (next_viewer_) ::ChangeClipboardChain(hwnd(), next_viewer_);
  next_viewer_ = nullptr;
  release_d2d_target();
  handled = false;
  return 0;
}

// The system keeps its own data in the low four bits of a WM_SYSCOMMAND wParam, hence the mask. A
// caption press arrives as 0xF012, and 0xF012 & 0xFFF0 is 0xF010, SC_MOVE; sizing by the left
// border arrives as 0xF001 and becomes 0xF000, SC_SIZE.
bool SmartBox::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const {
  // The system's move and size loops, as a press on the caption band or a border starts them.
  static const win::outside_row loops[] = {
      {WM_SYSCOMMAND, WM_SYSCOMMAND, win::from::sent_or_posted,
       [](WPARAM w, LPARAM) { return (w & 0xFFF0) == SC_MOVE || (w & 0xFFF0) == SC_SIZE; }},
  };
  return xhost::takes_from_outside(msg, wparam, lparam, how) || desk_windows_take(msg, wparam, lparam, how) ||
         win::table_takes(loops, msg, wparam, lparam, how);
}

LRESULT SmartBox::on_close(UINT, WPARAM, LPARAM, bool&) {
  // A close request (Alt+F4, a polite end from the task list, another program) hides the quick box as Esc does:
  // its window, and what it holds, go only with the program or when the user switches the quick box off.
  show(SW_HIDE);
  // Leaving `handled` alone ends the message here. Passed on, the default handling of WM_CLOSE
  // would destroy the window.
  return 0;
}

LRESULT SmartBox::on_show_window(UINT, WPARAM, LPARAM, bool&) {
  // Every show or hide re-arms what a double click on a title strip switched off.
  autohide_armed_ = true;
  return 0;
}

// --- Toggle, showing and docking ---

bool SmartBox::covered() const {
  // The visible windows above this one in the z-order (windows that let the mouse through excepted).
  std::vector<RECT> above;
  // GW_HWNDPREV steps towards the top of the z-order, so the loop ends after the topmost window.
  // Full window rectangles are collected, whatever shape a window really paints.
  for (HWND w = ::GetWindow(hwnd(), GW_HWNDPREV); w; w = ::GetWindow(w, GW_HWNDPREV)) {
    if (!::IsWindowVisible(w) || (::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) continue;
    RECT rc{};
    if (::GetWindowRect(w, &rc)) above.push_back(rc);
  }
  return quick_box::is_covered(window_rect(), percent(), above);
}

void SmartBox::toggle(WPARAM mode) {
  if (!root_) return;
  quick_box::toggle_facts facts;
  facts.dock_edge = dock_edge_;
  facts.slide_state = slide_state_;
  facts.mode = mode;
  facts.visible = is_visible();
  // The walk over the windows above is made only for a visible, floating window; a hidden or
  // docked one reports false.
  facts.covered = facts.visible && dock_edge_ == quick_box::kNoEdge && covered();
  switch (quick_box::decide_toggle(facts)) {
    case quick_box::toggle_action::slide_in: start_slide_in(); break;
    case quick_box::toggle_action::dock: dock(); break;
    case quick_box::toggle_action::hide: show(SW_HIDE); break;
    case quick_box::toggle_action::show_centred: show_centred(); break;
    case quick_box::toggle_action::none: break;
  }
}

void SmartBox::show_centred() {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const RECT rc = window_rect();
  show_at(quick_box::centre_in(frame::monitor_work_area_of_point(cursor),
                               SIZE{rc.right - rc.left, rc.bottom - rc.top}));
}

void SmartBox::show_at(POINT pt) {
  if (dragging_) {
    // A drag source keeps the input: no raising, no activation.
    set_pos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    invalidate();
    update();
    return;
  }
  const bool topmost = frame::scenter::instance().topbox_topmost();
  // HWND_NOTOPMOST matters after docking: dock() made the strip topmost, and without this a window
  // slid in would stay above the others against the setting.
  set_pos(topmost ? HWND_TOPMOST : HWND_NOTOPMOST, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  invalidate();
  update();
  frame::force_foreground(hwnd());
}

void SmartBox::dock() {
  // While pinned, neither the edge nor the stored rectangle changes here.
  if (!autohide_armed_ || !root_) return;
  quick_box::dock_facts facts;
  facts.window = window_rect();
  facts.work = frame::monitor_work_area_of_window(hwnd());
  facts.neighbours = other_monitors(hwnd());
  facts.percent = percent();
  facts.autohide = frame::scenter::instance().topbox_autohide();
  // For example, at 100 percent a window 800 wide dropped with its left side at work.left - 10
  // docks left: its right side goes to work.left + 3, so its left side lies at work.left - 797.
  const quick_box::dock_result docked = quick_box::decide_dock(facts);
  // Assigned for kNoEdge too, so a docked window dragged back into the work area floats again.
  dock_edge_ = docked.edge;
  if (docked.edge != quick_box::kNoEdge) {
    // The strip stays above every window, whatever the topmost setting says.
    set_pos(HWND_TOPMOST, docked.pos.x, docked.pos.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW);
    slide_state_ = quick_box::kDockedOut;
  }
  frame::configure::instance().set_quick_mode(dock_edge_);
  // Runs after the move, so for a docked window the stored rectangle is the one beyond the edge.
  store_rect();
}

void SmartBox::start_slide_in() {
  // Requiring kDockedOut also keeps further mouse moves from restarting the timer: the first one
  // sets kSlidingIn, and later ones return here.
  if (!autohide_armed_ || dock_edge_ == quick_box::kNoEdge || slide_state_ != quick_box::kDockedOut) return;
  slide_state_ = quick_box::kSlidingIn;
  restart_timer(kSlideInTimer, kSlideInMs);
  stop_timers({kLeaveTimer, kOwnWindowTimer});
}

// --- Mouse, keys, focus and timers ---

LRESULT SmartBox::on_nc_hit_test(UINT, WPARAM, LPARAM lparam, bool&) {
  if (!root_) return HTNOWHERE;
  // The signed macros are needed because screen coordinates are negative on monitors left of or
  // above the primary one; LOWORD would read -5 as 65531.
  const POINT pt = screen_to_client(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  return quick_box::hit_test(pt, client_rect(), percent());
}

LRESULT SmartBox::on_nc_button(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  // The elements under the caption band (title strip, tabs) see the click; then the system moves or sizes.
  const POINT pt = screen_to_client(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  bool unused = true;
  // Both button ranges list their messages in the same order, so one offset maps them: 0x0201 -
  // 0x00A1 is 0x0160, which turns WM_NCRBUTTONDBLCLK (0x00A6) into WM_RBUTTONDBLCLK (0x0206).
  on_mouse(msg + (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN), 0, MAKELPARAM(pt.x, pt.y), unused);
  (void)wparam;
  // Must stay false, since the default handling of the button press starts the move or size loop.
  handled = false;
  return 0;
}

LRESULT SmartBox::on_nc_mouse_move(UINT, WPARAM, LPARAM lparam, bool& handled) {
  const POINT pt = screen_to_client(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  bool unused = true;
  on_mouse(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y), unused);
  // The visible strip of a docked window is border, not client area, so the mouse touching it
  // shows up as a non-client move.
  start_slide_in();
  handled = false;
  return 0;
}

LRESULT SmartBox::on_nc_mouse_leave(UINT, WPARAM, LPARAM, bool& handled) {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  HWND under = ::WindowFromPoint(cursor);
  // The mouse also leaves the non-client area when it crosses into the client area. The elements
  // are told of a leave only when the window under the cursor belongs to another top-level window.
  if (!under || ::GetAncestor(under, GA_ROOT) != hwnd()) {
    bool unused = true;
    on_mouse_leave(WM_MOUSELEAVE, 0, 0, unused);
  }
  // A brush over the strip ends here as well: the pending slide-in is cancelled in state
  // kSlidingIn. The leave timer starts even if the cursor only went inward, because its handler
  // looks at the cursor and foreground again before docking.
  if (autohide_armed_ && dock_edge_ != quick_box::kNoEdge &&
      (slide_state_ == quick_box::kShown || slide_state_ == quick_box::kSlidingIn)) {
    stop_timers({kSlideInTimer, kOwnWindowTimer});
    restart_timer(kLeaveTimer, kLeaveMs);
  }
  handled = false;
  return 0;
}

LRESULT SmartBox::on_exit_size_move(UINT, WPARAM, LPARAM, bool& handled) {
  dock();
  handled = false;
  return 0;
}

LRESULT SmartBox::on_size_box(UINT, WPARAM, LPARAM, bool& handled) {
  store_rect();
  handled = false;
  return 0;
}

LRESULT SmartBox::on_kill_focus_box(UINT, WPARAM, LPARAM, bool& handled) {
  // A docked window is left to the leave timers. A floating one is not hidden at once, as the
  // timer first has to see which window came to the front.
  if (autohide_armed_ && dock_edge_ == quick_box::kNoEdge && frame::scenter::instance().topbox_autohide_focus()) {
    restart_timer(kFocusTimer, kFocusMs);
  }
  handled = false;
  return 0;
}

LRESULT SmartBox::on_key_down(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam == VK_ESCAPE) show(SW_HIDE);
  handled = false;
  return 0;
}

LRESULT SmartBox::on_timer_box(UINT, WPARAM wparam, LPARAM, bool& handled) {
  using quick_box::timer_action;
  switch (wparam) {
    case kSlideInTimer: {
      stop_timers({kSlideInTimer, kLeaveTimer, kOwnWindowTimer});
      POINT target{};
      if (quick_box::slide_in_target(dock_edge_, window_rect(), frame::monitor_work_area_of_window(hwnd()), target)) {
        show_at(target);
        slide_state_ = quick_box::kShown;
      }
      return 0;
    }
    case kLeaveTimer:
      // System timers repeat until killed, so each of these is stopped first and set again only if
      // the wait goes on.
      kill_timer(kLeaveTimer);
      if (quick_box::after_leave(foreground_facts_of(hwnd())) == timer_action::dock) {
        dock();
      } else {
        // Not yet time to dock: the slower own-window timer takes over and asks again every 200 ms
        // until the answer is to dock.
        set_timer(kOwnWindowTimer, kOwnWindowMs);
      }
      return 0;
    case kOwnWindowTimer:
      kill_timer(kOwnWindowTimer);
      if (quick_box::while_own_window_in_front(foreground_facts_of(hwnd())) == timer_action::dock) {
        dock();
      } else {
        set_timer(kOwnWindowTimer, kOwnWindowMs);
      }
      return 0;
    case kFocusTimer:
      kill_timer(kFocusTimer);
      if (quick_box::after_focus_lost(foreground_facts_of(hwnd())) == timer_action::hide) {
        show(SW_HIDE);
      } else {
        set_timer(kFocusTimer, kFocusMs);
      }
      return 0;
    default:
      handled = false;  // element timers
      return 0;
  }
}

// --- Drag hooks ---

HRESULT SmartBox::OnDragEnter(IDataObject*, DWORD, POINTL, DWORD*) {
  // Set before the slide-in is armed, so that show_at() finds it when the timer fires and leaves
  // the activation with the drag source.
  dragging_ = true;
  start_slide_in();
  return 0;
}

HRESULT SmartBox::OnDragOver(DWORD, POINTL, DWORD*) {
  dragging_ = true;
  return 0;
}

HRESULT SmartBox::OnDragLeave() {
  dragging_ = false;
  dock();
  return 0;
}

HRESULT SmartBox::OnDrop(IDataObject*, DWORD, POINTL, DWORD*) {
  // Unlike a drag that leaves, a drop does not dock, so the window stays in view with what was
  // dropped.
  dragging_ = false;
  return 0;
}

// --- Clipboard chain and messages ---

LRESULT SmartBox::on_draw_clipboard(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!viewer_link_.draw(next_viewer_, msg, wparam, lparam)) return 0;
  if (root_) {
    // Posted, not sent: the notice comes down the clipboard chain as a sent message, and its
    // sender should not wait for the content's work.
    if (auto content = root_->content()) content->post_message(kMsgCutMarks, 0, 0);
  }
  return 0;
}

LRESULT SmartBox::on_change_cb_chain(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  // The link gets this window's own handle along with the current next viewer, and its answer
  // replaces that viewer.
  next_viewer_ = viewer_link_.change(hwnd(), next_viewer_, msg, wparam, lparam);
  return 0;
}

LRESULT SmartBox::on_title_double_click(UINT, WPARAM wparam, LPARAM, bool&) {
  if (wparam != HTCAPTION) return 0;
  autohide_armed_ = !autohide_armed_;
  // A nonzero result tells the sender that the double click was consumed; other hit codes return 0
  // above. A second double click on the caption arms autohide again.
  return E_ABORT;
}

LRESULT SmartBox::on_private(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (msg == kMsgQuickBox) {
    toggle(wparam);
    return 0;
  }
  if (!is_content_message(msg)) {
    handled = false;  // 3025, 3081 and the rest belong to the host, which checks its own
    return 0;
  }
  // A refused message is dropped but still counts as handled, so it does not reach the host by the
  // chained map either.
  if (private_message_allowed(hwnd(), msg, wparam, lparam)) send_to_content(msg, wparam, lparam);
  return 0;
}

}  // namespace desk
