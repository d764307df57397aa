#pragma once
// wait_guard: the rule that the program's UI threads (the desktop's, the quick box's) never wait on a user's path
// (files, the shell's namespace, icons, type names), a share or another program (a clipboard format rendered on
// demand, a join of a thread that may need the loader lock). The UI threads mark themselves, and a call that can
// wait made on a marked thread is noted while the guard is on: the test executables note the system's calls
// themselves, judged by their arguments (testing/wait_hooks.h), and the places where the program's own looks meet
// note theirs (note_wait). The program never switches the guard on: the tests do, and read what was noted and how
// long the longest message took on a marked thread. A user's own action that may wait for a share (the list in
// docs/behaviour.md "What waits for a share") holds a user_wait_allowed while it waits.
//
// Window-free except for the message times, which our window procedures report (message_span).
#include <windows.h>

#include <string>
#include <vector>

namespace win {

enum class ui_thread { none = 0, desktop = 1, quick_box = 2 };

// Marks the calling thread as a UI thread while it lives (marks nest; the desktop's wins over the quick box's).
// The program's main marks its whole thread. A container marks its own work only (own_work): between its messages
// the thread is whoever's hosts the container (in the tests, the test's own steps), so the mark counts while the
// container is made (until settled()), while the thread handles a message (message_span) and from ending() on.
class ui_thread_mark {
 public:
  enum class scope { whole_thread, own_work };
  explicit ui_thread_mark(ui_thread which, scope how = scope::whole_thread);
  ~ui_thread_mark();
  ui_thread_mark(const ui_thread_mark&) = delete;
  ui_thread_mark& operator=(const ui_thread_mark&) = delete;

  // own_work: the container is made; from now on the mark counts inside messages only.
  void settled();
  // own_work: the container ends; from now on the mark counts for the whole thread again.
  void ending();

 private:
  void count(int step) const;
  const ui_thread which_;
  const scope how_;
  bool whole_;
};
// What the calling thread is marked as (none: a worker, a lane, an unmarked thread).
ui_thread current_ui_thread();

// Called by a function that can wait, before it waits: `what` names the call (a literal), `path` what it looks at
// (may be empty). Does nothing unless the guard is on and the thread is marked and allows no wait. The note keeps
// the callers above the caller's `skip` innermost frames.
void note_wait(const char* what, const std::wstring& path = {}, unsigned skip = 0);

// Marks a folder as the program's own data folder while it lives (a container's cache folder): on a local disk,
// the program's own small files there are no wait (a share or removable media is one wherever the folder lies).
class own_folder_mark {
 public:
  explicit own_folder_mark(std::wstring folder);
  ~own_folder_mark();
  own_folder_mark(const own_folder_mark&) = delete;
  own_folder_mark& operator=(const own_folder_mark&) = delete;

 private:
  std::wstring folder_;
};
// Whether a path lies in a folder marked as the program's own (any thread).
bool in_own_folder(const std::wstring& path);

// While one lives on a thread, its waits are the user's own action and are not noted.
class user_wait_allowed {
 public:
  user_wait_allowed();
  ~user_wait_allowed();
  user_wait_allowed(const user_wait_allowed&) = delete;
  user_wait_allowed& operator=(const user_wait_allowed&) = delete;
};

// Held where a container made without its jobs (only tests make one: the program always runs them) makes the
// jobs' looks on its own thread instead: the test chose them, and they are not noted.
using looks_without_jobs = user_wait_allowed;

// Held by a window procedure for one message. While the guard is on, a marked thread's time between two marks
// (a message begun or ended, a nested one begun or ended) counts toward the longest message: a message that
// answers others while it waits is timed by its stretches without an answer.
class message_span {
 public:
  explicit message_span(UINT message);
  ~message_span();
  message_span(const message_span&) = delete;
  message_span& operator=(const message_span&) = delete;
};

// The guard's switch and record, for tests (the program never switches it on). Each is safe on any thread.
namespace wait_guard {

struct note {
  ui_thread thread = ui_thread::none;
  std::string what;
  std::wstring path;
  std::vector<const void*> callers;  // the return addresses above the call, innermost first
};

// The longest a message of a UI thread may wait without answering: a wait with a longer limit is a wait the
// guard notes (the program's waits on its UI threads are limited to less: a clipboard that is busy, the shell's
// undo).
inline constexpr DWORD kMessageBudgetMs = 1000;
struct message_time {
  double ms = 0;      // the longest stretch of one message without an answer on a marked thread
  UINT message = 0;   // that message's number
};

void switch_on(bool on);
bool is_on();
// How a note's path is judged: false for a path the calls of which cannot wait (the program's own small file on a
// local disk), whose note is dropped. The test executables set the judge of their hooked calls
// (testing/wait_hooks.h), so that a call is judged alike wherever it is noted; null: every path can wait.
void set_path_judge(bool (*can_wait)(const std::wstring& path));
// The notes since the last clear, in order.
std::vector<note> notes();
message_time longest_message();
// Forgets the notes and the longest message (a message under way is timed from its next mark).
void clear();
// The notes as lines ("desktop read_file_facts C:\\a.txt", then the callers as "module+offset"), for a test's
// failure message.
std::wstring describe(const std::vector<note>& notes);

}  // namespace wait_guard

}  // namespace win
