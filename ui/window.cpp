/*
 * Turns native window messages into layout, painting and input for a tree of controls. A message
 * passes the filters, then HandleCore, then the default procedure, until one of them answers it.
 * Input handling shares raw pointers to the hot, pressed, focused and activating controls;
 * handlers may remove controls, so ReapControl and OnControlHidden clear these pointers and the
 * input code compares them again after callbacks. Layout requests set a dirty flag, which
 * EnsureLayout settles before hit tests and painting. The paths that end a window all go through
 * RestoreOwner, whose flag lets it act once per fake-modal showing.
 */
#include "ui/window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/box.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/own_messages.h"

namespace ui {

namespace {

// The walk starts at the control itself, so a control counts as inside itself; a null control
// gives false.
bool IsInside(const Control* control, const Control* box) {
  for (const Control* c = control; c; c = c->GetParent())
    if (c == box) return true;
  return false;
}

// Depth first in child order, which becomes the Tab order. A focusable box comes before its
// children, and an invisible box drops its whole subtree.
void CollectFocusable(Control* control, std::vector<Control*>& out) {
  if (!control || !control->IsVisible()) return;
  if (control->IsFocusable()) out.push_back(control);
  if (auto* box = dynamic_cast<Box*>(control))
    for (size_t i = 0; i < box->GetCount(); ++i) CollectFocusable(box->GetItemAt(i), out);
}

// The monitor's work area; the primary one's when the monitor cannot be asked.
RECT WorkAreaOfMonitor(HMONITOR monitor) {
  // GetMonitorInfoW fails unless the structure's first field holds its size.
  MONITORINFO info{sizeof(info)};
  if (::GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT rc{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
  return rc;
}

}  // namespace

// With a width of 400, a reference from 1700 to 1900 and a work area from 0 to 1920, x starts at
// 1600, would end at 2000 and is pulled back to 1520. The left and top checks come last so that
// they win for an oversized window: a width of 2000 centred on that area goes from -40 to -80 and
// then to 0.
POINT CenterRectInArea(SIZE size, const RECT& reference, const RECT& work_area) {
  int x = reference.left + (reference.right - reference.left - size.cx) / 2;
  int y = reference.top + (reference.bottom - reference.top - size.cy) / 2;
  if (x + size.cx > work_area.right) x = work_area.right - size.cx;
  if (x < work_area.left) x = work_area.left;
  if (y + size.cy > work_area.bottom) y = work_area.bottom - size.cy;
  if (y < work_area.top) y = work_area.top;
  return POINT{x, y};
}

RECT WorkAreaOfPoint(POINT pt) { return WorkAreaOfMonitor(::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST)); }

RECT WorkAreaOfWindow(HWND hwnd) {
  return WorkAreaOfMonitor(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

Window::Window() = default;

Window::~Window() {
  RestoreOwner();
  // The tree goes first, while the other members still exist: dying controls may call ReapControl,
  // which uses the option groups and the tracking pointers. Left to member destruction, root_
  // would go after them, as it is declared before them.
  root_.reset();
  if (big_icon_) ::DestroyIcon(big_icon_);
  if (small_icon_) ::DestroyIcon(small_icon_);
}

win::window_class Window::get_window_class() const {
  win::window_class wc;
  wc.name = GetWindowClassName();
  wc.style = GetClassStyle();
  wc.background = nullptr;
  wc.cursor = ::LoadCursorW(nullptr, IDC_ARROW);
  return wc;
}

win::outside_table Window::outside_messages() const {
  static const auto rows = win::rows_with_input({
      {WM_CLOSE, WM_CLOSE, win::from::sent_or_posted, [](WPARAM w, LPARAM) { return w == 0; }},
      {WM_SYSCOMMAND, WM_SYSCOMMAND, win::from::sent_or_posted,
       [](WPARAM w, LPARAM) {
         // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked
         // off before comparing: 0xF063 becomes 0xF060, SC_CLOSE.
         const WPARAM command = w & 0xFFF0;
         return command == SC_CLOSE || command == SC_MINIMIZE || command == SC_MAXIMIZE || command == SC_RESTORE;
       }},
  });
  return rows;
}

HWND Window::Create(HWND owner, const std::wstring& title, DWORD style, DWORD ex_style, bool layered,
                    const RECT& rect) {
  (void)layered;
  // An empty or inverted rectangle is passed on as null, not as a size of zero.
  const bool has_rect = rect.right > rect.left && rect.bottom > rect.top;
  return create(owner, has_rect ? &rect : nullptr, title.c_str(), style, ex_style);
}

namespace {
constexpr wchar_t kWindowProp[] = L"ui.window";
}  // namespace

Window* Window::FromHWND(HWND hwnd) {
  return hwnd ? static_cast<Window*>(::GetPropW(hwnd, kWindowProp)) : nullptr;
}

bool Window::process_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                    DWORD map_id) {
  if (map_id != 0) return false;
  // Set before the message is handled, so FromHWND already works inside the creation handlers. The
  // removal at WM_NCDESTROY also comes first, so the last handlers get null from it.
  if (msg == WM_NCCREATE) ::SetPropW(hwnd, kWindowProp, this);
  if (msg == WM_NCDESTROY) ::RemovePropW(hwnd, kWindowProp);
  result = HandleMessage(msg, wparam, lparam);
  return true;
}

void Window::on_final_message(HWND hwnd) { OnFinalMessage(hwnd); }

LRESULT Window::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The loop runs over a copy because a filter may add or remove filters while it handles the
  // message. The lookup in filters_ skips one removed meanwhile, whose object may be gone; one
  // added meanwhile sees only later messages.
  const std::vector<IUIMessageFilter*> filters = filters_;
  for (IUIMessageFilter* filter : filters) {
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) continue;
    bool handled = false;
    const LRESULT r = filter->MessageHandler(msg, wparam, lparam, handled);
    if (handled) return r;
  }
  LRESULT result = 0;
  if (HandleCore(msg, wparam, lparam, result)) return result;
  return default_window_proc(msg, wparam, lparam);
}

// True means `result` is the final answer. False sends the message on to the default procedure,
// even when a case has already acted on it, as for WM_SIZE or WM_SETFOCUS.
bool Window::HandleCore(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Claims the background is erased: PaintTo fills the whole back buffer, and a separate erase
      // would flicker.
      result = 1;
      return true;
    case WM_PAINT: {
      win::paint_dc dc(hwnd());
      PaintTo(dc.get(), dc.paint_rect());
      result = 0;
      return true;
    }
    case WM_PRINTCLIENT: {
      RECT rc{};
      ::GetClientRect(hwnd(), &rc);
      PaintTo(reinterpret_cast<HDC>(wparam), rc);
      result = 0;
      return true;
    }
    case WM_SIZE:
      // A minimised window has no useful client area, and a layout for it would squash the tree.
      if (wparam != SIZE_MINIMIZED) {
        if (round_corner_.cx > 0 && round_corner_.cy > 0) {
          RECT wr{};
          ::GetWindowRect(hwnd(), &wr);
          // The region leaves out its right and bottom edges, hence the added 1: a window 400 wide
          // needs 401.
          HRGN rgn = ::CreateRoundRectRgn(0, 0, wr.right - wr.left + 1, wr.bottom - wr.top + 1, round_corner_.cx,
                                          round_corner_.cy);
          // After a successful SetWindowRgn the system owns the region; it is deleted here only
          // when the call failed.
          if (rgn && !::SetWindowRgn(hwnd(), rgn, TRUE)) ::DeleteObject(rgn);
        }
        layout_dirty_ = true;
        EnsureLayout();
        ::InvalidateRect(hwnd(), nullptr, FALSE);
      }
      return false;
    case WM_MOUSEMOVE: {
      // A tracking request ends with the WM_MOUSELEAVE it delivers, so the first move after each
      // leave asks again.
      if (!mouse_tracking_) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd(), 0};
        mouse_tracking_ = ::TrackMouseEvent(&tme) != FALSE;
      }
      // These macros keep the sign. During a captured drag the mouse can be left of or above the
      // window, and -5 must not turn into 65531.
      const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      UpdateHot(FindControl(pt), pt);
      // Tested after UpdateHot, whose enter and leave handlers may have cleared pressed_.
      if (pressed_) {
        const bool inside = ::PtInRect(&pressed_->GetPos(), pt) != FALSE;
        pressed_->SetState(inside ? ControlState::kPushed : ControlState::kHot);
        // Drags (a scroll bar's thumb, a slider, a selection in an edit) follow the mouse while it is down.
        EventArgs args{kEventMouseMove, pressed_};
        args.mouse = pt;
        pressed_->HandleEvent(args);
      }
      result = 0;
      return true;
    }
    case WM_MOUSELEAVE:
      mouse_tracking_ = false;
      // While a control is pressed the capture keeps the moves coming, so the hot control is left
      // to WM_MOUSEMOVE.
      if (!pressed_) UpdateHot(nullptr, POINT{-1, -1});
      result = 0;
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The double-click message replaces the second button-down message, so it has to start a
      // full press as well.
      OnButtonDown(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, msg == WM_LBUTTONDBLCLK);
      result = 0;
      return true;
    case WM_LBUTTONUP:
      OnButtonUp(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      result = 0;
      return true;
    case WM_CAPTURECHANGED:
      // The capture went to another window or was dropped: the press ends without activating the
      // control. OnButtonUp clears pressed_ before it releases the capture, so a normal click does
      // not come through here.
      if (pressed_ && reinterpret_cast<HWND>(lparam) != hwnd()) {
        pressed_->SetState(ControlState::kNormal);
        pressed_ = nullptr;
      }
      return false;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && hot_ && hot_->IsCursorHand() && hot_->IsEnabled()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        // TRUE keeps the default procedure from putting the class's arrow cursor back.
        result = TRUE;
        return true;
      }
      return false;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages handled here.
      POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ::ScreenToClient(hwnd(), &pt);
      // The wheel climbs from the control under the mouse to the first enabled ancestor that takes
      // it, so a list can scroll while the mouse is over one of its items.
      for (Control* c = FindControl(pt); c; c = c->GetParent()) {
        if (c->IsEnabled() && c->OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wparam), pt)) {
          result = 0;
          return true;
        }
      }
      return false;
    }
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
      if (focus_ && focus_->IsEnabled() && focus_->OnKey(msg, wparam, lparam)) {
        result = 0;
        return true;
      }
      return false;
    case WM_KEYDOWN:
      // The focused control is asked first, so it can keep Tab, Enter or Space for itself; only
      // keys it refuses move the focus or activate it.
      if (focus_ && focus_->IsEnabled() && focus_->OnKey(msg, wparam, lparam)) {
        result = 0;
        return true;
      }
      if (wparam == VK_TAB) {
        MoveFocus(::GetKeyState(VK_SHIFT) < 0);
        result = 0;
        return true;
      }
      if (focus_ && (wparam == VK_RETURN || wparam == VK_SPACE)) {
        Control* target = focus_;
        // The return handler may destroy or hide the target, and ClearPointersTo then resets
        // activating_. Comparing the pointers before touching `target` again tells whether it is
        // still usable.
        activating_ = target;
        if (wparam == VK_RETURN) {
          EventArgs args;
          args.type = kEventReturn;
          args.sender = target;
          args.key = L'\r';
          target->HandleEvent(args);
        }
        if (activating_ == target && target->IsEnabled()) target->Activate();
        activating_ = nullptr;
        result = 0;
        return true;
      }
      return false;
    case WM_SETFOCUS:
      // focus_ survives the window's loss of the native focus, so the same control hears of its
      // return; kFocusBackToWindow tells this apart from a move between controls.
      if (focus_) focus_->HandleEvent(EventArgs{kEventSetFocus, focus_, kFocusBackToWindow});
      return false;
    case WM_KILLFOCUS:
      if (focus_) focus_->HandleEvent(EventArgs{kEventKillFocus, focus_, wparam});  // wParam: the window taking it
      return false;
    case WM_CLOSE:
      closing_ = true;
      // A code stored by Close stays. Otherwise the one in wParam is taken, which is 0 for a plain
      // system close.
      if (!close_code_) close_code_ = static_cast<UINT>(wparam);
      RestoreOwner();
      return false;
    case WM_DESTROY:
      // Covers a window destroyed without WM_CLOSE; after an earlier restore this call does
      // nothing.
      RestoreOwner();
      hot_ = pressed_ = activating_ = tip_control_ = nullptr;
      if (tooltip_) ::DestroyWindow(tooltip_);
      tooltip_ = nullptr;
      return false;
    default:
      return false;
  }
}

