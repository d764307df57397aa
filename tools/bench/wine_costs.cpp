// What the system itself charges a process for two things the desktop has and the floor does not, measured
// with a program that does only those steps: a thread that waits (the program's jobs each have one), and an
// item's picture (a 32-bit surface of an icon with its title, kept so that a paint copies it instead of drawing
// the title again). Prints the private bytes each adds (the benchmark's measure: the larger of PrivateUsage and
// PagefileUsage). Run by hand under Wine: wine_costs.exe [--threads 8] [--pictures 160] [--width 76]
// [--height 76].
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "win/gdi.h"

namespace {

double private_mib() {
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof(c);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof(c));
  return static_cast<double>(c.PrivateUsage > c.PagefileUsage ? c.PrivateUsage : c.PagefileUsage) / 1048576.0;
}

DWORD WINAPI wait_for(void* event) {
  ::WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

bool number_after(int argc, wchar_t** argv, int& i, int& out) {
  if (i + 1 >= argc) return false;
  out = _wtoi(argv[++i]);
  return out > 0 && out <= 100000;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int threads = 8, pictures = 160, width = 76, height = 76;
  for (int i = 1; i < argc; ++i) {
    bool ok = false;
    if (!std::wcscmp(argv[i], L"--threads")) ok = number_after(argc, argv, i, threads);
    if (!std::wcscmp(argv[i], L"--pictures")) ok = number_after(argc, argv, i, pictures);
    if (!std::wcscmp(argv[i], L"--width")) ok = number_after(argc, argv, i, width);
    if (!std::wcscmp(argv[i], L"--height")) ok = number_after(argc, argv, i, height);
    if (!ok) {
      std::fprintf(stderr, "usage: wine_costs.exe [--threads N] [--pictures N] [--width PX] [--height PX]\n");
      return 2;
    }
  }

  HANDLE end = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  double before = private_mib();
  std::vector<HANDLE> started;
  for (int i = 0; i < threads; ++i) {
    if (HANDLE t = ::CreateThread(nullptr, 0, &wait_for, end, 0, nullptr)) started.push_back(t);
  }
  ::Sleep(200);  // every thread in its wait
  const double per_thread = started.empty() ? 0 : (private_mib() - before) / started.size();
  std::printf("%zu waiting threads: %.2f MiB private each\n", started.size(), per_thread);
  ::SetEvent(end);
  for (HANDLE t : started) {
    ::WaitForSingleObject(t, 5000);
    ::CloseHandle(t);
  }
  ::CloseHandle(end);

  HDC screen = ::GetDC(nullptr);
  before = private_mib();
  int made = 0;
  std::vector<HDC> dcs;
  std::vector<HBITMAP> bitmaps;
  for (int i = 0; i < pictures; ++i) {
    void* bits = nullptr;
    HBITMAP bitmap = win::create_dib_section32(screen, width, -height, &bits);
    HDC dc = ::CreateCompatibleDC(screen);
    if (!bitmap || !dc) break;
    ::SelectObject(dc, bitmap);
    std::memset(bits, 0, static_cast<size_t>(width) * height * 4);  // drawn into, as a picture is
    dcs.push_back(dc);
    bitmaps.push_back(bitmap);
    ++made;
  }
  const double pictures_mib = private_mib() - before;
  std::printf("%d pictures of %dx%d: %.2f MiB private (%.1f KiB each)\n", made, width, height, pictures_mib,
              made ? pictures_mib * 1024 / made : 0.0);
  for (HDC dc : dcs) ::DeleteDC(dc);
  for (HBITMAP b : bitmaps) ::DeleteObject(b);
  ::ReleaseDC(nullptr, screen);
  return 0;
}
