// box_burst: how long the desktop's thread is held when many files come at once, into a large sorted box and onto
// the desktop.
//
// The program's own desktop container in a host window shown on the screen (as the desk tests make it, hidden
// there), with one directory box mapping a folder of FILES files, sorted by name. Once the box shows them all, BURST
// more files are made in the folder at once; the watcher brings them in batches. Measured on the desktop's thread
// from the first file made: the longest single message, and the time until the box shows them all, has sorted and
// the window has no paint left to make ("painted"). Then the same with BURST files made on the user's desktop, which
// land on the primary monitor's desktop view (they are removed again afterwards). Prints one line per burst and one
// naming its three longest messages (what each was, and the processor time the thread used in it); writes nothing
// else.
//
//   box_burst.exe [--files 3000] [--burst 1000] [--desktop 1|0]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "desk/desk_container.h"
#include "items/category_data.h"
#include "testing/desk/desk_test_support.h"
#include "win/clock.h"
#include "xlib/xmsg.h"

namespace {

// The processor time this thread used so far (kernel and user), ms.
double thread_cpu_ms() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

bool make_file(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(h, "x", 1, &written, nullptr);
  CloseHandle(h);
  return true;
}

// One message of the desktop's thread: what it was and how long it took. A paint notes the window's update region
// as it was when the paint began (its rectangles and their bounds), an element message the element's message.
struct message_note {
  double took = 0;
  double cpu = 0;        // the thread's own processor time in it (the rest: waiting for a processor, or a lock)
  UINT msg = 0;
  UINT inner = 0;        // the element message that XM_ELEMENT carried
  int rects = 0;         // a paint's update region: its rectangles
  RECT bounds{};         // and their bounds
  wchar_t window[32]{};  // the addressee's class
};

message_note note_of(const MSG& msg) {
  message_note n;
  n.msg = msg.message;
  if (msg.hwnd) GetClassNameW(msg.hwnd, n.window, 32);
  if (msg.message == XM_ELEMENT && msg.wParam) n.inner = reinterpret_cast<const xmsg*>(msg.wParam)->msg;
  if (msg.message == WM_PAINT && msg.hwnd) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetUpdateRgn(msg.hwnd, region, FALSE) > NULLREGION) {
      const DWORD size = GetRegionData(region, 0, nullptr);
      std::vector<char> data(size);
      auto* rd = reinterpret_cast<RGNDATA*>(data.data());
      if (size && GetRegionData(region, size, rd)) {
        n.rects = static_cast<int>(rd->rdh.nCount);
        n.bounds = rd->rdh.rcBound;
      }
    }
    DeleteObject(region);
  }
  return n;
}

std::string describe(const message_note& n) {
  char text[200];
  if (n.msg == WM_PAINT) {
    std::snprintf(text, sizeof text, "WM_PAINT of %d rectangle(s) within %ldx%ld", n.rects,
                  n.bounds.right - n.bounds.left, n.bounds.bottom - n.bounds.top);
  } else if (n.msg == WM_TIMER) {
    std::snprintf(text, sizeof text, "WM_TIMER to %ls", n.window);
  } else if (n.msg == XM_ELEMENT) {
    std::snprintf(text, sizeof text, "element message %u", n.inner);
  } else {
    std::snprintf(text, sizeof text, "message 0x%04x to %ls", n.msg, n.window);
  }
  return text;
}

// The longest messages of a burst, longest first.
struct longest_messages {
  static constexpr size_t kKept = 3;
  std::vector<message_note> notes;
  double longest() const { return notes.empty() ? 0 : notes.front().took; }
  void add(const message_note& n) {
    notes.push_back(n);
    std::sort(notes.begin(), notes.end(), [](const message_note& a, const message_note& b) { return a.took > b.took; });
    if (notes.size() > kKept) notes.resize(kKept);
  }
  std::string text() const {
    std::string all;
    char took[48];
    for (const message_note& n : notes) {
      std::snprintf(took, sizeof took, "%.0f ms (%.0f ms processor) ", n.took, n.cpu);
      all += (all.empty() ? "" : "; ") + std::string(took) + describe(n);
    }
    return all;
  }
};

