#pragma once
// Explorer's settings that decide how desktop items look and open, and two shell commands. Every query reads
// afresh; nothing is cached.
namespace frame {

bool shell_single_click();        // items open with one click (fDoubleClickInWebView clear)
bool shell_shows_extensions();    // fShowExtensions
bool shell_hides_system_files();  // fShowSysFiles clear: items with the hidden attribute are not shown
bool shell_icons_only();          // fIconsOnly
bool shell_shows_super_hidden();  // fShowSuperHidden

// Desktop icon spacing in pixels from "IconSpacing" / "IconVerticalSpacing" (twips, negative) of
// HKCU\Control Panel\Desktop\WindowMetrics, divided by -15; an output whose value cannot be read is unchanged.
void desktop_icon_spacing(int& horizontal, int& vertical);
// "IconUnderline" of Explorer's settings; 0 when missing.
unsigned long icon_underline();
// "ListviewShadow" of Explorer's advanced settings is not 0; true when missing.
bool listview_shadow();

// Shows the desktop, or brings the windows back (the shell's ToggleDesktop).
bool toggle_desktop();
// Shows the system's shut-down dialog; true when the shell object could be made.
bool shell_shutdown_dialog();

// Registry places read here.
inline constexpr wchar_t k_window_metrics_key[] = L"Control Panel\\Desktop\\WindowMetrics";
inline constexpr wchar_t k_explorer_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
inline constexpr wchar_t k_explorer_advanced_key[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

}  // namespace frame
