/*
 * Shows the stored settings in the page's switches and slider, then attaches handlers that write
 * changes back. Where a process-wide copy exists, the handler sets it before the stored value. A
 * message to the desk window comes last, so the desk finds the new values when it handles it.
 */
#include "settings/advanced_page.h"

#include "frame/config_copies.h"
#include "frame/configure.h"
#include "frame/private_messages.h"
#include "settings/hotkey_labels.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"
#include "ui/slider.h"

namespace settings {

bool advanced_page::build() {
  setting_wnd& w = window_;
  auto config = []() -> const frame::configure& { return frame::configure::instance(); };
  auto tell_desk = [&w](UINT message) {
    // SendMessageW returns only after the desk window has handled the message, so callers store
    // the setting first; without a desk window nothing is sent.
    if (HWND desk = w.desk_hwnd()) ::SendMessageW(desk, message, 0, 0);
  };
  const frame::configure& stored = frame::configure::instance();

  w.hotkeys().bind(kHotkeyPeekId, L"lb_advanced_tips");
  w.hotkeys().bind(kHotkeyOrganizeId, L"lb_advanced_tips");
  // A stored 5 shows as ticked; switching off and on again leaves 1.
  bind_check(w, L"cb_blur", stored.effect_type() != 0, [config, tell_desk](bool on) {
    frame::set_cached_effect_type(on ? 1 : 0);
    config().set_effect_type(on ? 1 : 0);
    tell_desk(frame::kMsgBlurChanged);
  });
  if (auto* slider = find_as<ui::Slider>(w, L"sr_blur")) {
    // The value is set before the handler is attached, so loading the page does not store it
    // again.
    slider->SetValue(stored.effect_degree(), false);
    slider->AttachValueChange([config, tell_desk](const ui::EventArgs& args) {
      auto* sender = dynamic_cast<ui::Progress*>(args.sender);
      if (!sender) return true;
      config().set_effect_degree(static_cast<int>(sender->GetValue()));  // truncated towards zero
      tell_desk(frame::kMsgBlurChanged);
      return true;
    });
  }
  bind_check(w, L"cb_animation", stored.box_animation() != 0, [config, tell_desk](bool on) {
    config().set_box_animation(on ? 1 : 0);
    tell_desk(frame::kMsgAnimation);
  });
  bind_check(w, L"cb_menu_tessarine", stored.menu_entry() != 0,
             [config](bool on) { config().set_menu_entry(on ? 1 : 0); });
  bind_check(w, L"cb_display", stored.display_change() != 0, [config](bool on) {
    frame::set_cached_display_change(on);
    config().set_display_change(on ? 1 : 0);
  });
  bind_check(w, L"cb_live_wallpaper", stored.live_wallpaper() != 0, [config](bool on) {
    frame::set_cached_live_wallpaper(on ? 1 : 0);
    config().set_live_wallpaper(on ? 1 : 0);
  });
  return true;
}

}  // namespace settings
