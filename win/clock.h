#pragma once
// The high-resolution clock in milliseconds, for measuring spans (a slice of work, a benchmark's step).
//
//   const double start = win::now_ms();
//   if (win::now_ms() - start >= budget_ms) ...;
#include <windows.h>

namespace win {

inline double now_ms() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace win
