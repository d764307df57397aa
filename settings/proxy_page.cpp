#include "settings/proxy_page.h"

#include "frame/scenter.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"

namespace settings {

bool proxy_page::build() {
  std::shared_ptr<frame::sproxy> proxy = frame::scenter::instance().proxy();
  if (!proxy) return false;
  setting_wnd& w = window_;
  // While the switch is on, every change reaches the requests started from now on.
  auto apply = [proxy] {
    if (proxy->enabled() != 0) proxy->hand_over();
  };

  bind_check(w, L"cb_open_proxy", proxy->enabled() != 0, [proxy](bool on) {
    proxy->set_enabled(on ? 1 : 0);
    proxy->hand_over();  // the proxy when on, none when off
  });
  bind_text(w, L"re_proxy_server", proxy->server(), [proxy, apply](ui::RichEdit& field) {
    proxy->set_server(field.GetText());
    apply();
  });
  bind_text(w, L"re_proxy_username", proxy->username(), [proxy, apply](ui::RichEdit& field) {
    proxy->set_username(field.GetText());
    apply();
  });
  if (auto* field = bind_text(w, L"re_proxy_pwd", proxy->password(), [proxy, apply, &w](ui::RichEdit& field) {
        if (!proxy->set_password(field.GetText())) {
          field.SetText(proxy->password());
          w.show_tip_in(L"lb_proxy_tips", text_of(L"STRID_DESK_PROXY_PWD_NOT_SAVED"));
          return;
        }
        apply();
      })) {
    field->SetPassword(true);  // masked whatever the skin says
    field->SetToolTipText(std::wstring());
  }
  return true;
}

}  // namespace settings
