// bench_runner.exe: measures one start of a program under the benchmark. Not part of the product.
//
//   bench_runner.exe [options] -- PROGRAM.exe [ARGS...]
//     --label TEXT      name of the measurement in the output (default: the program's file name)
//     --timeout S       give up when the program has not signalled after S seconds (default 180)
//     --settle MS       keep sampling memory this long after the signal (default 1000)
//     --interval MS     memory sampling interval (default 10)
//     --standin         run the stand-in desktop shell (tools/standin_shell) while the program runs
//     --json FILE       also write the result as one JSON object to FILE
//     --folder DIR      the desktop folder the new files of --new-files and --burst are made in
//     --new-files N     after the signal, make N files one after the other, each once the last one was painted
//     --burst N         then make N files at once and wait until all are painted
//     --new-timeout S   how long the new files may take to be painted (default 30)
//
// The program is started with the environment variable TESSARINE_BENCH_EVENT naming a fresh event, which it sets
// once it has painted everything (desk/bench_probe.h). The clock starts right before CreateProcess. Memory is the
// process's peak private bytes: the largest PeakPagefileUsage (and PrivateUsage) seen by GetProcessMemoryInfo,
// sampled while the program lives (Wine reports the current anonymous memory there, not a running peak, hence the
// sampling), with the peak working set beside it. The program and everything it started end with the run.
//
// Prints one line: "LABEL: painted in N ms, peak private N bytes, peak working set N bytes" or
// "LABEL: FAILED: <why>", and writes the JSON object in either case (also when the program or the stand-in could
// not be started): "signalled", "paint_ms", the memory figures, "timed_out" (the program ran but did not signal
// within the time-out), "exit_code" (when the program ended first) and "error". Exit code 0: measured; 1: the
// program did not signal (timed out, or ended first); 2: bad command line (no JSON); 3: the program or the
// stand-in could not be started.
//
// New files: the program is also given TESSARINE_BENCH_ITEMS naming a fresh semaphore, which it releases once for
// each file that came onto the desktop after its signal, when that file's item is painted in its box. Each of the
// --new-files files is timed from right before it is made until the release; the burst from right before its first
// file until the last release. The JSON gets "new_file_ms" (one figure per file painted in time), "new_files",
// "burst_files", "burst_painted", "burst_ms" (-1 when not all were painted in time) and "burst_last_ms" (when the
// last one painted in time was painted; a file the program placed where nothing is shown is never painted). The files stay; the run
// script clears the desktop. The runner itself ends within the time-out plus the stand-in's start (at most
// kStandinLockMs + kStandinReadyMs) and about a minute of clearing up.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tools/standin_shell/standin_client.h"

