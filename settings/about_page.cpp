/*
 * Fills the about page's controls and connects them to the setting services and the stored
 * configuration; the handlers keep a reference to the window, so they must not run after it is
 * gone.
 */
#include "settings/about_page.h"

#include "frame/app_paths.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/system_info.h"
#include "settings/page_binding.h"
#include "settings/setting_services.h"
#include "settings/setting_wnd.h"

namespace settings {

bool about_page::build() {
  setting_wnd& w = window_;
  bind_button_up(w, L"hb_tessari", [&w] { setting_services().open_url(w.GetHWND(), frame::make_site_url(L"setting")); });
  bind_click(w, L"btn_update", [&w] { setting_services().open_update(w.GetHWND(), true); });
  if (ui::Control* version = w.FindControl(L"lb_ver")) {
    std::wstring text = frame::app_module().version;
    // Without a version text in the module record, the version is read from the module's file.
    if (text.empty()) text = frame::file_version(frame::module_path());
    version->SetText(format_text(L"STRID_DESK_UPDATE_NO_TIP", text));
  }
  const frame::configure& config = frame::configure::instance();
  bind_check(w, L"cb_auto_update", config.auto_update(), [&config](bool on) { config.set_auto_update(on); });
  return true;
}

}  // namespace settings
