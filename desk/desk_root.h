#pragma once
// desk_root: the root element of the desk window. It creates the desktop container as its only child, keeps it
// as large as itself, and paints what lies under the boxes when the shell's own wallpaper would not show
// through (blurred box backgrounds need the wallpaper's pixels; peek shows nothing). While the container is
// hidden (double click on the empty desktop) the root is what the user clicks: a double click, or the one item
// of its context menu, brings the boxes back.
//
// The wallpaper pictures are read and rendered per monitor by its `wallpaper_renderer`, on the renderer's lane;
// where there is no picture (or it has not come yet) the root fills the area with the desktop's background colour,
// and it repaints when the pictures come. The root paints them on both back ends (WM_PAINT with a device context,
// XM_PAINT_D2D with a render target).
#include <windows.h>

#include <memory>

#include "desk/desk_container.h"
#include "desk/wallpaper_renderer.h"
#include "xlib/xwnd.h"

namespace desk {

// The process-wide copies of the configuration values effectType and liveWallpaper (frame/config_copies.h), set
// by the root while it lives and by the advanced settings page.
int cached_effect_type();
void set_cached_effect_type(int value);
int cached_live_wallpaper();
void set_cached_live_wallpaper(int value);

class desk_root : public xwnd {
 public:
  static constexpr UINT kWallpaperTimer = 1;
  static constexpr UINT kMenuShowBoxes = 1;
  static constexpr const wchar_t* kElementName = L"_name_desk_root_";

  explicit desk_root(container_env env = {}, container_seams seams = {}, wallpaper_env wallpaper = {});

  WIN_BEGIN_MSG_MAP(desk_root)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size_root)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_paint)
    WIN_MESSAGE_HANDLER(XM_PAINT_D2D, on_paint)
    WIN_MESSAGE_HANDLER(XM_RELEASE_CACHE, on_release)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_HANDLER(WM_LBUTTONDBLCLK, on_double_click)
    WIN_MESSAGE_HANDLER(WM_RBUTTONUP, on_right_up)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  std::shared_ptr<desk_container> container() const { return container_; }
  // Redraw of the wallpaper 100 ms later (message 3024 with SPI_SETDESKWALLPAPER).
  void on_wallpaper_changed();
  // Asks the shell for its wallpaper window again and repaints (3024 with SPI_SETCLIENTAREAANIMATION).
  void on_animation_changed();
  // Whether the root paints the wallpaper now.
  bool paints_wallpaper();
  // Asks for the wallpaper's pieces (or drops them at once when the root paints none now); the root repaints when
  // they change. True when the root paints the wallpaper now.
  bool draw_wallpaper();
  const wallpaper_renderer& wallpaper() const { return wallpaper_; }
  wallpaper_renderer& wallpaper() { return wallpaper_; }
  // Shows the container (with it all boxes).
  void show_boxes();

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_size_root(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_paint(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_release(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_double_click(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_right_up(UINT, WPARAM, LPARAM, bool&);
  // The host's back end: kWallpaperD2d or kWallpaperGdi.
  int host_backend();

  container_env env_;
  container_seams seams_;
  wallpaper_renderer wallpaper_;
  std::shared_ptr<desk_container> container_;
  RECT client_rect_{};
};

}  // namespace desk
