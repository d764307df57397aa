/*
 * Runs a virtual body on a C runtime thread and keeps that thread's handle after the body ends, so
 * waits and state checks still work until another start replaces it.
 */
#include "ui/thread.h"

#include <process.h>

namespace nbase {

Thread::~Thread() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

unsigned __stdcall Thread::ThreadMain(void* self) {
  static_cast<Thread*>(self)->Run();
  return 0;
}

bool Thread::Start() {
  if (IsRunning()) return false;
  // A finished thread leaves its handle open; closing it here keeps a restart from leaking it.
  if (handle_ != nullptr) {
    ::CloseHandle(handle_);
    handle_ = nullptr;
    thread_id_ = 0;
  }
  unsigned id = 0;
  const uintptr_t h = ::_beginthreadex(nullptr, 0, &Thread::ThreadMain, this, 0, &id);
  if (h == 0) return false;
  handle_ = reinterpret_cast<HANDLE>(h);
  thread_id_ = id;
  return true;
}

bool Thread::Join(DWORD timeout_ms) {
  if (handle_ == nullptr) return true;
  if (::GetCurrentThreadId() == thread_id_) return false;  // a thread cannot wait for itself
  return ::WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0;
}

bool Thread::IsRunning() const {
  return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

}  // namespace nbase
