#include "xlib/xservices.h"

namespace {
Ixservices* g_services = nullptr;
}

std::wstring xservices_default::text(const std::wstring&) { return std::wstring(); }

int xservices_default::dpi_percent() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  return ::MulDiv(dpi, 100, 96);
}

void x_set_services(Ixservices* services) { g_services = services; }

Ixservices& x_services() {
  static xservices_default defaults;
  return g_services ? *g_services : defaults;
}
