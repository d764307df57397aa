#pragma once
// Another program's messages to a window of the program: the rows every window takes from outside, the messages a
// sweep tries on a window, and the sweep itself (each message sent and posted, as any program can). Run the sweep
// from another thread or process: a send of the window's own thread is no outside send.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace test_support {

// Whether a message, sent (true) or posted (false), is a row of the table a window has for every other program:
// the sweep leaves those out.
using listed_rows = std::function<bool(UINT msg, bool sent)>;

// The rows every window of the program takes (the system's questions, broadcasts and queue messages).
inline bool system_row(UINT msg, bool sent) {
  switch (msg) {
    case WM_NULL:
    case WM_SETTINGCHANGE:
    case WM_FONTCHANGE:
    case WM_TIMECHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_DEVICECHANGE:
    case WM_POWERBROADCAST:
    case WM_THEMECHANGED:
      return true;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETICON:
    case WM_GETOBJECT:
    case WM_NCHITTEST:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_DEVMODECHANGE:
    case WM_ACTIVATEAPP:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
    case WM_SYNCPAINT:
      return sent;
    case WM_PAINT:
    case WM_TIMER:
    case 0x0118:  // the system's own timer
      return !sent;
    default:
      return msg >= WM_DWMCOMPOSITIONCHANGED && msg <= WM_DWMWINDOWMAXIMIZEDCHANGE;
  }
}

// The user's input as the system queues it (posted only).
inline bool input_row(UINT msg, bool sent) {
  if (sent) return false;
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK) || (msg >= WM_NCMOUSEHOVER && msg <= WM_MOUSELEAVE) ||
         msg == WM_INPUTLANGCHANGEREQUEST || msg == WM_GESTURE || (msg >= 0x0240 && msg <= 0x024F) ||
         msg == WM_IME_CHAR || msg == WM_IME_KEYDOWN || msg == WM_IME_KEYUP;
}

// The messages a sweep tries: every system message; the first of a control's own (WM_USER up) and the version-6
// edit's; the desktop window library's and the program's private ranges; the first of the application range;
// the first registered messages (the first wake-ups of the workers' sinks lie just below the library's range).
inline std::vector<UINT> sweep_messages() {
  std::vector<UINT> all;
  auto add = [&](UINT first, UINT last) {
    for (UINT m = first; m <= last; ++m) all.push_back(m);
  };
  add(0, WM_USER + 0x100);
  add(0x1500, 0x150F);
  add(2000, 2110);
  add(3000, 3110);
  add(WM_APP, WM_APP + 0x300);
  add(0xC000, 0xC00F);
  return all;
}

// What a sweep did.
struct sweep_figures {
  size_t sent = 0;
  size_t posted = 0;
  size_t refused_by_system = 0;  // sends the system would not carry to another program (it copies no such block)
  UINT stopped_at = 0;           // the message whose send the program did not answer in time (the sweep stops)
};

// Sends and posts each sweep message the window's rows do not list. lParam is the address of a zeroed block of
// this process (what the system copies across for the messages it knows is read there; any other is an address
// of nothing in the program), wParam 0.
inline sweep_figures sweep(HWND w, const listed_rows& listed) {
  static std::vector<BYTE> block(4096, 0);
  const LPARAM lparam = reinterpret_cast<LPARAM>(block.data());
  sweep_figures f;
  for (UINT m : sweep_messages()) {
    if (!system_row(m, true) && !listed(m, true)) {
      DWORD_PTR result = 0;
      SetLastError(0);
      if (!SendMessageTimeoutW(w, m, 0, lparam, SMTO_ABORTIFHUNG, 5000, &result)) {
        if (GetLastError() == ERROR_TIMEOUT || !IsWindow(w)) {
          f.stopped_at = m;
          return f;
        }
        ++f.refused_by_system;
      }
      ++f.sent;
      std::fill(block.begin(), block.end(), BYTE{0});
    }
    if (!system_row(m, false) && !listed(m, false)) {
      PostMessageW(w, m, 0, lparam);
      ++f.posted;
    }
  }
  return f;
}

}  // namespace test_support