void Window::UpdateToolTip(Control* control) {
  if (control == tip_control_ || !hwnd()) return;
  TOOLINFOW ti{};
  // The shorter V2 size is accepted by older common controls too, which refuse the full structure.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = hwnd();
  // One tool, known by window and id 1, serves the whole window: it is deleted and added again
  // with the rectangle and text of each new control.
  ti.uId = 1;
  if (tooltip_ && tip_control_) win::send_own(tooltip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  // Cleared before the early returns and set again only once the tool is added, so a non-null
  // tip_control_ means that a tool is registered for it.
  tip_control_ = nullptr;
  if (!control || control->GetToolTipText().empty()) return;
  if (!tooltip_) {
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                                 win::module_instance(), nullptr);
    if (!tooltip_) return;
    tip_guard_.guard(tooltip_);
    win::send_own(tooltip_, TTM_SETMAXTIPWIDTH, 0, GlobalManager::ScaleInt(400));
  }
  // lpszText takes a writable pointer, so a local copy lends its buffer for the call.
  std::wstring text = control->GetToolTipText();
  // With TTF_SUBCLASS the tooltip watches this window's mouse messages itself, and none need to be
  // relayed.
  ti.uFlags = TTF_SUBCLASS;
  ti.rect = control->GetPos();
  ti.lpszText = text.data();
  if (win::send_own(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) tip_control_ = control;
}

void Window::UpdateHot(Control* control, POINT pt) {
  // A disabled control counts as no control: it gets no hot look, no enter event and no tooltip.
  if (control && !control->IsEnabled()) control = nullptr;
  if (control == hot_) return;
  UpdateToolTip(control);
  Control* old = hot_;
  // Changed before the events are sent, so that handlers asking for the hot control get the new
  // one.
  hot_ = control;
  if (old) {
    // A pressed control keeps the state that WM_MOUSEMOVE gives it.
    if (old != pressed_) old->SetState(ControlState::kNormal);
    EventArgs args{kEventMouseLeave, old};
    args.mouse = pt;
    old->HandleEvent(args);
  }
  // The leave handler may have removed the new control or changed the hot one; the enter event is
  // then dropped.
  if (control && hot_ == control) {
    // While another control is pressed, this one gets the enter event but not the hot look.
    if (!pressed_ || pressed_ == control) control->SetState(pressed_ == control ? ControlState::kPushed : ControlState::kHot);
    EventArgs args{kEventMouseEnter, control};
    args.mouse = pt;
    control->HandleEvent(args);
  }
}

void Window::OnButtonDown(POINT pt, bool double_click) {
  Control* c = FindControl(pt);
  // The focus follows the click: to the control, or the nearest box around it that takes the focus (a list), or
  // nowhere (an edit that had it hears that it lost it).
  Control* focus = c;
  while (focus && !focus->IsFocusable()) focus = focus->GetParent();
  if (!c || !c->IsEnabled()) {
    SetFocusControl(nullptr);
    return;
  }
  pressed_ = c;
  ::SetCapture(hwnd());
  c->SetState(ControlState::kPushed);
  SetFocusControl(focus);
  // Moving the focus runs handlers that may remove or hide the control, which clears pressed_; `c`
  // must not be used then.
  if (pressed_ != c) return;
  EventArgs args{kEventMouseButtonDown, c};
  args.mouse = pt;
  c->HandleEvent(args);
  if (double_click && pressed_ == c) {
    args.type = kEventMouseDoubleClick;
    c->HandleEvent(args);
  }
}

void Window::OnButtonUp(POINT pt) {
  Control* c = pressed_;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
  // otherwise treat the click as cancelled.
  pressed_ = nullptr;
  if (::GetCapture() == hwnd()) ::ReleaseCapture();
  if (!c) return;
  const bool inside = ::PtInRect(&c->GetPos(), pt) && c->IsReallyVisible();
  c->SetState(inside ? ControlState::kHot : ControlState::kNormal);
  // Marks the control through the button-up event, as for the Enter key: if its handler removes or
  // hides the control, the mark is gone and Activate is skipped.
  activating_ = c;
  EventArgs args{kEventMouseButtonUp, c};
  args.mouse = pt;
  // Tells the handler whether the button was released over the control.
  args.wParam = inside ? 1 : 0;
  c->HandleEvent(args);
  if (inside && activating_ == c && c->IsEnabled()) c->Activate();
  activating_ = nullptr;
}

void Window::MoveFocus(bool backwards) {
  std::vector<Control*> order;
  CollectFocusable(root_.get(), order);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), focus_);
  size_t index;
  // The focus is nowhere in the list: start at the first control, or at the last when going
  // backwards.
  if (it == order.end()) {
    index = backwards ? order.size() - 1 : 0;
  } else {
    const size_t at = static_cast<size_t>(it - order.begin());
    // Wraps at both ends. With three controls, forward from 2 gives 3 % 3 = 0 and backwards from 0
    // gives (0 + 3 - 1) % 3 = 2; adding the size first keeps the unsigned value from going below
    // zero.
    index = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  }
  SetFocusControl(order[index]);
}

