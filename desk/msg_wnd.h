#pragma once
// The hidden message window of the program: a top-level WS_POPUP window of class "_cls_msg_" without a title.
// A second copy of the program on the same desktop finds a window of this class and ends. The window records
// itself in the application module while it lives and turns what the system sends the program as a whole into
// private messages for the desktop window: the global hot keys (quick box, double Alt, peek, organise), changes
// of the wallpaper, work area, display and shell settings, volumes that come and go, the end of the session, and
// the re-created taskbar after the shell restarted (the program then restarts itself with "-frestart"). It also
// keeps the desktop window on top of the shell's desktop when another window comes to the foreground.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desk/registry_watch.h"
#include "frame/module.h"
#include "frame/private_messages.h"
#include "win/window.h"

namespace desk {

// "_cls_msg_": the start-up's second-copy test looks for the same name.
inline constexpr const wchar_t* k_msg_wnd_class = frame::k_msg_window_class;

// Private message to the desktop window: save the layout snapshot and the caches now.
inline constexpr UINT k_msg_save_now = frame::kMsgSessionEnd;

// What the window reaches outside itself; empty members do nothing.
struct msg_wnd_hooks {
  std::shared_ptr<Iregistry_watch> registry;
  // The silent update check, 10 s after start while automatic update is on.
  std::function<void()> start_update_check;
  // Tells the user a text of the language tables (the program: its message box, owned by no window).
  std::function<void(const wchar_t* text_id)> tell;
};
// Told once when a stored hot key was given up because every program needs its key.
inline constexpr wchar_t kHotkeyDroppedText[] = L"STRID_DESK_HOTKEY_DROPPED";
// The program's hooks: the registry watch on a worker thread (registry_watch.h) and the message box.
msg_wnd_hooks program_msg_wnd_hooks();

class msg_wnd : public win::window_impl {
 public:
  static constexpr UINT kUpdateTimer = 1;
  static constexpr UINT kUpdateDelayMs = 10000;
  static constexpr UINT kDisplayTimer = 2;
  static constexpr UINT kDisplayDelayMs = 1000;
  static constexpr DWORD kDoubleAltMs = 600;

  // `class_name` other than "_cls_msg_" only for tests, so they do not look like a running program.
  explicit msg_wnd(std::wstring class_name = k_msg_wnd_class, msg_wnd_hooks hooks = {});
  ~msg_wnd() override;

  // Creates the window: no extended style, no title, WS_POPUP (hidden), the system's default position and
  // size, no parent, no menu. Null on failure.
  HWND create_window();

  // Makes the program's message window (the object owns itself and goes with its window); true when it exists.
  static bool create_instance(std::wstring class_name = k_msg_wnd_class, msg_wnd_hooks hooks = {});

  UINT taskbar_created_message() const { return taskbar_created_msg_; }
  bool double_alt_registered() const { return double_alt_registered_ != 0; }
  int desktop_key_index() const { return desktop_key_index_; }
  int slideshow_key_index() const { return slideshow_key_index_; }

  // A value of a watched registry key changed.
  void on_registry_change(int index);
  // The WinEvent callback of foreground changes (called by the system, or directly).
  static void CALLBACK foreground_event_hook(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object, LONG child,
                                             DWORD thread, DWORD time);
  // Compares the shell's "Progman" window with the virtual screen; a difference is a display change.
  void check_display_size();
  // The modifiers RegisterHotKey wants for a hot key code's high byte (HOTKEYF_ flags).
  static UINT modifiers_of(WORD code);

  // From outside, besides the system rows (the session's end, settings, display and device changes, timer ticks): a
  // close request (the program ends as its exit does), the hot keys (posted by the system; key_pressed), the
  // re-created taskbar's announcement, and 3061 asking for the stored key again (-1) or why it is not in force
  // (-2).
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const override;

  WIN_BEGIN_MSG_MAP(msg_wnd)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
    WIN_MESSAGE_HANDLER(WM_QUERYENDSESSION, on_query_end_session)
    WIN_MESSAGE_HANDLER(WM_ENDSESSION, on_end_session)
    WIN_MESSAGE_HANDLER(WM_SETTINGCHANGE, on_setting_change)
    WIN_MESSAGE_HANDLER(WM_DISPLAYCHANGE, on_display_change)
    WIN_MESSAGE_HANDLER(WM_DEVICECHANGE, on_device_change)
    WIN_MESSAGE_HANDLER(WM_HOTKEY, on_hotkey)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_HANDLER(WM_COPYDATA, on_ignore)
    WIN_MESSAGE_HANDLER(WM_APP + 54, on_ignore)
    WIN_MESSAGE_HANDLER(frame::kMsgHotkey, on_set_hotkey)
    WIN_MESSAGE_HANDLER(frame::kMsgDoubleAlt, on_double_alt)
    WIN_MESSAGE_HANDLER(taskbar_created_msg_, on_taskbar_created)
  WIN_END_MSG_MAP()

