#pragma once
// What the in-place rename editor (xedit.h) is opened with. The title strip, the tab bar and the box views
// fill one of these and hand it to the editor they are given (x_set_title_editor, set_item_rename_editor; by
// default the program's one shared editor).
#include <windows.h>

#include <memory>
#include <string>

// Editor styles: box titles and tab texts; item titles in list view and in icon view.
constexpr DWORD XEDIT_STYLE_LINE = 0x90801081;       // WS_POPUP|WS_VISIBLE|WS_BORDER|ES_WANTRETURN|ES_AUTOHSCROLL|ES_CENTER
constexpr DWORD XEDIT_STYLE_ITEM_LIST = 0x90801080;  // the same, left-aligned
constexpr DWORD XEDIT_STYLE_ITEM_ICON = 0x90801045;  // ...|ES_AUTOVSCROLL|ES_MULTILINE|ES_CENTER

struct xedit_request {
  HWND host = nullptr;           // the window the editor belongs to (its owner)
  HWND target_window = nullptr;  // when set, the result is sent to this window ...
  int target = 0;                // ... else to this element; the element is also held (2089) while editing
  UINT message = 0;              // the result: wParam = `wparam`, lParam = the final text (valid during the call)
  WPARAM wparam = 0;
  std::wstring text;             // the opening text
  POINT anchor{};                // screen coordinates of the renamed area's top-left
  DWORD style = XEDIT_STYLE_LINE;
  DWORD selection = 0;           // start in the low 16 bits, end in the bits above them (EM_SETSEL)
  int width = 0;                 // the renamed area's width: a multi-line editor wraps inside it
  int min_width = 0;             // below 1: 20 scaled
  int height = 0;                // the area's height: a single-line editor is centred on it
  int percent = 100;             // scale
  HFONT font = nullptr;
  std::shared_ptr<void> font_holder;  // keeps `font` while the editor shows it (the looks' fonts are shared)
  // The text becomes a file name (an item's rename): the nine characters file names cannot hold are refused as
  // typed, pasted or committed. A box title or tab text keeps any character, and a blank one keeps the old text.
  bool file_name = true;
};

// The selection of the whole text.
inline DWORD x_select_all(const std::wstring& text) {
  return static_cast<DWORD>(text.size() > 0xFFFF ? 0xFFFF : text.size()) << 16;
}
