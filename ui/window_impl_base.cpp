/*
 * Turns a plain system window into one whose frame and contents come from a layout. HandleMessage
 * picks out the creation, frame, hit-test and size-limit messages and leaves the rest to Window.
 * OnCreate loads the control tree and hooks clicks at its root, which is how OnButtonClick learns
 * of them. OnNcHitTest gives back the dragging and resizing that the removed system frame would
 * have offered, and OnFinalMessage ends the object's life.
 */
#include "ui/window_impl_base.h"

#include <windowsx.h>

#include "ui/box.h"
#include "ui/markup.h"
#include "ui/res_path.h"

namespace ui {

// OnCreate registers the object as its own filter; it is withdrawn here while the Window base,
// destroyed afterwards, is still whole.
WindowImplBase::~WindowImplBase() { RemoveMessageFilter(this); }

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

void WindowImplBase::OnFinalMessage(HWND) { delete this; }

// handled is set before each step and passed by reference, so an override can clear it to send the
// message on to Window; the step's result is then dropped.
LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  LRESULT result = 0;
  switch (msg) {
    case WM_CREATE:
      handled = true;
      result = OnCreate(msg, wparam, lparam, handled);
      break;
    case WM_NCCALCSIZE:
      // The whole window is client area: the layout draws the frame.
      if (wparam) {
        handled = true;
        result = 0;
      }
      break;
    case WM_NCACTIVATE:
      // Answering TRUE without the default processing accepts the activation change but keeps the
      // system from drawing its own caption. A minimised window is left to Window.
      if (!::IsIconic(hwnd())) {
        handled = true;
        result = TRUE;
      }
      break;
    case WM_NCPAINT:
      handled = true;
      result = 0;
      break;
    case WM_NCHITTEST:
      handled = true;
      result = OnNcHitTest(msg, wparam, lparam, handled);
      break;
    case WM_GETMINMAXINFO:
      handled = true;
      result = OnGetMinMaxInfo(msg, wparam, lparam, handled);
      break;
    default:
      break;
  }
  if (handled) return result;
  return Window::HandleMessage(msg, wparam, lparam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
  handled = true;
  // The layout draws the caption: drop the system's, keep the system menu (Alt+F4, the taskbar's menu). Native
  // child windows (edits) are left out of the painting.
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd(), GWL_STYLE);
  ::SetWindowLongPtrW(hwnd(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_CLIPCHILDREN);
  ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  AddMessageFilter(this);
  SetResourceFolder(GetSkinFolder());
  WindowBuilder builder;
  Control* root = builder.Create(JoinPath(GetSkinFolder(), GetSkinFile()),
                                 [this](const std::wstring& tag) { return CreateControl(tag); }, this);
  // Minus one from WM_CREATE makes the system destroy the window, so creation fails for the
  // caller.
  if (root == nullptr) return -1;
  AttachRoot(root);
  const SIZE init = GetInitSize();
  // If either side is zero or less, the window keeps the size it was created with.
  if (init.cx > 0 && init.cy > 0) Resize(init.cx, init.cy);
  root->AttachBubbledEvent(kEventClick, [this](const EventArgs& args) { return OnButtonClick(args); });
  // Comes last so that overrides find the controls attached and the initial size applied.
  InitWindow();
  return 0;
}

// Goes by the sender's name alone: false for the four names it acts on, true for other clicks and
// for one without a sender.
bool WindowImplBase::OnButtonClick(const EventArgs& args) {
  if (!args.sender) return true;
  const std::wstring& name = args.sender->GetName();
  if (name == L"closebtn") {
    Close(IDCLOSE);
    return false;
  }
  if (name == L"minbtn") {
    ::SendMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return false;
  }
  if (name == L"maxbtn") {
    ::SendMessageW(hwnd(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return false;
  }
  if (name == L"restorebtn") {
    ::SendMessageW(hwnd(), WM_SYSCOMMAND, SC_RESTORE, 0);
    return false;
  }
  return true;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lparam, bool& handled) {
  handled = true;
  // The macros keep the sign: screen coordinates are negative on a monitor left of or above the
  // primary one.
  POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::ScreenToClient(hwnd(), &pt);
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  const RECT& box = GetSizeBox();
  // A maximised window has no resizing edges, so its border pixels fall through to the caption
  // test.
  const bool sizable = (::GetWindowLongPtrW(hwnd(), GWL_STYLE) & WS_THICKFRAME) != 0 && !::IsZoomed(hwnd());
  if (sizable) {
    const bool left = pt.x < client.left + box.left;
    const bool right = pt.x >= client.right - box.right;
    const bool top = pt.y < client.top + box.top;
    const bool bottom = pt.y >= client.bottom - box.bottom;
    // Corners are tested before edges, since a corner point also satisfies both edge tests.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  // left, top and right are insets, but bottom is measured from the top: {0, 0, 0, 32} on a client
  // 400 wide gives a strip from (0, 0) to (400, 32).
  const RECT& cap = GetCaptionRect();
  const RECT caption{client.left + cap.left, client.top + cap.top, client.right - cap.right, client.top + cap.bottom};
  if (::PtInRect(&caption, pt)) {
    Control* c = FindControl(pt);
    // Over an interactive control the answer must be HTCLIENT, or the system would start a drag
    // instead of delivering the click.
    if (!c || !c->IsInteractive()) return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, bool& handled) {
  handled = true;
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  const RECT work = WorkAreaOfWindow(hwnd());
  info->ptMaxPosition.x = work.left;
  info->ptMaxPosition.y = work.top;
  info->ptMaxSize.x = work.right - work.left;
  info->ptMaxSize.y = work.bottom - work.top;
  const SIZE min = GetMinInfo();
  const SIZE max = GetMaxInfo();
  // A limit of zero or less leaves the system's value for that side in place.
  if (min.cx > 0) info->ptMinTrackSize.x = min.cx;
  if (min.cy > 0) info->ptMinTrackSize.y = min.cy;
  if (max.cx > 0) info->ptMaxTrackSize.x = max.cx;
  if (max.cy > 0) info->ptMaxTrackSize.y = max.cy;
  return 0;
}

}  // namespace ui
