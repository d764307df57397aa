/*
 * Runs periodic multimedia timers under 64-bit keys and turns their ticks into WM_TIMER messages
 * to the host window named in the key. Between init and uninit the calls work on three maps under
 * one guard; outside that time take() fails and the maps stay untouched. The callback gets only
 * the low half of the key and finds the whole one in the owner map. The 1-ms system resolution is
 * held from the first running timer to the last.
 */
#include "xlib/xtimer.h"

#include <mmsystem.h>

#include <atomic>
#include <map>
#include <mutex>

#include "win/own_messages.h"

namespace {

// Guards the maps, which the timers' thread reads too (a lock: nobody waits inside it).
std::mutex g_guard;
std::atomic<bool> g_ready{false};
std::map<uint64_t, UINT> g_periods;        // key -> period
std::map<uint32_t, uint64_t> g_owners;     // host timer id -> key
std::map<uint64_t, UINT> g_handles;        // key -> multimedia timer id
bool g_resolution = false;
std::atomic<bool> g_available{true};

// Returns false without locking when the service is not running; after true the caller owes one
// give().
bool take() {
  if (!g_ready) return false;
  g_guard.lock();
  return true;
}
void give() { g_guard.unlock(); }

void CALLBACK x_timer_proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  uint32_t host_timer = static_cast<uint32_t>(user);
  std::map<uint32_t, uint64_t> owners;
  if (!take()) return;
  // Copied so that the guard is free during the send below: the window's code may start or stop a
  // timer, which takes the guard.
  owners = g_owners;
  give();
  auto it = owners.find(host_timer);
  if (it == owners.end()) return;
  HWND host = x_timer_key_host(it->second);
  // The program's own send from the timer's thread: no outside send to the host.
  if (::IsWindow(host)) win::send_own(host, WM_TIMER, host_timer, 0);
}

// Needs the guard.
void stop_locked(uint64_t key) {
  g_periods.erase(key);
  auto h = g_handles.find(key);
  if (h != g_handles.end()) {
    ::timeKillEvent(h->second);
    g_handles.erase(h);
    if (g_handles.empty() && g_resolution) {
      ::timeEndPeriod(1);
      g_resolution = false;
    }
  }
  // Two hosts can share a host timer id, and the entry then belongs to the later start, so it is
  // erased only while it still names this key.
  auto o = g_owners.find(static_cast<uint32_t>(key));
  if (o != g_owners.end() && o->second == key) g_owners.erase(o);
}

}  // namespace

bool x_mm_timer_init() {
  g_ready = true;
  return true;
}

void x_mm_timer_uninit() {
  if (take()) {
    while (!g_periods.empty() || !g_handles.empty()) {
      uint64_t key = !g_handles.empty() ? g_handles.begin()->first : g_periods.begin()->first;
      stop_locked(key);
    }
    g_owners.clear();
    give();
  }
  g_ready = false;
}

bool x_mm_timer_start(uint64_t key, UINT period_ms) {
  if (!take()) return false;
  stop_locked(key);
  // Recorded even when no multimedia timer can be had below, so x_mm_timer_has_key stays true
  // until a stop.
  g_periods[key] = period_ms;
  g_owners[static_cast<uint32_t>(key)] = key;
  bool ok = false;
  for (int attempt = 0; attempt < 5 && !ok && g_available.load(); ++attempt) {
    UINT id = ::timeSetEvent(period_ms, 0, x_timer_proc, static_cast<DWORD_PTR>(static_cast<uint32_t>(key)),
                             TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    if (id != 0) {
      if (g_handles.empty() && !g_resolution) {
        ::timeBeginPeriod(1);
        g_resolution = true;
      }
      g_handles[key] = id;
      ok = true;
    }
  }
  give();
  return ok;
}

bool x_mm_timer_stop(uint64_t key, bool take_guard) {
  // Pass false only with the guard already held: a std::mutex cannot be locked twice by one
  // thread.
  if (take_guard && !take()) return true;
  stop_locked(key);
  if (take_guard) give();
  return true;
}

bool x_mm_timer_stop_host(HWND host) {
  if (!take()) return true;
  std::map<uint32_t, uint64_t> owners = g_owners;
  std::map<uint64_t, UINT> periods = g_periods;
  give();
  uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
  for (const auto& entry : owners) {
    if (static_cast<uint32_t>(entry.second >> 32) == h) x_mm_timer_stop(entry.second, true);
  }
  for (const auto& entry : periods) {  // keys whose owner entry was replaced meanwhile
    if (static_cast<uint32_t>(entry.first >> 32) == h) x_mm_timer_stop(entry.first, true);
  }
  return true;
}

size_t x_mm_timer_running() {
  if (!take()) return 0;
  size_t n = g_handles.size();
  give();
  return n;
}

bool x_mm_timer_resolution_held() {
  if (!take()) return false;
  bool held = g_resolution;
  give();
  return held;
}

bool x_mm_timer_has_key(uint64_t key) {
  if (!take()) return false;
  bool has = g_periods.count(key) != 0 || g_handles.count(key) != 0;
  give();
  return has;
}

void x_mm_timer_set_available(bool available) { g_available = available; }
