#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "win/module.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  int rc = win::run_message_loop();
  CoUninitialize();
  return rc;
}
