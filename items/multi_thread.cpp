#include "items/multi_thread.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "win/timers.h"
#include "win/wait_guard.h"

namespace {

std::atomic<long> g_tasks_running{0};
thread_local bool t_quick_stops = false;
thread_local long t_held_in_scope = 0;  // workers the stops of the current quick_stops left inside a task

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

// ---- msg_callback_sink_base ----

// Every sink's window is of one class, registered once for the process and kept to its end.
namespace {

const wchar_t* sink_class(HINSTANCE instance, WNDPROC proc) {
  static const wchar_t* const name = [instance, proc] {
    static constexpr wchar_t kName[] = L"{E2C79F1A-AC3C-4405-A92A-570A616C72A2}";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hInstance = instance;
    wc.lpszClassName = kName;
    wc.lpfnWndProc = proc;
    RegisterClassExW(&wc);
    return kName;
  }();
  return name;
}

}  // namespace

msg_callback_sink_base::msg_callback_sink_base() {
  HINSTANCE instance = this_module();
  window_ = CreateWindowExW(0, sink_class(instance, &msg_callback_sink_base::window_proc), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                            nullptr);
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_HIDE);
    win::guard_posts(window_, this);
  }
}

msg_callback_sink_base::~msg_callback_sink_base() {
  callbacks_.clear();
  if (window_) win::unguard_posts(window_);
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (window_) win::forget_timers(window_);
  window_ = nullptr;
  callbacks_.clear();
}

void msg_callback_sink_base::set_callback(UINT message, callback fn) {
  if (fn) {
    callbacks_[message] = std::move(fn);
  } else {
    callbacks_.erase(message);
  }
}

void msg_callback_sink_base::clear_callbacks() { callbacks_.clear(); }

bool msg_callback_sink_base::dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  auto it = callbacks_.find(message);
  if (it == callbacks_.end() || !it->second) return false;
  // A copy: the callback may change the map.
  callback fn = it->second;
  result = fn(hwnd, message, wparam, lparam);
  return true;
}

bool msg_callback_sink_base::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const {
  if (win::table_takes(win::system_rows(), msg, wparam, lparam, how)) return true;
  return how == win::from::posted && callbacks_.count(msg) != 0;
}

bool msg_callback_sink_base::post(UINT message) const {
  return window_ && PostMessageW(window_, message, 0, 0) != FALSE;
}

LRESULT CALLBACK msg_callback_sink_base::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* sink = reinterpret_cast<msg_callback_sink_base*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  static const win::table_judge before_its_sink{{}};
  const win::outside_guard outside(hwnd, message, wparam, lparam,
                                   sink ? static_cast<const win::outside_judge&>(*sink) : before_its_sink);
  if (outside.refused()) return 0;
  // The window goes with its sink, never on somebody else's close request.
  if (message == WM_CLOSE) return 0;
  // Its timers are the program's own (win/timers.h): another program's tick, or one before its time, does nothing.
  if (message == WM_TIMER && !win::take_timer_tick(hwnd, wparam)) return 0;
  const win::message_span span(message);
  LRESULT result = 0;
  if (sink && sink->dispatch(hwnd, message, wparam, lparam, result)) return 1;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- multi_thread ----

multi_thread::multi_thread(DWORD idle_exit_ms) : state_(std::make_shared<state>(idle_exit_ms)), sink_(this) {
  state_->sink = sink_.window();
  sink_.add(kTaskDoneMessage, [](multi_thread* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->deliver_finished();
    return 0;
  });
}

