#pragma once
// Where the wallpaper settings come from: the picture Windows shows on all monitors with its position style,
// the pictures per monitor (Windows 8 and later), and how this system crops a fill. The system's answers are
// `system_wallpaper_source`; tests give their own. A source is asked off the UI thread (the renderer's lane): the
// files it looks at may lie on a share.
//
// The system's global picture is the first of these that names an existing file: SPI_GETDESKWALLPAPER (on XP
// and Server 2003 the "Wallpaper" value of HKCU "Software\Microsoft\Internet Explorer\Desktop\General"
// instead), the "Wallpaper" value of HKCU "Control Panel\Desktop", the active desktop's last applied
// wallpaper, and on Windows 10 and later the first file of the theme's cached files; else none. The style is
// the active desktop's (centre while it cannot tell, as under Wine, whose getters are not implemented).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace desk {

// A picture and its position style (wallpaper_geometry.h).
struct wallpaper_choice {
  std::wstring path;
  unsigned style = 0;
  bool operator==(const wallpaper_choice& o) const { return path == o.path && style == o.style; }
};

// One monitor's own picture, with the monitor's rectangle in screen coordinates (how the system names it).
struct monitor_wallpaper {
  RECT screen_rect{};
  std::wstring path;
};

class Iwallpaper_source {
 public:
  virtual ~Iwallpaper_source() = default;
  // The picture for all monitors (empty path: none) and its style. False when the system's wallpaper object
  // cannot be made at all; `out` is then untouched.
  virtual bool global(wallpaper_choice& out) = 0;
  // The pictures per monitor and the one position that applies to all of them. True with an empty list
  // before Windows 8; false when the system's per-monitor query is missing or fails (the global picture then
  // serves every monitor). Monitors whose entry could not be read are left out.
  virtual bool per_monitor(std::vector<monitor_wallpaper>& out, unsigned& position) = 0;
  // Whether a fill keeps the upper third of a picture that is too tall (Windows 8 and later) or the middle.
  virtual bool crops_upper_third() = 0;
};

// The system's wallpaper settings. It is asked on the renderer's lane, one call at a time, in the calling thread's
// apartment: its COM objects (the per-monitor one is the shell's, in another process) live for one call.
std::shared_ptr<Iwallpaper_source> system_wallpaper_source();

// True when `path` names an existing file (not a folder).
bool wallpaper_file_exists(const std::wstring& path);

}  // namespace desk
