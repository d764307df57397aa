#pragma once
// The benchmark's signal: tools/bench/bench_runner.exe starts the program with the environment variable
// TESSARINE_BENCH_EVENT naming an event and measures the time until that event is set. The desktop calls
// mark_all_painted() once every box has painted its items; outside a benchmark run the call does nothing.

namespace bench_probe {

// The environment variable that names the event.
inline constexpr wchar_t k_event_variable[] = L"TESSARINE_BENCH_EVENT";

// Sets the named event when the variable names one. Only the first call of the process does anything, so the
// desktop may call it after every full paint without moving the measured moment.
void mark_all_painted();

}  // namespace bench_probe
