/*
 * Connects named controls to callbacks and builds combo box rows and language texts for the pages.
 * The binders share one path: find the control, return null if it is missing, show the initial
 * value where there is one, then attach handlers that hold their own copy of the callback.
 */
#include "settings/page_binding.h"

#include "frame/ui_start.h"
#include "ui/global_manager.h"

namespace settings {

ui::CheckBox* bind_check(ui::Window& window, const wchar_t* name, bool on, std::function<void(bool on)> set) {
  auto* box = find_as<ui::CheckBox>(window, name);
  if (!box) return nullptr;
  // Set before the handlers are attached and without events, so showing the setting does not write
  // it back.
  box->Selected(on, false);
  box->AttachUnSelect([set](const ui::EventArgs&) {
    set(false);
    return true;
  });
  box->AttachSelect([set](const ui::EventArgs&) {
    set(true);
    return true;
  });
  return box;
}

ui::Control* bind_click(ui::Window& window, const wchar_t* name, std::function<void()> action) {
  ui::Control* c = window.FindControl(name);
  if (!c) return nullptr;
  c->AttachClick([action](const ui::EventArgs&) {
    action();
    return true;
  });
  return c;
}

ui::Control* bind_button_up(ui::Window& window, const wchar_t* name, std::function<void()> action) {
  ui::Control* c = window.FindControl(name);
  if (!c) return nullptr;
  c->AttachButtonUp([action](const ui::EventArgs& args) {
    if (args.wParam != 0) action();  // only when the button went up over the control
    return true;
  });
  return c;
}

ui::RichEdit* bind_text(ui::Window& window, const wchar_t* name, const std::wstring& text,
                        std::function<void(ui::RichEdit& field)> commit) {
  auto* field = find_as<ui::RichEdit>(window, name);
  if (!field) return nullptr;
  field->SetText(text);
  // Enter followed by the loss of the focus calls `commit` twice with the same text, so it must
  // bear repetition.
  auto handler = [field, commit](const ui::EventArgs&) {
    commit(*field);
    return true;
  };
  field->AttachKillFocus(handler);
  field->AttachReturn(handler);
  return field;
}

// The row is created with new and returned without an owner; the caller has to hand it to a list.
ui::ListContainerElement* make_combo_entry(const std::wstring& text, const std::wstring& value, int height) {
  auto* entry = new ui::ListContainerElement();
  entry->SetClass(L"tbk_le");
  entry->SetFixedHeight(ui::GlobalManager::ScaleInt(height));
  entry->SetTextPadding(RECT{ui::GlobalManager::ScaleInt(6), 0, ui::GlobalManager::ScaleInt(22), 0});
  entry->SetText(text);
  entry->SetName(value);
  entry->SetDataID(value);
  return entry;
}

std::wstring text_of(const wchar_t* id) { return frame::lang_string(id); }

std::wstring format_text(const wchar_t* id, const std::wstring& arg) {
  std::wstring text = frame::lang_string(id);
  // Only the first "%s" is replaced, and `arg` is not searched, so a "%s" inside it stays as text.
  // Without a placeholder the text comes back unchanged.
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, arg);
  return text;
}

}  // namespace settings