namespace {

// Spelled out here so the runner does not link the product; desk/bench_probe.h has the same name.
const wchar_t kEventVariable[] = L"TESSARINE_BENCH_EVENT";
const wchar_t kItemsVariable[] = L"TESSARINE_BENCH_ITEMS";

struct options {
  std::wstring label;
  unsigned timeout_s = 180;
  unsigned settle_ms = 1000;
  unsigned interval_ms = 10;
  bool standin = false;
  std::wstring json;
  std::wstring folder;
  unsigned new_files = 0;
  unsigned burst = 0;
  unsigned new_timeout_s = 30;
  std::vector<std::wstring> command;  // program and its arguments
};

bool parse_number(const wchar_t* text, unsigned max, unsigned& out) {
  if (!text || !*text || *text == L'-') return false;
  wchar_t* end = nullptr;
  const unsigned long v = std::wcstoul(text, &end, 10);
  if (*end != L'\0' || v > max) return false;
  out = static_cast<unsigned>(v);
  return true;
}

bool parse_command_line(int argc, wchar_t** argv, options& out) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == L"--") {
      ++i;
      break;
    } else if (arg == L"--label" && has_value) {
      out.label = argv[++i];
    } else if (arg == L"--timeout" && has_value) {
      if (!parse_number(argv[++i], 86400, out.timeout_s) || out.timeout_s == 0) return false;
    } else if (arg == L"--settle" && has_value) {
      if (!parse_number(argv[++i], 600000, out.settle_ms)) return false;
    } else if (arg == L"--interval" && has_value) {
      if (!parse_number(argv[++i], 10000, out.interval_ms) || out.interval_ms == 0) return false;
    } else if (arg == L"--standin") {
      out.standin = true;
    } else if (arg == L"--json" && has_value) {
      out.json = argv[++i];
    } else if (arg == L"--folder" && has_value) {
      out.folder = argv[++i];
    } else if (arg == L"--new-files" && has_value) {
      if (!parse_number(argv[++i], 10000, out.new_files)) return false;
    } else if (arg == L"--burst" && has_value) {
      if (!parse_number(argv[++i], 10000, out.burst)) return false;
    } else if (arg == L"--new-timeout" && has_value) {
      if (!parse_number(argv[++i], 3600, out.new_timeout_s) || out.new_timeout_s == 0) return false;
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) out.command.push_back(argv[i]);
  if (out.command.empty()) return false;
  if ((out.new_files || out.burst) && out.folder.empty()) return false;
  if (out.label.empty()) {
    const std::wstring& p = out.command.front();
    const size_t slash = p.find_last_of(L"\\/");
    out.label = slash == std::wstring::npos ? p : p.substr(slash + 1);
  }
  return true;
}

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::string utf8(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string json_string(const std::wstring& s) {
  std::string out = "\"";
  for (char c : utf8(s)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

struct memory_peaks {
  unsigned long long private_bytes = 0;
  unsigned long long working_set_bytes = 0;
  unsigned samples = 0;

  void sample(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof(pmc);
    if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc))) return;
    ++samples;
    const unsigned long long priv = pmc.PeakPagefileUsage > pmc.PrivateUsage ? pmc.PeakPagefileUsage : pmc.PrivateUsage;
    if (priv > private_bytes) private_bytes = priv;
    const unsigned long long ws = pmc.PeakWorkingSetSize > pmc.WorkingSetSize ? pmc.PeakWorkingSetSize : pmc.WorkingSetSize;
    if (ws > working_set_bytes) working_set_bytes = ws;
  }
};

struct result {
  bool signalled = false;
  bool timed_out = false;
  double paint_ms = 0;
  memory_peaks memory;
  bool ended = false;
  DWORD exit_code = 0;
  std::wstring error;
  // New files (--new-files, --burst).
  std::vector<double> new_file_ms;
  unsigned burst_painted = 0;
  double burst_ms = -1;
  double burst_last_ms = -1;  // when the last file of the burst that was painted in time was painted
};

// How long the stand-in may take to start: its lock (free here: the benchmark runs one program at a time) and its
// windows.
constexpr DWORD kStandinLockMs = 30000;
constexpr DWORD kStandinReadyMs = 60000;

