/*
 * Supplies fallback answers for when no services are installed, and the disk reader they share.
 * One process-wide pointer decides who answers: x_services() looks at it on each call, so a later
 * x_set_services() takes effect from the next call, while a reference fetched earlier still leads
 * to the old object. The installed object is only pointed to and has to outlive its use.
 */
#include "xlib/xservices.h"

#include "win/handle.h"

namespace {
Ixservices* g_services = nullptr;
// Pictures are small; anything larger is no picture of ours.
constexpr LONGLONG kMaxResourceBytes = 64ll * 1024 * 1024;
}  // namespace

std::wstring xservices_default::text(const std::wstring&) { return std::wstring(); }

int xservices_default::dpi_percent() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  // Turns dots per inch into percent: 144 gives 144 * 100 / 96 = 150.
  return ::MulDiv(dpi, 100, 96);
}

bool xservices_default::read_resource(const std::wstring& path, std::string& bytes) { return x_read_file(path, bytes); }

bool x_read_file(const std::wstring& path, std::string& bytes) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > kMaxResourceBytes) return false;
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file succeeds without a read, and a short read counts as a failure.
  if (!data.empty() &&
      (!::ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr) || got != data.size()))
    return false;
  bytes = std::move(data);
  return true;
}

void x_set_services(Ixservices* services) { g_services = services; }

Ixservices& x_services() {
  static xservices_default defaults;
  return g_services ? *g_services : defaults;
}
