#pragma once
// Message maps: a class lists which messages it answers with which member function.
//
//   class my_window : public win::window_impl {
//     WIN_BEGIN_MSG_MAP(my_window)
//       WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
//       WIN_MESSAGE_RANGE_HANDLER(WM_USER, WM_USER + 99, on_user)
//       WIN_COMMAND_ID_HANDLER(IDOK, on_ok)
//       WIN_NOTIFY_CODE_HANDLER(NM_CLICK, on_click)
//       WIN_CHAIN_MSG_MAP(base_window)          // the base class's map
//       WIN_CHAIN_MSG_MAP_MEMBER(helper_)       // a member's map
//     WIN_ALT_MSG_MAP(1)                        // a second map, chosen by map id
//       WIN_MESSAGE_HANDLER(WM_CHAR, on_child_char)
//     WIN_END_MSG_MAP()
//     LRESULT on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
//   };
//
// Handler signatures:
//   message / range:  LRESULT fn(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled)
//   WM_COMMAND:       LRESULT fn(WORD notify_code, WORD id, HWND control, bool& handled)
//   WM_NOTIFY:        LRESULT fn(int id, NMHDR* header, bool& handled)
// `handled` is true when the handler is called; a handler that sets it to false lets the following entries
// of the map (and finally the default window procedure) see the message, and its result is dropped.
// Entries are tried in order; the first one that keeps `handled` true ends the search.
#include <windows.h>

namespace win {

// Anything that answers window messages: windows, and windowless objects that a window forwards to.
class message_map {
 public:
  virtual ~message_map() = default;
  // True when the message was handled; `result` then holds the answer. `map_id` selects an alternate map.
  virtual bool process_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                      DWORD map_id = 0) = 0;
};

}  // namespace win

#define WIN_BEGIN_MSG_MAP(cls)                                                                               \
 public:                                                                                                     \
  bool process_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,            \
                              DWORD map_id = 0) override {                                                   \
    (void)hwnd;                                                                                              \
    (void)wparam;                                                                                            \
    (void)lparam;                                                                                            \
    (void)result;                                                                                            \
    bool handled = true;                                                                                     \
    (void)handled;                                                                                           \
    switch (map_id) {                                                                                        \
      case 0:

#define WIN_ALT_MSG_MAP(id) \
  break;                    \
  case id:

#define WIN_END_MSG_MAP() \
  break;                  \
  default:                \
    break;                \
  }                       \
  return false;           \
  }

// One entry of a map: when `condition` holds, `call` runs with `handled` set; the entry answers the message
// unless the handler cleared `handled`.
#define WIN_MSG_ENTRY_(condition, call) \
  if (condition) {                      \
    handled = true;                     \
    LRESULT r_ = call;                  \
    if (handled) {                      \
      result = r_;                      \
      return true;                      \
    }                                   \
  }
#define WIN_COMMAND_CALL_(fn) fn(HIWORD(wparam), LOWORD(wparam), reinterpret_cast<HWND>(lparam), handled)
#define WIN_NOTIFY_HEADER_ reinterpret_cast<NMHDR*>(lparam)
#define WIN_NOTIFY_CALL_(fn) fn(static_cast<int>(wparam), WIN_NOTIFY_HEADER_, handled)

#define WIN_MESSAGE_HANDLER(message, fn) WIN_MSG_ENTRY_(msg == (message), fn(msg, wparam, lparam, handled))

#define WIN_MESSAGE_RANGE_HANDLER(first, last, fn) \
  WIN_MSG_ENTRY_(msg >= (first) && msg <= (last), fn(msg, wparam, lparam, handled))

// WM_COMMAND with this control id and notification code.
#define WIN_COMMAND_HANDLER(cmd_id, code, fn) \
  WIN_MSG_ENTRY_(msg == WM_COMMAND && LOWORD(wparam) == (cmd_id) && HIWORD(wparam) == (code), WIN_COMMAND_CALL_(fn))

// WM_COMMAND with this id, any notification code (menus, accelerators, buttons).
#define WIN_COMMAND_ID_HANDLER(cmd_id, fn) \
  WIN_MSG_ENTRY_(msg == WM_COMMAND && LOWORD(wparam) == (cmd_id), WIN_COMMAND_CALL_(fn))

// WM_COMMAND with this notification code, any id.
#define WIN_COMMAND_CODE_HANDLER(code, fn) \
  WIN_MSG_ENTRY_(msg == WM_COMMAND && HIWORD(wparam) == (code), WIN_COMMAND_CALL_(fn))

// WM_COMMAND with an id in [first, last].
#define WIN_COMMAND_RANGE_HANDLER(first, last, fn) \
  WIN_MSG_ENTRY_(msg == WM_COMMAND && LOWORD(wparam) >= (first) && LOWORD(wparam) <= (last), WIN_COMMAND_CALL_(fn))

// WM_NOTIFY from this control id with this code.
#define WIN_NOTIFY_HANDLER(ctl_id, ncode, fn)                                                       \
  WIN_MSG_ENTRY_(msg == WM_NOTIFY && WIN_NOTIFY_HEADER_->idFrom == static_cast<UINT_PTR>(ctl_id) && \
                     WIN_NOTIFY_HEADER_->code == static_cast<UINT>(ncode),                          \
                 WIN_NOTIFY_CALL_(fn))

// WM_NOTIFY from this control id, any code.
#define WIN_NOTIFY_ID_HANDLER(ctl_id, fn) \
  WIN_MSG_ENTRY_(msg == WM_NOTIFY && WIN_NOTIFY_HEADER_->idFrom == static_cast<UINT_PTR>(ctl_id), WIN_NOTIFY_CALL_(fn))

// WM_NOTIFY with this code, any control.
#define WIN_NOTIFY_CODE_HANDLER(ncode, fn) \
  WIN_MSG_ENTRY_(msg == WM_NOTIFY && WIN_NOTIFY_HEADER_->code == static_cast<UINT>(ncode), WIN_NOTIFY_CALL_(fn))

// Every WM_NOTIFY.
#define WIN_NOTIFY_ALL_HANDLER(fn) WIN_MSG_ENTRY_(msg == WM_NOTIFY, WIN_NOTIFY_CALL_(fn))

// Hands the message to a base class's map (its default map).
#define WIN_CHAIN_MSG_MAP(base)                                                 \
  if (base::process_window_message(hwnd, msg, wparam, lparam, result, 0)) { \
    return true;                                                                \
  }

// Hands the message to a base class's alternate map.
#define WIN_CHAIN_MSG_MAP_ALT(base, alt_id)                                          \
  if (base::process_window_message(hwnd, msg, wparam, lparam, result, (alt_id))) { \
    return true;                                                                     \
  }

// Hands the message to a member object's map.
#define WIN_CHAIN_MSG_MAP_MEMBER(member)                                          \
  if ((member).process_window_message(hwnd, msg, wparam, lparam, result, 0)) { \
    return true;                                                                  \
  }

// Hands the message to the map of the object a (raw or smart) pointer points to, when it is not null.
#define WIN_CHAIN_MSG_MAP_PTR(ptr)                                                            \
  if ((ptr) && (ptr)->process_window_message(hwnd, msg, wparam, lparam, result, 0)) { \
    return true;                                                                              \
  }
