#pragma once
// The program's HTTP task queue: requests (curlpp::EasyEx, http_request.h) performed one after another, in the
// order queued, on one worker thread; their progress and completion reach the UI thread, where the requests'
// callbacks run.
//
//   curlpp::SemphoreHttp queue;              // the analytics sender and the update window hold one each
//   queue.Start();                           // UI thread
//   void* id = queue.AddTask(request);       // null: refused (not started, full, or queued already)
//   queue.Cancel(id);                        // the completion still comes, with result 42
//   queue.Stop();                            // cancels what runs, waits a moment for the worker; no callback after
//
// Results travel the way every worker of the program hands them over: the worker puts them into a hand-over
// guarded by the queue's lock and wakes the queue's hidden window ("EasyMsg-<tick>", message-only) with a plain
// WM_USER+1 (something finished) or WM_USER+2 (progress), at most one wake-up outstanding; the window then takes
// everything out and calls back. No message carries a pointer, so a forged one only causes an early look at the
// hand-over. Progress is coalesced: only the newest record of a request is delivered.
//
// The worker reaches its queue only through a link that the queue cuts when it goes, or when Stop gives up waiting
// for a worker stuck in the network (Stop never waits longer than kStopWaitMs): such a worker finishes its
// request on its own and ends without touching the queue again.
#include <winsock2.h>  // before windows.h, as libcurl's headers want
#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "frame/http_request.h"
#include "win/handle.h"

namespace curlpp {

// The hidden message-only window of a queue. It is created and destroyed on the UI thread; the worker only posts
// plain wake-ups to it.
class EasyMsg {
 public:
  static constexpr UINT kDoneMessage = WM_USER + 1;
  static constexpr UINT kProgressMessage = WM_USER + 2;

  EasyMsg() = default;
  virtual ~EasyMsg();
  EasyMsg(const EasyMsg&) = delete;
  EasyMsg& operator=(const EasyMsg&) = delete;

  HWND MsgWindow() const;

 protected:
  // Creates the window when there is none; false when it cannot be made.
  bool CreateMsgWindow();
  void DestroyMsgWindow();
  // Any thread: posts a wake-up; false when there is no window.
  bool PostWake(UINT message) const;
  // UI thread: a wake-up arrived (its parameters are not looked at).
  virtual void OnWake() = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  mutable std::mutex window_lock_;
  HWND hwnd_ = nullptr;
};

class EasyTasks;

// What a worker and its requests reach of a queue: the queue while it is there (and still waits for them); null
// once it cut them off. Held under `lock` for every use.
struct EasyLink {
  std::mutex lock;
  EasyTasks* tasks = nullptr;
};

// The task store: requests by id (their address), the order in which they wait, and the hand-over of their
// progress and completion.
class EasyTasks : public EasyMsg {
 public:
  EasyTasks();
  ~EasyTasks() override;

  // Requests that may wait at once; more are refused.
  static constexpr size_t kMaxWaiting = 100;

  // UI thread. Queues a request under its own address and makes this queue its owner; null when the queue does
  // not run, is full, or the request is queued already.
  void* AddTask(const std::shared_ptr<EasyEx>& request);
  // The request of an id; empty when it is not queued (any more).
  std::shared_ptr<EasyEx> GetTask(void* id) const;
  // Cancels one request, or every one for null; an unknown id does nothing. True.
  bool Cancel(void* id);

  // Worker thread, under the link's lock: the oldest waiting request, with its id; empty when none waits.
  std::shared_ptr<EasyEx> TakeNext(void*& id);
  // Worker thread: the newest progress of a request, and its end.
  void ReportProgress(EasyEx* request, const EasyEx::progress_record& progress);
  void ReportDone(void* id);
  // The link a request and the worker reach this queue through (given to a request when it is queued).
  std::shared_ptr<EasyLink> Link() const;

 protected:
  // Whether requests are accepted now, and the signal to the worker that one more waits (called under no lock).
  virtual bool Accepting() const = 0;
  virtual void Signal() = 0;
  // Forgets every request and every undelivered result.
  void Clear();
  // Delivery stops at once (Stop, or the owner going away).
  void SetDelivering(bool on) { delivering_.store(on); }
  // Cuts the worker and the running requests off this queue; later ones get a new link.
  void CutLink();
  void OnWake() override;

  mutable std::mutex lock_;

 private:
  void WakeLocked(UINT message);

  std::map<void*, std::shared_ptr<EasyEx>> tasks_;
  std::deque<void*> order_;
  std::map<void*, EasyEx::progress_record> progress_;  // undelivered, newest per request
  std::deque<void*> done_;                             // undelivered completions, in order
  bool wake_pending_ = false;
  std::atomic<bool> delivering_{false};
  std::shared_ptr<EasyLink> link_;
  // Tells a delivery whether the queue still exists after a callback.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class SemphoreHttp : public EasyTasks {
 public:
  // The longest Stop waits on the UI thread for the worker to end: a cancelled transfer ends at its next progress
  // report, at most about a second away.
  static constexpr DWORD kStopWaitMs = 2000;

  // How long the worker waits for a request before its thread ends (a new request starts another): the program
  // sends a few requests a day, and under Wine a waiting thread holds about a megabyte.
  static constexpr DWORD kIdleExitMs = 250;

  // `idle_exit_ms` 0: the worker waits for requests until the queue stops.
  explicit SemphoreHttp(DWORD idle_exit_ms = kIdleExitMs) : idle_exit_ms_(idle_exit_ms) {}
  // Stops the queue.
  ~SemphoreHttp() override;

  // UI thread: creates the hidden window, the semaphore and the worker. True when the queue runs.
  bool Start();
  // UI thread: destroys the hidden window, cancels every request (a running transfer stops at its next progress
  // report), ends the worker and waits at most kStopWaitMs for it (a worker still busy then is cut off and ends
  // by itself), and forgets every request. No callback runs after it.
  void Stop();
  bool IsStarted() const { return started_; }
  // Worker threads of all queues that have not ended yet (cut-off ones included).
  static int RunningWorkers();

 protected:
  bool Accepting() const override;
  void Signal() override;

 private:
  // What one worker thread owns with its queue: the link, the semaphore and the stop flag.
  struct worker_state {
    std::shared_ptr<EasyLink> link;
    win::unique_handle semaphore;
    std::atomic<bool> stop{false};
    DWORD idle_exit_ms = 0;
    std::mutex gate;    // the worker's decision to leave, and a request's signal
    bool left = false;  // under `gate`: the worker left for want of requests
    bool performing = false;  // under the link's lock: the worker took a request and may be running it
  };
  // Starts a worker thread on the state; false when it could not start.
  static bool StartWorker(const std::shared_ptr<worker_state>& state, win::unique_handle& thread);
  static unsigned __stdcall WorkerMain(void* state);
  static void Run(const std::shared_ptr<worker_state>& state);

  const DWORD idle_exit_ms_;
  std::shared_ptr<worker_state> worker_;
  win::unique_handle thread_;
  bool started_ = false;
};

}  // namespace curlpp
