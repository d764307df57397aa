#include "items/multi_thread.h"

#include <cstdio>
#include <utility>

namespace {

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

// ---- msg_callback_sink_base ----

msg_callback_sink_base::msg_callback_sink_base() {
  HINSTANCE instance = this_module();
  wchar_t class_name[64];
  swprintf(class_name, 64, L"{E2C79F1A-AC3C-4405-A92A-570A616C72A2}%lu", GetTickCount());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  wc.lpfnWndProc = &msg_callback_sink_base::window_proc;
  // A class of this name registered by an earlier sink serves as well: the failure is ignored.
  RegisterClassExW(&wc);
  window_ = CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_HIDE);
  }
}

msg_callback_sink_base::~msg_callback_sink_base() {
  callbacks_.clear();
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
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

bool msg_callback_sink_base::post(UINT message) const {
  return window_ && PostMessageW(window_, message, 0, 0) != FALSE;
}

LRESULT CALLBACK msg_callback_sink_base::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The window goes with its sink, never on somebody else's close request.
  if (message == WM_CLOSE) return 0;
  auto* sink = reinterpret_cast<msg_callback_sink_base*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (sink && sink->dispatch(hwnd, message, wparam, lparam, result)) return 1;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- multi_thread ----

multi_thread::multi_thread(DWORD idle_exit_ms) : idle_exit_ms_(idle_exit_ms), sink_(this) {
  sink_.add(kTaskDoneMessage, [](multi_thread* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->deliver_finished();
    return 0;
  });
}

multi_thread::~multi_thread() {
  // A wake-up that arrives later finds no callback.
  sink_.clear_callbacks();
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
    tasks_.clear();
    background_.clear();
    listeners_.clear();
  }
  if (semaphore_) ReleaseSemaphore(semaphore_.get(), 1, nullptr);
  // The worker may be inside a task of the job that owns this object: wait until it has left. One still inside
  // after kDestroyWaitMs is held by a system call that does not come back (a folder on a share that stopped
  // answering): it would return into a job that no longer exists, and waiting on keeps the program from
  // ending, so it is ended here.
  if (thread_ && WaitForSingleObject(thread_.get(), kDestroyWaitMs) == WAIT_TIMEOUT) {
    TerminateThread(thread_.get(), 0);
    WaitForSingleObject(thread_.get(), kDestroyWaitMs);
  }
  thread_.reset();
  semaphore_.reset();
}

bool multi_thread::join_worker(DWORD limit) {
  if (!thread_) return true;
  if (WaitForSingleObject(thread_.get(), limit) != WAIT_OBJECT_0) return false;
  thread_.reset();
  std::lock_guard<std::mutex> l(lock_);
  exiting_ = false;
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
  if (!semaphore_) {
    semaphore_.reset(CreateSemaphoreW(nullptr, 0, kMaxSignals, nullptr));
    if (!semaphore_) return false;
  }
  for (;;) {
    std::unique_lock<std::mutex> l(lock_);
    // A worker that decided to leave (the stop flag, or idle too long) ends at once: wait for it and start a
    // fresh one. Under the lock a worker cannot decide to leave: one that stays serves the new task.
    if (thread_ && exiting_) {
      l.unlock();
      join_worker(INFINITE);
      continue;
    }
    stop_ = false;
    if (!thread_) {
      thread_.reset(CreateThread(nullptr, 0, &multi_thread::worker_main, this, 0, nullptr));
      if (!thread_) {
        stop_ = true;
        return false;
      }
    }
    switch (where) {
      case place::front: tasks_.emplace_front(task); break;
      case place::back: tasks_.emplace_back(task); break;
      case place::background: background_.emplace_back(task); break;
    }
    listeners_[task] = listener;
    break;
  }
  return ReleaseSemaphore(semaphore_.get(), 1, nullptr) != FALSE;
}

bool multi_thread::stop() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
    tasks_.clear();
    background_.clear();
    listeners_.clear();
  }
  if (semaphore_) ReleaseSemaphore(semaphore_.get(), 1, nullptr);
  if (thread_) {
    // A worker still inside its task after the wait finishes it on its own and then leaves; its semaphore
    // stays until then.
    if (join_worker(kStopWaitMs)) semaphore_.reset();
  } else {
    semaphore_.reset();
  }
  return true;
}

bool multi_thread::stop_requested() const {
  std::lock_guard<std::mutex> l(lock_);
  return stop_;
}

bool multi_thread::has_worker() const {
  std::lock_guard<std::mutex> l(lock_);
  return thread_ && !exiting_;
}

DWORD WINAPI multi_thread::worker_main(void* param) {
  static_cast<multi_thread*>(param)->worker_loop();
  return 0;
}

void multi_thread::worker_loop() {
  HANDLE semaphore = semaphore_.get();  // not closed while this thread lives
  const DWORD idle_ms = idle_exit_ms_;
  for (;;) {
    const DWORD waited = WaitForSingleObject(semaphore, idle_ms ? idle_ms : INFINITE);
    Imulti_thread_event* listener = nullptr;
    std::wstring task;
    {
      std::lock_guard<std::mutex> l(lock_);
      // Stopped, idle for too long, or unable to wait: the worker leaves, and the next task starts another.
      if (stop_ || (waited != WAIT_OBJECT_0 && tasks_.empty() && background_.empty())) {
        exiting_ = true;
        return;
      }
      std::deque<std::wstring>& queue = tasks_.empty() ? background_ : tasks_;
      if (queue.empty()) continue;
      task = std::move(queue.front());
      queue.pop_front();
      auto it = listeners_.find(task);
      if (it != listeners_.end()) {
        last_listener_ = it->second;
        listeners_.erase(it);
      }
      // A second copy of a name whose entry the first took runs with the listener before it (one job per
      // worker in this program, so the same one).
      listener = last_listener_;
    }
    if (!listener) continue;
    listener->run(task.c_str());
    {
      std::lock_guard<std::mutex> l(lock_);
      done_.push_back({listener, std::move(task)});
    }
    sink_.post(kTaskDoneMessage);
  }
}

void multi_thread::deliver_finished() {
  std::deque<done_task> done;
  {
    std::lock_guard<std::mutex> l(lock_);
    done.swap(done_);
  }
  for (const done_task& d : done) d.listener->finished(d.task.c_str());
}
