/*
 * Puts two yes/no questions to the user through a replaceable prompt and acts on the answer in a
 * callback. The constructor fills each empty hook with the program's own, so the later code calls
 * them without null checks. Both questions take their owner window from the same process check,
 * and their callbacks capture copies instead of the object. Confirming the exit, or having
 * switched its question off, leads to one shared shutdown helper.
 */
#include "desk/program_prompts.h"

#include <shellapi.h>

#include "frame/app_paths.h"
#include "frame/configure.h"
#include "frame/msgbox.h"
#include "frame/system_info.h"
#include "frame/tracker.h"
#include "xlib/xutil.h"
#include "win/own_messages.h"

namespace desk {

namespace {

class msgbox_prompt_impl : public Iprompt {
 public:
  bool show(HWND owner, const POINT* anchor, bool modal, const texts& t,
            std::function<void(int, bool)> answer) override {
    return frame::msgbox::show(owner, anchor, std::move(answer), modal, t.big, t.small, t.title, t.yes, t.no,
                               t.not_again) != nullptr;
  }
};

// Remembers the "don't ask again" box, reports the exit and closes the desktop window (the program ends).
void end_program(HWND host, bool not_again,
                 const std::function<void(const std::wstring&, const std::wstring&, const std::wstring&, int)>& hit) {
  frame::configure::instance().set_exit_popup_not_show(not_again ? 1 : 0);
  hit(L"active", L"exit", L"udesk", 0);
  // With a null host the setting and the event are still recorded, but nothing is closed.
  if (host) win::post_own(host, WM_CLOSE, 0, 0);
}

}  // namespace

std::shared_ptr<Iprompt> msgbox_prompt() { return std::make_shared<msgbox_prompt_impl>(); }

program_prompts::program_prompts(prompt_env env) : env_(std::move(env)) {
  if (!env_.prompt) env_.prompt = msgbox_prompt();
  if (!env_.is_64bit_os) env_.is_64bit_os = [] { return frame::is_64bit_os(); };
  if (!env_.is_native_64bit) env_.is_native_64bit = [] { return frame::is_native_64bit(::GetCurrentProcess()); };
  if (!env_.open_url) {
    env_.open_url = [](const std::wstring& url) {
      ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
  }
  if (!env_.analytics) {
    env_.analytics = [](const std::wstring& c, const std::wstring& a, const std::wstring& l, int v) {
      frame::tracker::instance().event(c, a, l, v);
    };
  }
}

HWND program_prompts::box_owner(HWND host) {
  if (!host || !::IsWindow(host)) return nullptr;
  // For a host placed inside another process's window, the root is that foreign window, so the
  // process comparison below yields no owner.
  HWND root = ::GetAncestor(host, GA_ROOT);
  // Stays 0 if the lookup fails, which matches no running program's id, so the result is then
  // null.
  DWORD pid = 0;
  ::GetWindowThreadProcessId(root, &pid);
  return pid == ::GetCurrentProcessId() ? root : nullptr;
}

bool program_prompts::sysver_warning(HWND host) {
  // Only a 64-bit system with a non-native process passes: true/false goes on, while true/true and
  // false/false return here.
  if (!env_.is_64bit_os() || env_.is_native_64bit()) return false;
  Iprompt::texts t;
  t.big = lang_text(L"STRID_DESK_SYSVER_TIP");
  t.small = lang_text(L"STRID_DESK_SYSVER_TIP_SMALL");
  t.title = lang_text(L"STRID_DESK_DESKTOP_TITLE");
  t.yes = lang_text(L"STRID_DESK_SYSVER_OK");
  t.no = lang_text(L"STRID_DESK_SYSVER_CANCLE");
  auto open_url = env_.open_url;
  return env_.prompt->show(box_owner(host), nullptr, false, t, [open_url](int code, bool) {
    if (code == IDYES) open_url(frame::make_site_url(L"sysver"));
  });
}

void program_prompts::confirm_exit(HWND host, POINT at) {
  // Any nonzero value skips the question; passing true then stores 1 again, so the choice
  // survives.
  if (frame::configure::instance().exit_popup_not_show() != 0) {
    end_program(host, true, env_.analytics);
    return;
  }
  Iprompt::texts t;
  t.big = lang_text(L"STRID_DESK_EXIT_DESKTOP_TIP");
  t.small = lang_text(L"STRID_DESK_EXIT_DESKTOP_TIP_SMALL");
  t.title = lang_text(L"STRID_DESK_DESKTOP_TITLE");
  t.yes = lang_text(L"STRID_DESK_SURE_EXIT");
  t.no = lang_text(L"STRID_DESK_CANCLE");
  t.not_again = lang_text(L"STRID_DESK_DONT_SHOW_AGAIN");
  if (t.yes.empty()) t.yes = L"Exit";  // a box without a yes button could not end the program
  if (t.not_again.empty()) t.not_again = L"Don't ask again";
  // The answer may come after this object is gone: the callback keeps what it needs.
  auto analytics = env_.analytics;
  // A ticked box counts only together with yes: after no or closing, nothing is stored and the
  // next exit asks again. The anchor points to a parameter, valid only until this method returns.
  env_.prompt->show(box_owner(host), &at, true, t, [analytics, host](int code, bool not_again) {
    if (code == IDYES) end_program(host, not_again, analytics);
  });
}


}  // namespace desk
