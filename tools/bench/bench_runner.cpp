// bench_runner.exe: measures one start of a program under the benchmark. Not part of the product.
//
//   bench_runner.exe [options] -- PROGRAM.exe [ARGS...]
//     --label TEXT      name of the measurement in the output (default: the program's file name)
//     --timeout S       give up when the program has not signalled after S seconds (default 180)
//     --settle MS       keep sampling memory this long after the signal (default 1000)
//     --interval MS     memory sampling interval (default 10)
//     --standin         run the stand-in desktop shell (tools/standin_shell) while the program runs
//     --json FILE       also write the result as one JSON object to FILE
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
// stand-in could not be started. The runner itself ends within the time-out plus the stand-in's start (at most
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

struct options {
  std::wstring label;
  unsigned timeout_s = 180;
  unsigned settle_ms = 1000;
  unsigned interval_ms = 10;
  bool standin = false;
  std::wstring json;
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
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) out.command.push_back(argv[i]);
  if (out.command.empty()) return false;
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  options opt;
  if (!parse_command_line(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: bench_runner.exe [--label TEXT] [--timeout S] [--settle MS] [--interval MS] [--standin] "
                 "[--json FILE] -- PROGRAM.exe [ARGS...]\n");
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
  shell.stop();

  print_result(opt, r);
  return r.signalled ? 0 : 1;
}