 protected:
  win::window_class get_window_class() const override;
  DWORD default_style() const override { return WS_POPUP; }
  void on_final_message(HWND hwnd) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool& handled);
  // A close request (another program's, or a polite end from the task list) ends the program as closing the
  // desktop window does, everything saved; this window goes only with the program.
  LRESULT on_close(UINT, WPARAM, LPARAM, bool& handled);
  // The system asks whether the session may end (it may); its WM_ENDSESSION follows, FALSE when it does not end.
  LRESULT on_query_end_session(UINT, WPARAM, LPARAM, bool& handled);
  // The session ends (TRUE after the question, as the system and an installer or remover ask it): the process may
  // end as soon as this is answered. Work an end must not cut short is given up first (frame/work_before_end.h),
  // then the boxes and rules are saved. FALSE (the session goes on), or TRUE without its question, only saves: the
  // message comes from outside, sent (a post is another program's and never reaches the window).
  LRESULT on_end_session(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_setting_change(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_display_change(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_device_change(UINT, WPARAM, LPARAM, bool& handled);
  // WM_HOTKEY acts only for a key in force (registered by this window and kept: registered_, the double-Alt key)
  // whose combination lParam names (modifiers low, key high; the double-Alt key: Alt), and only when the system's
  // keyboard agrees that its key is down or went down since it was last asked (key_pressed): anybody can post the
  // message, naming the keys read from the settings, and a post is no key press.
  LRESULT on_hotkey(UINT, WPARAM, LPARAM, bool&);
  bool names_key_in_force(int id, LPARAM lparam) const;
  static bool key_pressed(int id, LPARAM lparam);
  LRESULT on_timer(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_ignore(UINT, WPARAM, LPARAM, bool& handled);
  // 3061 (id, code): registers and stores a hot key (0: none), only when the program's own hot key edit sent it
  // (win::send_own); -1, from anybody, registers the stored one again; -2 answers,
  // changing nothing, why the stored key is not in force. The quick box key is registered only while the quick
  // box is on, yet a new one is tried when it is set. A code no global hot key may have (frame/hotkey_code.h)
  // answers kHotkeyNotAllowed and is never registered: a stored one is given up (stored 0) and told once. A
  // combination another program holds answers E_FAIL, one the program's other hot key holds names that key, another
  // refusal the system's error as an HRESULT; a new key refused leaves the previous one stored and registered.
  LRESULT on_set_hotkey(UINT, WPARAM, LPARAM, bool& handled);
  static int stored_hotkey(int id);
  static void store_hotkey(int id, int code);
  // Registers `code` for `id` (kept registered only `in_force`); 0 or the refusal as above.
  LRESULT register_code(int id, int code, bool in_force);
  void unregister_code(int id);
  void tell_dropped_key();
  // 3059 (1 register / 0 unregister the double-Alt key, the former only while the quick box and its `alt2` are
  // on), only as the program's own send (E_ACCESSDENIED otherwise): 0, or when the key could not be registered E_FAIL (another program holds Alt alone) or the system's error.
  LRESULT on_double_alt(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_taskbar_created(UINT, WPARAM, LPARAM, bool& handled);

  std::wstring class_name_;
  msg_wnd_hooks hooks_;
  int desktop_key_index_ = -1;
  int slideshow_key_index_ = -1;
  // No message has this number until "TaskbarCreated" is registered.
  UINT taskbar_created_msg_ = 0xFFFFFFFF;
  UINT double_alt_registered_ = 0;
  bool update_timer_started_ = false;
  std::map<int, int> registered_;      // hot key id -> the code in force
  std::map<int, LRESULT> refusals_;    // hot key id -> why its stored key is not in force
  bool dropped_told_ = false;
  bool session_queried_ = false;  // WM_QUERYENDSESSION came, its WM_ENDSESSION not yet
  bool* gone_ = nullptr;  // set when the object deletes itself
};

// Process-wide state of the message window (tests read it).
bool display_change_enabled();
std::uint64_t last_alt_tick();
void set_last_alt_tick(std::uint64_t tick);

}  // namespace desk
