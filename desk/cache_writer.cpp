#include "desk/cache_writer.h"

#include <memory>
#include <utility>

#include "desk/bench_probe.h"
#include "frame/json_doc.h"
#include "win/send_wait.h"

namespace desk {

namespace {
constexpr wchar_t kWriteTask[] = L"write the caches";
}  // namespace

cache_writer::job cache_writer::desk_job(const cache_files& files, cache_snapshot snapshot) {
  auto taken = std::make_shared<const cache_snapshot>(std::move(snapshot));
  return [&files, taken] {
    outcome o;
    o.ok = files.write(*taken, &o.failed, &o.too_large);
    return o;
  };
}

cache_writer::job cache_writer::document_job(std::wstring path, Json::Value doc, const char* key) {
  auto taken = std::make_shared<const Json::Value>(std::move(doc));
  return [path = std::move(path), taken, key] {
    outcome o;
    o.ok = frame::save_json_file(path, *taken, key, &o.too_large);
    o.failed = !o.ok;
    return o;
  };
}

cache_writer::cache_writer(std::function<void()> on_failed, const cache_files* files)
    : on_failed_(std::move(on_failed)), files_(files) {}

cache_writer::~cache_writer() {
  // Whatever was handed over is written, unless it hangs: the worker's own end then waits its limited time.
  wait_idle();
}

std::uint64_t cache_writer::queue(job&& write, bool report_failure) {
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = std::move(write);
    pending_reports_ = report_failure;
    number = ++queued_;
  }
  return worker_.post_task(this, kWriteTask, false) ? number : 0;
}

void cache_writer::write_later(job write) {
  // No thread for the worker: the caller never writes itself (a cache folder on a share would hold it). The job
  // waits for the next one's thread, and the owner tries again as after a failed write.
  if (queue(std::move(write), true) != 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++failures_in_row_;
  }
  if (on_failed_) on_failed_();
}

bool cache_writer::write_now(job write, bool* write_failed) {
  const std::uint64_t number = queue(std::move(write), false);
  if (number == 0) {
    if (write_failed) *write_failed = true;  // no thread: it waits for the next one
    return false;
  }
  if (!wait_answering([&] { return done_ >= number && !busy_; })) {
    if (write_failed) *write_failed = true;  // still hanging: it goes on on the worker
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (write_failed) *write_failed = last_failed_;
  return last_ok_;
}

bool cache_writer::wait_idle() {
  return wait_answering([&] { return !pending_ && !busy_; });
}

bool cache_writer::wait_answering(const std::function<bool()>& done) {
  const ULONGLONG end = ::GetTickCount64() + wait_limit_ms_;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (done()) return true;
      // Set again by the worker's next change of state (under the lock, so none is missed).
      ::ResetEvent(changed_.get());
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    win::wait_answering_sends(changed_.get(), static_cast<DWORD>(end - now));
  }
}

std::uint64_t cache_writer::writes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return writes_;
}

std::uint64_t cache_writer::failures_in_row() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failures_in_row_;
}

bool cache_writer::last_too_large() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_too_large_;
}

bool cache_writer::has_waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<bool>(pending_);
}

bool cache_writer::writing() const {
  std::lock_guard<std::mutex> hold(lock_);
  return busy_ || pending_;
}

void cache_writer::write_pending() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!pending_) return;  // a newer job's task wrote it already
  job write = std::move(pending_);
  pending_ = nullptr;
  const bool report = pending_reports_;
  const std::uint64_t number = queued_;
  busy_ = true;
  hold.unlock();

  const outcome done = write ? write() : outcome{};
  const bool ok = done.ok;
  const bool failed = done.failed;
  const bool too_large = done.too_large;
  bench_probe::mark("cache saved");

  hold.lock();
  busy_ = false;
  done_ = number;
  last_ok_ = ok;
  last_failed_ = failed;
  ++writes_;
  failures_in_row_ = failed ? failures_in_row_ + 1 : 0;
  last_too_large_ = too_large;
  if (failed && report) failure_to_report_ = true;
  hold.unlock();
  ::SetEvent(changed_.get());
}

void cache_writer::run(const wchar_t*) { write_pending(); }

void cache_writer::finished(const wchar_t*) {
  bool report = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    report = std::exchange(failure_to_report_, false);
  }
  if (report && on_failed_) on_failed_();
}

}  // namespace desk
