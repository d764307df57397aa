#pragma once
// A thread start that refuses, as when the process can make no more threads: given where a lane's thread start
// (folder_lanes::thread_start) is taken, every piece of work posted to it is refused.
#include <windows.h>

namespace test_support {

inline HANDLE refuse_threads(LPTHREAD_START_ROUTINE, void*) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

}  // namespace test_support