// Pumps the thread's messages until `done` holds or `limit_ms` passed; the longest messages go to `longest`. False
// on the time-out.
template <class Done>
bool pump_measured(Done done, double limit_ms, longest_messages& longest) {
  const double start = win::now_ms();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      message_note note = note_of(msg);
      const double cpu_before = thread_cpu_ms();
      const double before = win::now_ms();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      note.took = win::now_ms() - before;
      note.cpu = thread_cpu_ms() - cpu_before;
      longest.add(note);
    }
    if (done()) return true;
    if (win::now_ms() - start > limit_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

size_t shown_count(const desk::view_ptr& leader) {
  auto c = leader->category();
  return c ? c->apps().size() : 0;
}

// Nothing left to paint in the host window.
bool painted(HWND host) { return !GetUpdateRect(host, nullptr, FALSE); }

struct burst_figures {
  longest_messages longest;
  double in = 0;        // until every file's item is in its box, ms
  double done = 0;      // until then the box sorted and the window painted, ms
  double made = 0;      // making the files took, ms
  int sorts = 0;
  bool all = false;
};

// Makes `count` files named `prefix` NNNNN.txt in `folder` and measures until `in_box` holds `expected` items and
// `settled` holds.
template <class Settled>
burst_figures measure_burst(const std::wstring& folder, const wchar_t* prefix, int count, const desk::view_ptr& in_box,
                            size_t expected, Settled settled) {
  burst_figures f;
  const int sorts = desk_test::box_of(in_box).sort_count();
  wchar_t name[64];
  const double start = win::now_ms();
  for (int i = 0; i < count; ++i) {
    std::swprintf(name, 64, L"\\%ls %05d.txt", prefix, (i * 7919) % count);
    make_file(folder + name);
  }
  f.made = win::now_ms() - start;
  f.all = pump_measured([&] { return shown_count(in_box) >= expected; }, 600000, f.longest);
  f.in = win::now_ms() - start;
  if (f.all) pump_measured(settled, 60000, f.longest);
  f.done = win::now_ms() - start;
  f.sorts = desk_test::box_of(in_box).sort_count() - sorts;
  return f;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int files = 3000;
  int burst = 1000;
  bool desktop = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::wcscmp(argv[i], L"--files") == 0) files = _wtoi(argv[i + 1]);
    if (std::wcscmp(argv[i], L"--burst") == 0) burst = _wtoi(argv[i + 1]);
    if (std::wcscmp(argv[i], L"--desktop") == 0) desktop = _wtoi(argv[i + 1]) != 0;
  }
  if (files < 0 || burst <= 0) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // The settings the container reads go to a key of this run, not the user's.
  HKEY root = nullptr;
  const std::wstring key = L"Software\\TessarineBench\\box_burst-" + std::to_wstring(GetCurrentProcessId());
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr) ==
      ERROR_SUCCESS) {
    RegOverridePredefKey(HKEY_CURRENT_USER, root);
  }

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"box_burst-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = base + L"\\folder";
  const std::wstring cache = base + L"\\cache";
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(cache.c_str(), nullptr);
  wchar_t name[64];
  for (int i = 0; i < files; ++i) {
    std::swprintf(name, 64, L"\\file %05d.txt", (i * 7919) % files);
    make_file(folder + name);
  }
  const std::wstring desk_folder = user_desktop_path();
  const std::wstring desk_prefix = L"box_burst " + std::to_wstring(GetCurrentProcessId());

  int rc = 0;
  {
    desk_test::container_rig rig(cache);
    rig.run_jobs = true;
    auto c = rig.start();
    ShowWindow(rig.host(), SW_SHOWNOACTIVATE);
    desk::view_ptr box = c->create_view(L"", 0, RECT{10, 10, 410, 610}, c->desktop_views()[0]->element_id(),
                                        category_data::type_folder, folder, folder.c_str());
    desk::view_list tabs;
    if (box) box->child_views(tabs);
    if (tabs.size() != 1) {
      std::printf("box_burst: no directory box\n");
      return 1;
    }
    const desk::view_ptr leader = tabs[0];
    leader->category()->set_sort_type(kSortName);
    c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    longest_messages ignored;
    if (!pump_measured([&] { return shown_count(leader) >= static_cast<size_t>(files); }, 300000, ignored)) {
      std::printf("box_burst: the folder's %d files did not come in\n", files);
      return 1;
    }
    leader->relayout(true);
    pump_measured([] { return false; }, 500, ignored);  // what the listing left queued

    const HWND host = rig.host();
    const int sorts_before = desk_test::box_of(leader).sort_count();
    burst_figures f = measure_burst(folder, L"new", burst, leader, static_cast<size_t>(files + burst), [&] {
      return desk_test::box_of(leader).sort_count() > sorts_before && painted(host);
    });
    std::printf("box_burst: %d files into a sorted box of %d: longest message %.0f ms, all in after %.0f ms, "
                "sorted and painted after %.0f ms (made in %.0f ms), sorted %d times%s\n",
                burst, files, f.longest.longest(), f.in, f.done, f.made, f.sorts, f.all ? "" : " - NOT ALL CAME IN");
    std::printf("box_burst:   its longest messages: %s\n", f.longest.text().c_str());
    if (!f.all) rc = 1;

    if (desktop && rc == 0) {
      // Onto the desktop: its view is not sorted; the files take its free cells.
      const desk::view_ptr view = c->primary_desktop_view();
      pump_measured([] { return false; }, 1000, ignored);  // the desktop's own listing
      const size_t before = shown_count(view);
      burst_figures d = measure_burst(desk_folder, desk_prefix.c_str(), burst, view, before + burst,
                                      [&] { return painted(host); });
      std::printf("box_burst: %d files onto the desktop (%zu items on it before): longest message %.0f ms, all in "
                  "after %.0f ms, painted after %.0f ms (made in %.0f ms)%s\n",
                  burst, before, d.longest.longest(), d.in, d.done, d.made, d.all ? "" : " - NOT ALL CAME IN");
      std::printf("box_burst:   its longest messages: %s\n", d.longest.text().c_str());
      if (!d.all) rc = 1;
    }
  }
  if (desktop) {
    for (int i = 0; i < burst; ++i) {
      std::swprintf(name, 64, L"\\%ls %05d.txt", desk_prefix.c_str(), i);
      DeleteFileW((desk_folder + name).c_str());
    }
  }

  // The folders of the run go.
  SHFILEOPSTRUCTW op{};
  std::wstring from = base + L'\0';
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  if (root) RegCloseKey(root);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  return rc;
}
