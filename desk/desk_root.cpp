/*
 * Decides whether the desk window or the shell supplies the wallpaper under the boxes, and keeps
 * the container as large as the client area. Size changes and the wallpaper timer go through
 * draw_wallpaper, while a paint asks for pictures only when none were tried for its back end.
 * Either way the renderer's callback invalidates the content, and a later paint shows the result.
 * paints_wallpaper gates both paths; it reads the process-wide values that on_create sets, so
 * these must be in place before the first paint.
 */
#include "desk/desk_root.h"

#include <commctrl.h>

#include "desk/desk_util.h"
#include "frame/config_copies.h"
#include "frame/configure.h"
#include "frame/shell_windows.h"
#include "xlib/xmsg.h"
#include "xlib/xpaint.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

// Asks the shell for its wallpaper window, without waiting on a hung shell.
void ask_for_wallpaper_window() {
  // With client area animation off the shell is not asked, so on_animation_changed has to run this
  // again when the setting changes.
  if (frame::client_area_animation()) {
    send_to_shell(frame::find_progman(), frame::k_spawn_workerw_message, 0, 0, 1000);
  }
}

}  // namespace

int cached_effect_type() { return frame::cached_effect_type(); }
void set_cached_effect_type(int value) { frame::set_cached_effect_type(value); }
int cached_live_wallpaper() { return frame::cached_live_wallpaper(); }
void set_cached_live_wallpaper(int value) { frame::set_cached_live_wallpaper(value); }

// The members are built in the order the header declares them: env_ has to stay ahead of
// wallpaper_, whose renderer is given env_.screens.
desk_root::desk_root(container_env env, container_seams seams, wallpaper_env wallpaper)
    : env_(std::move(env)),
      seams_(std::move(seams)),
      wallpaper_(std::move(wallpaper), env_.screens, [this] { invalidate(nullptr, XPART_CONTENT); }) {}

LRESULT desk_root::on_create(UINT, WPARAM, LPARAM, bool&) {
  const frame::configure& config = frame::configure::instance();
  set_cached_effect_type(config.effect_type());
  set_cached_live_wallpaper(config.live_wallpaper());
  set_buffered(false);
  set_paint_parts(XPART_CONTENT);
  container_ = std::make_shared<desk_container>(env_, seams_);
  container_->set_anchor(15);
  const RECT rc = get_client_size();
  // Remembered so that a later size message with the same rectangle starts no rendering.
  client_rect_ = rc;
  container_->create(get_id(), rc, desk_container::kElementName, WS_CHILD | WS_VISIBLE);
  ask_for_wallpaper_window();
  invalidate(nullptr, XPART_CONTENT);
  return 0;
}

// Leaves `handled` false so that the chained xwnd map still gets the message.
LRESULT desk_root::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  wallpaper_.stop();
  set_cached_effect_type(0);
  set_cached_live_wallpaper(0);
  handled = false;
  return 0;
}

LRESULT desk_root::on_size_root(UINT, WPARAM, LPARAM, bool& handled) {
  const RECT rc = get_client_size();
  if (!::EqualRect(&rc, &client_rect_)) {
    client_rect_ = rc;
    if (container_) container_->set_pos(rc, 0);
    draw_wallpaper();
  }
  handled = false;
  return 0;
}

// The first test that matches decides: a layered host never paints, a non-zero effect type does.
// With effect type 0, a host that can buffer and no icon view directly under Progman, the answer
// is true only if the list view replies within 200 ms, has a transparent background and no live
// wallpaper is set. Paints come through here, so that wait must stay short.
bool desk_root::paints_wallpaper() {
  HWND host = get_host();
  if (host && host_is_layered(host)) return false;
  if (cached_effect_type() != 0) return true;
  // Starts at 1: a host that leaves it untouched counts as able to buffer, and the shell's windows
  // decide.
  int can_buffer = 1;
  if (host) xmsg_send_trusted(host, XM_CAN_BUFFER, 0, reinterpret_cast<LPARAM>(&can_buffer), &can_buffer);
  if (!can_buffer) return true;
  HWND progman = frame::find_progman();
  if (!progman || ::FindWindowExW(progman, nullptr, frame::k_defview_class, nullptr)) return true;
  HWND list = frame::find_desktop_listview();
  DWORD_PTR style = 0;
  // The list view lives in the shell's process: never wait on it when it hangs.
  if (!list || !send_to_shell(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0, 200, &style) ||
      (style & LVS_EX_TRANSPARENTBKGND) == 0 || cached_live_wallpaper() != 0) {
    return false;
  }
  return true;
}

