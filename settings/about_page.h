#pragma once
// The about page ("vabout", "setting/about.xml"): the program's version, a link to the maker's web site, the
// button that opens the update window, and the switch of automatic update checks.
namespace settings {

class setting_wnd;

class about_page {
 public:
  explicit about_page(setting_wnd& window) : window_(window) {}
  about_page(const about_page&) = delete;
  about_page& operator=(const about_page&) = delete;

  bool build();

 private:
  setting_wnd& window_;
};

}  // namespace settings
