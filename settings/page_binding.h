#pragma once
// The way every page of the settings window binds its controls to the settings:
//   - controls are found by name in the whole window; a missing control is skipped and its setting not offered;
//   - a check box first shows the setting (no events), then its select and unselect events write "on" and "off";
//   - a button acts on its click; a link-like control that is no button on the mouse button going up over it;
//   - a combo box gets its entries from the page (list rows of the class "tbk_le": fixed height, text inset 6 on
//     the left and 22 on the right, scaled for the screen), the current one selected without events, and one
//     handler on the select event of its drop-down list;
//   - a text field shows its setting, and one commit handler takes both the loss of the focus and Enter;
//   - handlers answer true, so the event goes on to the control's own handling (the pages name the exceptions).
// The pages still to come follow it too.
#include <functional>
#include <string>

#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/rich_edit.h"
#include "ui/window.h"

namespace settings {

// A control of the window by name and kind; null when missing or of another kind.
template <class T>
T* find_as(ui::Window& window, const wchar_t* name) {
  return dynamic_cast<T*>(window.FindControl(name));
}

// A check box showing `on`; `set` receives the new state when the user changes it. Null when it is missing.
ui::CheckBox* bind_check(ui::Window& window, const wchar_t* name, bool on, std::function<void(bool on)> set);
// A button's click, or the mouse button going up over a control that is no button.
ui::Control* bind_click(ui::Window& window, const wchar_t* name, std::function<void()> action);
ui::Control* bind_button_up(ui::Window& window, const wchar_t* name, std::function<void()> action);
// A text field showing `text`; `commit` runs on Enter and when the field loses the focus.
ui::RichEdit* bind_text(ui::Window& window, const wchar_t* name, const std::wstring& text,
                        std::function<void(ui::RichEdit& field)> commit);

// An entry of a combo box's list: the "tbk_le" row with the text the user sees and the value as name and data id.
ui::ListContainerElement* make_combo_entry(const std::wstring& text, const std::wstring& value, int height);

// The text of a language id.
std::wstring text_of(const wchar_t* id);
// The text of a language id that holds one "%s", with `arg` in its place.
std::wstring format_text(const wchar_t* id, const std::wstring& arg);

}  // namespace settings
