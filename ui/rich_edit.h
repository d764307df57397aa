#pragma once
// RichEdit: a single-line text field drawn by the toolkit (layout tag "RichEdit"): a caret (the system caret of
// the window), a selection made with the mouse or Shift and the arrow keys, the clipboard (Ctrl+A/C/X/V and
// Ctrl/Shift+Insert, Shift+Delete), input methods (their result arrives as characters; the composition window
// follows the caret), a read-only mode and a password mode that shows one mask character per character and never
// hands the text to the clipboard. Text longer than the field scrolls while the field has the focus; without the
// focus the field shows the start of the text and ends it with "..." where it does not fit.
//
// Events: kEventTextChange after each change the user makes (SetText raises none); kEventReturn on Enter and
// kEventKillFocus when the focus goes (the window raises both; a commit handler takes both); kEventSetFocus.
// A field that gets the focus selects all of its text, except when only its window got the focus back.
#include <string>
#include <vector>

#include "ui/controls.h"

namespace ui {

class RichEdit : public Label {
 public:
  RichEdit();
  ~RichEdit() override;
  std::wstring GetType() const override { return L"RichEdit"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // Replaces the text without an event; the caret goes to its end, the selection goes.
  void SetText(const std::wstring& text) override;
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool IsPassword() const { return password_; }
  void SetPassword(bool password);
  void SetPasswordChar(wchar_t c);
  // Longest text the user can make (0: no limit).
  void SetMaxChar(int count) { max_char_ = count; }
  // A grey text shown while the field is empty and unfocused.
  void SetPromptText(const std::wstring& text);

  // Selection and caret: character indices; the caret sits at the moving end of the selection.
  void SetSel(int anchor, int caret);
  void SetSelAll();
  void GetSel(int& start, int& end) const;
  int GetCaretIndex() const { return caret_; }
  std::wstring GetSelText() const;
  // Replaces the selection, as typing does (with kEventTextChange); nothing in a read-only field.
  void ReplaceSel(const std::wstring& text);
  // The clipboard (CF_UNICODETEXT); copy and cut do nothing in a password field, cut and paste nothing in a
  // read-only one. Pasted text ends at its first line break.
  bool Copy() const;
  bool Cut();
  bool Paste();

  // What is drawn: the text, or the mask characters of a password.
  std::wstring GetDisplayText() const;
  // The text shown when the field does not have the focus, as it fits (ending in "..." when cut short).
  std::wstring GetFittedText() const;
  // Horizontal scroll of the text while editing, in pixels.
  int GetScrollX() const { return scroll_x_; }

  bool IsFocusable() const override { return enabled_ && visible_ && keyboard_enabled_; }
  bool IsInteractive() const override { return true; }
  bool OnKey(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void HandleEvent(const EventArgs& args) override;
  void SetPos(const RECT& rect) override;
  void PaintText(Render& render) override;

 protected:
  void DoEvent(const EventArgs& args) override;

 private:
  // Pixel offset of each character boundary of the display text (boundaries().size() == length + 1).
  std::vector<int> Boundaries() const;
  int IndexAtX(int client_x) const;
  void MoveCaret(int caret, bool extend);
  void EnsureCaretVisible();
  void UpdateCaret();
  void DestroyCaret();
  void EditText(std::wstring text, int caret);
  bool HasFocus() const;
  int WordEdge(int from, bool forward) const;

  int anchor_ = 0;
  int caret_ = 0;
  int scroll_x_ = 0;
  bool read_only_ = false;
  bool password_ = false;
  wchar_t password_char_ = L'\u25CF';
  int max_char_ = 0;
  bool selecting_ = false;
  bool has_caret_ = false;
  std::wstring prompt_;
  uint32_t prompt_color_ = 0xFFA0A4AB;
  uint32_t selection_color_ = 0xFF2F6FED;
};

}  // namespace ui
