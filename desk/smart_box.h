#pragma once
// SmartBox: the quick box window. A layered, blurred tool window of its own (class "_cls_desk_" like the desk
// window, title "_name_smart_"), not a child of the desktop, that carries the root element SmartRoot and through
// it the quick box's content. The desk container makes it (hidden one second after start, or shown centred
// when called before it existed), keeps only its handle and passes message 3057 on to it: mode 1 toggles it
// (hot keys), 5 shows it centred on the monitor under the cursor, 10 only makes it.
//
// It moves by its caption band and sizes by its borders, and keeps its rectangle unscaled in the configuration
// (quickL/T/R/B). With the quick box setting autohide on, a window dropped across an outer edge of the work area
// docks there: it lies beyond the edge leaving a strip of 3 scaled pixels, slides in (timer 1) when the mouse or
// a drag touches the strip, and slides out again once the mouse left and another program or the desktop took the
// foreground (timers 2 and 3). A floating window hides when another program takes the focus (autohideFocus,
// timer 4), and on Esc. A double click on a box's title strip inside it (element message 2093, wParam 2) pins it
// until the next show or hide.
//
// The geometry and decisions are desk/quick_box_logic.h; this class gathers the facts from the system and acts.
// The private messages that carry an address are honoured only when this thread sent them, and a volume gone or
// come (3092, which ends or starts watches) only as the desk container's own post (private_message_allowed).
#include <windows.h>

#include <memory>

#include "desk/desk_util.h"
#include "desk/smart_root.h"
#include "frame/private_messages.h"
#include "xlib/xhost.h"

namespace desk {

inline constexpr wchar_t k_smart_box_title[] = L"_name_smart_";
// Element message of the content: a non-client double click in one of its boxes (wParam the hit code).
inline constexpr UINT kMsgQuickTitleDoubleClick = WM_USER + 1069;  // 2093

class SmartBox : public xhost {
 public:
  static constexpr UINT kSlideInTimer = 1;
  static constexpr UINT kLeaveTimer = 2;
  static constexpr UINT kOwnWindowTimer = 3;
  static constexpr UINT kFocusTimer = 4;
  static constexpr UINT kSlideInMs = 100;
  static constexpr UINT kLeaveMs = 100;
  static constexpr UINT kOwnWindowMs = 200;
  static constexpr UINT kFocusMs = 100;

  explicit SmartBox(quick_content_factory make_content = nullptr);
  ~SmartBox() override;

  // Makes the window (hidden, empty rectangle) with the content `make_content` makes, then sends it 3057 with
  // `mode`. Null when it could not be made. The object owns itself and goes with its window.
  static HWND create(int mode, quick_content_factory make_content = nullptr);

  // The object of a quick box window of this thread, or null.
  static SmartBox* from_hwnd(HWND hwnd);

  std::shared_ptr<SmartRoot> root_element() const { return root_; }
  int dock_edge() const { return dock_edge_; }
  int slide_state() const { return slide_state_; }
  bool autohide_armed() const { return autohide_armed_; }
  bool dragging() const { return dragging_; }

  WIN_BEGIN_MSG_MAP(SmartBox)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
    WIN_MESSAGE_HANDLER(WM_SHOWWINDOW, on_show_window)
    WIN_MESSAGE_HANDLER(WM_NCHITTEST, on_nc_hit_test)
    WIN_MESSAGE_RANGE_HANDLER(WM_NCLBUTTONDOWN, WM_NCRBUTTONDBLCLK, on_nc_button)
    WIN_MESSAGE_HANDLER(WM_NCMOUSEMOVE, on_nc_mouse_move)
    WIN_MESSAGE_HANDLER(WM_NCMOUSELEAVE, on_nc_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_EXITSIZEMOVE, on_exit_size_move)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size_box)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus_box)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_key_down)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer_box)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_draw_clipboard)
    WIN_MESSAGE_HANDLER(WM_CHANGECBCHAIN, on_change_cb_chain)
    WIN_MESSAGE_HANDLER(kMsgQuickTitleDoubleClick, on_title_double_click)
    WIN_MESSAGE_RANGE_HANDLER(frame::kFirstPrivateMessage, frame::kLastPrivateMessage, on_private)
    WIN_CHAIN_MSG_MAP(xhost)
  WIN_END_MSG_MAP()

  // From outside, besides the host's rows: a close request (it hides the window, as Esc does; the window goes only
  // with the program or when the quick box is switched off), the system's move and size loops (as a press on the
  // caption band or a border starts them), the clipboard chain's notices, and the private messages another program
  // may send (taken_from_outside).
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const override;

  // Message 3057.
  void toggle(WPARAM mode);
  // Docks at the edge the window crosses (autohide on) or floats; stores quickMode and the rectangle.
  void dock();
  // Starts sliding a docked window in (timer 1).
  void start_slide_in();
  // Shows the window centred on the work area of the monitor under the cursor.
  void show_centred();
  // Moves the window there and shows it (topmost per the setting, in front; during a drag without activation).
  void show_at(POINT pt);

 protected:
  void on_final_message(HWND hwnd) override;
  HRESULT OnDragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT OnDragOver(DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT OnDragLeave() override;
  HRESULT OnDrop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_close(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_show_window(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_nc_hit_test(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_nc_button(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_nc_mouse_move(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_nc_mouse_leave(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_exit_size_move(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_size_box(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_kill_focus_box(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_key_down(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_timer_box(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_draw_clipboard(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_change_cb_chain(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_title_double_click(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_private(UINT, WPARAM, LPARAM, bool&);

  int percent() const;
  // Stores the window rectangle, unscaled, when it is not empty.
  void store_rect() const;
  // The pointer messages the content receives (and the hand-over of a message to it).
  void send_to_content(UINT msg, WPARAM wparam, LPARAM lparam);
  // Every corner (inset) of the window shows this window.
  bool covered() const;
  void restart_timer(UINT id, UINT ms);
  void stop_timers(std::initializer_list<UINT> ids);

  quick_content_factory make_content_;
  std::shared_ptr<SmartRoot> root_;
  HWND next_viewer_ = nullptr;
  clipboard_viewer_link viewer_link_;
  int dock_edge_ = 0;
  int slide_state_ = 0;
  bool dragging_ = false;
  bool autohide_armed_ = true;
  bool* gone_ = nullptr;  // set when the object deletes itself
};

}  // namespace desk
