// The program entry of installer.exe and remover.exe (TESSARINE_SETUP_RUN names the program's run): COM and the
// common controls, then the run; its result is the exit code.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "setup/setup_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&icc);
  const int code = setup::TESSARINE_SETUP_RUN(instance);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return code;
}
