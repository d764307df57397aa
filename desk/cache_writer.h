#pragma once
// cache_writer: writes cache files on a worker thread of its own. The owner takes what is saved on the UI thread
// (a cache_snapshot of the desk: plain records, quick to take; the quick box's document) and hands it over as a
// job; making the JSON, enciphering it and the atomic writes happen on the worker, so a large desk, or a cache
// folder on a server that answers slowly, never holds up the UI thread.
//
// Two writes never run at once (one worker). A job still waiting when a newer one comes is replaced by it: the
// last one wins, and one already being written is followed by the newer one. write_now (the end of the program,
// the end of the session, the quick box switched off, a restart) waits for the jobs before it and its own, but no
// longer than the wait limit: a write that hangs (a server away) never keeps the program from ending; the atomic
// write leaves the old file or the new one. Its wait, and wait_idle's, answer what other threads and programs send
// to the waiting thread's windows meanwhile (win::wait_answering_sends): the shell holds the desk window as its
// child, and the end of the session is broadcast to every window.
#include <windows.h>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "desk/cache_files.h"
#include "items/multi_thread.h"
#include "win/handle.h"

namespace desk {

class cache_writer : public Imulti_thread_event {
 public:
  // How long write_now and wait_idle wait at most.
  static constexpr DWORD kWaitLimitMs = 5000;

  // What one write did: `ok` everything was written; `failed` a write failed (worth trying again); `too_large`
  // a file was left as it was because it would be larger than a load takes.
  struct outcome {
    bool ok = true;
    bool failed = false;
    bool too_large = false;
  };
  using job = std::function<outcome()>;
  // The write of a desk snapshot into the files of `files` (which outlive the job).
  static job desk_job(const cache_files& files, cache_snapshot snapshot);
  // The atomic write of one document to a file under a key.
  static job document_job(std::wstring path, Json::Value doc, const char* key);

  // `on_failed` is called on the UI thread after a write of write_later failed (another program held a file as it
  // was replaced, a full disk), so that the owner tries again later. With `files` (which outlive the writer) the
  // snapshot calls below write the desk's files.
  explicit cache_writer(std::function<void()> on_failed, const cache_files* files = nullptr);
  cache_writer(const cache_files& files, std::function<void()> on_failed) : cache_writer(std::move(on_failed), &files) {}
  ~cache_writer();
  cache_writer(const cache_writer&) = delete;
  cache_writer& operator=(const cache_writer&) = delete;

  // Queued for the worker; returns at once.
  void write_later(job write);
  void write_later(cache_snapshot snapshot) { write_later(desk_job(*files_, std::move(snapshot))); }
  // Written after everything handed over before it, and waited for (no longer than the wait limit: then false,
  // `write_failed` true, and the write goes on on the worker); true when everything was written.
  bool write_now(job write, bool* write_failed = nullptr);
  bool write_now(cache_snapshot snapshot, bool* write_failed = nullptr) {
    return write_now(desk_job(*files_, std::move(snapshot)), write_failed);
  }
  // Waits until nothing is queued or being written, no longer than the wait limit (answering sends, as
  // write_now); false when it stopped waiting.
  bool wait_idle();
  // The wait limit (kWaitLimitMs; tests set a shorter one).
  void set_wait_limit(DWORD ms) { wait_limit_ms_ = ms; }
  // How many jobs were written (replaced ones are not), and whether one waits for the worker; for the tests.
  std::uint64_t writes() const;
  // How many writes failed since the last one that worked; whether the last write left a file as it was because
  // it would have been larger than a load takes.
  std::uint64_t failures_in_row() const;
  bool last_too_large() const;
  bool has_waiting() const;
  // A write handed over and not finished (waiting, or under way on the worker).
  bool writing() const;

 private:
  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;
  // Queues a snapshot; its number (0: no thread for the worker, it waits for the next one's).
  std::uint64_t queue(job&& write, bool report_failure);
  // The worker: writes the waiting job, if any.
  void write_pending();
  // Waits until `done` (asked under the lock) holds, no longer than the wait limit, answering sends; false when it
  // stopped waiting.
  bool wait_answering(const std::function<bool()>& done);

  std::function<void()> on_failed_;
  const cache_files* files_ = nullptr;
  DWORD wait_limit_ms_ = kWaitLimitMs;
  mutable std::mutex lock_;
  win::unique_handle changed_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // set by each write that ends
  job pending_;  // empty: none waits
  bool pending_reports_ = false;  // the waiting job came from write_later
  std::uint64_t queued_ = 0;      // the number of the last job handed over
  std::uint64_t done_ = 0;        // the number of the last job written (or skipped for a newer one)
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