multi_thread::~multi_thread() {
  // A wake-up that arrives later finds no callback.
  sink_.clear_callbacks();
  {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->stop = true;
    state_->tasks.clear();
    state_->background.clear();
    state_->listeners.clear();
    let_go_of_leaving_worker();
    // A worker outside a task touches nothing of this object again: it sees the stop flag under this lock and
    // leaves, holding the state it shares. Its end is not waited for (a thread's end waits for the loader's lock).
    if (!state_->in_task) thread_.reset();
  }
  if (state_->semaphore) ReleaseSemaphore(state_->semaphore.get(), 1, nullptr);
  // The worker is inside a task of the job that owns this object: wait until it has left. One still inside
  // after kDestroyWaitMs is held by a system call that does not come back (a folder on a share that stopped
  // answering). Ending it could leave a lock it holds taken for good (the program's end would wait on it), so
  // it is left to end on its own: it comes back to the state it shares with this object and leaves without a
  // call. The job it runs is its owner's to keep alive meanwhile (tasks_running()).
  if (thread_) win::note_wait("thread join");
  if (thread_ && WaitForSingleObject(thread_.get(), kDestroyWaitMs) == WAIT_TIMEOUT) {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->abandoned = true;
    state_->done.clear();
  }
  thread_.reset();
}

multi_thread::quick_stops::quick_stops() : was_(t_quick_stops), held_before_(t_held_in_scope) {
  t_quick_stops = true;
  t_held_in_scope = 0;
}

// An owner ended inside another's end (the quick box inside the desktop's) keeps what its own stops left: the outer
// owner's count is its own again.
multi_thread::quick_stops::~quick_stops() {
  t_quick_stops = was_;
  t_held_in_scope = held_before_;
}

void multi_thread::quick_stops::note_held() { ++t_held_in_scope; }

bool multi_thread::quick_stops::keep_if_held(std::shared_ptr<void> owner) const {
  if (!owner || t_held_in_scope == 0) return false;
  // Never freed: the process's end takes it.
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  static std::mutex lock;
  std::lock_guard<std::mutex> l(lock);
  kept->push_back(std::move(owner));
  return true;
}

long multi_thread::tasks_running() { return g_tasks_running.load(); }

void multi_thread::task_began() { ++g_tasks_running; }

void multi_thread::task_ended() { --g_tasks_running; }

bool multi_thread::let_go_of_leaving_worker() {
  if (!thread_ || !state_->exiting) return false;
  thread_.reset();
  state_->exiting = false;
  return true;
}

bool multi_thread::join_worker(DWORD limit) {
  if (!thread_) return true;
  {
    std::lock_guard<std::mutex> l(state_->lock);
    if (let_go_of_leaving_worker()) return true;
  }
  if (limit != 0) win::note_wait("thread join");
  if (WaitForSingleObject(thread_.get(), limit) != WAIT_OBJECT_0) return false;
  thread_.reset();
  std::lock_guard<std::mutex> l(state_->lock);
  state_->exiting = false;
  return true;
}

bool multi_thread::post_task(Imulti_thread_event* listener, const wchar_t* task, bool at_front) {
  return queue_task(listener, task, at_front ? place::front : place::back);
}

bool multi_thread::post_background_task(Imulti_thread_event* listener, const wchar_t* task) {
  return queue_task(listener, task, place::background);
}

bool multi_thread::queue_task(Imulti_thread_event* listener, const wchar_t* task, place where) {
  if (!listener || !task || !*task) return false;
  state& s = *state_;
  if (!s.semaphore) {
    s.semaphore.reset(CreateSemaphoreW(nullptr, 0, kMaxSignals, nullptr));
    if (!s.semaphore) return false;
  }
  {
    std::lock_guard<std::mutex> l(s.lock);
    // A worker that decided to leave (the stop flag, or idle too long) is let go and a fresh one serves the new
    // task. Under the lock a worker cannot decide to leave: one that stays serves the new task.
    let_go_of_leaving_worker();
    s.stop = false;
    if (!thread_) {
      // The thread holds its own reference to the shared state.
      auto* held = new std::shared_ptr<state>(state_);
      thread_.reset(CreateThread(nullptr, 0, &multi_thread::worker_main, held, 0, nullptr));
      if (!thread_) {
        delete held;
        s.stop = true;
        return false;
      }
    }
    switch (where) {
      case place::front: s.tasks.emplace_front(task); break;
      case place::back: s.tasks.emplace_back(task); break;
      case place::background: s.background.emplace_back(task); break;
    }
    s.listeners[task] = listener;
  }
  // A worker whose count is at its limit has wake-ups enough: it takes every queued task before it waits again.
  ReleaseSemaphore(s.semaphore.get(), 1, nullptr);
  return true;
}

