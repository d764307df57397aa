/*
 * Runs an in-place rename: a container window holds an edit control, grows with the text and hands
 * the result to a window or an element. create() closes a rename still open, records the receiver
 * and sizes the window with fit_to_text(), which runs again as the text changes. Typed characters,
 * pastes and EN_CHANGE pass through filters for characters a file name can't hold. Enter, Esc,
 * loss of focus and WM_CLOSE lead to commit(), guarded by committed_ against a second delivery,
 * and release_target() then lets the receiver go.
 */
#include "xlib/xedit.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "win/clipboard.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace {

constexpr wchar_t kRefused[] = L"\\/:*?\"<>|";
constexpr UINT kMultiLineFlags = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
constexpr UINT kSingleLineFlags = DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL;
constexpr DWORD kExcludedFromPeek = 12;  // DWMWA_EXCLUDED_FROM_PEEK

bool trimmed_away(wchar_t c) { return c == L' ' || (c >= 0 && c <= 29); }

// DrawText's DT_CALCRECT of `text` in `font` from the rectangle (0, 0, width, 0).
SIZE measure(const std::wstring& text, HFONT font, UINT flags, int width) {
  RECT rc{0, 0, width, 0};
  HDC dc = ::GetDC(nullptr);
  if (!dc) return SIZE{};
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, flags | DT_CALCRECT);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

std::wstring window_text(HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  std::wstring s(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
  const int got = ::GetWindowTextW(hwnd, s.data(), n + 1);
  // GetWindowTextLengthW may report more than the text really has, so the string is cut to the
  // count copied, which also drops the terminator.
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

// Keeps the editor out of the taskbar's peek when the system offers the call.
void exclude_from_peek(HWND hwnd) {
  using fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static fn set = [] {
    HMODULE m = load_system_library(L"dwmapi.dll");
    return m ? reinterpret_cast<fn>(::GetProcAddress(m, "DwmSetWindowAttribute")) : nullptr;
  }();
  if (!set) return;
  BOOL on = TRUE;
  set(hwnd, kExcludedFromPeek, &on, sizeof(on));
}

}  // namespace

// ---- Text rules ----

bool x_is_refused_char(wchar_t c) { return c != 0 && std::wcschr(kRefused, c) != nullptr; }

// Below 32 the test turns round: just the listed editing codes pass and the rest are refused, Tab
// (9) among them. Text that is not a file name has nothing refused here.
bool x_is_refused_typed_char(wchar_t c, bool file_name) {
  if (!file_name) return false;
  if (x_is_refused_char(c)) return true;
  if (c >= 32) return false;
  switch (c) {
    case 1:     // Ctrl+A
    case 3:     // Ctrl+C
    case 8:     // Backspace
    case 10:    // Enter and Esc (after the commit: the control's own)
    case 13:
    case 27:
    case 0x16:  // Ctrl+V
    case 0x18:  // Ctrl+X
    case 0x1A:  // Ctrl+Z
      return false;
    default:
      return true;
  }
}

std::wstring x_clean_rename_text(const std::wstring& text, bool controls, bool single_line, bool* dropped,
                                 bool file_name) {
  std::wstring source = text;
  bool cut = false;
  if (controls && single_line) {
    const size_t line = source.find_first_of(L"\r\n");
    if (line != std::wstring::npos) {
      // The size test at the end compares with the shortened source, so this cut has to be
      // remembered: "ab\r\ncd" gives "ab" and must still count as dropped.
      cut = true;
      source.resize(line);
    }
  }
  std::wstring out;
  out.reserve(source.size());
  for (wchar_t c : source) {
    if ((file_name && x_is_refused_char(c)) || (controls && c < 32)) continue;
    out.push_back(c);
  }
  if (dropped) *dropped = cut || out.size() != source.size();
  return out;
}

// Trims spaces and codes 0 to 29 from both ends only. Line breaks inside stay, because controls is
// false: "  a\r\nb " becomes "a\r\nb".
std::wstring x_commit_text(const std::wstring& text, bool file_name) {
  size_t b = 0, e = text.size();
  while (b < e && trimmed_away(text[b])) ++b;
  while (e > b && trimmed_away(text[e - 1])) --e;
  return x_clean_rename_text(text.substr(b, e - b), false, false, nullptr, file_name);
}

std::wstring x_refusal_text() {
  std::wstring lead = lang_text(L"STRID_DESK_NAME_REFUSED");
  if (lead.empty()) lead = L"A file name can't contain any of the following characters:";
  std::wstring chars;
  for (const wchar_t* c = kRefused; *c; ++c) {
    if (!chars.empty()) chars += L' ';
    chars += *c;
  }
  return lead + L"\r\n" + std::wstring(10, L' ') + chars;
}

// Centres short text in the width (multi-line) or in the height (single line), then adds a margin
// of 2 scaled by percent on every side. Single line, anchor (100, 50), measured 40 x 16, height
// 32, 100 percent, min_width 20: the top moves down 8 to 58, and the margin makes the result (98,
// 56, 142, 76).
RECT x_edit_rect(POINT anchor, SIZE measured, int width, int min_width, int height, bool multi_line, int percent) {
  RECT r{0, 0, measured.cx, measured.cy};
  if (r.right - r.left < min_width) r.right = r.left + min_width;
  POINT o = anchor;
  if (multi_line) {
    if (r.right - r.left < width) o.x += (width - (r.right - r.left)) / 2;
  } else if (measured.cy < height) {
    o.y += (height - measured.cy) / 2;
  }
  const int m = ::MulDiv(2, percent, 100);
  ::InflateRect(&r, m, m);
  o.x -= m;
  o.y -= m;
  ::OffsetRect(&r, o.x - r.left, o.y - r.top);
  return r;
}

// ---- The edit control ----

LRESULT Edit::on_key_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  // Shift+Insert pastes inside the system procedure without a WM_PASTE: take it through the filter instead.
  if (wparam == VK_INSERT && (::GetKeyState(VK_SHIFT) & 0x8000) && !(::GetKeyState(VK_CONTROL) & 0x8000))
    return owner_.on_paste(WM_PASTE, 0, 0, handled);
  (void)msg;
  (void)lparam;
  handled = false;
  return 0;
}

