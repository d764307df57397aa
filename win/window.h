#pragma once
// Windows: a thin handle wrapper (`window`), window class descriptions (`window_class`) and the base of every
// window object of the program (`window_impl`), which routes the window's messages through its message map.
#include <windows.h>

#include <string>

#include "win/message_map.h"
#include "win/outside_messages.h"
#include "win/timers.h"

namespace win {

// A window handle with the everyday calls. Owns nothing: copying or destroying it leaves the window alone.
class window {
 public:
  window() = default;
  explicit window(HWND hwnd) : hwnd_(hwnd) {}

  HWND hwnd() const { return hwnd_; }
  explicit operator bool() const { return hwnd_ != nullptr; }
  void attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND detach() {
    HWND h = hwnd_;
    hwnd_ = nullptr;
    return h;
  }

  bool is_window() const { return hwnd_ != nullptr && ::IsWindow(hwnd_) != FALSE; }
  bool destroy_window() { return hwnd_ != nullptr && ::DestroyWindow(hwnd_) != FALSE; }

  LRESULT send_message(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessageW(hwnd_, msg, wparam, lparam);
  }
  // The program's own post (win::post_own): a window that judges what comes from outside knows it for its own.
  bool post_message(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;

  std::wstring text() const;
  bool set_text(const std::wstring& text) const { return ::SetWindowTextW(hwnd_, text.c_str()) != FALSE; }

  RECT client_rect() const {
    RECT rc{};
    ::GetClientRect(hwnd_, &rc);
    return rc;
  }
  RECT window_rect() const {
    RECT rc{};
    ::GetWindowRect(hwnd_, &rc);
    return rc;
  }
  bool move(const RECT& rc, bool repaint = true) const {
    return ::MoveWindow(hwnd_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, repaint) != FALSE;
  }
  bool set_pos(HWND insert_after, int x, int y, int cx, int cy, UINT flags) const {
    return ::SetWindowPos(hwnd_, insert_after, x, y, cx, cy, flags) != FALSE;
  }
  bool show(int cmd = SW_SHOW) const { return ::ShowWindow(hwnd_, cmd) != FALSE; }
  bool is_visible() const { return ::IsWindowVisible(hwnd_) != FALSE; }
  bool invalidate(bool erase = false) const { return ::InvalidateRect(hwnd_, nullptr, erase) != FALSE; }
  bool update() const { return ::UpdateWindow(hwnd_) != FALSE; }
  HWND set_focus() const { return ::SetFocus(hwnd_); }
  bool enable(bool on = true) const { return ::EnableWindow(hwnd_, on ? TRUE : FALSE) != FALSE; }
  bool is_enabled() const { return ::IsWindowEnabled(hwnd_) != FALSE; }

  // The window's timers (win/timers.h): a window object takes a tick only of a timer set so, from its due time on.
  UINT_PTR set_timer(UINT_PTR id, UINT elapse_ms) const { return start_timer(hwnd_, id, elapse_ms); }
  bool kill_timer(UINT_PTR id) const { return stop_timer(hwnd_, id); }

  POINT client_to_screen(POINT pt) const {
    ::ClientToScreen(hwnd_, &pt);
    return pt;
  }
  POINT screen_to_client(POINT pt) const {
    ::ScreenToClient(hwnd_, &pt);
    return pt;
  }
  RECT client_to_screen(RECT rc) const {
    ::MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  }
  RECT screen_to_client(RECT rc) const {
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  }

  HWND parent() const { return ::GetParent(hwnd_); }
  HWND owner() const { return ::GetWindow(hwnd_, GW_OWNER); }
  HWND child(int id) const { return ::GetDlgItem(hwnd_, id); }
  int control_id() const { return ::GetDlgCtrlID(hwnd_); }

  DWORD style() const { return static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)); }
  DWORD ex_style() const { return static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)); }
  // Adds and removes style bits; SWP_FRAMECHANGED etc. are the caller's business.
  void modify_style(DWORD remove, DWORD add) const;
  void modify_ex_style(DWORD remove, DWORD add) const;
  LONG_PTR user_data() const { return ::GetWindowLongPtrW(hwnd_, GWLP_USERDATA); }
  void set_user_data(LONG_PTR value) const { ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, value); }

  void set_font(HFONT font, bool redraw = true) const {
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
  }
  HFONT font() const { return reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0)); }
  // The name the window class was registered with.
  std::wstring class_name() const;

 protected:
  HWND hwnd_ = nullptr;
};

