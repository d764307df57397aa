// floor.exe: the benchmark's floor. The least a program can do to show the desktop's icons: enumerate the
// desktop folders, fetch every item's shell icon at 48 pixels and paint them all into one layered window, then
// signal (the same named event tessarine.exe sets, see desk/bench_probe.h). Not part of the product.
//
// The window covers the primary screen; icons sit in 64-pixel cells, column by column. Every item is listed, but
// only the items whose cell is on the screen get their icon fetched and painted: the desktop's boxes, too, ask
// for the icons of the items they draw and leave the scrolled-away ones alone.
//
// Command line (prints nothing):
//   --icons factory|fileinfo   factory (default): IShellItemImageFactory::GetImage, as the program's icon job;
//                              fileinfo: SHGetFileInfo's system image index, a per-file HICON of the
//                              extra-large (48) image list, drawn with DrawIconEx
//   --folder PATH              enumerate PATH instead of the user's and the common desktop folders
//   --list files|shell         files (default): FindFirstFileEx over the desktop folders; shell: the shell's
//                              desktop folder as the program lists it (every entry with its full parsing name
//                              and the name the shell shows), which shows what the shell's listing costs alone
//   --report FILE              write "items=N drawn=N icon_failures=N cells=N" to FILE when done
//   --exit-after N             end after N seconds (default 300); WM_CLOSE ends it at once
// Exit code 0; 2: bad command line; 1: the window or its surface could not be made.
#include <windows.h>
#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "desk/bench_probe.h"

namespace {

constexpr int kIconSize = 48;
constexpr int kCell = 64;
constexpr UINT_PTR kExitTimer = 1;
const wchar_t kWindowClass[] = L"TessarineBenchFloor";

// MinGW's import libraries do not define this interface id.
const IID kIID_IImageList = {0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

enum class icon_source { factory, fileinfo };

struct options {
  icon_source icons = icon_source::factory;
  std::wstring folder;
  bool shell_list = false;
  std::wstring report;
  unsigned exit_after_seconds = 300;
};

bool parse_command_line(options& out) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return false;
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc && argv[i + 1][0] != L'\0';
    if (arg == L"--icons" && has_value) {
      const std::wstring v = argv[++i];
      if (v == L"factory") {
        out.icons = icon_source::factory;
      } else if (v == L"fileinfo") {
        out.icons = icon_source::fileinfo;
      } else {
        ok = false;
      }
    } else if (arg == L"--list" && has_value) {
      const std::wstring v = argv[++i];
      ok = v == L"files" || v == L"shell";
      out.shell_list = v == L"shell";
    } else if (arg == L"--folder" && has_value) {
      out.folder = argv[++i];
    } else if (arg == L"--report" && has_value) {
      out.report = argv[++i];
    } else if (arg == L"--exit-after" && has_value) {
      wchar_t* end = nullptr;
      const unsigned long v = std::wcstoul(argv[++i], &end, 10);
      ok = *end == L'\0' && argv[i][0] != L'-' && v <= 86400;
      out.exit_after_seconds = static_cast<unsigned>(v);
    } else {
      ok = false;
    }
  }
  ::LocalFree(argv);
  return ok;
}

// Items of one folder as the desktop shows them: no "." and "..", nothing hidden.
void list_folder(const std::wstring& folder, std::vector<std::wstring>& paths) {
  if (folder.empty()) return;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
    paths.push_back(folder + L"\\" + data.cFileName);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// The shell's desktop folder with hidden entries, as the program lists it: the full parsing name and the shown
// name of every entry; the file-system ones are kept.
void list_shell_desktop(std::vector<std::wstring>& paths) {
  IShellFolder* desktop = nullptr;
  if (FAILED(::SHGetDesktopFolder(&desktop)) || !desktop) return;
  IEnumIDList* items = nullptr;
  const SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
  if (desktop->EnumObjects(nullptr, flags, &items) == S_OK && items) {
    LPITEMIDLIST child = nullptr;
    ULONG fetched = 0;
    while (items->Next(1, &child, &fetched) == S_OK && fetched == 1) {
      STRRET name{};
      wchar_t parsing[MAX_PATH] = {};
      wchar_t shown[MAX_PATH] = {};
      if (SUCCEEDED(desktop->GetDisplayNameOf(child, SHGDN_FORPARSING, &name))) {
        ::StrRetToBufW(&name, child, parsing, MAX_PATH);
      }
      if (SUCCEEDED(desktop->GetDisplayNameOf(child, SHGDN_NORMAL | SHGDN_INFOLDER, &name))) {
        ::StrRetToBufW(&name, child, shown, MAX_PATH);
      }
      if (parsing[0] && parsing[1] == L':' && parsing[0] != L':') paths.push_back(parsing);
      ::CoTaskMemFree(child);
    }
    items->Release();
  }
  desktop->Release();
}

std::wstring shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// A 32-bit top-down DIB selected into a memory DC: the layered window's surface.
struct surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  int width = 0;
  int height = 0;

  bool create(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = ::CreateCompatibleDC(nullptr);
    if (!dc) return false;
    bitmap = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return false;
    old = ::SelectObject(dc, bitmap);
    width = w;
    height = h;
    return true;
  }
  ~surface() {
    if (dc && old) ::SelectObject(dc, old);
    if (bitmap) ::DeleteObject(bitmap);
    if (dc) ::DeleteDC(dc);
  }
};

