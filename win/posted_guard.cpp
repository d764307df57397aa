#include "win/posted_guard.h"

namespace win {

namespace {

// Sent-only system messages whose wParam or lParam is an address.
bool is_address_message(UINT msg) {
  switch (msg) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCALCSIZE:
    case WM_GETDLGCODE:
    case WM_GETTEXT:
    case WM_SETTEXT:
    case WM_SIZING:
    case WM_MOVING:
    case WM_NEXTMENU:
    case WM_DPICHANGED:
      return true;
    default:
      return false;
  }
}

// The window's own destruction: the system sends these from DestroyWindow, and one posted by somebody else would
// tear down a window's object (or its contents) while the window stays.
bool is_life_cycle_message(UINT msg) { return msg == WM_DESTROY || msg == WM_NCDESTROY; }

LRESULT CALLBACK get_message_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && lparam) defuse_posted_message(*reinterpret_cast<MSG*>(lparam));
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

bool defuse_posted_message(MSG& msg) {
  if (is_address_message(msg.message) || is_life_cycle_message(msg.message)) {
    msg.message = WM_NULL;
    msg.wParam = 0;
    msg.lParam = 0;
    return true;
  }
  if ((msg.message == WM_DEVICECHANGE || msg.message == WM_SETTINGCHANGE) && msg.lParam != 0) {
    msg.lParam = 0;
    return true;
  }
  return false;
}

posted_message_guard::posted_message_guard()
    : hook_(::SetWindowsHookExW(WH_GETMESSAGE, &get_message_hook, nullptr, ::GetCurrentThreadId())) {}

posted_message_guard::~posted_message_guard() = default;

}  // namespace win
