#pragma once
// The benchmark's signal: tools/bench/bench_runner.exe starts the program with the environment variable
// TESSARINE_BENCH_EVENT naming an event and measures the time until that event is set. The desktop calls
// mark_all_painted() once every box has painted its items; outside a benchmark run the call does nothing.
//
// The benchmark's breakdown: when TESSARINE_BENCH_TRACE names a file, mark() appends one line per point of the
// start ("point<TAB>milliseconds since the process was created<TAB>private bytes"), so the benchmark can say where
// the time and memory go. Without the variable mark() does nothing but read it once.

namespace bench_probe {

// The environment variable that names the event.
inline constexpr wchar_t k_event_variable[] = L"TESSARINE_BENCH_EVENT";
// The environment variable that names the breakdown's file.
inline constexpr wchar_t k_trace_variable[] = L"TESSARINE_BENCH_TRACE";
// The environment variable that asks for the idle figure: milliseconds to watch the idle program's processor time.
inline constexpr wchar_t k_idle_variable[] = L"TESSARINE_BENCH_IDLE";
// The environment variable that names a semaphore the program releases once for each file that came onto the
// desktop after its signal, when that file's item has been painted with its icon in its box.
inline constexpr wchar_t k_items_variable[] = L"TESSARINE_BENCH_ITEMS";
// How long after the signal the idle watch begins (the start's late work, such as saving the caches, is over).
inline constexpr unsigned k_idle_delay_ms = 10000;

// Sets the named event when the variable names one. Only the first call of the process does anything, so the
// desktop may call it after every full paint without moving the measured moment. When the idle variable gives a
// time, a thread of the probe then waits k_idle_delay_ms and appends the point "idle cpu" to the breakdown's file
// with a fourth column: the processor time (all threads, milliseconds) the program used in the time given.
void mark_all_painted();

// Releases the semaphore named by k_items_variable once, and appends the point "new item painted": a new file's
// item was painted in its box. Does nothing outside a benchmark run; any thread.
void mark_item_painted();

// Appends one point to the breakdown's file when the variable names one; any thread.
void mark(const char* point);

}  // namespace bench_probe