void Window::SetFocusControl(Control* control) {
  if (control == focus_) return;
  Control* old = focus_;
  focus_ = control;
  if (old) {
    old->Invalidate();
    old->HandleEvent(EventArgs{kEventKillFocus, old});
  }
  // The old control's handler may have moved the focus on or removed the new control, so the set
  // event goes out only while the choice still stands.
  if (control && focus_ == control) {
    // A hidden window does not pull the native focus to itself.
    if (hwnd() && ::GetFocus() != hwnd() && ::IsWindowVisible(hwnd())) ::SetFocus(hwnd());
    control->Invalidate();
    control->HandleEvent(EventArgs{kEventSetFocus, control});
  }
}

void Window::Close(UINT code) {
  closing_ = true;
  close_code_ = code;
  if (!hwnd() || !::IsWindow(hwnd())) return;
  // The owner is enabled before this window hides. Were it still disabled, the system would have
  // to activate some other window instead.
  RestoreOwner();
  ::ShowWindow(hwnd(), SW_HIDE);
  // Posted, not sent, so a control's handler that calls Close can return before the window is
  // destroyed.
  post_message(WM_CLOSE, code, 0);
}

void Window::RestoreOwner() {
  if (!fake_modal_) return;
  // Reset first because activating the owner sends messages, and a nested call must find nothing
  // left to do.
  fake_modal_ = false;
  HWND owner = modal_owner_;
  if (owner && ::IsWindow(owner)) {
    // An owner that was disabled before stays disabled, since another window still holds it; it is
    // enabled only if this window disabled it.
    if (disabled_owner_) ::EnableWindow(owner, TRUE);
    // SetActiveWindow and SetFocus work on windows of the calling thread's message queue, so an
    // owner on another thread is only enabled.
    if (::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId()) {
      ::SetActiveWindow(::GetAncestor(owner, GA_ROOT));
      ::SetFocus(owner);
    }
  }
  disabled_owner_ = false;
}

