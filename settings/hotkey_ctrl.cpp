/*
 * Runs a short-lived hot key edit: open() creates it, loads the stored key and takes the focus,
 * and losing the focus commits what it holds. The code is checked first, then handed to the
 * message window, and only if both accept is the owner told. Either way the window closes, and its
 * final message deletes the object.
 */
#include "settings/hotkey_ctrl.h"

#include "frame/hotkey_code.h"
#include "frame/private_messages.h"
#include "settings/hotkey_labels.h"
#include "win/own_messages.h"

namespace settings {

HWND HotKeyCtrl::create(HWND owner, const RECT& screen_rect, const wchar_t* name, DWORD style, DWORD ex_style) {
  // Runs once per process, ahead of the first window, because the superclass builds on the common
  // control's class.
  static const bool loaded = [] {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_HOTKEY_CLASS};
    return ::InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)loaded;
  return win::window_impl::create(owner, &screen_rect, name, style, ex_style);
}

HWND HotKeyCtrl::open(HWND owner, const RECT& screen_rect, int id, WORD stored, HFONT font,
                      refusal_callback on_refused) {
  auto* edit = new HotKeyCtrl();
  edit->on_refused_ = std::move(on_refused);
  HWND hwnd = edit->create(owner, screen_rect, nullptr, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
  if (!hwnd) {
    delete edit;
    return nullptr;
  }
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, id);
  ::SendMessageW(hwnd, HKM_SETHOTKEY, stored, 0);
  if (font) ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The pop-up is active once it is shown; the keys it takes need the focus on it.
  ::SetFocus(hwnd);
  return hwnd;
}

LRESULT HotKeyCtrl::on_kill_focus(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;  // the control's own procedure sees the focus go too
  if (committed_) return 0;
  // Set before anything is sent, so a further focus loss during those calls cannot commit twice.
  committed_ = true;
  HWND self = hwnd();
  // The low byte is the virtual key and the high byte the modifiers: Ctrl+A is 0x0241.
  const WORD code = LOWORD(::SendMessageW(self, HKM_GETHOTKEY, 0, 0));
  const int id = static_cast<int>(::GetWindowLongPtrW(self, GWLP_USERDATA));
  const wchar_t* refused = frame::hotkey_code_refusal(code);
  if (!refused) {
    refused = hand_hotkey_to_msg_wnd(id, code);
    if (!refused)
      if (HWND owner = ::GetWindow(self, GW_OWNER)) win::send_own(owner, frame::kMsgHotkey, id, code);
  }
  if (refused && on_refused_) on_refused_(refused);
  // Posted, so the object is not deleted while this handler still runs.
  win::post_own(self, WM_CLOSE, 0, 0);
  return 0;
}

void HotKeyCtrl::on_final_message(HWND) { delete this; }

}  // namespace settings
