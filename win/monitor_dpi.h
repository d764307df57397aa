#pragma once
// The scale of one monitor as the system reports it: its effective DPI (96 = 100 %), read through the shell's
// scaling library, which is looked up once, on first use, and kept.
//
//   UINT dpi = 0;
//   if (win::monitor_dpi(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), dpi)) percent = ::MulDiv(dpi, 100, 96);
#include <windows.h>

namespace win {

// The monitor's effective horizontal DPI into `dpi`; false (and `dpi` not to be used) for a null monitor, or when
// the system has no per-monitor DPI or refuses the monitor. The caller chooses its own fallback.
bool monitor_dpi(HMONITOR monitor, UINT& dpi);

}  // namespace win