// Any answer other than kWallpaperD2d becomes GDI, also when there is no host.
int desk_root::host_backend() {
  int backend = kWallpaperGdi;
  if (HWND host = get_host()) xmsg_send_trusted(host, XM_GET_BACKEND, 0, reinterpret_cast<LPARAM>(&backend), &backend);
  return backend == kWallpaperD2d ? kWallpaperD2d : kWallpaperGdi;
}

bool desk_root::draw_wallpaper() {
  const bool paints = paints_wallpaper();
  // When the root paints nothing, rebuild drops the pieces at once and tells whether there were
  // any, so a second call in that state causes no repaint.
  if (wallpaper_.rebuild(paints, host_backend())) invalidate(nullptr, XPART_CONTENT);
  return paints;
}

// Serves both paint messages: wparam is a render target for XM_PAINT_D2D and a device context
// otherwise. A null clip means the whole client area.
LRESULT desk_root::on_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  ID2D1RenderTarget* rt = msg == XM_PAINT_D2D ? reinterpret_cast<ID2D1RenderTarget*>(wparam) : nullptr;
  HDC dc = rt ? nullptr : reinterpret_cast<HDC>(wparam);
  const RECT* clip = reinterpret_cast<const RECT*>(lparam);
  if (!dc && !rt) return 0;
  const RECT area = clip ? *clip : get_client_size();
  // Where the shell's own wallpaper shows through (and in peek) the root paints nothing.
  if (!paints_wallpaper()) return 0;
  // The first paint after a change asks for the pieces; the root repaints when they come.
  const int backend = rt ? kWallpaperD2d : kWallpaperGdi;
  // A back end whose rendering failed is not reported again until the next change, otherwise each
  // paint would start another one.
  if (wallpaper_.needs_rebuild(backend)) wallpaper_.rebuild(true, backend);
  if (rt ? wallpaper_.paint(rt, area) : wallpaper_.paint(dc, area)) return 0;
  // No wallpaper pictures (yet): the desktop's background colour.
  const COLORREF background = ::GetSysColor(COLOR_DESKTOP);
  // GetSysColor keeps red in the low byte while the fill wants it above green and blue: 0x002010D0
  // becomes 0xFFD01020.
  x_fill_rect(dc, rt, area,
              0xFF000000u | (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background));
  return 0;
}

// Only the device bitmaps go; the rendered pieces stay, so the next Direct2D paint remakes the
// bitmaps without reading the pictures again.
LRESULT desk_root::on_release(UINT, WPARAM, LPARAM, bool& handled) {
  wallpaper_.release_device_bitmaps();
  handled = false;
  return 0;
}

void desk_root::on_wallpaper_changed() {
  // Restarting the timer merges a burst of changes: notices at 0 and 60 ms give one rendering at
  // about 160 ms.
  kill_timer(kWallpaperTimer);
  set_timer(kWallpaperTimer, 100);
}

void desk_root::on_animation_changed() {
  ask_for_wallpaper_window();
  invalidate(nullptr, XPART_CONTENT);
}

LRESULT desk_root::on_timer(UINT, WPARAM wparam, LPARAM, bool&) {
  if (wparam == kWallpaperTimer) {
    // A window timer repeats until it is killed; this makes it fire once per change.
    kill_timer(kWallpaperTimer);
    draw_wallpaper();
  }
  return 0;
}

void desk_root::show_boxes() {
  if (!container_) return;
  container_->show(true);
  if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
}

LRESULT desk_root::on_double_click(UINT, WPARAM, LPARAM, bool&) {
  show_boxes();
  return 0;
}

LRESULT desk_root::on_right_up(UINT, WPARAM, LPARAM lparam, bool&) {
  POINT p = x_unpack_point(lparam);
  client_to_screen(p);
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return 0;
  std::wstring text = lang_text(L"STRID_DESK_DISPLAY_ICON");
  if (text.empty()) text = L"Show desktop icons";
  ::AppendMenuW(menu, MF_STRING, kMenuShowBoxes, text.c_str());
  // TPM_RETURNCMD gives back the chosen id instead of sending a command. A dismissed menu gives 0,
  // so kMenuShowBoxes must not be 0.
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, get_host(), nullptr));
  ::DestroyMenu(menu);
  if (chosen == kMenuShowBoxes) show_boxes();
  return 0;
}

}  // namespace desk
