#pragma once
// The desktop shell's windows ("Progman", the wallpaper "WorkerW", the "SHELLDLL_DefView" view and its
// "SysListView32" list) and the shell services built on them: starting programs from inside the desktop shell,
// the desktop's shell view, work areas, blur behind, foreground activation, the folder picker, shortcuts.
//
// A top-level window is a desktop host when its class name is exactly "WorkerW" or exactly "Progman". The
// lookups that enumerate take the list of top-level windows as an argument too, so a test can hand in its own
// windows instead of the desktop's.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace frame {

inline constexpr wchar_t k_progman_class[] = L"Progman";
inline constexpr wchar_t k_workerw_class[] = L"WorkerW";
inline constexpr wchar_t k_defview_class[] = L"SHELLDLL_DefView";
inline constexpr wchar_t k_listview_class[] = L"SysListView32";
inline constexpr wchar_t k_listview_title[] = L"FolderView";
// Asks "Progman" to create the wallpaper WorkerW.
inline constexpr UINT k_spawn_workerw_message = 0x052C;

// Exactly "WorkerW" or exactly "Progman" (case-sensitive, whole name).
bool is_desktop_host_class(const std::wstring& class_name);
bool is_desktop_host(HWND window);

// The top-level windows in the system's order (EnumWindows).
std::vector<HWND> top_level_windows();

HWND find_progman();
HWND find_shell_defview();
HWND find_shell_defview(const std::vector<HWND>& tops);
HWND find_desktop_listview();
HWND find_desktop_listview(const std::vector<HWND>& tops);
HWND find_defview_host();
HWND find_defview_host(const std::vector<HWND>& tops);

// Whether the system's client-area animation is on (SPI_GETCLIENTAREAANIMATION).
bool client_area_animation();
// With client-area animation on: sends 0x052C to "Progman" (1000 ms time-out) and answers true; otherwise
// sends nothing and answers false.
bool spawn_workerw();
// spawn_workerw on a thread of its own; returns at once. The shell's first answer to 0x052C makes windows, which
// takes a while: sent while the program starts, it is done by the time the desktop window asks again.
void spawn_workerw_ahead();
// spawn_workerw, then polls (50 ms apart, repeating 0x052C while the animation is on) up to `count` times for
// the desktop host; null when it never appeared.
HWND wait_for_defview_host(int count);

// The desktop's active shell view, queried for `iid`.
HRESULT desktop_shell_view(REFIID iid, void** out);
// Starts a program from inside the desktop shell's process (so it gets the shell's token); false when there is
// no desktop shell view or the start failed. Every text may be null; a null file starts nothing.
bool desktop_shell_execute(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                           const wchar_t* directory, int show);

// The work area of the monitor nearest to the point or window; all zero when there is none.
RECT monitor_work_area_of_point(POINT pt);
RECT monitor_work_area_of_window(HWND window);
// Blur behind the window (SetWindowCompositionAttribute); true when user32 could be loaded.
bool enable_blur_behind(HWND window);
// Brings the window to the foreground even when another thread holds the input.
bool force_foreground(HWND window);
// Lets the user pick a folder; empty when cancelled.
std::wstring browse_for_folder(HWND owner);
// Resolves a shortcut; the buffers (MAX_PATH characters each) may be null.
bool resolve_shortcut(const wchar_t* link, wchar_t* target, wchar_t* arguments, wchar_t* directory, DWORD flags);
// The user's Recent folder.
std::wstring get_recent_folder();
// GDI+'s PNG encoder.
CLSID png_encoder_clsid();

}  // namespace frame
