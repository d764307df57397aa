#include "win/outside_messages.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "win/handle.h"
#include "win/own_messages.h"
#include "win/per_thread.h"

namespace win {

namespace {

constexpr UINT kSysTimer = 0x0118;  // the system's own timer (the caret's blink, a scroll bar's repeat)

const outside_row kSystemRows[] = {
    // Whether the window answers at all (the system's and other programs' hang checks).
    {WM_NULL, WM_NULL, from::sent_or_posted},
    // Questions: the title (task lists, readers), the icon (the taskbar, Alt+Tab), the accessible object.
    {WM_GETTEXT, WM_GETTEXTLENGTH, from::sent},
    {WM_GETICON, WM_GETICON, from::sent},
    {WM_GETOBJECT, WM_GETOBJECT, from::sent},
    // Where a point lies (a reader's question): answered, nothing changes.
    {WM_NCHITTEST, WM_NCHITTEST, from::sent},
    // The end of the session: the question and its answer (the message window checks the pair).
    {WM_QUERYENDSESSION, WM_QUERYENDSESSION, from::sent},
    {WM_ENDSESSION, WM_ENDSESSION, from::sent},
    // Broadcasts of the system's changes; a posted copy has lost any address (win/posted_guard.h).
    {WM_SETTINGCHANGE, WM_SETTINGCHANGE, from::sent_or_posted},
    {WM_DEVMODECHANGE, WM_DEVMODECHANGE, from::sent},
    {WM_ACTIVATEAPP, WM_ACTIVATEAPP, from::sent},
    {WM_FONTCHANGE, WM_TIMECHANGE, from::sent_or_posted},
    {WM_SYSCOLORCHANGE, WM_SYSCOLORCHANGE, from::sent_or_posted},
    {WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, from::sent_or_posted},
    {WM_DEVICECHANGE, WM_DEVICECHANGE, from::sent_or_posted},
    {WM_POWERBROADCAST, WM_POWERBROADCAST, from::sent_or_posted},
    {WM_PALETTEISCHANGING, WM_PALETTECHANGED, from::sent},
    {WM_THEMECHANGED, WM_THEMECHANGED, from::sent_or_posted},
    {WM_DWMCOMPOSITIONCHANGED, WM_DWMWINDOWMAXIMIZEDCHANGE, from::sent_or_posted},
    // A window of another thread moved away: paint what it uncovered.
    {WM_SYNCPAINT, WM_SYNCPAINT, from::sent},
    // What the system makes in the queue itself: a paint, a timer's tick (the timer rule checks that the program
    // set that timer and that it is due), the system's own timer.
    {WM_PAINT, WM_PAINT, from::posted},
    {WM_TIMER, WM_TIMER, from::posted},
    {kSysTimer, kSysTimer, from::posted},
};

const outside_row kInputRows[] = {
    {WM_KEYFIRST, WM_KEYLAST, from::posted},
    {WM_MOUSEFIRST, WM_MOUSELAST, from::posted},
    {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, from::posted},
    {WM_NCMOUSEHOVER, WM_MOUSELEAVE, from::posted},
    {WM_INPUTLANGCHANGEREQUEST, WM_INPUTLANGCHANGEREQUEST, from::posted},
    {WM_GESTURE, WM_GESTURE, from::posted},
    {0x0240, 0x024F, from::posted},  // touch and pointer input (WM_TOUCH, WM_POINTER...)
    {WM_IME_CHAR, WM_IME_CHAR, from::posted},
    {WM_IME_KEYDOWN, WM_IME_KEYUP, from::posted},
};

// The guarded windows of every thread of the program.
struct guarded {
  const outside_judge* judge;
  DWORD thread;
};
std::mutex g_guarded_lock;
std::unordered_map<HWND, guarded>& guarded_windows() {
  static auto* map = new std::unordered_map<HWND, guarded>;  // lives to the end of the process
  return *map;
}

const outside_judge* judge_of_this_thread(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_guarded_lock);
  auto& map = guarded_windows();
  auto it = map.find(hwnd);
  return it != map.end() && it->second.thread == ::GetCurrentThreadId() ? it->second.judge : nullptr;
}

void defuse(MSG& m) {
  m.message = WM_NULL;
  m.wParam = 0;
  m.lParam = 0;
}

// The thread's quit: asked through post_quit, with its code.
thread_local bool t_quit_asked = false;
thread_local int t_quit_code = 0;

// What the thread's queue hands out: posts to guarded windows are judged, and WM_QUIT is the thread's own only.
class post_filter {
 public:
  bool start() {
    if (!hook_) hook_.reset(::SetWindowsHookExW(WH_GETMESSAGE, &get_message_hook, nullptr, ::GetCurrentThreadId()));
    return static_cast<bool>(hook_);
  }