void print_result(const options& opt, const result& r) {
  if (r.signalled) {
    std::printf("%s: painted in %.0f ms, peak private %llu bytes, peak working set %llu bytes (%u samples)\n",
                utf8(opt.label).c_str(), r.paint_ms, r.memory.private_bytes, r.memory.working_set_bytes,
                r.memory.samples);
  } else {
    std::printf("%s: FAILED: %s\n", utf8(opt.label).c_str(), utf8(r.error).c_str());
  }
  std::fflush(stdout);
  if (opt.json.empty()) return;
  std::string j = "{\"label\":" + json_string(opt.label) + ",\"signalled\":" + (r.signalled ? "true" : "false");
  char buf[256];
  std::snprintf(buf, sizeof(buf), ",\"paint_ms\":%.1f,\"peak_private_bytes\":%llu,\"peak_working_set_bytes\":%llu,"
                "\"samples\":%u,\"timeout_s\":%u", r.signalled ? r.paint_ms : -1.0, r.memory.private_bytes,
                r.memory.working_set_bytes, r.memory.samples, opt.timeout_s);
  j += buf;
  if (!r.signalled) j += std::string(",\"timed_out\":") + (r.timed_out ? "true" : "false");
  if (r.ended) {
    std::snprintf(buf, sizeof(buf), ",\"exit_code\":%lu", static_cast<unsigned long>(r.exit_code));
    j += buf;
  }
  if (opt.new_files || opt.burst) {
    j += ",\"new_files\":" + std::to_string(opt.new_files) + ",\"new_file_ms\":[";
    for (size_t i = 0; i < r.new_file_ms.size(); ++i) {
      std::snprintf(buf, sizeof(buf), "%s%.1f", i ? "," : "", r.new_file_ms[i]);
      j += buf;
    }
    std::snprintf(buf, sizeof(buf), "],\"burst_files\":%u,\"burst_painted\":%u,\"burst_ms\":%.1f,\"burst_last_ms\":%.1f",
                  opt.burst, r.burst_painted, r.burst_ms, r.burst_last_ms);
    j += buf;
  }
  j += ",\"error\":" + json_string(r.error) + "}\n";
  FILE* f = _wfopen(opt.json.c_str(), L"wb");
  if (!f) {
    std::fprintf(stderr, "bench_runner: cannot write %s\n", utf8(opt.json).c_str());
    return;
  }
  std::fwrite(j.data(), 1, j.size(), f);
  std::fclose(f);
}

double elapsed_ms(LARGE_INTEGER from, LARGE_INTEGER frequency) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Makes one small text file; false when it could not.
bool make_file(const std::wstring& folder, const wchar_t* stem, unsigned n) {
  wchar_t name[64];
  std::swprintf(name, 64, L"\\%ls %04u.txt", stem, n);
  HANDLE f = ::CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(f, "new\r\n", 5, &written, nullptr);
  ::CloseHandle(f);
  return true;
}

