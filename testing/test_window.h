#pragma once
// A plain window of a test's own class, for tests that only need a window to find or to receive messages.
#include <windows.h>

namespace test_support {

// Registers the class once (a second registration of the same name fails harmlessly) and makes a size×size window.
inline HWND make_plain_window(const wchar_t* class_name, WNDPROC proc = DefWindowProcW, DWORD style = WS_POPUP,
                              HWND parent = nullptr, const wchar_t* title = L"", int size = 1) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);
  return CreateWindowExW(0, class_name, title, style, 0, 0, size, size, parent, nullptr, wc.hInstance, nullptr);
}

}  // namespace test_support
