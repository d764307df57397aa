/*
 * Implements a single-line text field with selection, clipboard, password display and horizontal
 * scrolling. Keys and mouse input end either in MoveCaret and SetSel, which change only the
 * selection, or in ReplaceSel, which builds the new text and passes it to EditText. `anchor_` and
 * `caret_` are indexes into `text_`, from 0 to its length, and may stand in either order. After a
 * change EnsureCaretVisible adjusts `scroll_x_` and then places the system caret. Painting and hit
 * testing use the same boundaries and scroll offset, so they must change together.
 */
#include "ui/rich_edit.h"

#include <imm.h>

#include <algorithm>

#include "ui/attributes.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "ui/window.h"
#include "win/clipboard.h"
#include "win/gdi.h"

namespace ui {

namespace {

// The text as a single line: it ends at the first line break, other control characters go.
std::wstring OneLine(const std::wstring& text) {
  // "ab\tc\r\nd" becomes "abc": the tab is dropped and the line break ends the copy.
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r' || c == L'\n') break;
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

}  // namespace

RichEdit::RichEdit() {
  text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  mouse_enabled_ = true;
}

// Gives back the system caret if this field still holds it.
RichEdit::~RichEdit() { DestroyCaret(); }

// A value that does not parse leaves the current setting alone, and names not handled here go on
// to Label.
void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  bool b = false;
  int n = 0;
  uint32_t color = 0;
  if (name == L"readonly") {
    if (ParseBool(value, b)) SetReadOnly(b);
  } else if (name == L"password") {
    if (ParseBool(value, b)) SetPassword(b);
  } else if (name == L"passwordchar") {
    if (!value.empty()) SetPasswordChar(value[0]);
  } else if (name == L"maxchar") {
    // Negative limits are ignored; ReplaceSel takes 0 as no limit.
    if (ParseInt(value, n) && n >= 0) SetMaxChar(n);
  } else if (name == L"prompttext") {
    SetPromptText(value);
  } else if (name == L"prompttextid") {
    SetPromptText(GlobalManager::GetLangText(value));
  } else if (name == L"promptcolor") {
    if (ParseColor(value, color)) prompt_color_ = color;
  } else if (name == L"selectioncolor") {
    if (ParseColor(value, color)) selection_color_ = color;
  } else {
    Label::SetAttribute(name, value);
  }
}

void RichEdit::SetText(const std::wstring& text) {
  Label::SetText(OneLine(text));
  anchor_ = caret_ = static_cast<int>(text_.size());
  // The old offset belonged to the old text; a focused field then scrolls to the caret at the new
  // end.
  scroll_x_ = 0;
  if (HasFocus()) EnsureCaretVisible();
  Invalidate();
}

void RichEdit::SetPassword(bool password) {
  password_ = password;
  Invalidate();
}

void RichEdit::SetPasswordChar(wchar_t c) {
  password_char_ = c;
  Invalidate();
}

void RichEdit::SetPromptText(const std::wstring& text) {
  prompt_ = text;
  Invalidate();
}

bool RichEdit::HasFocus() const { return window_ && window_->GetFocusControl() == this; }

std::wstring RichEdit::GetDisplayText() const {
  // One mask character per stored character, so an index into the shown text is also valid in
  // `text_`.
  return password_ ? std::wstring(text_.size(), password_char_) : text_;
}

// Returns the x position of each caret place, measured from the start of the text, so there is one
// more entry than characters. Characters 7 and 5 wide give {0, 7, 12}. The result is never empty,
// which callers rely on when they use back(); if measuring fails, every entry stays 0.
std::vector<int> RichEdit::Boundaries() const {
  const std::wstring shown = GetDisplayText();
  std::vector<int> bounds(shown.size() + 1, 0);
  if (shown.empty()) return bounds;
  win::window_dc screen(nullptr);
  win::memory_dc dc(screen.get());
  dc.select(GetHFont());
  std::vector<int> extents(shown.size(), 0);
  SIZE size{};
  int fit = 0;
  if (::GetTextExtentExPointW(dc.get(), shown.c_str(), static_cast<int>(shown.size()), 0x7FFFFFFF, &fit,
                              extents.data(), &size)) {
    for (size_t i = 0; i < shown.size(); ++i) bounds[i + 1] = extents[i];
  }
  return bounds;
}

std::wstring RichEdit::GetFittedText() const {
  const std::wstring shown = text_.empty() ? prompt_ : GetDisplayText();
  if (shown.empty()) return shown;
  win::window_dc screen(nullptr);
  win::memory_dc dc(screen.get());
  dc.select(GetHFont());
  RECT r = GetTextRect();
  std::vector<wchar_t> buffer(shown.begin(), shown.end());
  // DT_MODIFYSTRING writes the shortened text with its dots back into the buffer and may lengthen
  // it by a few characters. The spare zeros leave room for that and end the string.
  buffer.resize(shown.size() + 8, L'\0');
  ::DrawTextW(dc.get(), buffer.data(), static_cast<int>(shown.size()), &r,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_MODIFYSTRING);
  return std::wstring(buffer.data());
}

int RichEdit::IndexAtX(int client_x) const {
  const std::vector<int> bounds = Boundaries();
  // Converts the client position to text coordinates by undoing the scroll. With boundaries {0, 7,
  // 12}, x 9 is nearest to 7 and gives index 1, while x 10 gives 2; on a tie the earlier index
  // wins.
  const int x = client_x - (GetTextRect().left - scroll_x_);
  int best = 0;
  for (size_t i = 0; i < bounds.size(); ++i)
    if (std::abs(bounds[i] - x) < std::abs(bounds[static_cast<size_t>(best)] - x)) best = static_cast<int>(i);
  return best;
}

// A negative value stands for the end of the text and larger ones are capped, so (0, -1) selects
// everything with the caret at the end.
void RichEdit::SetSel(int anchor, int caret) {
  const int len = static_cast<int>(text_.size());
  anchor_ = anchor < 0 ? len : std::min(anchor, len);
  caret_ = caret < 0 ? len : std::min(caret, len);
  EnsureCaretVisible();
  Invalidate();
}

void RichEdit::SetSelAll() { SetSel(0, -1); }

void RichEdit::GetSel(int& start, int& end) const {
  start = std::min(anchor_, caret_);
  end = std::max(anchor_, caret_);
}

std::wstring RichEdit::GetSelText() const {
  int start = 0, end = 0;
  GetSel(start, end);
  return text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void RichEdit::ReplaceSel(const std::wstring& text) {
  if (read_only_) return;
  int start = 0, end = 0;
  GetSel(start, end);
  std::wstring insert = OneLine(text);
  if (max_char_ > 0) {
    // The selected characters are about to go, so they do not count: with a limit of 10, 8
    // characters and 3 selected, there is room for 5.
    const int room = std::max(0, max_char_ - (static_cast<int>(text_.size()) - (end - start)));
    if (static_cast<int>(insert.size()) > room) insert.resize(static_cast<size_t>(room));
  }
  // Nothing to insert and nothing to remove: returning here avoids a change event without a
  // change.
  if (insert.empty() && start == end) return;
  std::wstring next = text_.substr(0, static_cast<size_t>(start)) + insert + text_.substr(static_cast<size_t>(end));
  EditText(std::move(next), start + static_cast<int>(insert.size()));
}

// The event is fired last, so a handler sees the new text, caret and layout. The caller must pass
// a caret within the new text. A field sized automatically is arranged again because its text may
// need different room.
void RichEdit::EditText(std::wstring text, int caret) {
  text_ = std::move(text);
  anchor_ = caret_ = caret;
  EnsureCaretVisible();
  Invalidate();
  if (fixed_width_ == kAuto || fixed_height_ == kAuto) Arrange();
  FireEvent(kEventTextChange);
}

bool RichEdit::Copy() const {
  // A password is never copied, and since Cut goes through Copy, it is not cut either.
  if (password_) return false;
  const std::wstring text = GetSelText();
  return !text.empty() && win::write_clipboard_text(window_ ? window_->GetHWND() : nullptr, text);
}

bool RichEdit::Cut() {
  // The selection is removed only after the clipboard has taken it, so a failed write loses no
  // text.
  if (read_only_ || !Copy()) return false;
  ReplaceSel(std::wstring());
  return true;
}

bool RichEdit::Paste() {
  if (read_only_) return false;
  const std::wstring text = win::read_clipboard_text(window_ ? window_->GetHWND() : nullptr).value_or(std::wstring());
  if (text.empty()) return false;
  ReplaceSel(text);
  return true;
}

// Forwards it skips the rest of the word and then the spaces; backwards, first the spaces and then
// the word. In "one two", going forward from 1 gives 4 and going back from 4 gives 0.
int RichEdit::WordEdge(int from, bool forward) const {
  const int len = static_cast<int>(text_.size());
  int i = from;
  auto space = [&](int at) { return std::iswspace(text_[static_cast<size_t>(at)]) != 0; };
  if (forward) {
    while (i < len && !space(i)) ++i;
    while (i < len && space(i)) ++i;
  } else {
    while (i > 0 && space(i - 1)) --i;
    while (i > 0 && !space(i - 1)) --i;
  }
  return i;
}

void RichEdit::MoveCaret(int caret, bool extend) {
  // Clamping here lets callers pass `caret_ - 1` or `caret_ + 1` without checking the ends.
  caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
  if (!extend) anchor_ = caret_;
  EnsureCaretVisible();
  Invalidate();
}

void RichEdit::EnsureCaretVisible() {
  const std::vector<int> bounds = Boundaries();
  const RECT r = GetTextRect();
  const int width = std::max(1, static_cast<int>(r.right - r.left));
  const int x = bounds[static_cast<size_t>(std::min<int>(caret_, static_cast<int>(bounds.size()) - 1))];
  // Scrolls just far enough to put the caret on the last visible pixel: with width 100 and x 150
  // the offset becomes 51, and the caret shows at 99.
  if (x - scroll_x_ > width - 1) scroll_x_ = x - width + 1;
  if (x < scroll_x_) scroll_x_ = x;
  // After a deletion this pulls the text back to the right so no needless gap stays behind it;
  // text that fits returns to offset 0.
  scroll_x_ = std::clamp(scroll_x_, 0, std::max(0, bounds.back() - width + 1));
  UpdateCaret();
}

void RichEdit::UpdateCaret() {
  // The system caret is shared by the thread's windows, so only the focused field may create or
  // move it.
  if (!HasFocus() || !window_->GetHWND()) return;
  HWND hwnd = window_->GetHWND();
  TEXTMETRICW tm{};
  {
    win::window_dc screen(nullptr);
    win::memory_dc dc(screen.get());
    dc.select(GetHFont());
    ::GetTextMetricsW(dc.get(), &tm);
  }
  const RECT r = GetTextRect();
  const int height = std::min(static_cast<int>(tm.tmHeight), static_cast<int>(r.bottom - r.top));
  if (!has_caret_) {
    // If creation fails, `has_caret_` stays false and the next update tries again. A new caret
    // starts hidden, so it is shown once here and afterwards only moved.
    if (!::CreateCaret(hwnd, nullptr, std::max(1, GlobalManager::ScaleInt(1)), std::max(1, height))) return;
    has_caret_ = true;
    ::ShowCaret(hwnd);
  }
  const std::vector<int> bounds = Boundaries();
  const int x = r.left - scroll_x_ + bounds[static_cast<size_t>(std::min<int>(caret_, static_cast<int>(bounds.size()) - 1))];
  ::SetCaretPos(std::min(x, static_cast<int>(r.right) - 1), (r.top + r.bottom - height) / 2);
}

void RichEdit::DestroyCaret() {
  // The system call acts on the thread's current caret, which may belong to another field, so only
  // the field that created one may go on.
  if (!has_caret_) return;
  has_caret_ = false;
  ::DestroyCaret();
}

void RichEdit::SetPos(const RECT& rect) {
  Label::SetPos(rect);
  if (HasFocus()) EnsureCaretVisible();
}

void RichEdit::HandleEvent(const EventArgs& args) {
  if (args.type == kEventSetFocus) {
    // A field reached anew shows all of its text selected (a click then places the caret); one whose window
    // only got the focus back keeps its caret and selection, so the next key does not replace the text.
    if (args.wParam != kFocusBackToWindow) SetSelAll();
    UpdateCaret();
  } else if (args.type == kEventKillFocus) {
    DestroyCaret();
    selecting_ = false;
    // Without focus the text is painted from its start with an ellipsis, so the offset goes back
    // to 0.
    scroll_x_ = 0;
    Invalidate();
  }
  Label::HandleEvent(args);
}

void RichEdit::DoEvent(const EventArgs& args) {
  switch (args.type) {
    case kEventMouseButtonDown:
      // With Shift held the anchor stays and the click extends the selection; dragging always
      // extends it from the anchor.
      MoveCaret(IndexAtX(args.mouse.x), ::GetKeyState(VK_SHIFT) < 0);
      selecting_ = true;
      break;
    case kEventMouseMove:
      if (selecting_) MoveCaret(IndexAtX(args.mouse.x), true);
      break;
    case kEventMouseButtonUp:
      selecting_ = false;
      break;
    case kEventMouseDoubleClick:
      SetSelAll();
      break;
    default:
      break;
  }
}

// Returns true when the field has used the message up and false to leave it to further handling.
bool RichEdit::OnKey(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_IME_STARTCOMPOSITION || msg == WM_IME_COMPOSITION) {
    // The input method's window follows the caret; its result arrives as WM_CHAR by the default handling.
    HWND hwnd = window_ ? window_->GetHWND() : nullptr;
    if (HIMC imc = hwnd ? ::ImmGetContext(hwnd) : nullptr) {
      POINT caret{};
      ::GetCaretPos(&caret);
      COMPOSITIONFORM form{};
      form.dwStyle = CFS_POINT;
      form.ptCurrentPos = caret;
      ::ImmSetCompositionWindow(imc, &form);
      LOGFONTW font{};
      if (::GetObjectW(GetHFont(), sizeof(font), &font)) ::ImmSetCompositionFontW(imc, &font);
      ::ImmReleaseContext(hwnd, imc);
    }
    return false;
  }
  if (msg == WM_KEYDOWN) {
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    int start = 0, end = 0;
    GetSel(start, end);
    switch (wparam) {
      case VK_LEFT:
        // Without Shift, an arrow key first collapses a selection to its edge: for 2 to 5, Left
        // goes to 2 and Right to 5, even with Ctrl held.
        if (!shift && start != end) MoveCaret(start, false);
        else MoveCaret(ctrl ? WordEdge(caret_, false) : caret_ - 1, shift);
        return true;
      case VK_RIGHT:
        if (!shift && start != end) MoveCaret(end, false);
        else MoveCaret(ctrl ? WordEdge(caret_, true) : caret_ + 1, shift);
        return true;
      case VK_HOME:
        MoveCaret(0, shift);
        return true;
      case VK_END:
        MoveCaret(static_cast<int>(text_.size()), shift);
        return true;
      case VK_DELETE:
        if (shift) {
          Cut();
        } else if (!read_only_) {
          // With no selection, the next character or word is selected first and then removed like
          // any other selection. At the end of the text both ends stay equal, and ReplaceSel does
          // nothing.
          if (start == end) anchor_ = ctrl ? WordEdge(caret_, true) : std::min(caret_ + 1, static_cast<int>(text_.size()));
          ReplaceSel(std::wstring());
        }
        return true;
      case VK_INSERT:
        if (ctrl) Copy();
        else if (shift) Paste();
        return true;
      case VK_BACK:
      case VK_SPACE:
        return true;  // they arrive as characters
      default:
        return false;  // Enter, Tab, Esc and the rest belong to the window
    }
  }
  if (msg == WM_CHAR) {
    const wchar_t c = static_cast<wchar_t>(wparam);
    int start = 0, end = 0;
    GetSel(start, end);
    switch (c) {
      case 0x01:  // Ctrl+A
        SetSelAll();
        return true;
      case 0x03:  // Ctrl+C
        Copy();
        return true;
      case 0x16:  // Ctrl+V
        Paste();
        return true;
      case 0x18:  // Ctrl+X
        Cut();
        return true;
      case 0x08:  // Backspace
      case 0x7F:  // Ctrl+Backspace
        if (read_only_) return true;
        // Same approach backwards: with the caret at the end of "one two", Ctrl+Backspace moves
        // the anchor to 4 and leaves "one ".
        if (start == end) anchor_ = c == 0x7F ? WordEdge(caret_, false) : std::max(0, caret_ - 1);
        ReplaceSel(std::wstring());
        return true;
      case L'\r':
      case L'\n':
      case L'\t':
      case 0x1B:
        return false;
      default:
        // Other control codes are used up without inserting anything.
        if (c < 0x20) return true;
        ReplaceSel(std::wstring(1, c));
        return true;
    }
  }
  return false;
}

void RichEdit::PaintText(Render& render) {
  const RECT r = GetTextRect();
  // Without focus the field shows the prompt or shortened text; with focus it shows the scrolled
  // text and no prompt, even when empty.
  if (!HasFocus()) {
    if (text_.empty()) {
      if (!prompt_.empty()) render.DrawText(r, prompt_, prompt_color_, GetHFont(), text_style_ | DT_END_ELLIPSIS);
      return;
    }
    // Wine's rich edit has no ellipsis mode: the field draws its own "..." where the text does not fit.
    render.DrawText(r, GetDisplayText(), CurrentTextColor(), GetHFont(),
                    text_style_ | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    return;
  }
  const std::wstring shown = GetDisplayText();
  if (shown.empty()) return;
  const std::vector<int> bounds = Boundaries();
  Render::ClipScope clip(render, r);
  const int x0 = r.left - scroll_x_;
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  // When scrolled, this rectangle starts left of the field and the clip hides the overhang. The
  // ellipsis is left out so that the glyphs stay in line with Boundaries.
  const RECT line{x0, r.top, x0 + bounds.back() + 2, r.bottom};
  render.DrawText(line, shown, CurrentTextColor(), GetHFont(), format);
  int start = 0, end = 0;
  GetSel(start, end);
  if (start == end) return;
  const RECT selection{x0 + bounds[static_cast<size_t>(start)], r.top, x0 + bounds[static_cast<size_t>(end)], r.bottom};
  render.FillRect(selection, selection_color_);
  // The whole line is drawn again in white at the same place but clipped to the selection, so
  // letters keep their position even when the selection's edge cuts through one.
  Render::ClipScope inside(render, selection);
  render.DrawText(line, shown, 0xFFFFFFFF, GetHFont(), format);
}

}  // namespace ui
