#pragma once
// The one worker thread of a setup program: the installation or the removal runs on it, once per process, with
// COM initialised for the thread. The program waits for it before it ends, so the process never ends in the
// middle of the work, whatever happens to the window.
#include <atomic>
#include <functional>
#include <thread>

namespace setup {

class setup_worker {
 public:
  setup_worker() = default;
  setup_worker(const setup_worker&) = delete;
  setup_worker& operator=(const setup_worker&) = delete;
  ~setup_worker() { wait(); }

  // Starts `work` on the thread; false when work was started before (a second click starts nothing).
  bool start(std::function<void()> work);
  bool started() const { return started_; }
  bool running() const { return running_; }
  // Waits until the work has ended (at once when none was started).
  void wait();

 private:
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace setup