// A translucent dark panel, premultiplied, as a box background would be.
void fill_background(surface& s) {
  const DWORD pixel = 0x80101820u;  // alpha 0x80, colour premultiplied
  auto* p = static_cast<DWORD*>(s.bits);
  const size_t count = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
  for (size_t i = 0; i < count; ++i) p[i] = pixel;
}

bool draw_factory_icon(const std::wstring& path, HDC target, HDC scratch, int x, int y) {
  IShellItemImageFactory* factory = nullptr;
  if (FAILED(::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItemImageFactory,
                                           reinterpret_cast<void**>(&factory))) ||
      !factory) {
    return false;
  }
  HBITMAP bitmap = nullptr;
  const HRESULT hr = factory->GetImage(SIZE{kIconSize, kIconSize}, SIIGBF_ICONONLY, &bitmap);
  factory->Release();
  if (FAILED(hr) || !bitmap) return false;
  BITMAP info{};
  bool drawn = false;
  if (::GetObjectW(bitmap, sizeof(info), &info) && info.bmWidth > 0 && info.bmHeight != 0) {
    HGDIOBJ old = ::SelectObject(scratch, bitmap);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    drawn = ::GdiAlphaBlend(target, x, y, kIconSize, kIconSize, scratch, 0, 0, info.bmWidth,
                            info.bmHeight < 0 ? -info.bmHeight : info.bmHeight, blend) != FALSE;
    ::SelectObject(scratch, old);
  }
  ::DeleteObject(bitmap);
  return drawn;
}

bool draw_fileinfo_icon(const std::wstring& path, IImageList* list, HDC target, int x, int y) {
  if (!list) return false;
  SHFILEINFOW info{};
  if (!::SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX)) return false;
  HICON icon = nullptr;
  if (FAILED(list->GetIcon(info.iIcon, ILD_TRANSPARENT, &icon)) || !icon) return false;
  const bool drawn = ::DrawIconEx(target, x, y, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL) != FALSE;
  ::DestroyIcon(icon);
  return drawn;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kExitTimer) ::DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void write_report(const std::wstring& file, size_t items, size_t drawn, size_t failures, int cells) {
  if (file.empty()) return;
  FILE* f = _wfopen(file.c_str(), L"w");
  if (!f) return;
  std::fprintf(f, "items=%zu drawn=%zu icon_failures=%zu cells=%d\n", items, drawn, failures, cells);
  std::fclose(f);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // The breakdown's points (with TESSARINE_BENCH_TRACE) carry the names of tessarine's same steps.
  bench_probe::mark("main entered");
  options opt;
  if (!parse_command_line(opt)) return 2;
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  ::RegisterClassExW(&wc);
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  HWND window = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWindowClass, L"", WS_POPUP,
                                  0, 0, width, height, nullptr, nullptr, instance, nullptr);
  surface canvas;
  if (!window || width <= 0 || height <= 0 || !canvas.create(width, height)) return 1;
  fill_background(canvas);
  bench_probe::mark("desktop window made");

  std::vector<std::wstring> paths;
  if (opt.shell_list) {
    list_shell_desktop(paths);
  } else if (!opt.folder.empty()) {
    list_folder(opt.folder, paths);
  } else {
    list_folder(shell_folder(CSIDL_DESKTOPDIRECTORY), paths);
    list_folder(shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY), paths);
  }

  bench_probe::mark("desktop listed");
  IImageList* image_list = nullptr;
  if (opt.icons == icon_source::fileinfo) {
    ::SHGetImageList(SHIL_EXTRALARGE, kIID_IImageList, reinterpret_cast<void**>(&image_list));
  }
  HDC scratch = ::CreateCompatibleDC(canvas.dc);
  const int columns = width / kCell > 0 ? width / kCell : 1;
  const int rows = height / kCell > 0 ? height / kCell : 1;
  const int cells = columns * rows;
  const int inset = (kCell - kIconSize) / 2;
  size_t drawn = 0;
  const size_t painted = paths.size() < static_cast<size_t>(cells) ? paths.size() : static_cast<size_t>(cells);
  for (size_t i = 0; i < painted; ++i) {
    const int cell = static_cast<int>(i);
    const int x = (cell / rows) * kCell + inset;
    const int y = (cell % rows) * kCell + inset;
    const bool ok = opt.icons == icon_source::factory ? draw_factory_icon(paths[i], canvas.dc, scratch, x, y)
                                                      : draw_fileinfo_icon(paths[i], image_list, canvas.dc, x, y);
    if (ok) ++drawn;
    if (i == 0) bench_probe::mark("first icon answered");
  }
  ::DeleteDC(scratch);
  if (image_list) image_list->Release();
  ::GdiFlush();

  POINT origin{0, 0};
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = ::GetDC(nullptr);
  ::UpdateLayeredWindow(window, screen, &origin, &size, canvas.dc, &source, 0, &blend, ULW_ALPHA);
  ::ReleaseDC(nullptr, screen);
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::UpdateWindow(window);
  // The report first: the runner may end this process as soon as the event is set.
  write_report(opt.report, paths.size(), drawn, painted - drawn, cells);
  bench_probe::mark_all_painted();

  if (opt.exit_after_seconds) ::SetTimer(window, kExitTimer, opt.exit_after_seconds * 1000u, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}
