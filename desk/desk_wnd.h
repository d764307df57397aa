#pragma once
// The desktop window that carries the boxes: class "_cls_desk_", title "_name_desk_", a host of windowless
// elements (xhost) created as a child of the shell's window that holds the desktop view ("WorkerW" or
// "Progman" with "SHELLDLL_DefView"), so it lies over the wallpaper and under every application window, and
// covering the whole virtual screen. Its element tree is desk_root -> desk_container. Closing it ends the
// program.
//
// It sits in the clipboard viewer chain (cut marks), passes the private messages of the settings pages and the
// message window on to the container (messages that carry an address only when this thread sent them, those that
// change what the user made only as the program's own send or post: private_message_allowed), and
// lifts itself out of the desktop over all windows on the peek hot key until another program takes the
// foreground.
//
// Attached or not is decided by the real parent window: a window that could not be put into the shell's
// desktop stays hidden (and tries again every second) instead of covering the screen as a top-level window.
#include <windows.h>

#include <memory>

#include "desk/desk_util.h"
#include "desk/desk_root.h"
#include "frame/private_messages.h"
#include "xlib/xhost.h"

namespace desk {

inline constexpr wchar_t k_desk_wnd_class[] = L"_cls_desk_";
inline constexpr wchar_t k_desk_wnd_title[] = L"_name_desk_";

class desk_wnd : public xhost {
 public:
  static constexpr UINT kPeekTimer = 1;
  static constexpr UINT kPeekCheckMs = 60;
  static constexpr UINT kAttachTimer = 2;
  static constexpr UINT kAttachRetryMs = 1000;
  // Posted to itself once the cache's items are in their boxes: the tooltip, drop target and focus, in a message
  // of their own.
  static constexpr UINT kMsgFinishStart = WM_APP + 0x2A2;

  explicit desk_wnd(container_env env = {}, container_seams seams = {}, wallpaper_env wallpaper = {});
  ~desk_wnd() override;

  // Waits for the shell's desktop host (120 tries of 50 ms, 1200 when started by the service), creates the
  // window inside it, turns it into a WS_POPUP window and shows it; it takes the focus once a loaded cache's
  // items are in their boxes. Null when there is no host or the window could not be made.
  HWND create();
  // The same with an explicit number of tries.
  HWND create(int tries);

  // Makes the program's desktop window (the object owns itself and goes with its window), its container
  // showing the desktop's system icons; without a create_quick_box seam the quick box is SmartBox.
  static HWND create_instance(container_seams seams = {});
  static HWND create_instance(container_env env, container_seams seams, wallpaper_env wallpaper = {});

  // Switches between attached (inside the shell's desktop) and detached (peek: a layered top-level window over
  // all others). Answers 0.
  LRESULT toggle_peek();
  // The window's parent is the shell's desktop host.
  bool is_attached() const;
  bool is_detached() const;  // peek
  // Nothing in front but the shell's desktop the window lives in: the user has not gone to another window.
  bool user_on_desktop() const;

  std::shared_ptr<desk_root> desk_root_element() const { return root_; }
  std::shared_ptr<desk_container> container() const { return root_ ? root_->container() : nullptr; }

  WIN_BEGIN_MSG_MAP(desk_wnd)
    WIN_MESSAGE_HANDLER(kMsgFinishStart, on_finish_start)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
    WIN_MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, on_pos_changing)
    WIN_MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, on_pos_changed)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_draw_clipboard)
    WIN_MESSAGE_HANDLER(WM_CHANGECBCHAIN, on_change_cb_chain)
    WIN_MESSAGE_RANGE_HANDLER(WM_KEYFIRST, WM_KEYLAST, on_input)
    WIN_MESSAGE_RANGE_HANDLER(WM_LBUTTONDOWN, WM_MOUSELAST, on_input)
    WIN_MESSAGE_HANDLER(WM_CONTEXTMENU, on_input)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus_peek)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer_peek)
    WIN_MESSAGE_RANGE_HANDLER(frame::kFirstPrivateMessage, frame::kLastPrivateMessage, on_private)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_menu_command)
    WIN_CHAIN_MSG_MAP(xhost)
  WIN_END_MSG_MAP()

  // From outside (win/outside_messages.h), besides the host's rows: a close request (the program ends as its exit
  // does, everything saved), the desktop menu's commands that need no box (the settings, the exit that asks first),
  // the clipboard chain's notices (clipboard_viewer_link), and the private messages another program may send
  // (taken_from_outside: saves, looks shown again, the backup's dialogs).
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const override;

  // The client-area animation setting is switched on for this session when the window needs the shell's
  // wallpaper window, and switched back when the window goes; the user's profile is never written.
  static bool animation_switched_on();

 protected:
  // Ends the message loop (exit code 0) unless a newer desktop window has taken over; deletes the object.
  void on_final_message(HWND hwnd) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_finish_start(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_close(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_pos_changing(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_pos_changed(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_dpi(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_draw_clipboard(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_change_cb_chain(UINT, WPARAM, LPARAM, bool&);
  // The user's keys, clicks and wheel reach the boxes with every item a loaded cache stored (the items that still
  // wait for their posted part are taken first); the message goes on to the host.
  LRESULT on_input(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_kill_focus_peek(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer_peek(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_private(UINT, WPARAM, LPARAM, bool&);
  // The desktop menu's commands that need no box (is_desktop_menu_command) go to the container; other commands
  // go on to the host.
  LRESULT on_menu_command(UINT, WPARAM, LPARAM, bool&);
  // Puts the window into the shell's desktop; false (window hidden, retried later) when it is not there.
  bool attach();

  container_env env_;
  container_seams seams_;
  wallpaper_env wallpaper_;
  std::shared_ptr<desk_root> root_;
  HWND next_viewer_ = nullptr;
  clipboard_viewer_link viewer_link_;
  bool toggling_ = false;
  bool focus_due_ = false;  // made inside the shell's desktop: focused by on_finish_start
  bool closing_ = false;     // WM_CLOSE: the program ends with the window
  bool shell_gone_ = false;  // destroyed because the shell's desktop went away
  mutable HWND attached_host_ = nullptr;
  bool* gone_ = nullptr;  // set when the object deletes itself
};

}  // namespace desk