// How a window class is registered. With `superclass_of` set, the class is a copy of that existing class
// (a system control such as "EDIT" or a common control such as "msctls_hotkey32") under `name`: style, cursor,
// background, icons and extra bytes are the original's, and every message the object does not handle goes
// on to the original class's window procedure. Otherwise the class is new and unhandled messages go to
// DefWindowProcW.
struct window_class {
  std::wstring name;
  UINT style = CS_DBLCLKS;
  HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);  // null: the window paints everything
  HCURSOR cursor = nullptr;                                        // null: the standard arrow
  HICON icon = nullptr;
  HICON small_icon = nullptr;
  int window_extra = 0;  // cbWndExtra (the class gets one pointer more, for the window's object)
  std::wstring superclass_of;
};

// Registers the class for window_impl objects (once per name and process; later calls return the same atom).
// `original` receives the window procedure unhandled messages go to. 0 on failure: the class to copy does not
// exist, or the name is taken by a class that is not ours.
ATOM register_window_class(const window_class& wc, WNDPROC* original = nullptr);

// The base of a window object. A derived class declares its message map (message_map.h), optionally its
// window class (get_window_class or WIN_DECLARE_WND_CLASS*) and default styles, and then either creates a new
// window with create() or takes over an existing one with subclass_window().
//
// What comes from outside: a window object judges every message another thread or process sends or posts to its
// window by the system rows and its own table (outside_messages, win/outside_messages.h); what they do not take
// reaches neither the object nor the window's own procedure. The creation messages reach it only from its
// CreateWindowEx, the teardown messages only from its real destruction, a timer's tick only when that timer is set
// and due (win/timers.h).
//
// Life cycle: after the window's last message (WM_NCDESTROY) the object lets go of the window (hwnd() becomes
// null) and calls on_final_message(hwnd) exactly once, where an object that owns itself may `delete this`.
// When the window is destroyed from inside one of its own handlers, the final message waits until the
// outermost handler of the window has returned, so no handler runs on a deleted object.
// Destroying the object while its window lives detaches it first (later messages get the default
// processing), then destroys a window it created; a subclassed window is left alive with its old procedure.
// An object must not be deleted from inside one of its own handlers: on_final_message is the place for that.
// A window object belongs to the thread that created (or subclassed) its window.
class window_impl : public window, public message_map, public outside_judge {
 public:
  window_impl() = default;
  ~window_impl() override;
  window_impl(const window_impl&) = delete;
  window_impl& operator=(const window_impl&) = delete;

  // Registers the class (get_window_class) on first use and creates the window. A null rect means the system's
  // default position and size; style 0 means default_style(), ex_style 0 means default_ex_style().
  // `menu_or_id` is the child id for child windows, a menu handle otherwise. Null on failure; when the window
  // got as far as its first messages before failing (WM_CREATE returned -1), on_final_message has already run.
  HWND create(HWND parent, const RECT* rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0,
              DWORD ex_style = 0, UINT_PTR menu_or_id = 0, void* create_param = nullptr);

  // Routes an existing window's messages through this object's map first (the window keeps its own procedure
  // for the rest). The window must belong to this thread. False when the object already has a window.
  bool subclass_window(HWND hwnd);
  // Undoes subclass_window; returns the window handle (null when the object had no subclassed window).
  HWND unsubclass_window();

  // The message being processed (null outside message processing).
  const MSG* current_message() const { return current_; }

