#include "settings/topbox_page.h"

#include "frame/configure.h"
#include "frame/module.h"
#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "settings/hotkey_labels.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"
#include "win/own_messages.h"

namespace settings {

namespace {

// 3057's modes: shown centred, and the switch-off mark in lParam.
constexpr WPARAM kQuickShow = 5;
constexpr LPARAM kQuickSwitchedOff = 18;

void post_to_msg_wnd(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (HWND w = frame::app_module().msg_hwnd()) win::post_own(w, msg, wparam, lparam);
}

// Asks the message window to register (or release) the double-Alt key; the language id of why Alt pressed twice
// does nothing now, or null.
const wchar_t* switch_double_alt(bool on) {
  HWND w = frame::app_module().msg_hwnd();
  if (!w || !::IsWindow(w)) return on ? L"STRID_DESK_HOTKEY_NO_WINDOW" : nullptr;
  const LRESULT answer = win::send_own(w, frame::kMsgDoubleAlt, on ? 1 : 0, 0);
  if (answer == 0) return nullptr;
  return answer == E_FAIL ? L"STRID_DESK_DOUBLE_ALT_TAKEN" : L"STRID_DESK_DOUBLE_ALT_FAILED";
}

}  // namespace

bool topbox_page::build() {
  std::shared_ptr<frame::stopbox> topbox = frame::scenter::instance().topbox();
  if (!topbox) return false;
  setting_wnd& w = window_;
  auto group = [] { return frame::scenter::instance().topbox(); };

  bind_check(w, L"cb_open_quick", frame::configure::instance().show_quick(),
             [this](bool on) { switch_quick_box(on); });
  w.hotkeys().bind(kHotkeyQuickId, L"lb_topbox_tips");
  bind_check(w, L"cb_alt", topbox->alt2(), [this, group](bool on) {
    group()->set_alt2(on);
    if (const wchar_t* refused = switch_double_alt(on)) window_.show_tip_in(L"lb_topbox_tips", text_of(refused));
  });
  bind_check(w, L"cb_topmost", topbox->topmost(), [group](bool on) { group()->set_topmost(on); });
  bind_check(w, L"cb_autohide", topbox->autohide(), [group](bool on) { group()->set_autohide(on); });
  bind_check(w, L"cb_focus", topbox->autohide_focus(), [group](bool on) { group()->set_autohide_focus(on); });
  bind_check(w, L"cb_auto_tab_smart", topbox->auto_tab(), [group, &w](bool on) {
    group()->set_auto_tab(on);
    if (HWND desk = w.desk_hwnd()) ::SendMessageW(desk, frame::kMsgAutoTab, frame::kMsgQuickBox, 0);
  });
  return true;
}

void topbox_page::switch_quick_box(bool on) {
  frame::configure::instance().set_show_quick(on);
  if (const wchar_t* refused = switch_double_alt(on)) window_.show_tip_in(L"lb_topbox_tips", text_of(refused));
  // The stored key either way: the message window registers it while the quick box is on and keeps it stored.
  // Switched on, the key is asked for at once, so that a key that cannot be had is told.
  if (on) {
    if (const wchar_t* refused = hand_hotkey_to_msg_wnd(kHotkeyQuickId, -1))
      window_.show_tip_in(L"lb_topbox_tips", text_of(refused));
  } else {
    post_to_msg_wnd(frame::kMsgHotkey, kHotkeyQuickId, -1);
  }
  if (HWND desk = window_.desk_hwnd()) {
    if (on) {
      win::post_own(desk, frame::kMsgQuickBox, kQuickShow, 0);
    } else {
      win::post_own(desk, frame::kMsgQuickBox, 0, kQuickSwitchedOff);
    }
  }
}

}  // namespace settings
