/*
 * Asks the shell and the registry how desktop items look and open, and runs two commands through
 * the shell's automation object. The flag queries share a helper that requests one field at a
 * time; the registry queries open their key anew on each call and supply a default, or leave the
 * output alone, when the value cannot be read.
 */
#include "frame/shell_settings.h"

#include <windows.h>
#include <shldisp.h>
#include <shlobj.h>

#include <cwchar>

#include "win/com.h"
#include "win/registry.h"

namespace frame {
namespace {

// The mask selects what is filled in, and FALSE means read, not change. Use only the field that
// belongs to the mask.
SHELLSTATEW shell_state(DWORD mask) {
  SHELLSTATEW ss{};
  ::SHGetSetSettings(&ss, mask, FALSE);
  return ss;
}

// CLSID_Shell, the shell's application object.
constexpr CLSID k_clsid_shell = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

bool read_number_string(HKEY root, const wchar_t* key_path, const wchar_t* name, int& value) {
  win::reg_key key;
  std::wstring text;
  if (!key.open(root, key_path, KEY_READ) || !key.query_string(name, text)) return false;
  // Text without leading digits gives 0 and still counts as a successful read.
  value = _wtoi(text.c_str());
  return true;
}

bool read_dword(HKEY root, const wchar_t* key_path, const wchar_t* name, DWORD& value) {
  win::reg_key key;
  return key.open(root, key_path, KEY_READ) && key.query_dword(name, value);
}

}  // namespace

bool shell_single_click() { return !shell_state(SSF_DOUBLECLICKINWEBVIEW).fDoubleClickInWebView; }
bool shell_shows_extensions() { return shell_state(SSF_SHOWEXTENSIONS).fShowExtensions; }
bool shell_hides_system_files() { return !shell_state(SSF_SHOWSYSFILES).fShowSysFiles; }
bool shell_icons_only() { return shell_state(SSF_ICONSONLY).fIconsOnly; }
bool shell_shows_super_hidden() { return shell_state(SSF_SHOWSUPERHIDDEN).fShowSuperHidden; }

void desktop_icon_spacing(int& horizontal, int& vertical) {
  int v = 0;
  // For example, -1125 / -15 is 75 pixels, and -1130 gives 75 too because integer division drops
  // the remainder.
  if (read_number_string(HKEY_CURRENT_USER, k_window_metrics_key, L"IconSpacing", v)) horizontal = v / -15;
  if (read_number_string(HKEY_CURRENT_USER, k_window_metrics_key, L"IconVerticalSpacing", v)) vertical = v / -15;
}

unsigned long icon_underline() {
  DWORD v = 0;
  if (!read_dword(HKEY_CURRENT_USER, k_explorer_key, L"IconUnderline", v)) return 0;
  return v;
}

bool listview_shadow() {
  DWORD v = 1;
  if (!read_dword(HKEY_CURRENT_USER, k_explorer_advanced_key, L"ListviewShadow", v)) return true;
  return v != 0;
}

bool toggle_desktop() {
  // Declared before shell because locals are destroyed in reverse order: the interface pointer
  // goes first, then com.
  win::com_init com;
  win::com_ptr<IShellDispatch4> shell;
  if (SUCCEEDED(::CoCreateInstance(k_clsid_shell, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&shell))) && shell) {
    shell->ToggleDesktop();
  }
  // True also when the shell object could not be made.
  return true;
}

bool shell_shutdown_dialog() {
  win::com_init com;
  win::com_ptr<IShellDispatch> shell;
  if (FAILED(::CoCreateInstance(k_clsid_shell, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shell))) || !shell) {
    return false;
  }
  shell->ShutdownWindows();
  return true;
}

}  // namespace frame
