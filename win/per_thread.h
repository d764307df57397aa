#pragma once
// One object of a type per thread, made on the thread's first use and destroyed when the thread ends.
//
//   win::per_thread<std::vector<mark>> t_sends;   // at namespace scope, never `thread_local`
//   t_sends.get().push_back(...);
//
// Why not `thread_local`: this toolchain keeps thread-local variables in blocks its runtime frees when a thread
// ends, before it runs their destructors, so a `thread_local` object with a destructor is destroyed in freed memory
// (a vector frees what the heap already reused, an owner writes into a freed block). Only values without a
// destructor (numbers, handles, pointers) may be `thread_local`; an object with one lives here, in a block of its
// own that the system's fiber-local storage hands to a callback when the thread ends. The rule is kept by a test
// over the sources.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace win {

namespace detail {
// A slot of the thread's own storage: a fiber-local one, which gives the object it holds to `destroy` when its
// thread ends, or, when the system has none left, a thread-local one (the thread's object is then kept to the end
// of the process). The process stops when it has neither: nothing of a thread's state could be kept.
struct thread_slot {
  DWORD index = 0;
  bool fiber = false;
};
thread_slot per_thread_slot(PFLS_CALLBACK_FUNCTION destroy);
void free_per_thread_slot(thread_slot slot);
}  // namespace detail

template <class T>
class per_thread {
 public:
  constexpr per_thread() = default;
  per_thread(const per_thread&) = delete;
  per_thread& operator=(const per_thread&) = delete;

  T& get() {
    const detail::thread_slot s = slot();
    void* held = s.fiber ? ::FlsGetValue(s.index) : ::TlsGetValue(s.index);
    if (held) return *static_cast<T*>(held);
    T* made = new T();
    if (s.fiber) {
      ::FlsSetValue(s.index, made);
    } else {
      ::TlsSetValue(s.index, made);
    }
    return *made;
  }
  T* operator->() { return &get(); }
  T& operator*() { return get(); }

 private:
  static void WINAPI destroy(void* held) { delete static_cast<T*>(held); }
  detail::thread_slot slot() {
    std::uint64_t packed = slot_.load(std::memory_order_acquire);
    if (packed == 0) {
      const detail::thread_slot made = detail::per_thread_slot(&destroy);
      const std::uint64_t mine = (std::uint64_t{made.fiber ? 2u : 1u} << 32) | made.index;
      if (slot_.compare_exchange_strong(packed, mine, std::memory_order_acq_rel)) {
        packed = mine;
      } else {
        detail::free_per_thread_slot(made);  // another thread made the slot first
      }
    }
    return {static_cast<DWORD>(packed), (packed >> 32) == 2};
  }

  std::atomic<std::uint64_t> slot_{0};  // 0: not made yet; else (1 thread-local or 2 fiber-local) << 32 | index
};

}  // namespace win