void Window::ShowWindow(bool show, bool take_focus) {
  if (!hwnd()) return;
  ::ShowWindow(hwnd(), show ? (take_focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
  if (show && take_focus) ::SetFocus(hwnd());
}

void Window::ShowModalFake(HWND owner) {
  if (!hwnd()) return;
  if (owner && ::IsWindow(owner)) {
    modal_owner_ = owner;
    // EnableWindow answers nonzero when the window was disabled already: then another box holds it.
    disabled_owner_ = ::EnableWindow(owner, FALSE) == 0;
    // Set even when the owner was disabled already, so that closing still tries to hand the focus
    // back.
    fake_modal_ = true;
  }
  ShowWindow(true, true);
}

void Window::CenterWindow() {
  if (!hwnd()) return;
  RECT wr{};
  ::GetWindowRect(hwnd(), &wr);
  const SIZE size{wr.right - wr.left, wr.bottom - wr.top};
  HWND owner = ::GetWindow(hwnd(), GW_OWNER);
  RECT reference{}, work{};
  // A minimised window's rectangle lies off the screen and is no use as a reference.
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &reference);
    work = WorkAreaOfWindow(owner);
  } else {
    work = WorkAreaOfWindow(hwnd());
    reference = work;
  }
  const POINT at = CenterRectInArea(size, reference, work);
  ::SetWindowPos(hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::CenterOnWorkAreaOf(POINT screen_point) {
  if (!hwnd()) return;
  RECT wr{};
  ::GetWindowRect(hwnd(), &wr);
  const RECT work = WorkAreaOfPoint(screen_point);
  const POINT at = CenterRectInArea(SIZE{wr.right - wr.left, wr.bottom - wr.top}, work, work);
  ::SetWindowPos(hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetIcon(UINT resource_id) {
  if (!hwnd()) return;
  HINSTANCE instance = win::module_instance();
  // Loaded without LR_SHARED, so the window object owns these icons and has to destroy them.
  auto load = [&](int metric_x, int metric_y) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(resource_id), IMAGE_ICON,
                                           ::GetSystemMetrics(metric_x), ::GetSystemMetrics(metric_y), 0));
  };
  HICON big = load(SM_CXICON, SM_CYICON);
  HICON small = load(SM_CXSMICON, SM_CYSMICON);
  // The window gets the new icon before the old one is destroyed, so it does not keep a dead
  // handle. If a size fails to load, its previous icon stays.
  if (big) {
    ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (big_icon_) ::DestroyIcon(big_icon_);
    big_icon_ = big;
  }
  if (small) {
    ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (small_icon_) ::DestroyIcon(small_icon_);
    small_icon_ = small;
  }
}

void Window::Resize(int cx, int cy) {
  if (hwnd()) ::SetWindowPos(hwnd(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetInitSize(int cx, int cy) {
  // Kept even without a native window or with a zero size; only a positive size resizes an
  // existing window.
  init_size_ = SIZE{cx, cy};
  if (hwnd() && cx > 0 && cy > 0) Resize(cx, cy);
}

bool Window::AttachRoot(Control* root) {
  if (!root) return false;
  // Takes ownership and destroys any earlier root. Without a native window the layout below does
  // nothing, and the dirty flag keeps the request for later.
  root_.reset(root);
  root->SetWindow(this, nullptr);
  NeedUpdate();
  EnsureLayout();
  return true;
}

Control* Window::FindControl(const std::wstring& name) const {
  return root_ && !name.empty() ? root_->FindControl(name) : nullptr;
}

Control* Window::FindControl(POINT client_point) {
  // Positions may be out of date after a change to the tree, so the layout is settled before the
  // hit test.
  EnsureLayout();
  return root_ ? root_->FindControlAt(client_point) : nullptr;
}

void Window::Invalidate(const RECT& rect) {
  if (hwnd()) ::InvalidateRect(hwnd(), &rect, FALSE);
}

void Window::NeedUpdate() {
  layout_dirty_ = true;
  // The layout itself waits for the paint message or the next hit test, so many changes in a row
  // share one pass.
  if (hwnd()) ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void Window::EnsureLayout() {
  if (!root_ || !hwnd()) return;
  // A pass may ask for another one (a page filled on its first resize); a few passes settle any layout.
  for (int pass = 0; pass < 4 && layout_dirty_; ++pass) {
    // Cleared before the pass, so that a request made during it is seen by the loop. After four
    // passes a remaining request stays set for the next call.
    layout_dirty_ = false;
    RECT rc{};
    ::GetClientRect(hwnd(), &rc);
    root_->SetPos(rc);
    if (auto* box = dynamic_cast<Box*>(root_.get())) box->ArrangeChildren();
  }
}

void Window::PaintTo(HDC dc, const RECT& dirty) {
  EnsureLayout();
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  // The negative height asks for a top-down bitmap, whose first row is the top one.
  win::unique_hbitmap bitmap(win::create_dib_section32(dc, w, -h));
  if (!bitmap) return;
  // Declared after the bitmap and so destroyed before it: the bitmap is not deleted while selected
  // into a live context.
  win::memory_dc mem(dc);
  mem.select(bitmap.get());
  {
    Render render(mem.get());
    // The new bitmap starts as opaque white over the whole client area, though only the dirty part
    // is copied out.
    render.FillRect(client, 0xFFFFFFFF);
    if (root_) root_->Paint(render, dirty);
  }
  ::BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, mem.get(), dirty.left,
           dirty.top, SRCCOPY);
}

void Window::AddClass(const std::wstring& name, const std::wstring& attributes) {
  if (!name.empty()) classes_[name] = attributes;
}

std::wstring Window::GetClassAttributes(const std::wstring& name) const {
  auto it = classes_.find(name);
  // A class of the window hides a global one of the same name.
  return it != classes_.end() ? it->second : GlobalManager::GetClassAttributes(name);
}

bool Window::AddMessageFilter(IUIMessageFilter* filter) {
  // Null and duplicates are refused. The list does not own its filters, so a filter must be
  // removed before it is destroyed.
  if (!filter || std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) return false;
  filters_.push_back(filter);
  return true;
}

bool Window::RemoveMessageFilter(IUIMessageFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return false;
  filters_.erase(it);
  return true;
}

void Window::AddOptionGroup(const std::wstring& group, Control* option) {
  auto& list = option_groups_[group];
  if (std::find(list.begin(), list.end(), option) == list.end()) list.push_back(option);
}

void Window::RemoveOptionGroup(const std::wstring& group, Control* option) {
  auto it = option_groups_.find(group);
  if (it == option_groups_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), option), list.end());
  // Empty groups are dropped, so the map does not collect unused names.
  if (list.empty()) option_groups_.erase(it);
}

std::vector<Control*> Window::GetOptionGroup(const std::wstring& group) const {
  auto it = option_groups_.find(group);
  // Returns a copy, so a caller can go through it while options join or leave the group.
  return it == option_groups_.end() ? std::vector<Control*>() : it->second;
}

void Window::ClearPointersTo(Control* control, bool with_descendants) {
  auto hit = [&](Control* x) { return x && (x == control || (with_descendants && IsInside(x, control))); };
  if (hit(hot_)) hot_ = nullptr;
  if (hit(pressed_)) {
    // Cleared before the capture is released, so that WM_CAPTURECHANGED does not touch the control
    // again.
    pressed_ = nullptr;
    if (hwnd() && ::GetCapture() == hwnd()) ::ReleaseCapture();
  }
  if (hit(focus_)) focus_ = nullptr;
  if (hit(activating_)) activating_ = nullptr;
}

void Window::ReapControl(Control* control) {
  if (control == tip_control_) UpdateToolTip(nullptr);
  // Matches this control alone, not its descendants, and sends it no event, as it is going away.
  ClearPointersTo(control, false);
  // Searches all groups, so the control need not say which it joined; erase returns the next
  // entry, which keeps the iterator valid.
  for (auto it = option_groups_.begin(); it != option_groups_.end();) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
    it = list.empty() ? option_groups_.erase(it) : ++it;
  }
}

void Window::OnControlHidden(Control* control) {
  if (tip_control_ && (tip_control_ == control || IsInside(tip_control_, control))) UpdateToolTip(nullptr);
  // Remembered because ClearPointersTo resets focus_; the control hears of its loss when the
  // window already has no focused control.
  Control* focused = focus_;
  ClearPointersTo(control, true);
  // A focused control that goes out of sight loses the focus as it would by a click elsewhere.
  if (focused && focus_ != focused) {
    focused->Invalidate();
    focused->HandleEvent(EventArgs{kEventKillFocus, focused});
  }
}

Control* Window::DetachRoot() {
  if (!root_) return nullptr;
  // Released, not reset: the tree survives, and the caller now has to destroy it or attach it
  // elsewhere.
  Control* root = root_.release();
  root->SetWindow(nullptr, nullptr);
  return root;
}

}  // namespace ui
