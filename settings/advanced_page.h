#pragma once
// The advanced page ("vadvanced", "setting/advanced.xml"): the peek and organise hot keys, the blur behind boxes
// and its strength, box animation, the program's entry in the desktop menu, the display check and the live
// wallpaper. Each change is stored at once; blur and its strength send 3079 and the animation 3089 to the desk
// window. Blur, the display check and the live wallpaper also set their process-wide copies
// (frame/config_copies.h), which the desktop root and the message window read instead of the registry.
namespace settings {

class setting_wnd;

class advanced_page {
 public:
  explicit advanced_page(setting_wnd& window) : window_(window) {}
  advanced_page(const advanced_page&) = delete;
  advanced_page& operator=(const advanced_page&) = delete;

  bool build();

 private:
  setting_wnd& window_;
};

}  // namespace settings
