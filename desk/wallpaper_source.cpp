#include "desk/wallpaper_source.h"

// The active desktop's declarations come with the internet headers' types.
#include <wininet.h>
#include <shlobj.h>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "frame/system_info.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/wait_guard.h"

namespace desk {

namespace {

// The per-monitor wallpaper object of Windows 8 and later (shobjidl_core.h), which the MinGW headers lack.
// Only the methods up to GetPosition are called; the rest keep the table's order.
struct Idesktop_wallpaper : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR monitor, LPCWSTR wallpaper) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWallpaper(LPCWSTR monitor, LPWSTR* wallpaper) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorDevicePathAt(UINT index, LPWSTR* monitor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorDevicePathCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorRECT(LPCWSTR monitor, RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF color) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackgroundColor(COLORREF* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(int position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(int* position) = 0;
};

// {C2CF3110-460E-4FC1-B9D0-8A1C0C9CC4BD} and {B92B56A9-8B55-4E14-9A89-0199BBB6F93B}.
constexpr CLSID kDesktopWallpaperClass = {0xC2CF3110, 0x460E, 0x4FC1, {0xB9, 0xD0, 0x8A, 0x1C, 0x0C, 0x9C, 0xC4, 0xBD}};
constexpr IID kDesktopWallpaperInterface = {0xB92B56A9, 0x8B55, 0x4E14, {0x9A, 0x89, 0x01, 0x99, 0xBB, 0xB6, 0xF9, 0x3B}};
// {75048700-EF1F-11D0-9888-006097DEACF9} and {F490EB00-1240-11D1-9888-006097DEACF9}.
constexpr CLSID kActiveDesktopClass = {0x75048700, 0xEF1F, 0x11D0, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};
constexpr IID kActiveDesktopInterface = {0xF490EB00, 0x1240, 0x11D1, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};

constexpr DWORD kLastApplied = 2;  // AD_GETWP_LAST_APPLIED

// The first file (not a folder) in `folder` (ending in a separator), as folder + name; empty when none.
std::wstring first_file_in(const std::wstring& folder) {
  WIN32_FIND_DATAW data{};
  win::unique_find find(::FindFirstFileW((folder + L"*").c_str(), &data));
  if (!find) return {};
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return folder + data.cFileName;
  } while (::FindNextFileW(find.get(), &data));
  return {};
}

// Its COM objects are made for each call and released before it returns: the calls come on a lane whose thread
// (and with it the apartment the objects would belong to) may end between two renderings.
class system_source : public Iwallpaper_source {
 public:
  bool global(wallpaper_choice& out) override {
    win::com_ptr<IActiveDesktop> active_desktop;
    if (FAILED(::CoCreateInstance(kActiveDesktopClass, nullptr, CLSCTX_INPROC_SERVER, kActiveDesktopInterface,
                                  reinterpret_cast<void**>(active_desktop.GetAddressOf())))) {
      return false;
    }
    out.path = find_path(active_desktop.Get());
    WALLPAPEROPT options{};
    options.dwSize = sizeof(options);
    if (SUCCEEDED(active_desktop->GetWallpaperOptions(&options, 0))) style_ = options.dwStyle;
    out.style = style_;
    return true;
  }

  bool per_monitor(std::vector<monitor_wallpaper>& out, unsigned& position) override {
    out.clear();
    if (!frame::is_win8_or_later()) return true;
    win::com_ptr<Idesktop_wallpaper> desktop_wallpaper;
    if (FAILED(::CoCreateInstance(kDesktopWallpaperClass, nullptr, CLSCTX_LOCAL_SERVER, kDesktopWallpaperInterface,
                                  reinterpret_cast<void**>(desktop_wallpaper.GetAddressOf())))) {
      return false;
    }
    UINT count = 0;
    int where = 0;
    if (FAILED(desktop_wallpaper->GetMonitorDevicePathCount(&count)) ||
        FAILED(desktop_wallpaper->GetPosition(&where))) {
      return false;
    }
    position = static_cast<unsigned>(where);
    for (UINT i = 0; i < count; ++i) {
      win::unique_cotaskmem_string id;
      win::unique_cotaskmem_string path;
      monitor_wallpaper entry;
      if (FAILED(desktop_wallpaper->GetMonitorDevicePathAt(i, id.put())) || !id ||
          FAILED(desktop_wallpaper->GetWallpaper(id.get(), path.put())) ||
          FAILED(desktop_wallpaper->GetMonitorRECT(id.get(), &entry.screen_rect))) {
        continue;
      }
      if (path) entry.path = path.get();
      out.push_back(std::move(entry));
    }
    return true;
  }

  bool crops_upper_third() override { return frame::is_win8_or_later(); }

 private:
  static std::wstring find_path(IActiveDesktop* active_desktop) {
    std::wstring path;
    if (frame::is_windows_xp()) {
      frame::reg_read_string(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Desktop\\General",
                             L"Wallpaper", path);
    } else {
      wchar_t buffer[MAX_PATH + 1] = {};
      if (::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, buffer, 0)) path = buffer;
    }
    if (wallpaper_file_exists(path)) return path;
    path.clear();
    frame::reg_read_string(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", path);
    if (wallpaper_file_exists(path)) return path;
    wchar_t applied[MAX_PATH + 1] = {};
    if (SUCCEEDED(active_desktop->GetWallpaper(applied, MAX_PATH, kLastApplied)) && wallpaper_file_exists(applied)) {
      return applied;
    }
    if (frame::is_win10_or_later()) {
      path = first_file_in(frame::appdata_path(L"Microsoft\\Windows\\Themes\\CachedFiles\\"));
      if (wallpaper_file_exists(path)) return path;
    }
    return {};
  }

  unsigned style_ = 0;  // the last style the system told (kept while it cannot tell)
};

}  // namespace

bool wallpaper_file_exists(const std::wstring& path) {
  if (path.empty()) return false;
  win::note_wait("file look", path);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::shared_ptr<Iwallpaper_source> system_wallpaper_source() { return std::make_shared<system_source>(); }

}  // namespace desk
