#include "win/wait_guard.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace win {

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<bool> g_on{false};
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

// The calling thread's marks and message stack.
struct thread_state {
  int desktop_marks = 0;
  int quick_marks = 0;
  int allowed = 0;
  static constexpr int kDepth = 64;
  UINT messages[kDepth] = {};
  int depth = 0;
  clock_type::time_point last;
  unsigned last_generation = 0;  // the generation `last` was taken in (0: none)
};
thread_local thread_state t_state;

// A mark of the message stack: the stretch since the last mark belongs to the message on top.
void mark_stretch() {
  thread_state& s = t_state;
  if (!g_on.load(std::memory_order_relaxed) || current_ui_thread() == ui_thread::none) {
    s.last_generation = 0;
    return;
  }
  const clock_type::time_point now = clock_type::now();
  const unsigned generation = g_generation.load();
  if (s.depth > 0 && s.last_generation == generation) {
    const double ms = std::chrono::duration<double, std::milli>(now - s.last).count();
    const UINT top = s.messages[(s.depth <= thread_state::kDepth ? s.depth : thread_state::kDepth) - 1];
    record& r = the_record();
    std::lock_guard<std::mutex> l(r.lock);
    if (ms > r.longest.ms) r.longest = {ms, top};
  }
  s.last = now;
  s.last_generation = generation;
}

const char* thread_name(ui_thread t) {
  switch (t) {
    case ui_thread::desktop: return "desktop";
    case ui_thread::quick_box: return "quick box";
    default: return "none";
  }
}

}  // namespace

ui_thread_mark::ui_thread_mark(ui_thread which) : which_(which) {
  if (which_ == ui_thread::desktop) ++t_state.desktop_marks;
  if (which_ == ui_thread::quick_box) ++t_state.quick_marks;
}

ui_thread_mark::~ui_thread_mark() {
  if (which_ == ui_thread::desktop) --t_state.desktop_marks;
  if (which_ == ui_thread::quick_box) --t_state.quick_marks;
}

ui_thread current_ui_thread() {
  if (t_state.desktop_marks > 0) return ui_thread::desktop;
  if (t_state.quick_marks > 0) return ui_thread::quick_box;
  return ui_thread::none;
}

void note_wait(const char* what, const std::wstring& path) {
  if (!g_on.load(std::memory_order_relaxed) || t_state.allowed > 0) return;
  const ui_thread thread = current_ui_thread();
  if (thread == ui_thread::none) return;
  record& r = the_record();
  std::lock_guard<std::mutex> l(r.lock);
  r.notes.push_back({thread, what ? what : "", path});
}

user_wait_allowed::user_wait_allowed() { ++t_state.allowed; }
user_wait_allowed::~user_wait_allowed() { --t_state.allowed; }

message_span::message_span(UINT message) {
  mark_stretch();
  thread_state& s = t_state;
  if (s.depth < thread_state::kDepth) s.messages[s.depth] = message;
  ++s.depth;
}

message_span::~message_span() {
  mark_stretch();
  --t_state.depth;
}

namespace wait_guard {

void switch_on(bool on) {
  if (on) clear();
  g_on = on;
}

bool is_on() { return g_on.load(); }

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
  }
  return out;
}

}  // namespace wait_guard

}  // namespace win
