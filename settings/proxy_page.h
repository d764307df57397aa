#pragma once
// The proxy page ("vproxy", "setting/proxy.xml"): the HTTP proxy the program's web requests use: a switch, the
// server, a user name and a password (a masked field; the password never goes into a tooltip or a tip). Each
// change is stored at once and, while the switch is on, handed to the HTTP requests (frame::sproxy::hand_over);
// switching it off hands over no proxy and keeps the stored values. A password the group could not store is
// shown as stored before, with a tip.
#include <memory>

namespace frame {
class sproxy;
}

namespace settings {

class setting_wnd;

class proxy_page {
 public:
  explicit proxy_page(setting_wnd& window) : window_(window) {}
  proxy_page(const proxy_page&) = delete;
  proxy_page& operator=(const proxy_page&) = delete;

  // Binds the page; false without the proxy settings.
  bool build();

 private:
  setting_wnd& window_;
};

}  // namespace settings
