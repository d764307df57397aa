// standin_shell.exe: a development tool that plays the desktop windows of the Windows shell where there are
// none (Wine has no Explorer desktop). It is not part of the product and links nothing of it.
//
// Windows it makes, as Explorer's desktop has them:
//   "Progman" (title "Program Manager"), top-level, covering the virtual screen, bottom of the Z order
//     "SHELLDLL_DefView"                  the desktop's shell view, filling its host
//       "SysListView32" titled "FolderView", an ordinary (empty) icon list view with LVS_EX_TRANSPARENTBKGND
// Message 0x052C sent to Progman does what Windows 10 does: a top-level "WorkerW" is made and the DefView moves
// into it, with one more, empty "WorkerW" right behind it (where wallpaper programs draw), both in front of
// Progman and behind every other window. Later 0x052C messages change nothing.
//
// Command line (prints nothing):
//   --ready-event NAME   set the named event (created when missing) once the windows exist
//   --exit-after N       end by itself after N seconds
// Ends when its Progman window gets WM_CLOSE (exit code 0). Exit code 2: bad command line; 3: a "Progman" window
// exists already; 1: the windows could not be made.
//
// Poster mode (makes no windows; for the development run, which lifts the program's desktop window out of the
// shell's desktop because Wine does not draw another process's child windows):
//   --post-to-class CLASS [--title TITLE] --message M [--wparam W] [--wait S] [--keep-top-level]
// Waits up to S seconds (default 0) for a window of that class (and title) anywhere in the window tree and posts
// it message M (wParam W, default 0; lParam 0); exit code 0 when posted, 4 when no such window appeared. With
// --keep-top-level the message is posted only while the window is some other window's child, and the poster keeps
// watching (twice a second) until the Progman window of its start is gone: the window is put back at the top level
// whenever it went back into another window. (With no Progman it posts once and ends.)
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT kSpawnWorkerMessage = 0x052C;
constexpr DWORD kTransparentBackground = 0x00400000;  // LVS_EX_TRANSPARENTBKGND
constexpr UINT_PTR kExitTimer = 1;

const wchar_t kProgmanClass[] = L"Progman";
const wchar_t kProgmanTitle[] = L"Program Manager";
const wchar_t kWorkerClass[] = L"WorkerW";
const wchar_t kDefViewClass[] = L"SHELLDLL_DefView";
const wchar_t kListViewTitle[] = L"FolderView";

constexpr DWORD kTopStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kTopExStyle = WS_EX_TOOLWINDOW;

struct options {
  unsigned exit_after_seconds = 0;
  std::wstring ready_event;
  // Poster mode.
  std::wstring post_class;
  std::wstring post_title;
  bool has_title = false;
  unsigned post_message = 0;
  unsigned post_wparam = 0;
  bool has_wparam = false;
  bool has_message = false;
  unsigned wait_seconds = 0;
  bool keep_top_level = false;
};

struct desktop_windows {
  HWND progman = nullptr;
  HWND defview = nullptr;
  HWND listview = nullptr;
  HWND view_worker = nullptr;   // the WorkerW holding the DefView after 0x052C
  HWND empty_worker = nullptr;  // the empty WorkerW behind it
};

desktop_windows g_windows;
bool g_restacking = false;
// While 0x052C is being answered the windows leave their background for later: the first paint of a new full-screen
// window costs Wine a few hundred milliseconds (seconds on a busy machine), and the sender waits for the answer
// with a short time-out (1 s), after which it takes the desktop as it finds it.
bool g_painting_deferred = false;

bool parse_unsigned(const wchar_t* text, unsigned& value) {
  if (!text || !*text) return false;
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(text, &end, 10);
  if (*end != L'\0' || text[0] == L'-' || v > 86400ul * 365) return false;
  value = static_cast<unsigned>(v);
  return true;
}