// ---- The editor ----

xedit::xedit() : edit_(*this) {}

xedit::~xedit() { destroy(); }

std::wstring xedit::text() const { return edit_.is_window() ? window_text(edit_.hwnd()) : std::wstring(); }

bool xedit::create(const xedit_request& r) {
  if (!::IsWindow(r.host)) return false;
  close_delivering();  // one rename at a time: the open one is delivered and closed before the next opens
  // Set before the window exists, because on_create() posts XM_HOLD to target_.element while
  // window_impl::create() is still running.
  target_ = rename_target{r.target_window, r.message, r.wparam, r.target};
  const DWORD host_ex = static_cast<DWORD>(::GetWindowLongPtrW(r.host, GWL_EXSTYLE));
  keep_below_ = (host_ex & WS_EX_LAYERED) == 0;
  const DWORD ex = (host_ex & WS_EX_TOPMOST) | WS_EX_TOOLWINDOW;
  const DWORD style = (r.style & ~WS_BORDER) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!window_impl::create(r.host, nullptr, r.text.c_str(), style, ex)) {
    target_ = rename_target{};
    return false;
  }
  const DWORD edit_style = (r.style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!edit_.create(hwnd(), nullptr, r.text.c_str(), edit_style, ex)) {
    destroy();
    return false;
  }
  percent_ = r.percent > 0 ? r.percent : 100;
  committed_ = false;
  style_ = r.style;
  width_ = r.width;
  // A min_width below 1 selects a default of 20 scaled by percent_, which must be set first: 150
  // percent gives 30.
  min_width_ = r.min_width < 1 ? ::MulDiv(20, percent_, 100) : r.min_width;
  height_ = r.height;
  opening_text_ = r.text;
  file_name_ = r.file_name;
  restore_ = false;
  anchor_ = r.anchor;
  multi_line_ = (r.style & ES_MULTILINE) != 0;
  text_flags_ = multi_line_ ? kMultiLineFlags : kSingleLineFlags;
  refusal_shown_ = notice_tip_ = false;
  font_holder_ = r.font_holder;
  edit_.send_message(WM_SETFONT, reinterpret_cast<WPARAM>(r.font), TRUE);
  // Reads the anchor, sizes, flags and file_name_ assigned above; one left from the previous
  // rename would misplace this window.
  fit_to_text(r.font);
  edit_.send_message(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  edit_.move(client_rect());
  // The low word is the start and the high word the end: 0x00040000 selects the first four
  // characters.
  edit_.send_message(EM_SETSEL, LOWORD(r.selection), HIWORD(r.selection));
  edit_.send_message(EM_SCROLLCARET, 0, 0);
  ::SetFocus(edit_.hwnd());
  return true;
}

