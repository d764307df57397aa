// Another program that keeps taking the foreground, as the windows of tests running side by side do on a busy run:
// every few milliseconds it shows a window, makes it the foreground window and closes it again. Started beside a
// test (under the same Wine desktop), it shows whether the test holds when other processes take the focus and
// the activation in the middle of it.
//   focus_stealer.exe [period in ms, default 30]
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const DWORD period = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 30;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"tessarine_focus_stealer";
  RegisterClassW(&wc);
  for (;;) {
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"focus stealer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 900, 600, 100,
                             80, nullptr, nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(w);
    const ULONGLONG end = GetTickCount64() + period;
    MSG msg;
    while (GetTickCount64() < end) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    DestroyWindow(w);
  }
}
