#include "desk/cache_writer.h"

#include <utility>

#include "desk/bench_probe.h"

namespace desk {

namespace {
constexpr wchar_t kWriteTask[] = L"write the caches";
}  // namespace

cache_writer::cache_writer(const cache_files& files, std::function<void()> on_failed)
    : files_(files), on_failed_(std::move(on_failed)) {}

cache_writer::~cache_writer() { wait_idle(); }

std::uint64_t cache_writer::queue(cache_snapshot&& snapshot, bool report_failure) {
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ = std::move(snapshot);
    pending_reports_ = report_failure;
    number = ++queued_;
  }
  // Without a worker the caller writes: nothing handed over waits for a thread that never comes.
  if (!worker_.post_task(this, kWriteTask, false)) write_pending();
  return number;
}

void cache_writer::write_later(cache_snapshot snapshot) { queue(std::move(snapshot), true); }

bool cache_writer::write_now(cache_snapshot snapshot, bool* write_failed) {
  const std::uint64_t number = queue(std::move(snapshot), false);
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return done_ >= number && !busy_; });
  if (write_failed) *write_failed = last_failed_;
  return last_ok_;
}

void cache_writer::wait_idle() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return !pending_ && !busy_; });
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
  return pending_.has_value();
}

void cache_writer::write_pending() {
  std::unique_lock<std::mutex> hold(lock_);
  // One write at a time: a caller without a worker waits for the one in flight.
  changed_.wait(hold, [&] { return !busy_; });
  if (!pending_) return;  // a newer snapshot's task wrote it already
  cache_snapshot snapshot = std::move(*pending_);
  pending_.reset();
  const bool report = pending_reports_;
  const std::uint64_t number = queued_;
  busy_ = true;
  hold.unlock();

  bool failed = false;
  bool too_large = false;
  const bool ok = files_.write(snapshot, &failed, &too_large);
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
  changed_.notify_all();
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