// The new files after the signal: one by one, then a burst. `painted` is the program's semaphore.
void measure_new_files(const options& opt, HANDLE painted, HANDLE process, LARGE_INTEGER frequency, result& r) {
  const DWORD limit_ms = opt.new_timeout_s * 1000;
  // The program's late start work (the icons' second pass, the caches) may still run; it is part of what a user
  // meets, so the files come right away.
  for (unsigned i = 1; i <= opt.new_files; ++i) {
    LARGE_INTEGER made;
    ::QueryPerformanceCounter(&made);
    if (!make_file(opt.folder, L"Bench new", i)) {
      r.error = L"a new file could not be made in " + opt.folder;
      return;
    }
    HANDLE waits[2] = {painted, process};
    if (::WaitForMultipleObjects(2, waits, FALSE, limit_ms) != WAIT_OBJECT_0) {
      r.error = L"a new file was not painted in time";
      return;
    }
    r.new_file_ms.push_back(elapsed_ms(made, frequency));
    ::Sleep(300);  // the next file is a change of its own, not part of the last one's batch
  }
  if (!opt.burst) return;
  LARGE_INTEGER made;
  ::QueryPerformanceCounter(&made);
  for (unsigned i = 1; i <= opt.burst; ++i) {
    if (!make_file(opt.folder, L"Bench burst", i)) {
      r.error = L"a file of the burst could not be made in " + opt.folder;
      return;
    }
  }
  HANDLE waits[2] = {painted, process};
  while (r.burst_painted < opt.burst) {
    const double left = limit_ms - elapsed_ms(made, frequency);
    if (left <= 0 || ::WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(left)) != WAIT_OBJECT_0) break;
    ++r.burst_painted;
    r.burst_last_ms = elapsed_ms(made, frequency);
  }
  if (r.burst_painted == opt.burst) {
    r.burst_ms = elapsed_ms(made, frequency);
  } else {
    r.error = L"not every file of the burst was painted in time";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  options opt;
  if (!parse_command_line(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: bench_runner.exe [--label TEXT] [--timeout S] [--settle MS] [--interval MS] [--standin] "
                 "[--json FILE] [--folder DIR --new-files N --burst N --new-timeout S] -- PROGRAM.exe [ARGS...]\n");
    return 2;
  }

  result r;
  // A start that fails before the program runs is a result too: the run script must not lose the figure silently.
  auto failed_to_start = [&](const std::wstring& why) {
    r.error = why;
    std::fprintf(stderr, "bench_runner: %s\n", utf8(why).c_str());
    print_result(opt, r);
    return 3;
  };

  standin::shell_process shell;
  if (opt.standin) {
    standin::start_options so;
    so.exit_after_seconds = opt.timeout_s + 120;
    so.lock_timeout_ms = kStandinLockMs;
    so.ready_timeout_ms = kStandinReadyMs;
    if (!shell.start(so)) return failed_to_start(L"the stand-in shell did not start: " + shell.error());
  }

  // The program and whatever it starts belong to a job that ends with this runner.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }

  const std::wstring event_name = L"Local\\tessarine-bench-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64());
  HANDLE painted = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  if (!painted || !::SetEnvironmentVariableW(kEventVariable, event_name.c_str())) {
    return failed_to_start(L"cannot make the event");
  }
  const std::wstring items_name = event_name + L"-items";
  HANDLE items = ::CreateSemaphoreW(nullptr, 0, 1000000, items_name.c_str());
  if (!items || !::SetEnvironmentVariableW(kItemsVariable, items_name.c_str())) {
    return failed_to_start(L"cannot make the semaphore of new files");
  }

  std::wstring command_line;
  for (const auto& a : opt.command) command_line += (command_line.empty() ? L"" : L" ") + quote(a);
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};

  LARGE_INTEGER frequency, start;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi)) {
    return failed_to_start(L"cannot start " + command_line + L" (error " + std::to_wstring(::GetLastError()) + L")");
  }
  if (job) ::AssignProcessToJobObject(job, pi.hProcess);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);

  const double timeout_ms = opt.timeout_s * 1000.0;
  HANDLE waits[2] = {painted, pi.hProcess};
  for (;;) {
    r.memory.sample(pi.hProcess);
    const DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, opt.interval_ms);
    if (w == WAIT_OBJECT_0) {
      r.paint_ms = elapsed_ms(start, frequency);
      r.signalled = true;
      break;
    }
    if (w == WAIT_OBJECT_0 + 1) {
      // The program may have set the event just before it ended.
      if (::WaitForSingleObject(painted, 0) == WAIT_OBJECT_0) {
        r.paint_ms = elapsed_ms(start, frequency);
        r.signalled = true;
      } else {
        r.ended = true;
        ::GetExitCodeProcess(pi.hProcess, &r.exit_code);
        wchar_t text[160];
        std::swprintf(text, 160, L"program did not signal: it ended after %.0f ms with exit code %lu",
                      elapsed_ms(start, frequency), static_cast<unsigned long>(r.exit_code));
        r.error = text;
      }
      break;
    }
    if (w == WAIT_FAILED) {
      r.error = L"waiting for the program failed";
      break;
    }
    if (elapsed_ms(start, frequency) >= timeout_ms) {
      r.timed_out = true;
      wchar_t text[200];
      std::swprintf(text, 200,
                    L"program did not signal within %u s (it never set the event named by %ls; "
                    L"does it call bench_probe::mark_all_painted()?)",
                    opt.timeout_s, kEventVariable);
      r.error = text;
      break;
    }
  }
  if (r.signalled && (opt.new_files || opt.burst)) measure_new_files(opt, items, pi.hProcess, frequency, r);
  // Memory still counts for a while after the signal: icons and caches may arrive late.
  if (r.signalled) {
    LARGE_INTEGER settle_start;
    ::QueryPerformanceCounter(&settle_start);
    while (elapsed_ms(settle_start, frequency) < opt.settle_ms &&
           ::WaitForSingleObject(pi.hProcess, opt.interval_ms) == WAIT_TIMEOUT) {
      r.memory.sample(pi.hProcess);
    }
  }
  r.memory.sample(pi.hProcess);

  if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 5000);
  }
  if (job) ::CloseHandle(job);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(painted);
  ::CloseHandle(items);
  shell.stop();

  print_result(opt, r);
  return r.signalled ? 0 : 1;
}
