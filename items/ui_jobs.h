#pragma once
// ui_jobs: work off the UI thread, its answer on the UI thread. A class that looks at files posts a piece of work
// to a lane (folder_lanes: a lane per folder, or one lane of its own for work that must keep its order) and a
// reply; the work runs on the lane's thread, the reply runs on the UI thread with the work's result.
//
// The work captures values only, never its owner: a lane held by a folder that does not answer comes back long
// after its owner may have gone, to state of its own. It may look at its stop token and give up early. The reply
// is kept on the UI thread by this object, so it never runs after stop() or after this object (a member of its
// owner) is gone; a result that is not delivered is freed with its reply.
//
//   ui_jobs jobs_;  // a member of the owner, after what its replies use
//   jobs_.post<std::wstring>(folder_lanes::lane_of(path),
//                            [path](const ui_jobs::stop_token&) { return read_it(path); },
//                            [this](std::wstring&& read) { use(read); });
//
// One wake-up window per object; the answers come in the order their work ended (in the order posted within a
// lane). The end's rule is the runner's: reads are never waited for (their results are dropped); a runner of
// writes waits at its end for the work posted before, no longer than its limit, once: an owner that waited in its
// own way (wait_idle_answering) and stopped the runner is not waited for again.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "items/folder_lanes.h"
#include "items/multi_thread.h"
#include "win/handle.h"

class ui_jobs {
 public:
  using ticket = std::uint64_t;  // 0: nothing was posted
  static constexpr UINT kAnsweredMessage = 2027;
  // The lane of work that must keep its order (a runner's own: no other runner's work shares it).
  static constexpr const wchar_t* kOneLane = L"*";

  // What the work may look at while it runs: true once stop() was called (or the owner went).
  class stop_token {
   public:
    bool stop_requested() const { return flag_ && flag_->load(); }

   private:
    friend class ui_jobs;
    std::shared_ptr<const std::atomic<bool>> flag_;
  };

  // What the end does with work still posted or running.
  enum class at_end {
    drop,    // reads: nothing is waited for
    finish,  // writes: the end waits for what was posted before, at most `end_limit_ms`
  };

  // `start` as folder_lanes takes it.
  explicit ui_jobs(at_end rule = at_end::drop, DWORD end_limit_ms = 0, folder_lanes::thread_start start = nullptr);
  ~ui_jobs();  // the end's rule (unless stop() came first), then stop()
  ui_jobs(const ui_jobs&) = delete;
  ui_jobs& operator=(const ui_jobs&) = delete;

  // UI thread. Runs `work` on `lane`, then `reply` on the UI thread with its result (not when stopped first). The
  // ticket of the work; 0 when it was not taken (stopped, or no thread for the lane): nothing will be called.
  template <class R>
  ticket post(const std::wstring& lane, std::function<R(const stop_token&)> work, std::function<void(R&&)> reply) {
    if (!work) return 0;
    auto result = std::make_shared<std::optional<R>>();
    return post_erased(
        lane, [result, work = std::move(work)](const stop_token& stop) { *result = work(stop); },
        [result, reply = std::move(reply)] {
          if (reply && *result) reply(std::move(**result));
        });
  }
  // Work without a result; `reply` (may be null) says it ended.
  ticket post(const std::wstring& lane, std::function<void(const stop_token&)> work, std::function<void()> reply);

  // UI thread: replies still to come.
  bool pending() const { return !replies_.empty(); }
  // The wake-up window (kAnsweredMessage): a test sees there an answer that came and was not taken yet.
  HWND window() const { return sink_.window(); }
  // Any thread: work posted and not ended yet (the queued and the running).
  long running() const;
  // Any thread. Waits until no work is posted or running, at most `limit_ms`; false when it stopped waiting.
  bool wait_idle(DWORD limit_ms) const;
  // UI thread. As wait_idle, answering what is sent to the thread's windows meanwhile (win::wait_answering_sends),
  // so that a long wait at an end holds up no other window.
  bool wait_idle_answering(DWORD limit_ms) const;
  // UI thread. Drops the work not started and the replies not delivered (with their results); work under way sees
  // its stop token and ends on its own, and nothing after it runs. Nothing can be posted afterwards.
  void stop();

 private:
  using erased_work = std::function<void(const stop_token&)>;
  // Shared with the lanes' work, which may outlive this object.
  struct shared {
    mutable std::mutex lock;
    std::condition_variable idle;
    std::deque<ticket> answered;  // for the UI thread
    HWND sink = nullptr;
    long running = 0;
    win::unique_handle idle_event{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};  // set while running is 0
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  };
  ticket post_erased(const std::wstring& lane, erased_work work, std::function<void()> reply);
  void take_answers();  // UI thread, on the wake-up

  const at_end rule_;
  const DWORD end_limit_ms_;
  std::shared_ptr<shared> shared_;
  std::unordered_map<ticket, std::function<void()>> replies_;  // UI thread
  ticket next_ = 0;
  msg_callback_sink<ui_jobs> sink_{this};
  folder_lanes lanes_;
};