void xedit::close_delivering() {
  if (!is_window()) return;
  if (!committed_) {
    committed_ = true;
    hide_refusal();
    commit();
  }
  destroy();
}

void xedit::destroy() {
  if (is_window()) destroy_window();
}

// Measures the text as it would be committed, so spaces at the ends don't widen the window. A new
// size reaches on_size(), which stretches the edit control over the client area.
void xedit::fit_to_text(HFONT font) {
  if (!is_window()) return;
  std::wstring t = edit_.is_window() ? window_text(edit_.hwnd()) : opening_text_;
  t = x_commit_text(t, file_name_);
  if (t.empty()) t = L"C";  // an empty editor is one character high
  const SIZE m = measure(t, font, text_flags_, width_);
  const RECT r = x_edit_rect(anchor_, m, width_, min_width_, height_, multi_line_, percent_);
  ::SetWindowPos(hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void xedit::commit() {
  // Esc gives back the opening text as it was; a name that is not a file name never becomes blank.
  std::wstring result = restore_ ? opening_text_ : x_commit_text(text(), file_name_);
  // A file name can still come out empty and is delivered that way, so its receiver has to handle
  // an empty string.
  if (!file_name_ && result.empty()) result = opening_text_;
  const rename_target t = target_;  // the receiver may open the editor again
  // Points into a local string, so the receiver must copy the name before it returns.
  const LPARAM lparam = reinterpret_cast<LPARAM>(result.c_str());
  if (t.window) {
    if (::IsWindow(t.window)) ::SendMessageW(t.window, t.message, t.wparam, lparam);
  } else if (t.element) {
    x_send_message(t.element, t.message, t.wparam, lparam);
  }
}

void xedit::finish() {
  if (committed_) return;
  // Set before commit(): if the receiver moves the focus while handling the message,
  // on_kill_focus() would otherwise deliver a second time.
  committed_ = true;
  hide_refusal();
  commit();
  if (is_window()) post_message(WM_CLOSE);
}

void xedit::show_refusal() {
  const std::wstring text = x_refusal_text();
  EDITBALLOONTIP tip{};
  tip.cbStruct = sizeof(tip);
  tip.pszTitle = L"";
  tip.pszText = text.c_str();
  tip.ttiIcon = TTI_NONE;
  refusal_shown_ = true;
  if (edit_.send_message(EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip))) return;
  // No balloon (the system refused it): the same words in the library's notice tip, under the editor so that the
  // text being typed stays in view.
  std::wstring line = text;
  // Folds the two lines into one by replacing the line break and the padding after it with a
  // single space.
  const size_t br = line.find(L"\r\n");
  if (br != std::wstring::npos) line = line.substr(0, br) + L" " + line.substr(line.find_first_not_of(L' ', br + 2));
  get_xtips().show_tip_under(hwnd(), line);
  notice_tip_ = true;
}

void xedit::hide_refusal() {
  if (edit_.is_window()) edit_.send_message(EM_HIDEBALLOONTIP, 0, 0);
  if (notice_tip_) get_xtips().hide_tip();
  notice_tip_ = false;
  refusal_shown_ = false;
}

// Posts the 0 that answers the XM_HOLD 1 from on_create(). Clearing target_ makes a second call do
// nothing, as happens when on_destroy() follows on_close().
void xedit::release_target() {
  if (target_.element) x_post_message(target_.element, XM_HOLD, 0, 0);
  target_ = rename_target{};
}

// ---- Edit control messages ----

LRESULT xedit::on_char(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  const wchar_t c = static_cast<wchar_t>(wparam);
  if (c == 27 && !committed_) {
    // Set before the text is put back, so that on_reflected_command() ignores a resulting
    // EN_CHANGE and the opening text returns unfiltered.
    restore_ = true;
    edit_.set_text(opening_text_);
    finish();
    return 0;
  }
  if ((c == 13 || c == 10) && !committed_) {
    finish();
    return 0;
  }
  hide_refusal();
  if (x_is_refused_typed_char(c, file_name_)) {
    show_refusal();
    return 0;
  }
  if (c == 0x16) {  // Ctrl+V: through the paste filter
    bool h = true;
    return on_paste(WM_PASTE, 0, 0, h);
  }
  const LRESULT r = edit_.pass_on(msg, wparam, lparam);
  fit_to_text(edit_.font());
  return r;
}

// Focus moving to another window accepts the edited text, as Enter does; focus moving to the
// container itself does not end the rename.
LRESULT xedit::on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  const LRESULT r = edit_.pass_on(msg, wparam, lparam);
  if (!committed_ && reinterpret_cast<HWND>(wparam) != hwnd()) finish();
  return r;
}

