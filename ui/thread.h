#pragma once
// nbase::Thread: a worker thread whose body is the derived class's Run().
//
//   class worker : public nbase::Thread { void Run() override { ... } };
//   worker w; w.Start(); ... ; (tell Run to end); w.Join(500);
//
// The derived object must outlive the thread: stop Run and Join before the derived destructor finishes. The base
// destructor only closes the handle; it never waits and never ends the thread.
#include <windows.h>

namespace nbase {

class Thread {
 public:
  Thread() = default;
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread's body.
  virtual void Run() = 0;

  // Starts the thread; false when it is running already or could not be created.
  bool Start();
  // Waits up to `timeout_ms` for the thread to end; true when it has ended (or was never started).
  bool Join(DWORD timeout_ms = INFINITE);
  bool IsRunning() const;
  DWORD GetThreadId() const { return thread_id_; }
  HANDLE GetHandle() const { return handle_; }

 private:
  static unsigned __stdcall ThreadMain(void* self);

  HANDLE handle_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace nbase
