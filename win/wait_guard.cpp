/*
 * Records the calls that could hold up a marked thread, and the longest stretch for which one
 * message kept such a thread. Marks, message spans and allowances keep their counts in the calling
 * thread's own state, which needs no lock, so each must be destroyed on the thread that made it.
 * note_wait and mark_stretch read that state and write what passes their checks into one shared
 * record under its lock, from which readers get copies. The list of own folders stands apart, with
 * a lock of its own.
 */
#include "win/wait_guard.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <type_traits>

namespace win {

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<bool> g_on{false};
std::atomic<bool (*)(const std::wstring&)> g_path_judge{nullptr};
// clear() raises it, which makes the start times held by all threads stale without touching their
// state. It begins at 1 because 0 in a thread means no start time.
std::atomic<unsigned> g_generation{1};

struct record {
  std::mutex lock;
  std::vector<wait_guard::note> notes;
  wait_guard::message_time longest;
};
record& the_record() {
  static record* r = new record;  // outlives every thread that notes at the process's end
  return *r;
}

// The calling thread's marks (whole ones, and own-work ones that count inside messages) and message stack.
struct thread_state {
  int desktop_marks = 0;
  int quick_marks = 0;
  int desktop_in_messages = 0;
  int quick_in_messages = 0;
  int allowed = 0;
  static constexpr int kDepth = 64;
  UINT messages[kDepth] = {};
  // Goes on counting past kDepth, although only the first kDepth numbers are kept, so that each
  // end matches its begin.
  int depth = 0;
  clock_type::time_point last;
  unsigned last_generation = 0;  // the generation `last` was taken in (0: none)
};
static_assert(std::is_trivially_destructible_v<thread_state>);  // a thread_local value (see win/per_thread.h)
thread_local thread_state t_state;

// A mark of the message stack: the stretch since the last mark belongs to the message on top.
void mark_stretch() {
  thread_state& s = t_state;
  // Any mark: the stretches belong to messages only, and an own-work mark counts inside them.
  const bool marked = s.desktop_marks + s.quick_marks + s.desktop_in_messages + s.quick_in_messages > 0;
  // Drops the start time, so that time spent switched off or unmarked is not charged to a message
  // once timing resumes.
  if (!g_on.load(std::memory_order_relaxed) || !marked) {
    s.last_generation = 0;
    return;
  }
  const clock_type::time_point now = clock_type::now();
  const unsigned generation = g_generation.load();
  // At depth 0 the time lies between messages, and a start from before a clear() is stale; neither
  // counts. Example: a message begins at 0 ms, a nested one runs from 30 to 40 and the outer one
  // ends at 100; the stretches are 30, 10 and 60, so the longest is 60.
  if (s.depth > 0 && s.last_generation == generation) {
    const double ms = std::chrono::duration<double, std::milli>(now - s.last).count();
    // Deeper messages are charged to the last number kept: depth 70 reads messages[63].
    const UINT top = s.messages[(s.depth <= thread_state::kDepth ? s.depth : thread_state::kDepth) - 1];
    record& r = the_record();
    std::lock_guard<std::mutex> l(r.lock);
    if (ms > r.longest.ms) r.longest = {ms, top};
  }
  s.last = now;
  s.last_generation = generation;
}

// "module+0x1a2b" for an address in a module.
std::wstring where(const void* at) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = {};
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(at), &module) ||
      !::GetModuleFileNameW(module, path, MAX_PATH)) {
    return L"?";
  }
  const wchar_t* name = wcsrchr(path, L'\\');
  wchar_t offset[32];
  // An offset from the load address stays comparable between runs that load the module at
  // different addresses.
  swprintf(offset, 32, L"+0x%llx",
           static_cast<unsigned long long>(static_cast<const char*>(at) - reinterpret_cast<const char*>(module)));
  return std::wstring(name ? name + 1 : path) + offset;
}

const char* thread_name(ui_thread t) {
  switch (t) {
    case ui_thread::desktop: return "desktop";
    case ui_thread::quick_box: return "quick box";
    default: return "none";
  }
}

}  // namespace

// An own-work mark is whole while its container is made.
ui_thread_mark::ui_thread_mark(ui_thread which, scope how) : which_(which), how_(how), whole_(true) { count(1); }

ui_thread_mark::~ui_thread_mark() { count(-1); }

void ui_thread_mark::count(int step) const {
  thread_state& s = t_state;
  if (which_ == ui_thread::desktop) (whole_ ? s.desktop_marks : s.desktop_in_messages) += step;
  if (which_ == ui_thread::quick_box) (whole_ ? s.quick_marks : s.quick_in_messages) += step;
}

// Moves the mark from one counter to the other. count() picks the counter by whole_, so whole_ may
// change only between the two calls, or the destructor would lower a counter that was never
// raised.
void ui_thread_mark::settled() {
  if (how_ != scope::own_work || !whole_) return;
  count(-1);
  whole_ = false;
  count(1);
}

