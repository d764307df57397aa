#pragma once
// Element timers. Elements have no window, so their timers run on the host window under an id that carries
// the element id: host timer id = element id << 16 | timer number. Precise timers run on the process-wide
// multimedia timer service under a 64-bit key (host window << 32 | host timer id); their callback sends
// WM_TIMER with the host timer id to the host window, so every tick is handled on the UI thread.
#include <windows.h>

#include <cstddef>
#include <cstdint>

inline UINT x_host_timer_id(int element_id, UINT timer) {
  return (static_cast<UINT>(element_id & 0xFFFF) << 16) | (timer & 0xFFFF);
}
inline int x_timer_element(WPARAM host_timer_id) { return static_cast<int>((host_timer_id >> 16) & 0xFFFF); }
inline UINT x_timer_number(WPARAM host_timer_id) { return static_cast<UINT>(host_timer_id & 0xFFFF); }
inline uint64_t x_timer_key(HWND host, UINT host_timer_id) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host))) << 32) | host_timer_id;
}
// Window handles are 32-bit values, sign-extended in 64-bit processes.
inline HWND x_timer_key_host(uint64_t key) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(key >> 32))));
}

// The service, from the library's start to its stop.
bool x_mm_timer_init();
void x_mm_timer_uninit();  // stops every timer first
// Starts (or restarts) a periodic timer; false when the service is not running or no multimedia timer could
// be had (the caller falls back to a host timer).
bool x_mm_timer_start(uint64_t key, UINT period_ms);
bool x_mm_timer_stop(uint64_t key, bool take_guard);
bool x_mm_timer_stop_host(HWND host);

// Observations and a seam for tests.
size_t x_mm_timer_running();         // multimedia timers running now
bool x_mm_timer_resolution_held();   // the 1-ms system timer resolution is requested
bool x_mm_timer_has_key(uint64_t key);
void x_mm_timer_set_available(bool available);  // false: every start fails as if the system refused