bool parse_command_line(options& out) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--exit-after" && i + 1 < argc) {
      ok = parse_unsigned(argv[++i], out.exit_after_seconds);
    } else if (arg == L"--ready-event" && i + 1 < argc && argv[i + 1][0] != L'\0') {
      out.ready_event = argv[++i];
    } else if (arg == L"--post-to-class" && i + 1 < argc && argv[i + 1][0] != L'\0') {
      out.post_class = argv[++i];
    } else if (arg == L"--title" && i + 1 < argc) {
      out.post_title = argv[++i];
      out.has_title = true;
    } else if (arg == L"--message" && i + 1 < argc) {
      ok = parse_unsigned(argv[++i], out.post_message) && out.post_message <= 0xFFFF;
      out.has_message = true;
    } else if (arg == L"--wparam" && i + 1 < argc) {
      ok = parse_unsigned(argv[++i], out.post_wparam);
      out.has_wparam = true;
    } else if (arg == L"--wait" && i + 1 < argc) {
      ok = parse_unsigned(argv[++i], out.wait_seconds);
    } else if (arg == L"--keep-top-level") {
      out.keep_top_level = true;
    } else {
      ok = false;
    }
  }
  LocalFree(argv);
  // The poster's options go together, and never with the shell's own.
  const bool poster = !out.post_class.empty();
  if (poster != out.has_message || (!poster && (out.has_title || out.has_wparam || out.wait_seconds || out.keep_top_level))) ok = false;
  if (poster && (out.exit_after_seconds || !out.ready_event.empty())) ok = false;
  return ok;
}

RECT virtual_screen() {
  RECT r;
  r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return r;
}

