#pragma once
// folder_titles: asks the shell on a worker thread for the name a folder shows under (a folder box's title) and
// hands the answer to the UI thread. A folder on a share that stops answering holds the worker, not the window
// that asked; the answers come in the order asked.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "items/multi_thread.h"

namespace desk {

class folder_titles : public Imulti_thread_event {
 public:
  // The name of a folder (empty: none), asked on the worker thread.
  using title_fn = std::function<std::wstring(const std::wstring& folder)>;
  using done_fn = std::function<void(const std::wstring& title)>;

  // `lookup` null: the shell's name of the folder in its parent.
  explicit folder_titles(title_fn lookup = nullptr) : lookup_(std::move(lookup)) {}
  folder_titles(const folder_titles&) = delete;
  folder_titles& operator=(const folder_titles&) = delete;

  // UI thread. Asks for the name of `folder`; `done` is called on the UI thread with it (never when stopped
  // first). False when the worker cannot take it (nothing will be called).
  bool ask(const std::wstring& folder, done_fn done);
  // UI thread: true while a name has not been answered.
  bool pending() const { return !done_.empty(); }
  // UI thread. Drops the questions not answered yet and stops the worker.
  void stop();

  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;

 private:
  struct request {
    std::wstring folder;
    std::wstring title;
    bool complete = false;
  };
  title_fn lookup_;
  std::mutex lock_;
  std::map<std::wstring, request> requests_;  // by task name; `title` and `complete` written by the worker
  std::map<std::wstring, done_fn> done_;      // UI thread
  std::uint64_t next_ = 0;
  multi_thread worker_{multi_thread::kIdleExitMs};  // last: destroyed first, so no task runs while the members above go
};

}  // namespace desk
