#pragma once
// Drives the next popup menu this thread opens (TrackPopupMenu runs a loop of its own until the user acts): a
// thread timer looks for the popup ("#32768" window of this thread) and then dismisses it, or chooses the
// entry whose id a picker names by moving down to it with the arrow key and pressing Return. The thread's active
// window is guarded meanwhile: another test process taking the focus must not close the menu (see focus_guard).
#include <windows.h>

#include <functional>

#include "testing/focus_guard.h"
#include "win/per_thread.h"

namespace test_support {

class popup_driver {
 public:
  // Given the popup's menu, the id of the entry to choose; 0 dismisses the popup.
  using picker = std::function<UINT(HMENU)>;

  explicit popup_driver(picker pick) : guard_(::GetActiveWindow()) {
    state().pick = std::move(pick);
    state().seen = nullptr;
    state().timer = SetTimer(nullptr, 0, 50, &popup_driver::tick);
  }
  ~popup_driver() {
    if (state().timer) KillTimer(nullptr, state().timer);
    state() = {};
  }
  popup_driver(const popup_driver&) = delete;
  popup_driver& operator=(const popup_driver&) = delete;

  static popup_driver dismiss() { return popup_driver([](HMENU) { return 0u; }); }
  static popup_driver choose(UINT id) { return popup_driver([id](HMENU) { return id; }); }

  // The menu of the popup it acted on; null when no popup appeared.
  HMENU seen() const { return state().seen; }

  // The id of the first entry whose text, without '&', is `text`; 0 when there is none.
  static UINT id_of_text(HMENU menu, const wchar_t* text) {
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
      wchar_t buffer[128] = {};
      GetMenuStringW(menu, i, buffer, 128, MF_BYPOSITION);
      wchar_t plain[128] = {};
      for (wchar_t *s = buffer, *d = plain; *s; ++s) {
        if (*s != L'&') *d++ = *s;
      }
      if (lstrcmpW(plain, text) == 0) return GetMenuItemID(menu, i);
    }
    return 0;
  }

 private:
  struct data {
    picker pick;
    HMENU seen = nullptr;
    UINT_PTR timer = 0;
  };
  static data& state() {
    static win::per_thread<data> d;
    return d.get();
  }
  static BOOL CALLBACK find_popup(HWND hwnd, LPARAM out) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    if (lstrcmpW(name, L"#32768") == 0 && IsWindowVisible(hwnd)) {
      *reinterpret_cast<HWND*>(out) = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND popup = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &popup_driver::find_popup, reinterpret_cast<LPARAM>(&popup));
    if (!popup) return;
    KillTimer(nullptr, state().timer);
    state().timer = 0;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    state().seen = menu;
    const UINT id = state().pick ? state().pick(menu) : 0;
    if (id == 0) {
      EndMenu();
      return;
    }
    // Down to the entry: the arrow key steps over separators only.
    int downs = 0;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_FTYPE | MIIM_ID;
      GetMenuItemInfoW(menu, i, TRUE, &info);
      if (info.fType & MFT_SEPARATOR) continue;
      ++downs;
      if (info.wID == id) break;
    }
    for (int i = 0; i < downs; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  }

  focus_guard guard_;
};

}  // namespace test_support
