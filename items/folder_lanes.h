#pragma once
// folder_lanes: work on the files of folders, a lane per folder, so that a folder that does not answer (a share
// that went away) holds its own work only, never another folder's. A lane is a thread that takes its folder's
// jobs in the order posted and ends when none is left; the next job starts another.
//
// The lanes' state is shared with their threads: a thread held by a share outlives this object, comes back to
// that state and leaves. So a job must not reach its poster directly: it works on what it captured (shared
// state of its own) and wakes its poster with a posted message (ui_jobs does both for its users). While a job runs it
// counts as a task of the process (multi_thread::tasks_running()).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class folder_lanes {
 public:
  using job = std::function<void()>;
  // Starts a lane's thread (CreateThread's way); null: CreateThread. Tests give one that fails.
  using thread_start = HANDLE (*)(LPTHREAD_START_ROUTINE routine, void* param);

  // With `linger_ms`, a lane's thread with no job left waits that long for the next one before it ends (work that
  // comes in quick succession, such as a watch's next read after each of its changes, then finds its thread).
  explicit folder_lanes(thread_start start = nullptr, DWORD linger_ms = 0);
  ~folder_lanes();  // stop()
  folder_lanes(const folder_lanes&) = delete;
  folder_lanes& operator=(const folder_lanes&) = delete;

  // Any thread. Queues a job on the lane of `folder` (compared without regard to case). False when stopped or when
  // no thread could be made for the lane (the job is dropped: it never runs on the poster's thread).
  bool post(const std::wstring& folder, job work);
  // Drops the queued jobs; a running job finishes on its own, and nothing after it runs.
  void stop();

  // The folder of a path's lane: the folder holding it ("C:\\a\\b.txt" -> "c:\\a"), in lower case.
  static std::wstring lane_of(const std::wstring& path);
  // The lane of the files in `folder` ("C:\\a\\" -> "c:\\a").
  static std::wstring lane_of_folder(const std::wstring& folder);

 private:
  struct state;
  static DWORD WINAPI lane_main(void* param);
  thread_start start_;
  std::shared_ptr<state> state_;
};
