// The desktop benchmark (run by hand, not a test): puts N files on the prefix's desktop, starts tessarine on the
// stand-in desktop and measures, from its process start, the time until every box has painted its items with
// their icons, and its peak private memory; then the same for the floor program (desk_bench_floor), which only
// lists the folder and paints the same icons into one layered window.
//   desk_bench.exe <tessarine.exe> <desk_bench_floor.exe> [N ...]     (default N: 1000 3000)
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/standin_shell/standin_client.h"

namespace {

std::wstring folder_of_csidl(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path);
  return path;
}

struct result {
  bool ok = false;
  unsigned long long ms = 0, items = 0, icons = 0, peak = 0;
};

bool read_report(const std::wstring& path, result& r) {
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return false;
  r.ok = fscanf(f, "painted %llu %llu %llu %llu", &r.ms, &r.items, &r.icons, &r.peak) == 4;
  fclose(f);
  return r.ok;
}

DWORD owner(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

result run(const std::wstring& exe, const std::wstring& args, const std::wstring& report, bool is_program) {
  DeleteFileW(report.c_str());
  SetEnvironmentVariableW(L"TESSARINE_PAINT_REPORT", report.c_str());
  std::wstring line = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  result r;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return r;
  for (int waited = 0; waited < 600000 && !read_report(report, r); waited += 200) {
    if (WaitForSingleObject(pi.hProcess, 200) == WAIT_OBJECT_0 && !read_report(report, r)) break;
  }
  if (is_program) {
    // Close it as the user would (the caches are saved), and make sure it is gone.
    for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
      HWND desk = FindWindowExW(top, nullptr, L"_cls_desk_", L"_name_desk_");
      if (desk && owner(desk) == pi.dwProcessId) PostMessageW(desk, WM_CLOSE, 0, 0);
    }
  }
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  SetEnvironmentVariableW(L"TESSARINE_PAINT_REPORT", nullptr);
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: desk_bench.exe <tessarine.exe> <desk_bench_floor.exe> [N ...]\n");
    return 2;
  }
  std::vector<int> counts;
  for (int i = 3; i < argc; ++i) counts.push_back(_wtoi(argv[i]));
  if (counts.empty()) counts = {1000, 3000};

  const std::wstring desktop = folder_of_csidl(CSIDL_DESKTOPDIRECTORY);
  const std::wstring cache = folder_of_csidl(CSIDL_APPDATA) + L"\\Tessarine\\cache";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring report = std::wstring(temp) + L"tessarine-bench-report.txt";
  const wchar_t* kinds[] = {L"txt", L"png", L"zip", L"docx", L"csv", L"jpg", L"pdf", L"lnk"};

  standin::shell_process shell;
  if (!shell.start()) {
    fwprintf(stderr, L"stand-in shell: %ls\n", shell.error().c_str());
    return 1;
  }
  printf("%-8s %-10s %10s %8s %8s %14s\n", "files", "program", "ms", "items", "icons", "peak private");
  for (int n : counts) {
    std::vector<std::wstring> made;
    for (int i = 0; i < n; ++i) {
      wchar_t name[64];
      swprintf(name, 64, L"bench %05d.%ls", i, kinds[i % 8]);
      const std::wstring path = desktop + L"\\" + name;
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        made.push_back(path);
      }
    }
    for (const wchar_t* f : {L"\\desk.cache", L"\\mirror.cache"}) DeleteFileW((cache + f).c_str());
    result t = run(argv[1], L"-tlimited", report, true);
    result fl = run(argv[2], L"\"" + report + L"\"", report, false);
    printf("%-8d %-10s %10llu %8llu %8llu %14llu%s\n", n, "tessarine", t.ms, t.items, t.icons, t.peak,
           t.ok ? "" : "  (no report)");
    printf("%-8d %-10s %10llu %8llu %8llu %14llu%s\n", n, "floor", fl.ms, fl.items, fl.icons, fl.peak,
           fl.ok ? "" : "  (no report)");
    if (t.ok && fl.ok && fl.ms > 0 && fl.peak > 0) {
      printf("%-8d %-10s %10.2f %8s %8s %14.2f\n", n, "ratio", static_cast<double>(t.ms) / fl.ms, "", "",
             static_cast<double>(t.peak) / fl.peak);
    }
    fflush(stdout);
    for (const auto& p : made) DeleteFileW(p.c_str());
    for (const wchar_t* f : {L"\\desk.cache", L"\\mirror.cache"}) DeleteFileW((cache + f).c_str());
  }
  shell.stop();
  return 0;
}
