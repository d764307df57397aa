#pragma once
// cache_writer: writes the cache files on a worker thread of its own. The container takes what is saved on the
// UI thread (a cache_snapshot: plain records, quick to take) and hands it over; making the JSON, enciphering it
// and the atomic writes happen on the worker, so a large desk never holds up the UI thread.
//
// Two writes never run at once (one worker). A snapshot still waiting when a newer one comes is replaced by it:
// the last one wins, and one already being written is followed by the newer one. Nothing handed over is lost: the
// writer waits for every snapshot before it goes, and write_now (the end of the program, the end of the session,
// a restart) waits for those before it and its own.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "desk/cache_files.h"
#include "items/multi_thread.h"

namespace desk {

class cache_writer : public Imulti_thread_event {
 public:
  // `files` outlives the writer. `on_failed` is called on the UI thread after a write of write_later failed
  // (another program held a file as it was replaced, a full disk), so that the owner tries again later.
  cache_writer(const cache_files& files, std::function<void()> on_failed);
  ~cache_writer();
  cache_writer(const cache_writer&) = delete;
  cache_writer& operator=(const cache_writer&) = delete;

  // Queued for the worker; returns at once.
  void write_later(cache_snapshot snapshot);
  // Written after everything handed over before it, and waited for; the result of cache_files::write.
  bool write_now(cache_snapshot snapshot, bool* write_failed = nullptr);
  // Waits until nothing is queued or being written.
  void wait_idle();
  // How many snapshots were written (replaced ones are not), and whether one waits for the worker; for the tests.
  std::uint64_t writes() const;
  // How many writes failed since the last one that worked; whether the last write left a file as it was because
  // it would have been larger than a load takes.
  std::uint64_t failures_in_row() const;
  bool last_too_large() const;
  bool has_waiting() const;

 private:
  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;
  // Queues a snapshot; its number.
  std::uint64_t queue(cache_snapshot&& snapshot, bool report_failure);
  // Writes the waiting snapshot, if any (the worker, or the caller when the worker cannot start).
  void write_pending();

  const cache_files& files_;
  std::function<void()> on_failed_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::optional<cache_snapshot> pending_;
  bool pending_reports_ = false;  // the waiting snapshot came from write_later
  std::uint64_t queued_ = 0;      // the number of the last snapshot handed over
  std::uint64_t done_ = 0;        // the number of the last snapshot written (or skipped for a newer one)
  bool busy_ = false;
  bool last_ok_ = true;
  bool last_failed_ = false;
  bool failure_to_report_ = false;
  std::uint64_t writes_ = 0;
  std::uint64_t failures_in_row_ = 0;
  bool last_too_large_ = false;
  multi_thread worker_{multi_thread::kIdleExitMs};  // last: it goes (waiting for its thread) before what the thread uses
};

}  // namespace desk