// Cleans the text before it goes in, control characters included, so the EN_CHANGE that follows
// finds nothing in it to drop. The refusal is shown last, once the editor has its new size.
LRESULT xedit::on_paste(UINT, WPARAM, LPARAM, bool&) {
  const std::wstring pasted = win::read_clipboard_text(edit_.hwnd()).value_or(std::wstring());
  if (pasted.empty()) return 0;
  bool dropped = false;
  const std::wstring clean = x_clean_rename_text(pasted, true, single_line(), &dropped, file_name_);
  hide_refusal();
  edit_.send_message(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(clean.c_str()));
  fit_to_text(edit_.font());
  if (dropped) show_refusal();
  return 0;
}

// Whatever else brought text into the control (its own menu, an input method): the refused characters go.
LRESULT xedit::on_reflected_command(UINT, WPARAM wparam, LPARAM, bool&) {
  // Without cleaning_, the set_text() below could enter here again through its own EN_CHANGE.
  if (HIWORD(wparam) != EN_CHANGE || cleaning_ || restore_ || !edit_.is_window()) return 0;
  const std::wstring now = window_text(edit_.hwnd());
  bool dropped = false;
  const std::wstring clean = x_clean_rename_text(now, false, single_line(), &dropped, file_name_);
  if (dropped) {
    DWORD start = 0, end = 0;
    edit_.send_message(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    cleaning_ = true;
    edit_.set_text(clean);
    cleaning_ = false;
    const DWORD removed = static_cast<DWORD>(now.size() - clean.size());
    // Moves the caret back by the number of characters removed: in "a?b" with the caret at 2, one
    // goes and the caret lands at 1, between "a" and "b".
    const DWORD caret = end > removed ? end - removed : 0;
    edit_.send_message(EM_SETSEL, caret, caret);
    show_refusal();
  }
  fit_to_text(edit_.font());
  return 0;
}

// ---- Container messages ----

bool xedit::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const {
  static const auto rows = win::rows_with_input({{WM_CLOSE, WM_CLOSE, win::from::sent_or_posted}});
  return window_impl::takes_from_outside(msg, wparam, lparam, how) || win::table_takes(rows, msg, wparam, lparam, how);
}

LRESULT xedit::on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  exclude_from_peek(hwnd());
  if (target_.element) x_post_message(target_.element, XM_HOLD, 0, 1);
  return default_window_proc(msg, wparam, lparam);
}

LRESULT xedit::on_size(UINT, WPARAM, LPARAM, bool&) {
  if (edit_.is_window()) edit_.move(client_rect(), true);
  return 0;
}

LRESULT xedit::on_close(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  // Closed before Enter or Esc (Alt+F4, or somebody else's close request): it ends as Esc does, the opening
  // name given back to what was being renamed.
  if (!committed_) {
    committed_ = true;
    restore_ = true;
    hide_refusal();
    commit();
  }
  committed_ = false;
  hide_refusal();
  // Let go before the control is destroyed: should that take the focus away and run finish()
  // again, commit() finds neither window nor element and sends nothing.
  release_target();
  edit_.destroy_window();
  return default_window_proc(msg, wparam, lparam);
}

// Also reached without WM_CLOSE: owned windows go with their owner, and a new rename closes the open one.
LRESULT xedit::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  committed_ = false;
  hide_refusal();
  release_target();
  handled = false;
  return 0;
}

// Edits the WINDOWPOS before the system applies it, so a z-order change sends the editor to the
// bottom. Over a layered host keep_below_ is false and the order is left alone.
LRESULT xedit::on_window_pos_changing(UINT, WPARAM, LPARAM lparam, bool&) {
  if (keep_below_ && lparam) reinterpret_cast<WINDOWPOS*>(lparam)->hwndInsertAfter = HWND_BOTTOM;
  return 0;
}

// Sends a child's notification back to that child, which is how EN_CHANGE gets to
// on_reflected_command(). Commands without a control take the default path.
LRESULT xedit::on_command(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  HWND control = reinterpret_cast<HWND>(lparam);
  if (control && ::IsChild(hwnd(), control)) return ::SendMessageW(control, Edit::kReflectedCommand, wparam, lparam);
  return default_window_proc(msg, wparam, lparam);
}

// One editor, built on first use and shared by all callers, which is why create() has to close an
// open rename first.
xedit& get_xedit() {
  static xedit editor;
  return editor;
}