// A plain wallpaper: a vertical gradient laid over the whole virtual screen (so every window that paints it
// lines up with the others), and a small label in the bottom-right corner of the primary monitor.
void paint_wallpaper(HWND painter, HDC dc) {
  HWND target = WindowFromDC(dc);
  if (!target) target = painter;
  RECT client;
  GetClientRect(target, &client);
  POINT origin{0, 0};
  MapWindowPoints(target, nullptr, &origin, 1);
  RECT screen = virtual_screen();
  const int height = screen.bottom - screen.top > 0 ? screen.bottom - screen.top : 1;
  constexpr int kBands = 128;
  const COLORREF top = RGB(0x1f, 0x4e, 0x79), bottom = RGB(0x5b, 0x9b, 0xc8);
  for (int i = 0; i < kBands; ++i) {
    auto mix = [&](int a, int b) { return a + (b - a) * i / (kBands - 1); };
    COLORREF c = RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                     mix(GetBValue(top), GetBValue(bottom)));
    RECT band{client.left, screen.top + height * i / kBands - origin.y, client.right,
              screen.top + height * (i + 1) / kBands - origin.y};
    if (band.bottom <= client.top || band.top >= client.bottom) continue;
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
  RECT label{GetSystemMetrics(SM_CXSCREEN) - 400 - origin.x, GetSystemMetrics(SM_CYSCREEN) - 40 - origin.y,
             GetSystemMetrics(SM_CXSCREEN) - 16 - origin.x, GetSystemMetrics(SM_CYSCREEN) - 12 - origin.y};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xe8, 0xf0, 0xf8));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DrawTextW(dc, L"stand-in shell desktop", -1, &label, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

// Whether the shell's top-level windows are the last ones of the Z order: view WorkerW, empty WorkerW, Progman.
bool stacked() {
  HWND below = nullptr;
  for (HWND w : {g_windows.progman, g_windows.empty_worker, g_windows.view_worker}) {
    if (!w) continue;
    if (GetWindow(w, GW_HWNDNEXT) != below) return false;
    below = w;
  }
  return true;
}

// Puts the shell's top-level windows at the bottom of the Z order in that order. Only when they are not there
// already: other processes look for them by their order, and each move shows them a stacking in between.
void restack() {
  if (stacked()) return;
  g_restacking = true;
  for (HWND w : {g_windows.view_worker, g_windows.empty_worker, g_windows.progman}) {
    if (w) SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  g_restacking = false;
}

void fit_to_screen(HWND w) {
  RECT r = virtual_screen();
  SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void fit_to_parent(HWND child) {
  RECT r;
  GetClientRect(GetParent(child), &r);
  SetWindowPos(child, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND create_top(const wchar_t* cls, const wchar_t* title) {
  RECT r = virtual_screen();
  return CreateWindowExW(kTopExStyle, cls, title, kTopStyle, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Windows 10's answer to 0x052C: the DefView moves into a new WorkerW, an empty WorkerW lies behind it.
void spawn_workers() {
  if (g_windows.view_worker) return;
  g_painting_deferred = true;
  g_windows.empty_worker = create_top(kWorkerClass, L"");
  g_windows.view_worker = create_top(kWorkerClass, L"");
  if (g_windows.empty_worker && g_windows.view_worker) {
    SetParent(g_windows.defview, g_windows.view_worker);
    fit_to_parent(g_windows.defview);
    restack();  // done when the sender gets its answer
  }
  g_painting_deferred = false;
  // Painted once the answer is out.
  for (HWND w : {g_windows.empty_worker, g_windows.view_worker}) {
    if (w) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void refit_all() {
  for (HWND w : {g_windows.progman, g_windows.empty_worker, g_windows.view_worker}) {
    if (w) fit_to_screen(w);
  }
  if (g_windows.defview) fit_to_parent(g_windows.defview);
}

// What Progman and both WorkerW windows have in common.
bool handle_top_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_ERASEBKGND:
      if (g_painting_deferred) {
        result = 0;  // still to be erased: the next WM_PAINT asks again
        return true;
      }
      paint_wallpaper(hwnd, reinterpret_cast<HDC>(wp));
      result = 1;
      return true;
    case WM_PRINTCLIENT:
      paint_wallpaper(hwnd, reinterpret_cast<HDC>(wp));
      result = 0;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      result = 0;
      return true;
    }
    case WM_WINDOWPOSCHANGING: {
      // The desktop never comes in front of other windows; only restack() orders it.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!g_restacking) pos->flags |= SWP_NOZORDER;
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

LRESULT CALLBACK progman_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  switch (msg) {
    case kSpawnWorkerMessage:
      spawn_workers();
      return 0;
    case WM_DISPLAYCHANGE:
      refit_all();
      return 0;
    case WM_TIMER:
      if (wp == kExitTimer) PostMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
    case WM_DESTROY:
      // The windows go with the process. Destroying full-screen windows one by one costs Wine seconds each
      // when no window manager runs (it waits for one to withdraw them).
      PostQuitMessage(0);
      return 0;
    default:
      if (handle_top_message(hwnd, msg, wp, lp, result)) return result;
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK worker_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  if (msg == WM_CLOSE) return 0;  // only Progman's WM_CLOSE ends the shell
  if (handle_top_message(hwnd, msg, wp, lp, result)) return result;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK defview_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (g_windows.listview) {
        SetWindowPos(g_windows.listview, nullptr, 0, 0, LOWORD(lp), HIWORD(lp), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_ERASEBKGND:
      if (g_painting_deferred) return 0;
      // Also asked by the transparent list view for its background, then with the list view's device context.
      paint_wallpaper(hwnd, reinterpret_cast<HDC>(wp));
      return 1;
    case WM_PRINTCLIENT:
      paint_wallpaper(hwnd, reinterpret_cast<HDC>(wp));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

bool register_class(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

bool create_desktop() {
  if (!register_class(kProgmanClass, progman_proc) || !register_class(kWorkerClass, worker_proc) ||
      !register_class(kDefViewClass, defview_proc)) {
    return false;
  }
  g_windows.progman = create_top(kProgmanClass, kProgmanTitle);
  if (!g_windows.progman) return false;
  RECT r;
  GetClientRect(g_windows.progman, &r);
  g_windows.defview = CreateWindowExW(0, kDefViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                      0, 0, r.right, r.bottom, g_windows.progman, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (!g_windows.defview) return false;
  g_windows.listview = CreateWindowExW(
      0, WC_LISTVIEWW, kListViewTitle,
      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_ICON | LVS_AUTOARRANGE | LVS_SHAREIMAGELISTS |
          LVS_EDITLABELS | LVS_SHOWSELALWAYS,
      0, 0, r.right, r.bottom, g_windows.defview, reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
  if (!g_windows.listview) return false;
  SendMessageW(g_windows.listview, LVM_SETEXTENDEDLISTVIEWSTYLE, kTransparentBackground, kTransparentBackground);
  SendMessageW(g_windows.listview, LVM_SETBKCOLOR, 0, CLR_NONE);
  SendMessageW(g_windows.listview, LVM_SETTEXTBKCOLOR, 0, CLR_NONE);
  SendMessageW(g_windows.listview, LVM_SETTEXTCOLOR, 0, RGB(0xff, 0xff, 0xff));
  // Explorer's Progman is the shell window (GetShellWindow). The call is not declared by the SDK headers; when
  // Wine already has a shell window it fails, which a stand-in can live with.
  using set_shell_window_fn = BOOL(WINAPI*)(HWND);
  if (auto set_shell_window = reinterpret_cast<set_shell_window_fn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")))) {
    set_shell_window(g_windows.progman);
  }
  restack();
  UpdateWindow(g_windows.progman);
  return true;
}

// Poster mode.

struct window_query {
  const options* opts = nullptr;
  HWND found = nullptr;
};

bool matches(HWND hwnd, const options& opts) {
  wchar_t text[256];
  if (!GetClassNameW(hwnd, text, 256) || opts.post_class != text) return false;
  if (!opts.has_title) return true;
  text[0] = L'\0';
  GetWindowTextW(hwnd, text, 256);
  return opts.post_title == text;
}

BOOL CALLBACK find_child(HWND hwnd, LPARAM lp) {
  auto* q = reinterpret_cast<window_query*>(lp);
  if (!matches(hwnd, *q->opts)) return TRUE;
  q->found = hwnd;
  return FALSE;
}

BOOL CALLBACK find_in_top(HWND hwnd, LPARAM lp) {
  auto* q = reinterpret_cast<window_query*>(lp);
  if (matches(hwnd, *q->opts)) {
    q->found = hwnd;
    return FALSE;
  }
  EnumChildWindows(hwnd, find_child, lp);  // every descendant
  return q->found ? FALSE : TRUE;
}

HWND find_target(const options& opts) {
  window_query q{&opts, nullptr};
  EnumWindows(find_in_top, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

bool is_top_level(HWND hwnd) { return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow(); }

int run_poster(const options& opts) {
  constexpr DWORD kPollMs = 100;
  constexpr DWORD kWatchMs = 500;
  HWND target = nullptr;
  for (DWORD waited = 0;; waited += kPollMs) {
    target = find_target(opts);
    if (target || waited >= opts.wait_seconds * 1000u) break;
    Sleep(kPollMs);
  }
  if (!target) return 4;
  if (!opts.keep_top_level) return PostMessageW(target, opts.post_message, opts.post_wparam, 0) ? 0 : 4;
  // Watch while the desktop of this moment lasts (a later stand-in is another run's); the watched program may make
  // a new window (a restart), so it is looked up again every time.
  HWND desktop = FindWindowW(kProgmanClass, nullptr);
  if (!desktop) return PostMessageW(target, opts.post_message, opts.post_wparam, 0) ? 0 : 4;
  while (IsWindow(desktop)) {
    target = find_target(opts);
    if (target && !is_top_level(target)) {
      PostMessageW(target, opts.post_message, opts.post_wparam, 0);
      Sleep(kWatchMs);  // time to move before the next look
    }
    Sleep(kWatchMs);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  options opts;
  if (!parse_command_line(opts)) return 2;
  if (!opts.post_class.empty()) return run_poster(opts);
  if (FindWindowW(kProgmanClass, nullptr)) return 3;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  if (!create_desktop()) return 1;
  if (opts.exit_after_seconds > 0) SetTimer(g_windows.progman, kExitTimer, opts.exit_after_seconds * 1000u, nullptr);
  HANDLE ready = nullptr;
  if (!opts.ready_event.empty()) {
    ready = CreateEventW(nullptr, TRUE, FALSE, opts.ready_event.c_str());
    if (ready) SetEvent(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ready) CloseHandle(ready);
  return 0;
}
