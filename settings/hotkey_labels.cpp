/*
 * Puts the stored hot keys on their labels, opens the edit over a pressed label, and turns the
 * message window's answers into language ids for tips. bind ties this together: it asks whether
 * the key is in force, writes the label through refresh, and attaches open_edit to the press.
 * Sending a new key and asking for the state use the same message and differ in its last
 * parameter. In both, an answer of 0 becomes null, which means there is nothing to tell.
 */
#include "settings/hotkey_labels.h"

#include <commctrl.h>

#include "frame/configure.h"
#include "frame/module.h"
#include "frame/private_messages.h"
#include "settings/hotkey_ctrl.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"
#include "xlib/xpaint.h"
#include "xlib/xutil.h"
#include "win/own_messages.h"

namespace settings {

const wchar_t* hotkey_label_name(int id) {
  switch (id) {
    case kHotkeyQuickId: return L"lb_tbox_hotkey";
    case kHotkeyPeekId: return L"lb_peek_hotkey";
    case kHotkeyOrganizeId: return L"lb_organize_hotkey";
    default: return nullptr;
  }
}

int stored_hotkey(int id) {
  const frame::configure& config = frame::configure::instance();
  switch (id) {
    case kHotkeyQuickId: return config.quick_hotkey();
    case kHotkeyPeekId: return config.peek_hotkey();
    case kHotkeyOrganizeId: return config.organize_hotkey();
    default: return 0;
  }
}

// Expects a nonzero answer, since both callers turn 0 into null first. The fixed answers are
// compared before own_hotkey_of decodes the rest. For example, hotkey_held_by_own(1003) decodes to
// 1003 and gives the organize text, while ERROR_INVALID_PARAMETER as an HRESULT matches no id and
// ends in the general failure text.
const wchar_t* hotkey_refusal_text(LRESULT answer) {
  if (answer == frame::kHotkeyNotAllowed) return frame::kHotkeyNeedsModifierText;
  if (answer == frame::kHotkeyCommonKey) return frame::kHotkeyCommonKeyText;
  if (answer == E_FAIL) return L"STRID_DESK_HOTKEY_TAKEN";
  switch (frame::own_hotkey_of(answer)) {
    case kHotkeyQuickId: return L"STRID_DESK_HOTKEY_OWN_QUICK";
    case kHotkeyPeekId: return L"STRID_DESK_HOTKEY_OWN_PEEK";
    case kHotkeyOrganizeId: return L"STRID_DESK_HOTKEY_OWN_ORGANIZE";
    default: return L"STRID_DESK_HOTKEY_FAILED";
  }
}

const wchar_t* hand_hotkey_to_msg_wnd(int id, LPARAM code) {
  HWND msg = frame::app_module().msg_hwnd();
  if (!msg || !::IsWindow(msg)) return L"STRID_DESK_HOTKEY_NO_WINDOW";
  const LRESULT answer = win::send_own(msg, frame::kMsgHotkey, static_cast<WPARAM>(id), code);
  return answer == 0 ? nullptr : hotkey_refusal_text(answer);
}

const wchar_t* hotkey_not_in_force(int id) {
  HWND msg = frame::app_module().msg_hwnd();
  if (!msg || !::IsWindow(msg)) return nullptr;
  const LRESULT answer = ::SendMessageW(msg, frame::kMsgHotkey, static_cast<WPARAM>(id), frame::kHotkeyAskState);
  return answer == 0 ? nullptr : hotkey_refusal_text(answer);
}

void hotkey_labels::bind(int id, const wchar_t* tip_label) {
  const wchar_t* name = hotkey_label_name(id);
  ui::Control* label = name ? window_.FindControl(name) : nullptr;
  if (!label) return;
  // The press handler outlives this call, so it captures a string of its own instead of the
  // caller's pointer.
  std::wstring tip = tip_label ? tip_label : L"";
  const wchar_t* why = hotkey_not_in_force(id);
  refresh(id, stored_hotkey(id), why == nullptr);
  if (why && !tip.empty()) window_.show_tip_in(tip.c_str(), text_of(why));
  label->AttachButtonDown([this, id, tip](const ui::EventArgs&) {
    open_edit(id, tip);
    return true;
  });
}

void hotkey_labels::refresh(int id, int code, bool in_force) {
  const wchar_t* name = hotkey_label_name(id);
  ui::Control* label = name ? window_.FindControl(name) : nullptr;
  if (!label) return;
  // The low byte is the virtual key and the high byte the HOTKEYF modifiers: Ctrl+Alt+P is 0x0650,
  // so hotkey_text gets 6 and 0x50.
  std::wstring text = hotkey_text(HIBYTE(LOWORD(code)), LOBYTE(LOWORD(code)));
  // A cleared key has empty text and gets no mark, as there is no key to be out of force.
  if (!in_force && !text.empty()) text += L" (" + text_of(L"STRID_DESK_HOTKEY_NOT_IN_FORCE") + L")";
  label->SetText(text);
}

void hotkey_labels::open_edit(int id, const std::wstring& tip_label) {
  // The id needs a label name here; bind attaches the press only after it has found one.
  ui::Control* label = window_.FindControl(hotkey_label_name(id));
  HWND owner = window_.GetHWND();
  if (!label || !owner) return;
  // The label's place in the window as laid out now, on the screen (the window may have moved since).
  const RECT& at = label->GetPos();
  POINT corners[2] = {{at.left, at.top}, {at.right, at.bottom}};
  ::ClientToScreen(owner, &corners[0]);
  ::ClientToScreen(owner, &corners[1]);
  const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  // The edit can report after the settings window is gone, so the callback tests this flag before
  // it touches the raw window pointer.
  std::weak_ptr<void> alive = window_.GetWeakFlag();
  setting_wnd* window = &window_;
  HotKeyCtrl::open(owner, screen, id, static_cast<WORD>(stored_hotkey(id)), get_font(12),
                   [alive, window, tip_label](const wchar_t* why) {
                     if (alive.expired() || tip_label.empty()) return;
                     window->show_tip_in(tip_label.c_str(), text_of(why));
                   });
}

}  // namespace settings