 private:
  static LRESULT CALLBACK get_message_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && lparam && (wparam & PM_REMOVE)) judge(*reinterpret_cast<MSG*>(lparam));
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }
  static void judge(MSG& m) {
    if (m.message == WM_QUIT) {
      if (t_quit_asked) {
        m.wParam = static_cast<WPARAM>(t_quit_code);
      } else {
        defuse(m);
      }
      return;
    }
    if (!m.hwnd) return;
    const outside_judge* judge = judge_of_this_thread(m.hwnd);
    if (!judge) return;
    if (take_own_post(m.hwnd, m.message, m.wParam, m.lParam)) return;
    if (!judge->takes_from_outside(m.message, m.wParam, m.lParam, from::posted)) defuse(m);
  }

  unique_hhook hook_;
};

per_thread<post_filter> t_post_filter;

// While the thread answers another thread's send, its sends are watched: the hook notes each send's sender just
// before the window procedure gets it.
struct noted_send {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool this_thread = false;
  bool valid = false;
};

class send_watch {
 public:
  bool active() const { return depth_ > 0; }
  void enter() {
    if (depth_++ == 0) {
      last_ = {};
      hook_.reset(::SetWindowsHookExW(WH_CALLWNDPROC, &call_hook, nullptr, ::GetCurrentThreadId()));
    }
  }
  void leave() {
    if (depth_ > 0 && --depth_ == 0) hook_.reset();
  }
  // Whether the message the window procedure got now was noted as a send of another thread; a message the hook did
  // not note came from the queue.
  bool sent_by_another_thread(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hook_) return ::InSendMessageEx(nullptr) != ISMEX_NOSEND;
    if (!last_.valid || last_.hwnd != hwnd || last_.msg != msg || last_.wparam != wparam || last_.lparam != lparam)
      return false;
    last_.valid = false;
    return !last_.this_thread;
  }

 private:
  static LRESULT CALLBACK call_hook(int code, WPARAM wparam, LPARAM lparam);

  unique_hhook hook_;
  int depth_ = 0;
  noted_send last_;
};

per_thread<send_watch> t_sends_watched;
// The message the thread's innermost guarded window procedure answers is a send from outside.
thread_local bool t_answering_outside = false;

LRESULT CALLBACK send_watch::call_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && lparam) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lparam);
    t_sends_watched->last_ = {cwp->hwnd, cwp->message, cwp->wParam, cwp->lParam, wparam != 0, true};
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

bool table_takes(outside_table table, UINT msg, WPARAM wparam, LPARAM lparam, from how) {
  for (const outside_row& row : table) {
    if (msg < row.first || msg > row.last) continue;
    if ((static_cast<unsigned>(row.how) & static_cast<unsigned>(how)) == 0) continue;
    if (row.takes && !row.takes(wparam, lparam)) continue;
    return true;
  }
  return false;
}

outside_table system_rows() { return kSystemRows; }
outside_table input_rows() { return kInputRows; }

std::vector<outside_row> rows_with_input(std::initializer_list<outside_row> own) {
  std::vector<outside_row> all(own);
  all.insert(all.end(), std::begin(kInputRows), std::end(kInputRows));
  return all;
}

bool table_judge::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, from how) const {
  return table_takes(system_rows(), msg, wparam, lparam, how) || table_takes(own_, msg, wparam, lparam, how);
}

bool guard_posts(HWND hwnd, const outside_judge* judge) {
  if (!hwnd || !judge || !t_post_filter->start()) return false;
  std::lock_guard<std::mutex> lock(g_guarded_lock);
  guarded_windows()[hwnd] = guarded{judge, ::GetCurrentThreadId()};
  return true;
}

void unguard_posts(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(g_guarded_lock);
    guarded_windows().erase(hwnd);
  }
  forget_own_posts(hwnd);
}

bool posts_guarded(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_guarded_lock);
  return guarded_windows().count(hwnd) != 0;
}

sender message_sender(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!t_sends_watched->sent_by_another_thread(hwnd, msg, wparam, lparam)) return sender::this_thread;
  // The program's own send from one of its other threads (a precise timer's tick) is no outside send.
  return is_own_cross_thread_send(hwnd, msg, wparam, lparam) ? sender::program : sender::outside;
}

answer_scope::answer_scope(sender from) : watches_(from != sender::this_thread), previous_(t_answering_outside) {
  t_answering_outside = from == sender::outside;
  if (watches_) t_sends_watched->enter();
}

answer_scope::~answer_scope() {
  if (watches_) t_sends_watched->leave();
  t_answering_outside = previous_;
}

bool answering_outside_send() { return t_answering_outside; }

outside_guard::outside_guard(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, const outside_judge& judge)
    : from_(message_sender(hwnd, msg, wparam, lparam)),
      refused_(from_ == sender::outside && !judge.takes_from_outside(msg, wparam, lparam, from::sent)),
      scope_(refused_ ? sender::this_thread : from_) {}

void post_quit(int code) {
  t_quit_asked = true;
  t_quit_code = code;
  ::PostQuitMessage(code);
}

bool quit_asked(int* code) {
  if (code) *code = t_quit_code;
  return t_quit_asked;
}

}  // namespace win
