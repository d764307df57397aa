/*
 * Binds the system's dark-mode calls at run time and uses them to theme single windows. Every
 * system access goes through the functions held in source_, so another set can be passed to the
 * constructor. init fills the function pointers and sets enabled_ last, once all of them are
 * known; apply tests only that flag before calling through them, so init has to run first.
 */
#include "frame/dark_mode.h"

#include <utility>

namespace frame {

namespace {

constexpr DWORD k_build_mask = 0x0FFFFFFF;  // the high bits of the build number are flags

// The static is set on the first call, and a failed load is kept too: later calls return the same
// null without trying again.
HMODULE uxtheme_module() {
  // Only from the system folder (and folders the program added), never from the program's folder. The library
  // stays loaded for the life of the process.
  static HMODULE module = ::LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                                                         LOAD_LIBRARY_SEARCH_USER_DIRS);
  return module;
}

// Nothing checks the cast, so Fn must match the export's real signature and calling convention.
template <class Fn>
Fn entry_as(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

}  // namespace

dark_mode::source dark_mode::source::system() {
  source s;
  s.version_numbers = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? entry_as<version_numbers_fn>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")) : nullptr;
  };
  s.load_uxtheme = [] { return uxtheme_module() != nullptr; };
  s.uxtheme_entry = [](const char* name) -> FARPROC {
    HMODULE module = uxtheme_module();
    return module ? ::GetProcAddress(module, name) : nullptr;
  };
  s.high_contrast = [](HIGHCONTRASTW& state) {
    state = HIGHCONTRASTW{};
    state.cbSize = sizeof(state);
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(state), &state, 0) != FALSE;
  };
  return s;
}

dark_mode::dark_mode() : dark_mode(source::system()) {}

dark_mode::dark_mode(source s) : source_(std::move(s)) {}

dark_mode& dark_mode::instance() {
  static dark_mode the_dark_mode;
  return the_dark_mode;
}

void dark_mode::init() {
  if (initialised_) return;
  // Set before the checks, so an attempt that fails is not repeated.
  initialised_ = true;
  const version_numbers_fn version_numbers = source_.version_numbers ? source_.version_numbers() : nullptr;
  if (!version_numbers) return;
  DWORD major = 0, minor = 0, build = 0;
  version_numbers(&major, &minor, &build);
  // For example 0xF0004563 becomes 0x4563, which is 17763; unmasked, the flags would make any
  // build pass the minimum below.
  build &= k_build_mask;
  if (major < 10 || build < k_min_build) return;
  if (!source_.load_uxtheme || !source_.load_uxtheme() || !source_.uxtheme_entry) return;

  const auto entry = [this](const char* name) { return source_.uxtheme_entry(name); };
  // Ordinal 135 has two signatures: build 17763 takes the bool form, 18362 the int form. The
  // pointer left null tells the code below which one applies.
  if (build < k_app_mode_build) {
    allow_app_ = entry_as<allow_app_fn>(entry(MAKEINTRESOURCEA(135)));
  } else {
    set_app_mode_ = entry_as<set_app_mode_fn>(entry(MAKEINTRESOURCEA(135)));
  }
  apps_use_dark_ = entry_as<apps_use_dark_fn>(entry(MAKEINTRESOURCEA(132)));
  allow_window_ = entry_as<allow_window_fn>(entry(MAKEINTRESOURCEA(133)));
  set_window_theme_ = entry_as<set_window_theme_fn>(entry("SetWindowTheme"));
  flush_menu_themes_ = entry_as<flush_menu_themes_fn>(entry(MAKEINTRESOURCEA(136)));
  refresh_color_policy_ = entry_as<refresh_color_policy_fn>(entry(MAKEINTRESOURCEA(104)));

  if (!apps_use_dark_ || !allow_window_ || !(allow_app_ || set_app_mode_) || !set_window_theme_ ||
      !flush_menu_themes_ || !refresh_color_policy_) {
    return;
  }
  enabled_ = true;
  if (allow_app_) {
    app_switch_ = app_switch::allow_app;
    allow_app_(true);
  } else {
    app_switch_ = app_switch::set_app_mode;
    set_app_mode_(1);  // allow dark mode
  }
}

bool dark_mode::apply(HWND window) {
  if (!enabled_) return false;
  refresh_color_policy_();
  bool dark = false;
  if (apps_use_dark_()) {
    HIGHCONTRASTW state{};
    state.cbSize = sizeof(state);
    const bool read = source_.high_contrast && source_.high_contrast(state);
    dark = !(read && (state.dwFlags & HCF_HIGHCONTRASTON));
  }
  // The window is allowed dark mode in either case; the theme name decides, and null brings back
  // the default theme after a switch to light.
  allow_window_(window, true);
  flush_menu_themes_();
  set_window_theme_(window, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
  return true;
}

}  // namespace frame
