#pragma once
// The quick box page ("vtopbox", "setting/topbox.xml"): the quick box's main switch, its hot key, the double-Alt
// key, and the quick box settings (topmost, auto-hide, hiding on focus loss, tabs on hover). Every change is
// stored at once and told to the message window and the desk window:
//   - switching on: showQuick 1, then 3059 (1, 0) and 3061 (1001, -1) to the message window and 3057 (5, 0) to the
//     desk window; switching off: showQuick 0, 3059 (0, 0), 3061 (1001, -1) and 3057 (0, 18). The message
//     window takes the stored key only while the quick box is on, so its key survives switching off and on;
//   - the double-Alt switch sends 3059 (on, 0); 3059 is sent as the program's own (win::send_own), which alone
//     the message window takes; the quick box's tabs on hover ("auto_tab" in the key "topbox")
//     sends 3054 (3057, 0) once the value is stored.
namespace settings {

class setting_wnd;

class topbox_page {
 public:
  explicit topbox_page(setting_wnd& window) : window_(window) {}
  topbox_page(const topbox_page&) = delete;
  topbox_page& operator=(const topbox_page&) = delete;

  // Binds the page; false when there are no quick box settings.
  bool build();

 private:
  void switch_quick_box(bool on);

  setting_wnd& window_;
};

}  // namespace settings