void ui_thread_mark::ending() {
  if (how_ != scope::own_work || whole_) return;
  count(-1);
  whole_ = true;
  count(1);
}

ui_thread current_ui_thread() {
  const thread_state& s = t_state;
  const bool in_message = s.depth > 0;
  if (s.desktop_marks > 0 || (in_message && s.desktop_in_messages > 0)) return ui_thread::desktop;
  if (s.quick_marks > 0 || (in_message && s.quick_in_messages > 0)) return ui_thread::quick_box;
  return ui_thread::none;
}

namespace {

struct own_folders {
  std::mutex lock;
  std::vector<std::wstring> folders;
};
own_folders& the_own_folders() {
  static auto* f = new own_folders;  // outlives every thread that asks at the process's end
  return *f;
}

}  // namespace

own_folder_mark::own_folder_mark(std::wstring folder) : folder_(std::move(folder)) {
  while (!folder_.empty() && (folder_.back() == L'\\' || folder_.back() == L'/')) folder_.pop_back();
  // An empty folder would match an empty path and any path that begins with a separator.
  if (folder_.empty()) return;
  own_folders& f = the_own_folders();
  std::lock_guard<std::mutex> l(f.lock);
  f.folders.push_back(folder_);
}

own_folder_mark::~own_folder_mark() {
  if (folder_.empty()) return;
  own_folders& f = the_own_folders();
  std::lock_guard<std::mutex> l(f.lock);
  // Removes one entry only, so another living mark of the same folder still counts.
  for (auto it = f.folders.begin(); it != f.folders.end(); ++it) {
    if (*it == folder_) {
      f.folders.erase(it);
      break;
    }
  }
}

bool in_own_folder(const std::wstring& path) {
  own_folders& f = the_own_folders();
  std::lock_guard<std::mutex> l(f.lock);
  for (const std::wstring& folder : f.folders) {
    // Ignores case and wants a separator after the folder: C:\data covers C:\DATA\a.txt but not
    // C:\database.
    if (path.size() >= folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == L'\\' || path[folder.size()] == L'/')) {
      return true;
    }
  }
  return false;
}

void note_wait(const char* what, const std::wstring& path, unsigned skip) {
  if (!g_on.load(std::memory_order_relaxed) || t_state.allowed > 0) return;
  const ui_thread thread = current_ui_thread();
  if (thread == ui_thread::none) return;
  // An empty path is not judged, so a call that names none is noted.
  if (bool (*judge)(const std::wstring&) = g_path_judge.load(); judge && !path.empty() && !judge(path)) return;
  void* frames[12] = {};
  // The 1 leaves out note_wait's own frame. The stack is taken and the note built before the lock,
  // which is then held for the push alone.
  const USHORT n = ::RtlCaptureStackBackTrace(1 + skip, 12, frames, nullptr);
  wait_guard::note made{thread, what ? what : "", path, std::vector<const void*>(frames, frames + n)};
  record& r = the_record();
  std::lock_guard<std::mutex> l(r.lock);
  r.notes.push_back(std::move(made));
}

user_wait_allowed::user_wait_allowed() { ++t_state.allowed; }
user_wait_allowed::~user_wait_allowed() { --t_state.allowed; }

message_span::message_span(UINT message) {
  // Comes before the push, so that the time up to now is charged to the outer message.
  mark_stretch();
  thread_state& s = t_state;
  if (s.depth < thread_state::kDepth) s.messages[s.depth] = message;
  ++s.depth;
}

message_span::~message_span() {
  // Comes before the pop, while the ending message is still on top.
  mark_stretch();
  --t_state.depth;
}

namespace wait_guard {

void switch_on(bool on) {
  // Cleared before the switch, so a new run begins with an empty record; switching off leaves the
  // record readable.
  if (on) clear();
  g_on = on;
}

bool is_on() { return g_on.load(); }

void set_path_judge(bool (*can_wait)(const std::wstring& path)) { g_path_judge = can_wait; }

std::vector<note> notes() {
  record& r = the_record();
  std::lock_guard<std::mutex> l(r.lock);
  return r.notes;
}

message_time longest_message() {
  record& r = the_record();
  std::lock_guard<std::mutex> l(r.lock);
  return r.longest;
}

void clear() {
  record& r = the_record();
  std::lock_guard<std::mutex> l(r.lock);
  r.notes.clear();
  r.longest = {};
  ++g_generation;
}

std::wstring describe(const std::vector<note>& notes) {
  std::wstring out;
  for (const note& n : notes) {
    const char* t = thread_name(n.thread);
    out += std::wstring(t, t + strlen(t)) + L" " + std::wstring(n.what.begin(), n.what.end()) + L" " + n.path + L"\n";
    if (n.callers.empty()) continue;
    out += L"  from";
    for (const void* at : n.callers) out += L" " + where(at);
    out += L"\n";
  }
  return out;
}

}  // namespace wait_guard

}  // namespace win
