/*
 * Takes a fiber-local slot first and a thread-local one only when that fails, recording which, so
 * the slot is freed by the matching call.
 */
#include "win/per_thread.h"

#include <cstdlib>

namespace win::detail {

thread_slot per_thread_slot(PFLS_CALLBACK_FUNCTION destroy) {
  const DWORD fiber = ::FlsAlloc(destroy);
  if (fiber != FLS_OUT_OF_INDEXES) return {fiber, true};
  const DWORD thread = ::TlsAlloc();
  if (thread != TLS_OUT_OF_INDEXES) return {thread, false};
  std::abort();
}

void free_per_thread_slot(thread_slot slot) {
  if (slot.fiber) {
    ::FlsFree(slot.index);
  } else {
    ::TlsFree(slot.index);
  }
}

}  // namespace win::detail
