/*
 * Finds GetDpiForMonitor at run time rather than by linking, so a system lacking it makes the
 * function return false instead of stopping the program from loading.
 */
#include "win/monitor_dpi.h"

namespace win {

bool monitor_dpi(HMONITOR monitor, UINT& dpi) {
  using get_dpi_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const get_dpi_fn get_dpi = [] {
    HMODULE shcore = ::LoadLibraryExW(L"Shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<get_dpi_fn>(::GetProcAddress(shcore, "GetDpiForMonitor")) : nullptr;
  }();
  if (!monitor || !get_dpi) return false;
  UINT dpi_y = 0;
  return SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi, &dpi_y));
}

}  // namespace win
