#pragma once
// The worker thread of a background job and the hidden window that brings its results to the UI thread.
//
// A job implements Imulti_thread_event: run() works on the worker thread for one named task, finished() is
// called on the UI thread after run() returned. The job owns one multi_thread and posts its task names to it.
//
//   class my_job : public Imulti_thread_event {
//     void run(const wchar_t* task) override;       // worker thread
//     void finished(const wchar_t* task) override;  // UI thread
//     multi_thread worker_;
//   };
//   worker_.post_task(this, L"task", false);
//
// Results travel to the UI thread only through queues guarded by a lock: a posted message carries no pointer,
// it only wakes the sink window, which then drains the queue. A message from elsewhere can at most cause an
// early look at an empty queue.
//
// Stopping is cooperative: stop() sets the stop flag (long tasks poll stop_requested()), drops the queued
// tasks, wakes the worker and waits for it up to kStopWaitMs. A worker still inside a task after that time is
// left to finish it on its own. The destructor waits for the worker up to kDestroyWaitMs, because the worker
// still calls into the job that owns this object. A worker is never terminated: one held by a system call that
// does not come back (a folder on a share that stopped answering) may hold a lock of the system or of the job
// that the rest of the program's end needs. It is left to end on its own: it shares its queues with this object,
// comes back to them and leaves without another call. Whoever owns its job keeps the job alive until the process
// ends when its end's stops left a worker of its own inside a task (quick_stops::keep_if_held).
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win/handle.h"
#include "win/outside_messages.h"

// Run on the worker thread, finished on the UI thread; names that are not the implementer's are ignored.
class Imulti_thread_event {
 public:
  virtual void run(const wchar_t* task) = 0;
  virtual void finished(const wchar_t* task) = 0;

 protected:
  ~Imulti_thread_event() = default;
};

// A hidden message-only window that calls the callback registered for a message id. Created and destroyed on
// the thread whose messages it receives (the UI thread).
class msg_callback_sink_base : public win::outside_judge {
 public:
  using callback = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  msg_callback_sink_base();
  ~msg_callback_sink_base();
  msg_callback_sink_base(const msg_callback_sink_base&) = delete;
  msg_callback_sink_base& operator=(const msg_callback_sink_base&) = delete;

  HWND window() const { return window_; }
  void set_callback(UINT message, callback fn);
  void clear_callbacks();
  // False when no callback is registered for the message.
  bool dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // Posts a wake-up (no arguments) to the window; false when there is no window.
  bool post(UINT message) const;

  // From outside, besides the system rows (a device's notices, the timers' ticks): the wake-ups it has callbacks
  // for, posted. A wake-up carries nothing; its callback takes what the work left in its own locked queue, so a
  // forged one finds nothing or what was there anyway.
  bool takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const override;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::map<UINT, callback> callbacks_;
  HWND window_ = nullptr;
};

// The sink of an owner type: callbacks receive the owner first.
template <class T>
class msg_callback_sink : public msg_callback_sink_base {
 public:
  using owner_callback = LRESULT (*)(T* owner, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  explicit msg_callback_sink(T* owner) : owner_(owner) {}
  void add(UINT message, owner_callback fn) {
    T* owner = owner_;
    if (!owner || !fn) return;
    set_callback(message, [owner, fn](HWND h, UINT m, WPARAM w, LPARAM l) { return fn(owner, h, m, w, l); });
  }

 private:
  T* owner_;
};

class multi_thread {
 public:
  // The wake-up message of finished tasks.
  static constexpr UINT kTaskDoneMessage = 2024;
  static constexpr DWORD kStopWaitMs = 1000;
  static constexpr DWORD kDestroyWaitMs = 2000;
  static constexpr LONG kMaxSignals = 1000;

  // How long the worker of a job whose tasks keep nothing on their thread (a listing, checks, writes, folders
  // opened) waits for its next task before its thread ends: under Wine each thread holds about a megabyte.
  static constexpr DWORD kIdleExitMs = 250;

