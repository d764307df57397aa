#pragma once
// What another program may send or post to a window of ours. Any program can send or post any message to any
// window (SendMessage, SendNotifyMessage, PostMessage), and the system carries many of them between programs with
// their parameters unchanged. So each window of the program says, in one table, which messages it takes from
// outside (another thread's or process's send or notice, or a post that is not the program's own), and how; what
// the table does not list reaches neither the window's object nor the window's own procedure: a send is answered
// 0 and a post turns into WM_NULL as the thread takes it from its queue. What a row takes is checked by its
// handler before it acts (a hot key against the keys held down, the end of the session against its question, a
// record against the program's own bookkeeping); the table names the check.
//
// Where a message comes from:
// - a send of another thread or process: InSendMessageEx tells it from a send of this thread, except for the
//   sends this thread makes (itself or through the system) while it answers one: those report the outer send
//   too. So while a window answers a send from outside, the thread watches its sends (a WH_CALLWNDPROC hook
//   tells each one's sender exactly) until the answer is done;
// - a post: the thread's GetMessage hook sees each message taken out of the queue; the program marks its own
//   posts (win::post_own, win::window::post_message), and the system's own queue messages (input, paint,
//   timer ticks, hot keys) are rows of the tables like any other.
// CreateWindowEx's own WM_NCCREATE and WM_CREATE are the only ones a window takes, from anybody; a copy later
// would run the window's creation again over the live window.
#include <windows.h>

#include <initializer_list>
#include <span>
#include <vector>

namespace win {

// How a message may come from outside: sent (SendMessage, SendNotifyMessage, ...) or posted.
enum class from : unsigned char { sent = 1, posted = 2, sent_or_posted = 3 };

// One row of a window's table: the messages first to last, how they may come, and the parameters taken (null:
// any; the handler checks the rest).
struct outside_row {
  UINT first;
  UINT last;
  from how;
  bool (*takes)(WPARAM wparam, LPARAM lparam) = nullptr;
};
using outside_table = std::span<const outside_row>;

// True when a row of the table takes the message, come that way.
bool table_takes(outside_table table, UINT msg, WPARAM wparam, LPARAM lparam, from how);

// The rows every window of the program takes: the questions other programs and the system ask any window (its
// title, icon, accessible object, where a point lies, whether it answers, whether the session may end), the
// system's broadcasts of
// changes (settings, colours, fonts, time, themes, displays, devices, power, activation between programs), and
// the messages the system makes in the queue itself (paint, timer ticks, which the timer rule checks).
outside_table system_rows();
// The user's input as the system queues it: keys and characters, the mouse (client and frame), touch, pen and
// gestures, the input language. Posted only: the system never sends input, so a sent copy is another program's.
outside_table input_rows();
// A window's table: its own rows and the input rows (kept by the caller, once: `static const auto rows = ...`).
std::vector<outside_row> rows_with_input(std::initializer_list<outside_row> own);

// Something that judges what comes from outside to a window: window_impl for its windows, a table for a window of
// its own procedure.
class outside_judge {
 public:
  virtual bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, from how) const = 0;

 protected:
  ~outside_judge() = default;
};

// A judge from tables: the system rows and the window's own.
class table_judge final : public outside_judge {
 public:
  explicit table_judge(outside_table own) : own_(own) {}
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, from how) const override;

 private:
  outside_table own_;
};

// The posts to a window of this thread are judged from now on (the thread's GetMessage hook is set with its first
// window); a window that goes unguarded loses the marks of the program's posts it did not take. A window of the
// program must be guarded before the program posts to it: an unmarked post to it from inside the program is
// another program's as far as the window can tell. False when the hook cannot be set.
bool guard_posts(HWND hwnd, const outside_judge* judge);
void unguard_posts(HWND hwnd);
// Whether posts to the window are judged (on any thread of the program).
bool posts_guarded(HWND hwnd);

// Who sent the message a guarded window's procedure is handling now: this thread (or nobody: a post taken from the
// queue), another thread of the program (its marked send, win::send_own), or another thread or process. Asked once
// per message, at the top of the procedure.
enum class sender : unsigned char { this_thread, program, outside };
sender message_sender(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Held while a guarded window answers a message: while it answers another thread's send, the thread's sends are told
// apart exactly. Nests.
class answer_scope {
 public:
  explicit answer_scope(sender from);
  ~answer_scope();
  answer_scope(const answer_scope&) = delete;
  answer_scope& operator=(const answer_scope&) = delete;

 private:
  bool watches_ = false;
  bool previous_ = false;
};
// Whether the message the thread's innermost guarded window answers now is a send from outside.
bool answering_outside_send();

// The whole rule for a window procedure of its own (windows that are no window_impl): refused() when the message
// comes from outside and the judge does not take it; while the guard lives, the message is answered in an
// answer_scope.
class outside_guard {
 public:
  outside_guard(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, const outside_judge& judge);
  bool refused() const { return refused_; }

 private:
  sender from_;
  bool refused_;
  answer_scope scope_;
};

// Ends the thread's message loop with `code` (PostQuitMessage). A WM_QUIT the thread did not ask for this way
// (another program's PostThreadMessage or PostMessage of WM_QUIT) turns into WM_NULL in a guarded thread, and the
// loop ends with the program's own code.
void post_quit(int code);
// Whether this thread asked to quit, and with which code.
bool quit_asked(int* code = nullptr);

}  // namespace win