  // The default message map: handles nothing.
  bool process_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                              DWORD map_id = 0) override;

  // What the window takes from outside: the system rows and outside_messages(). A window whose rows depend on its
  // state (a registered message number) adds them here.
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, from how) const override;

 protected:
  // The window class create() registers and uses. Default: "win_window" with CS_DBLCLKS, arrow, COLOR_WINDOW.
  virtual window_class get_window_class() const;
  // The window's own table of what it takes from outside, besides the system rows. Default: nothing.
  virtual outside_table outside_messages() const { return {}; }
  // The window traits: styles create() uses when given 0. Default WS_CHILD|WS_VISIBLE|WS_CLIPSIBLINGS|
  // WS_CLIPCHILDREN and no extended style.
  virtual DWORD default_style() const { return WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }
  virtual DWORD default_ex_style() const { return 0; }
  // Called once after WM_NCDESTROY, with the window that is gone; hwnd() is already null.
  virtual void on_final_message(HWND hwnd) { (void)hwnd; }

  // The processing the window would get without this object: the superclassed or subclassed window's own
  // procedure, or DefWindowProcW.
  LRESULT default_window_proc(UINT msg, WPARAM wparam, LPARAM lparam);
  // The same for the current message.
  LRESULT default_window_proc();

 private:
  friend ATOM register_window_class(const window_class& wc, WNDPROC* original);
  enum class attach_kind { none, created, subclassed };

  static LRESULT CALLBACK class_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR ref);
  LRESULT dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void attach_created(HWND hwnd);
  void detach_window();

  attach_kind kind_ = attach_kind::none;
  WNDPROC super_proc_ = ::DefWindowProcW;
  const MSG* current_ = nullptr;
  int depth_ = 0;
  bool destroyed_ = false;
};

// Takes over a window that only its owner ends and only its own thread commands, such as a tooltip. A close
// request, which anybody can send or post, is dropped, and the owner destroys the window when it goes. From outside
// it takes the system rows and the mouse (a tooltip under it); its own messages (WM_USER and up, a common control's,
// many of which carry an address the control reads or writes there, and which the system carries between programs
// unchanged) come only from its own thread. The window keeps its own procedure for everything else, and like every
// window object honours only its real destruction.
class owner_ended_window : public window_impl {
 public:
  owner_ended_window() = default;

  // subclass_window with the rules above; false when the window cannot be taken over.
  bool guard(HWND hwnd) { return subclass_window(hwnd); }

  WIN_BEGIN_MSG_MAP(owner_ended_window)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
  WIN_END_MSG_MAP()

 protected:
  outside_table outside_messages() const override { return input_rows(); }

 private:
  LRESULT on_close(UINT, WPARAM, LPARAM, bool&) { return 0; }
};

}  // namespace win

// Declares the window class of a window_impl-derived class: a new class with CS_DBLCLKS, the arrow cursor and
// the COLOR_WINDOW background.
#define WIN_DECLARE_WND_CLASS(class_name)                  \
 protected:                                                \
  ::win::window_class get_window_class() const override { \
    ::win::window_class wc_;                               \
    wc_.name = (class_name);                               \
    return wc_;                                            \
  }                                                        \
                                                           \
 public:

// The same with explicit class style and background brush (a brush handle, or null).
#define WIN_DECLARE_WND_CLASS_EX(class_name, class_style, background_brush) \
 protected:                                                                  \
  ::win::window_class get_window_class() const override {                   \
    ::win::window_class wc_;                                                 \
    wc_.name = (class_name);                                                 \
    wc_.style = (class_style);                                               \
    wc_.background = (background_brush);                                     \
    return wc_;                                                              \
  }                                                                          \
                                                                             \
 public:

// Declares the class as a superclass of an existing class (e.g. L"EDIT").
#define WIN_DECLARE_WND_SUPERCLASS(class_name, original_class) \
 protected:                                                     \
  ::win::window_class get_window_class() const override {      \
    ::win::window_class wc_;                                    \
    wc_.name = (class_name);                                    \
    wc_.superclass_of = (original_class);                       \
    return wc_;                                                 \
  }                                                             \
                                                                \
 public:

// Declares the default styles create() uses when given 0.
#define WIN_DECLARE_WND_TRAITS(style, ex_style)                        \
 protected:                                                            \
  DWORD default_style() const override { return (style); }             \
  DWORD default_ex_style() const override { return (ex_style); }       \
                                                                       \
 public:
