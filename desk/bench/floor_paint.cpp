// The floor of the desktop benchmark: the least a program can do to show the desktop's files. It lists the
// user's and the all-users desktop folders, asks the shell for each item's icon (the same image factory the
// boxes use), paints icons and names into one layered window, and writes the same report line as the program:
// "painted <ms since the process started> <items> <icons> <peak private bytes>".
//   desk_bench_floor.exe <report file>
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> list_folder(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) out.push_back(folder + L"\\" + fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

HBITMAP icon_of(const std::wstring& path, int size) {
  IShellItemImageFactory* factory = nullptr;
  if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&factory)))) return nullptr;
  HBITMAP bmp = nullptr;
  factory->GetImage(SIZE{size, size}, SIIGBF_ICONONLY, &bmp);
  factory->Release();
  return bmp;
}

std::uint64_t as_int(const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t user[MAX_PATH] = {}, common[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, user);
  SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, 0, common);
  std::vector<std::wstring> items = list_folder(user);
  for (const auto& p : list_folder(common)) items.push_back(p);

  const RECT work = [] {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
  }();
  const int w = work.right - work.left, h = work.bottom - work.top;
  HWND wnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"STATIC", L"floor", WS_POPUP, work.left, work.top, w,
                             h, nullptr, nullptr, nullptr, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP surface = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, surface);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));

  const int edge = 48, cw = 76, ch = 92;
  const int per_column = std::max(1, h / ch);
  int icons = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const int col = static_cast<int>(i) / per_column, row = static_cast<int>(i) % per_column;
    const int x = col * cw, y = row * ch;
    if (x >= w) continue;  // off the screen: never painted, as on the desktop
    if (HBITMAP icon = icon_of(items[i], edge)) {
      HDC idc = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(idc, icon);
      BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(dc, x + (cw - edge) / 2, y + 4, edge, edge, idc, 0, 0, edge, edge, bf);
      SelectObject(idc, old);
      DeleteDC(idc);
      DeleteObject(icon);
      ++icons;
    }
    const wchar_t* name = wcsrchr(items[i].c_str(), L'\\');
    RECT tr{x + 2, y + edge + 6, x + cw - 2, y + ch};
    DrawTextW(dc, name ? name + 1 : items[i].c_str(), -1, &tr, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
  }
  POINT src{0, 0}, dst{work.left, work.top};
  SIZE size{w, h};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(wnd, screen, &dst, &size, dc, &src, 0, &bf, ULW_ALPHA);
  ShowWindow(wnd, SW_SHOWNOACTIVATE);

  FILETIME created{}, exited{}, kernel{}, usr{}, now{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &usr);
  GetSystemTimeAsFileTime(&now);
  PROCESS_MEMORY_COUNTERS_EX mem{};
  mem.cb = sizeof(mem);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof(mem));
  FILE* f = _wfopen(argv[1], L"w");
  if (f) {
    fprintf(f, "painted %llu %zu %d %zu\n", static_cast<unsigned long long>((as_int(now) - as_int(created)) / 10000),
            items.size(), icons, static_cast<size_t>(mem.PeakPagefileUsage));
    fclose(f);
  }
  DestroyWindow(wnd);
  ReleaseDC(nullptr, screen);
  CoUninitialize();
  return 0;
}
