#pragma once
// The temporary hot key edit of the settings window: a superclass of the common hot key control
// ("msctls_hotkey32") that a press on a hot key label opens over the label, preloaded with the stored combination.
// When it loses the keyboard focus it hands what it holds to the message window (3061, id, code), which registers
// and stores the key; on success it tells its owner, the settings window, the same 3061 so that the label is
// rewritten, and on a refusal it calls `on_refused` with the language id of the reason. Then it closes and deletes
// itself.
//
// A combination that would take a key from every program (frame::hotkey_code_allowed) is not handed on: nothing changes,
// and `on_refused` gets the text that names the combinations taken.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "win/window.h"

namespace settings {

class HotKeyCtrl : public win::window_impl {
 public:
  WIN_DECLARE_WND_SUPERCLASS(L"_cls_tessarine_hotkey_", HOTKEY_CLASSW)
  WIN_DECLARE_WND_TRAITS(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)

  // Registers the superclass on first use (after the common controls' hot key class is loaded) and creates the
  // window; style 0 means the traits' style. Null when the window cannot be made.
  HWND create(HWND owner, const RECT& screen_rect, const wchar_t* name, DWORD style, DWORD ex_style);

  // Opens an edit for hot key `id` over `screen_rect`, owned by `owner`, holding `stored`; the object owns itself.
  // Null when it could not be made (then nothing is sent).
  using refusal_callback = std::function<void(const wchar_t* text_id)>;
  static HWND open(HWND owner, const RECT& screen_rect, int id, WORD stored, HFONT font, refusal_callback on_refused);

  // From outside, besides the system rows: only the user's input. The key it holds (HKM_SETHOTKEY, WM_SETTEXT), its
  // rules and its focus (WM_KILLFOCUS, which hands the key on) come only from the program, so the key stored is the
  // one the user pressed.
  WIN_BEGIN_MSG_MAP(HotKeyCtrl)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
  WIN_END_MSG_MAP()

 protected:
  void on_final_message(HWND hwnd) override;
  win::outside_table outside_messages() const override { return win::input_rows(); }

 private:
  LRESULT on_kill_focus(UINT, WPARAM, LPARAM, bool& handled);

  bool committed_ = false;
  refusal_callback on_refused_;
};

}  // namespace settings
