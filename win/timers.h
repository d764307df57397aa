#pragma once
// Window timers that act only when they are due. Any program can post or send WM_TIMER to a window of ours, with
// any id; the system's own tick of a timer comes at its due time or later. The program starts and stops the timers
// of its windows here, which notes for each one when its next tick is due, and a window object (window_impl) lets
// WM_TIMER reach its handlers only for a timer that is set now, and only from its due time on; the next tick of a
// timer is due a period after the one before (ticks the window had no time for are not made up).
//
// The system's clocks may differ by up to one tick of its coarsest clock: a tick counts from kTimerTickLeadMs
// before its due time.
#include <windows.h>

namespace win {

inline constexpr ULONGLONG kTimerTickLeadMs = 16;

// SetTimer on the window, noted as due `ms` from now (a timer started again is due anew). 0 when the system
// refuses it (nothing is noted then).
UINT_PTR start_timer(HWND hwnd, UINT_PTR id, UINT ms);
// KillTimer on the window; the timer is no longer set.
bool stop_timer(HWND hwnd, UINT_PTR id);
// Notes a timer whose ticks come to the window by another road (a precise timer's sends), due `ms` from now and
// every `ms` after; forget_timer ends it.
void note_timer(HWND hwnd, UINT_PTR id, UINT ms);
void forget_timer(HWND hwnd, UINT_PTR id);

// True when the timer is set on the window (started or noted, not stopped).
bool timer_is_set(HWND hwnd, UINT_PTR id);
// A tick of the timer arrived: true when the timer is set and its tick is due, which moves the due time on by its
// period. False for a tick of a timer not set, or one before its due time.
bool take_timer_tick(HWND hwnd, UINT_PTR id);

// The window is gone: none of its timers is set any more (its handle may be given out again).
void forget_timers(HWND hwnd);

// For tests that hand a window its tick instead of waiting for it: the set timer's next tick is due now. False
// when the timer is not set.
bool make_timer_due(HWND hwnd, UINT_PTR id);

}  // namespace win
