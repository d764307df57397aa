#pragma once
// xedit: the in-place rename editor. A borderless pop-up container owned by the host window, holding one system
// edit control (`Edit`, a superclass of "EDIT"), that appears over what is being renamed: an item's title in a
// box, a tab's text or a box title. It sizes itself around its text as the user types, refuses the characters
// file names cannot hold (typed or pasted) with a tip, commits on Enter or when it loses the focus, restores the
// opening text on Esc, delivers the result as one message to a window or an element, and holds the element's
// box (message 2089) while it is open.
//
// The program keeps one editor (get_xedit) shared by all renames. Opening it while it is open commits the
// rename in progress first; there is never more than one editor window.
#include <windows.h>

#include <string>

#include "win/window.h"
#include "xlib/xedit_request.h"

class xedit;

// What the edit control passes to its editor (its other messages go to the system edit procedure).
class IEdit {
 public:
  virtual LRESULT on_char(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
  virtual LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
  // WM_PASTE, and the keys that paste (Shift+Insert).
  virtual LRESULT on_paste(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
  // A command reflected back to the control by its container (0x2111: EN_CHANGE and the other notices).
  virtual LRESULT on_reflected_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;

 protected:
  ~IEdit() = default;
};

// The edit control of the editor.
class Edit : public win::window_impl {
 public:
  static constexpr UINT kReflectedCommand = 0x2000 + WM_COMMAND;

  explicit Edit(IEdit& owner) : owner_(owner) {}
  WIN_DECLARE_WND_SUPERCLASS(L"_cls_xedit_edit_", L"EDIT")
  WIN_DECLARE_WND_TRAITS(0x56000000, 0)

  WIN_BEGIN_MSG_MAP(Edit)
    WIN_MESSAGE_HANDLER(WM_CHAR, on_char)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
    WIN_MESSAGE_HANDLER(WM_PASTE, on_paste)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_key_down)
    WIN_MESSAGE_HANDLER(kReflectedCommand, on_reflected)
  WIN_END_MSG_MAP()

  // The system edit procedure for one message.
  LRESULT pass_on(UINT msg, WPARAM wparam, LPARAM lparam) { return default_window_proc(msg, wparam, lparam); }

 protected:
  // From outside, besides the system rows: only the user's input as the system queues it. Its text (WM_SETTEXT,
  // EM_REPLACESEL, a paste), its focus (WM_KILLFOCUS, which commits) and the control's own messages (EM_ and the
  // version-6 control's 0x1501 on, which read or write where a parameter points) come only from the program, so
  // what the rename delivers is what the user typed.
  win::outside_table outside_messages() const override { return win::input_rows(); }

 private:
  LRESULT on_char(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    return owner_.on_char(msg, wparam, lparam, handled);
  }
  LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    return owner_.on_kill_focus(msg, wparam, lparam, handled);
  }
  LRESULT on_paste(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    return owner_.on_paste(msg, wparam, lparam, handled);
  }
  LRESULT on_key_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_reflected(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    return owner_.on_reflected_command(msg, wparam, lparam, handled);
  }

  IEdit& owner_;
};

// Where a result goes.
struct rename_target {
  HWND window = nullptr;  // when set, the result is sent to this window
  UINT message = 0;
  WPARAM wparam = 0;
  int element = 0;        // otherwise to this element; held while the editor is open
};

// The editor's rectangle (screen coordinates) for a text measured `measured` (DT_CALCRECT in the editor's
// font) over an area at `anchor` of `width` x `height`: at least `min_width` wide, centred across (multi-line:
// horizontally inside the width; single-line: vertically on the height), and 2 scaled larger on every side.
RECT x_edit_rect(POINT anchor, SIZE measured, int width, int min_width, int height, bool multi_line, int percent);

// The nine characters file names cannot hold.
bool x_is_refused_char(wchar_t c);
// A character typed into a file name's editor that it refuses: the nine, and the control characters that are no
// editing key of the control (Backspace, Enter, Esc and Ctrl+A, C, V, X, Z pass). A name editor refuses none.
bool x_is_refused_typed_char(wchar_t c, bool file_name);
// `text` without the nine characters (unless `file_name` is false); with `controls`, also without every
// character below 32, and (for a single-line editor) cut at the first line break. `dropped` tells whether
// anything went.
std::wstring x_clean_rename_text(const std::wstring& text, bool controls, bool single_line, bool* dropped = nullptr,
                                 bool file_name = true);
// The committed form: spaces and codes 0 to 29 trimmed at both ends (30 and 31 stay), and for a file name the
// nine characters gone.
std::wstring x_commit_text(const std::wstring& text, bool file_name = true);
// The tip shown for a refused character: the language text, a line break, ten spaces and the nine characters.
std::wstring x_refusal_text();

class xedit : public win::window_impl, public IEdit {
 public:
  xedit();
  ~xedit() override;
  WIN_DECLARE_WND_CLASS_EX(L"_cls_xedit_", CS_DBLCLKS, nullptr)
  WIN_DECLARE_WND_TRAITS(0x56000000, 0)

  // From outside, besides the system rows: the user's input, and a close request, which ends the rename as Esc
  // does (the opening name goes back).
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const override;

  WIN_BEGIN_MSG_MAP(xedit)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, on_window_pos_changing)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
  WIN_END_MSG_MAP()

  // Opens the editor (see xedit_request). A rename in progress is committed and closed first. False, with
  // nothing held, when the host is no window or the editor windows cannot be made.
  bool create(const xedit_request& request);
  // Delivers the open rename (unless it was delivered already) and closes at once.
  void close_delivering();
  // Closes at once without delivering (the program's end).
  void destroy();

  bool is_open() const { return is_window(); }
  HWND edit_hwnd() const { return edit_.hwnd(); }
  const rename_target& target() const { return target_; }
  bool committed() const { return committed_; }
  bool keeps_below() const { return keep_below_; }
  // A refusal is being shown (balloon or notice tip).
  bool refusal_shown() const { return refusal_shown_; }
  std::wstring text() const;

  // IEdit.
  LRESULT on_char(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  LRESULT on_paste(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  LRESULT on_reflected_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;

 private:
  LRESULT on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_close(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_destroy(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_window_pos_changing(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

  void fit_to_text(HFONT font);
  void commit();
  // Delivers once and asks the container to close (Enter, Esc, focus loss).
  void finish();
  void show_refusal();
  void hide_refusal();
  // Lets the target element go (2089 with 0, posted) and forgets the target.
  void release_target();
  bool single_line() const { return !multi_line_; }

  rename_target target_;
  DWORD style_ = 0;
  UINT text_flags_ = 0;
  int min_width_ = 0, width_ = 0, height_ = 0;
  std::wstring opening_text_;
  bool file_name_ = true;
  bool restore_ = false;  // Esc: the opening text goes back as it was
  bool committed_ = false;
  POINT anchor_{};
  bool multi_line_ = false;
  int percent_ = 100;
  bool keep_below_ = true;
  bool refusal_shown_ = false;
  bool notice_tip_ = false;  // the refusal went to the library's notice tip (no balloon)
  bool cleaning_ = false;    // the text is being put right after a change
  std::shared_ptr<void> font_holder_;  // the font the editor shows, kept until the next rename or its end
  Edit edit_;
};

// The program's one editor (made on first use; its windows go with x_uninit).
xedit& get_xedit();