bool multi_thread::stop() {
  state& s = *state_;
  {
    std::lock_guard<std::mutex> l(s.lock);
    s.stop = true;
    s.tasks.clear();
    s.background.clear();
    s.listeners.clear();
  }
  if (s.semaphore) ReleaseSemaphore(s.semaphore.get(), 1, nullptr);
  // A worker still inside its task after the wait finishes it on its own and then leaves.
  if (thread_ && !join_worker(t_quick_stops ? 0 : kStopWaitMs)) {
    std::lock_guard<std::mutex> l(s.lock);
    if (s.in_task) quick_stops::note_held();
  }
  return true;
}

bool multi_thread::stop_requested() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->stop;
}

bool multi_thread::has_worker() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return thread_ && !state_->exiting;
}

DWORD WINAPI multi_thread::worker_main(void* param) {
  std::unique_ptr<std::shared_ptr<state>> held(static_cast<std::shared_ptr<state>*>(param));
  worker_loop(**held);
  return 0;
}

void multi_thread::worker_loop(state& s) {
  HANDLE semaphore = s.semaphore.get();  // not closed while this thread holds the state
  const DWORD idle_ms = s.idle_exit_ms;
  for (;;) {
    // Queued tasks are taken without a wait: the semaphore's count stops at its limit, the queue does not.
    bool queued = false;
    {
      std::lock_guard<std::mutex> l(s.lock);
      queued = !s.tasks.empty() || !s.background.empty();
    }
    const DWORD waited = queued ? WAIT_OBJECT_0 : WaitForSingleObject(semaphore, idle_ms ? idle_ms : INFINITE);
    Imulti_thread_event* listener = nullptr;
    std::wstring task;
    {
      std::lock_guard<std::mutex> l(s.lock);
      // Stopped, idle for too long, or unable to wait: the worker leaves, and the next task starts another.
      if (s.stop || s.abandoned || (waited != WAIT_OBJECT_0 && s.tasks.empty() && s.background.empty())) {
        s.exiting = true;
        return;
      }
      std::deque<std::wstring>& queue = s.tasks.empty() ? s.background : s.tasks;
      if (queue.empty()) continue;
      task = std::move(queue.front());
      queue.pop_front();
      auto it = s.listeners.find(task);
      if (it != s.listeners.end()) {
        s.last_listener = it->second;
        s.listeners.erase(it);
      }
      // A second copy of a name whose entry the first took runs with the listener before it (one job per
      // worker in this program, so the same one).
      listener = s.last_listener;
      s.in_task = listener != nullptr;  // taken with the task: a stop never finds it between the two
    }
    if (!listener) continue;
    ++g_tasks_running;
    listener->run(task.c_str());
    --g_tasks_running;
    HWND sink = nullptr;
    {
      std::lock_guard<std::mutex> l(s.lock);
      s.in_task = false;
      // Left behind by the object that owned it: nothing of it is reached any more.
      if (s.abandoned) {
        s.exiting = true;
        return;
      }
      s.done.push_back({listener, std::move(task)});
      sink = s.sink;
    }
    if (sink) PostMessageW(sink, kTaskDoneMessage, 0, 0);
  }
}

void multi_thread::deliver_finished() {
  std::deque<done_task> done;
  {
    std::lock_guard<std::mutex> l(state_->lock);
    done.swap(state_->done);
  }
  for (const done_task& d : done) d.listener->finished(d.task.c_str());
}
