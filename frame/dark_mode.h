#pragma once
// Dark mode of the program's own windows: on Windows 10 build 17763 and later the host windows and their tooltips
// take the "DarkMode_Explorer" visual style while the user has chosen dark apps and high contrast is off. The
// entry points are uxtheme's unnamed exports, looked up by ordinal once at start-up (init); any piece missing
// leaves dark mode off, and apply then changes nothing.
//
//   frame::dark_mode::instance().init();          // once, at start-up
//   frame::dark_mode::instance().apply(hwnd);     // at a window's creation and on a theme change
#include <windows.h>

#include <functional>

namespace frame {

class dark_mode {
 public:
  // The entry points, as the system exports them.
  using version_numbers_fn = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);  // ntdll
  using apps_use_dark_fn = bool(WINAPI*)();                                            // uxtheme #132
  using allow_window_fn = bool(WINAPI*)(HWND window, bool allow);                      // uxtheme #133
  using allow_app_fn = bool(WINAPI*)(bool allow);             // uxtheme #135 below build 18362
  using set_app_mode_fn = int(WINAPI*)(int mode);             // uxtheme #135 from build 18362
  using flush_menu_themes_fn = void(WINAPI*)();               // uxtheme #136
  using refresh_color_policy_fn = void(WINAPI*)();            // uxtheme #104
  using set_window_theme_fn = HRESULT(WINAPI*)(HWND window, LPCWSTR sub_app, LPCWSTR sub_ids);

  // Where init and apply reach the system; system() is ntdll, uxtheme from the system folder, and
  // SystemParametersInfoW.
  struct source {
    std::function<version_numbers_fn()> version_numbers;  // null: the entry is missing
    std::function<bool()> load_uxtheme;
    // An export of uxtheme by ordinal (MAKEINTRESOURCEA) or name; null when missing.
    std::function<FARPROC(const char* name)> uxtheme_entry;
    // SPI_GETHIGHCONTRAST; false when it cannot be read.
    std::function<bool(HIGHCONTRASTW& state)> high_contrast;
    static source system();
  };

  // Which form of the application-wide switch init chose.
  enum class app_switch { none, allow_app, set_app_mode };

  static constexpr DWORD k_min_build = 17763;
  static constexpr DWORD k_app_mode_build = 18362;

  dark_mode();
  explicit dark_mode(source s);
  dark_mode(const dark_mode&) = delete;
  dark_mode& operator=(const dark_mode&) = delete;

  // The program's one object.
  static dark_mode& instance();

  // Looks the entry points up (once; later calls do nothing) and, when all are there, switches the whole
  // application to allow dark mode.
  void init();
  // Gives `window` the dark theme when apps use dark mode and high contrast is off (a failed high-contrast read
  // counts as off), the normal theme otherwise. False, with nothing changed, while dark mode is off.
  bool apply(HWND window);

  bool enabled() const { return enabled_; }
  app_switch switch_form() const { return app_switch_; }

 private:
  source source_;
  bool initialised_ = false;
  bool enabled_ = false;
  app_switch app_switch_ = app_switch::none;
  apps_use_dark_fn apps_use_dark_ = nullptr;
  allow_window_fn allow_window_ = nullptr;
  allow_app_fn allow_app_ = nullptr;
  set_app_mode_fn set_app_mode_ = nullptr;
  flush_menu_themes_fn flush_menu_themes_ = nullptr;
  refresh_color_policy_fn refresh_color_policy_ = nullptr;
  set_window_theme_fn set_window_theme_ = nullptr;
};

}  // namespace frame
