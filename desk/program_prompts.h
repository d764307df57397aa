#pragma once
// program_prompts: the two questions the desktop asks the user about the program itself. The version warning,
// once after start, tells a 32-bit build running on a 64-bit Windows that a 64-bit edition exists (yes opens
// the web site). The exit confirmation ends the program from the desktop menu; its "don't ask again" box is
// remembered (exitPopupNotShow), and then the next exit closes at once.
//
// Both boxes are top-level windows of this program. The desktop window lives inside the shell's desktop window,
// so a box is never owned by a window of another process: a hung shell cannot hold the box's input, and a
// modal box never disables the shell's window.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace desk {

// Shows the program's message box (frame::msgbox); tests answer at once. The callback gets the answer (6 yes,
// 7 no, 8 closed) and the state of the "don't ask again" box. False when no box could be shown.
class Iprompt {
 public:
  virtual ~Iprompt() = default;
  struct texts {
    std::wstring big, small, title, yes, no, not_again;
  };
  virtual bool show(HWND owner, const POINT* anchor, bool modal, const texts& t,
                    std::function<void(int code, bool not_again)> answer) = 0;
};
std::shared_ptr<Iprompt> msgbox_prompt();

// What the prompts use; each empty one is the program's own.
struct prompt_env {
  std::shared_ptr<Iprompt> prompt;             // null: the program's message box
  std::function<bool()> is_64bit_os;           // null: frame::is_64bit_os
  std::function<bool()> is_native_64bit;       // null: frame::is_native_64bit of this process
  std::function<void(const std::wstring& url)> open_url;  // null: the shell's "open"
  // The usage event (category, action, label, value); null: the program's tracker.
  std::function<void(const std::wstring&, const std::wstring&, const std::wstring&, int)> analytics;
};

class program_prompts {
 public:
  explicit program_prompts(prompt_env env);

  // The version warning for `host`'s program; true when the box was shown.
  bool sysver_warning(HWND host);
  // Asks before ending the program (WM_CLOSE to `host`), at a screen point; without asking when the user said so.
  void confirm_exit(HWND host, POINT at);

  // The window that may own a box of `host`: its top-level window when this process owns it, else none.
  static HWND box_owner(HWND host);

 private:
  prompt_env env_;
};

}  // namespace desk
