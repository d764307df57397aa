#include "items/ui_jobs.h"

#include <chrono>
#include <utility>
#include <vector>

#include "win/send_wait.h"

namespace {

// Counts a piece of work as posted until it ended or was dropped unrun (the lane frees it either way).
struct posted_hold {
  std::function<void()> release;
  void end() {
    const std::function<void()> r = std::move(release);
    release = nullptr;
    if (r) r();
  }
  ~posted_hold() { end(); }
};

}  // namespace

ui_jobs::ui_jobs(at_end rule, DWORD end_limit_ms, folder_lanes::thread_start start)
    : rule_(rule), end_limit_ms_(end_limit_ms), shared_(std::make_shared<shared>()), lanes_(start) {
  shared_->sink = sink_.window();
  sink_.add(kAnsweredMessage, [](ui_jobs* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->take_answers();
    return 0;
  });
}

ui_jobs::~ui_jobs() {
  if (rule_ == at_end::finish && !shared_->stopped->load()) wait_idle(end_limit_ms_);
  stop();
}

ui_jobs::ticket ui_jobs::post(const std::wstring& lane, std::function<void(const stop_token&)> work,
                              std::function<void()> reply) {
  return post_erased(lane, std::move(work), std::move(reply));
}

ui_jobs::ticket ui_jobs::post_erased(const std::wstring& lane, erased_work work, std::function<void()> reply) {
  if (!work || !shared_->sink || shared_->stopped->load()) return 0;
  const ticket id = ++next_;
  const std::shared_ptr<shared> s = shared_;
  {
    std::lock_guard<std::mutex> l(s->lock);
    if (++s->running == 1) ::ResetEvent(s->idle_event.get());
  }
  auto hold = std::make_shared<posted_hold>();
  hold->release = [s] {
    {
      std::lock_guard<std::mutex> l(s->lock);
      if (--s->running == 0) ::SetEvent(s->idle_event.get());
    }
    s->idle.notify_all();
  };
  stop_token token;
  token.flag_ = s->stopped;
  const bool posted = lanes_.post(lane, [s, id, token, hold, work = std::move(work)] {
    if (token.stop_requested()) return;
    work(token);
    HWND sink = nullptr;
    {
      std::lock_guard<std::mutex> l(s->lock);
      if (token.stop_requested()) return;
      s->answered.push_back(id);
      sink = s->sink;
    }
    // Ended: it counts no longer before its answer can be taken (the lane frees the job itself later).
    hold->end();
    if (sink) PostMessageW(sink, kAnsweredMessage, 0, 0);
  });
  if (!posted) return 0;  // the work went with the refused job (and its count with it)
  replies_[id] = reply ? std::move(reply) : [] {};
  return id;
}

long ui_jobs::running() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return shared_->running;
}

bool ui_jobs::wait_idle(DWORD limit_ms) const {
  std::unique_lock<std::mutex> l(shared_->lock);
  return shared_->idle.wait_for(l, std::chrono::milliseconds(limit_ms), [this] { return shared_->running == 0; });
}

bool ui_jobs::wait_idle_answering(DWORD limit_ms) const {
  return win::wait_answering_sends(shared_->idle_event.get(), limit_ms);
}

void ui_jobs::stop() {
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    shared_->stopped->store(true);
    shared_->sink = nullptr;
    shared_->answered.clear();
  }
  lanes_.stop();
  replies_.clear();
}

void ui_jobs::take_answers() {
  // A reply may end this object (its owner's end stops it first): what remains is then dropped unread.
  const std::shared_ptr<shared> s = shared_;
  std::deque<ticket> answered;
  {
    std::lock_guard<std::mutex> l(s->lock);
    answered.swap(s->answered);
  }
  for (const ticket id : answered) {
    auto it = replies_.find(id);
    if (it == replies_.end()) continue;
    const std::function<void()> reply = std::move(it->second);
    replies_.erase(it);
    reply();
    if (s->stopped->load()) return;
  }
}
