#pragma once
// What a box does with its commands, title buttons, keys and the mouse's extra inputs: the menus' command ids
// (most end in a message to the container), the menu, close, lock and view buttons, the shortcuts (Delete,
// Ctrl+C/X/V/D/Z/Y, F5, Ctrl+Shift+N, Alt+Enter, Backspace, Esc and Space for the previewers), mouse button X1,
// Ctrl+wheel for the icon size and type-ahead selection. The box holds one box_commands and hands it the
// messages; the decisions that need no window are plain functions below.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class folder_view;

// --- Decisions ---
// The largest icon the wheel makes: the largest size of the shell's images.
inline constexpr int kMaxWheelIconSize = 256;
inline constexpr int kMinWheelIconSize = 16;
// The icon size after one wheel notch: both sides grow by 2 (positive delta) or shrink by 2; below 16 pixels
// wide the size is 16 x 16, above 256 it is 256 x 256.
SIZE wheel_icon_size(SIZE size, int delta);

// The typed prefix after a character: appended when it came within 200 ms of the last one (a repeated single
// character stays one character, so it cycles), else the character alone.
inline constexpr DWORD kTypeAheadMs = 200;
std::wstring type_ahead_text(const std::wstring& text, DWORD last_tick, DWORD now, wchar_t ch);
// Which title (in slot order) the prefix picks: the match after the first selected match, else the first match;
// -1 when none begins with it (case-insensitive).
int type_ahead_pick(const std::vector<std::wstring>& titles, const std::vector<bool>& selected,
                    const std::wstring& prefix);

// The program that opens the display settings: rundll32.exe in the system folder (GetSystemDirectoryW, never a
// folder named by the environment); empty when the system folder cannot be had.
std::wstring display_settings_program();
inline constexpr wchar_t kDisplaySettingsParameters[] = L"shell32.dll,Control_RunDLL desk.cpl,,0";

// Commands the shell's own desktop view understands (undo and redo of its last file operation).
inline constexpr UINT kShellUndo = 28699;
inline constexpr UINT kShellRedo = 28704;
// How long undo and redo wait for the shell's desktop view to take the command.
inline constexpr UINT kShellCommandWaitMs = 1000;
// Where undo and redo go: the shell's desktop view window (tests give their own; null: the shell's).
void set_shell_view_source(HWND (*source)());

// The modifier keys of a key message.
struct key_mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool ctrl_only() const { return ctrl && !shift && !alt; }
  bool none() const { return !ctrl && !shift && !alt; }
};
key_mods current_key_mods();

class box_commands {
 public:
  explicit box_commands(folder_view& view) : view_(view) {}

  // WM_COMMAND (id in the low word, a point or 0 in lParam); true when consumed. The close and lock buttons
  // go on to the element after their work (false).
  bool on_command(WPARAM wparam, LPARAM lparam);
  // WM_KEYDOWN and WM_SYSKEYDOWN; true when consumed.
  bool on_key_down(UINT vk, key_mods mods);
  bool on_sys_key_down(UINT vk, key_mods mods);
  // WM_MOUSEWHEEL with its key state: Ctrl + wheel steps the icon size; true when consumed.
  bool on_wheel(int delta, WPARAM keys);
  // WM_XBUTTONDOWN: button X1 goes back; true when consumed.
  bool on_xbutton(WORD button);
  // WM_CHAR: type-ahead selection; the character always goes on.
  void on_char(wchar_t ch);

  // The steps, for the commands and their neighbours.
  void icon_size_step(int delta);
  void undo_redo(int id);
  void back(bool ctrl);
  void open_folder();
  void rename_box();
  bool open_display_settings();

 private:
  void send_to_container(UINT msg, WPARAM wparam, LPARAM lparam);
  void post_to_container(UINT msg, WPARAM wparam, LPARAM lparam);
  // The captioned ancestor's view (the box with the title strip), or empty.
  std::shared_ptr<folder_view> outer_box() const;

  folder_view& view_;
  DWORD type_ahead_tick_ = 0;
  std::wstring type_ahead_;
};