  // With `idle_exit_ms`, a worker without a task for that long ends its thread and the next task starts
  // another; with 0 it waits for tasks until stopped.
  explicit multi_thread(DWORD idle_exit_ms = 0);
  ~multi_thread();
  multi_thread(const multi_thread&) = delete;
  multi_thread& operator=(const multi_thread&) = delete;

  // Queues a task for the listener (at the front or the back) and starts the worker on first use. False for
  // a null listener or an empty name, or when the worker cannot be started (nothing is queued then).
  bool post_task(Imulti_thread_event* listener, const wchar_t* task, bool at_front);
  // Queues a task that runs when no task of post_task() waits: tasks posted after it that way still run before
  // it. Background tasks run in the order posted. False as for post_task().
  bool post_background_task(Imulti_thread_event* listener, const wchar_t* task);
  // Stops cooperatively: queued tasks are dropped; a running task may finish and its finished() call still
  // arrives. Always true.
  bool stop();
  // For long tasks on the worker thread: true once stop() was called.
  bool stop_requested() const;
  // True while a worker thread exists and has not decided to leave (UI thread).
  bool has_worker() const;
  // While one lives, stop() calls made on its thread do not wait for workers still inside a task (the end of an
  // owner of jobs, after its saves: a wait per job held by a share would add up). It counts the workers its stops
  // left inside a task: those run jobs of the owner that ends, which keep_if_held then keeps alive.
  class quick_stops {
   public:
    quick_stops();
    ~quick_stops();
    quick_stops(const quick_stops&) = delete;
    quick_stops& operator=(const quick_stops&) = delete;

    // After the owner stopped its jobs in this scope: while one of them is still inside a task (held by a system
    // call that does not come back), the owner is kept alive until the process ends, so that the worker returns
    // into a live job. Work of other owners (another container, the program's own watches) keeps nothing. True
    // when it was kept.
    bool keep_if_held(std::shared_ptr<void> owner) const;
    // A job of the owner not stopped by stop() (a write left to finish) says that it is still inside its task.
    static void note_held();

   private:
    bool was_;
    long held_before_;
  };

  // Workers of the whole process inside a task now (those held by a system call that does not come back too).
  static long tasks_running();
  // Other workers of the process count their tasks there too (folder_lanes).
  static void task_began();
  static void task_ended();
  // The hidden window that receives the wake-up of finished tasks.
  HWND sink_window() const { return sink_.window(); }

 private:
  // UI thread, on the wake-up: the finished() calls of the tasks done so far, in order.
  void deliver_finished();

  struct done_task {
    Imulti_thread_event* listener;
    std::wstring task;
  };
  enum class place { front, back, background };
  // What the worker uses, shared with its thread: a worker left inside a task when this object goes comes back
  // to it (and then leaves at once) instead of to freed memory.
  struct state {
    explicit state(DWORD idle) : idle_exit_ms(idle) {}
    std::mutex lock;
    win::unique_handle semaphore;
    bool stop = true;
    bool exiting = false;    // the worker saw the stop flag (or had no task for idle_exit_ms) and is leaving
    bool abandoned = false;  // the object went while its worker was inside a task: nothing is called any more
    bool in_task = false;    // the worker is inside run()
    const DWORD idle_exit_ms;
    std::deque<std::wstring> tasks;
    std::deque<std::wstring> background;  // after every task of tasks
    std::map<std::wstring, Imulti_thread_event*> listeners;
    Imulti_thread_event* last_listener = nullptr;  // worker thread only
    std::deque<done_task> done;
    HWND sink = nullptr;  // the wake-up's window
  };

  static DWORD WINAPI worker_main(void* param);
  static void worker_loop(state& s);
  // Under the lock. A worker that decided to leave touches nothing of this object again: its handle is let go
  // without a wait for its end (a thread's end waits for the loader's lock, which a thread that waits on this
  // object's thread may hold). True when there was one.
  bool let_go_of_leaving_worker();
  // Waits for an ending worker and forgets it; `limit` in ms.
  bool join_worker(DWORD limit);
  bool queue_task(Imulti_thread_event* listener, const wchar_t* task, place where);

  std::shared_ptr<state> state_;
  win::unique_handle thread_;
  msg_callback_sink<multi_thread> sink_;
};
