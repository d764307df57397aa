#pragma once
// The clipboard in tests. All test processes share one clipboard (one Wine session), so a test that puts data on
// it holds the clipboard lock (a named mutex of the Wine server) for as long as it relies on what is there.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_data_object.h"
#include "win/clipboard.h"

namespace test_support {

class clipboard_lock {
 public:
  clipboard_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\tessarine-tests-clipboard")) {
    if (mutex_) {
      const DWORD r = WaitForSingleObject(mutex_, 120000);
      held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
  }
  ~clipboard_lock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  clipboard_lock(const clipboard_lock&) = delete;
  clipboard_lock& operator=(const clipboard_lock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

namespace detail {

inline bool replace_clipboard(const std::vector<std::pair<UINT, HGLOBAL>>& data) {
  // Another window may hold the clipboard open for a while on a busy machine (perhaps waiting for this thread to
  // render what it put there): waited for generously, answering what is sent to this thread meanwhile.
  const bool opened = win::retry_while_clipboard_busy(
      [] {
        if (!OpenClipboard(nullptr)) return false;
        if (EmptyClipboard()) return true;
        CloseClipboard();
        return false;
      },
      60000);
  if (!opened) {
    for (const auto& d : data) GlobalFree(d.second);
    return false;
  }
  bool ok = true;
  for (const auto& d : data) {
    if (!SetClipboardData(d.first, d.second)) {
      GlobalFree(d.second);
      ok = false;
    }
  }
  CloseClipboard();
  return ok;
}


inline HGLOBAL global_copy(const void* bytes, size_t size) {
  HGLOBAL h = GlobalAlloc(GHND, size);
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

}  // namespace detail

// Files as Explorer puts them on the clipboard: CF_HDROP (wide names) with "Preferred DropEffect" (cut:
// DROPEFFECT_MOVE, copy: DROPEFFECT_COPY).
inline bool put_files_on_clipboard(const std::vector<std::wstring>& names, DWORD effect) {
  const std::vector<BYTE> block = hdrop_block(names);
  HGLOBAL drop = detail::global_copy(block.data(), block.size());
  HGLOBAL eff = detail::global_copy(&effect, sizeof(effect));
  return detail::replace_clipboard({{CF_HDROP, drop}, {RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT), eff}});
}

inline bool put_text_on_clipboard(const std::wstring& text) {
  return detail::replace_clipboard({{CF_UNICODETEXT, detail::global_copy(text.c_str(), (text.size() + 1) * 2)}});
}

inline bool empty_clipboard() { return detail::replace_clipboard({}); }

// Waits until this thread can open the clipboard and read `text` there (CF_UNICODETEXT), answering what is sent
// to it meanwhile. Every change makes the other programs watching the clipboard open it to read it; on a busy
// machine one can hold it for longer than a user's paste waits, and a paste that cannot open it pastes nothing.
// True when the text could be read within the limit.
inline bool wait_until_clipboard_reads(const std::wstring& text) {
  return win::retry_while_clipboard_busy([&] { return win::read_clipboard_text(nullptr, 0) == text; }, 60000);
}

// Raw blocks (format -> bytes), such as any program may leave there, in place of what the clipboard holds.
template <class Blocks>
bool put_raw_clipboard(const Blocks& blocks) {
  std::vector<std::pair<UINT, HGLOBAL>> data;
  for (const auto& [format, bytes] : blocks) {
    data.push_back({format, detail::global_copy(bytes.data(), bytes.size())});
  }
  return detail::replace_clipboard(data);
}

namespace detail {

inline std::string window_report(HWND h) {
  if (!h) return "none";
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(h, &pid);
  wchar_t cls[128] = L"", image[MAX_PATH] = L"";
  GetClassNameW(h, cls, 128);
  if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    DWORD n = MAX_PATH;
    QueryFullProcessImageNameW(p, 0, image, &n);
    CloseHandle(p);
  }
  char narrow[512];
  std::snprintf(narrow, sizeof narrow, "%p class %ls, process %lu (%ls), thread %lu", static_cast<void*>(h), cls,
                static_cast<unsigned long>(pid), image, static_cast<unsigned long>(tid));
  return narrow;
}

}  // namespace detail

// Who has the clipboard and what it holds, for a test's failure message: a test that finds something else on the
// clipboard than it just put there names the program that changed it or holds it open.
inline std::string clipboard_report() {
  std::ostringstream out;
  out << "clipboard: sequence " << GetClipboardSequenceNumber() << ", this process " << GetCurrentProcessId()
      << ", open by " << detail::window_report(GetOpenClipboardWindow()) << ", owner "
      << detail::window_report(GetClipboardOwner()) << ", formats:";
  if (win::open_clipboard_waiting(nullptr, 5000)) {
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
      wchar_t name[128] = L"";
      out << ' ' << f;
      if (GetClipboardFormatNameW(f, name, 128) > 0) {
        char narrow[256];
        std::snprintf(narrow, sizeof narrow, "(%ls)", name);
        out << narrow;
      }
      if (f == RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT)) {
        if (HANDLE h = GetClipboardData(f)) {
          if (const auto* p = static_cast<const DWORD*>(GlobalLock(h))) {
            if (GlobalSize(h) >= sizeof(DWORD)) out << "=" << *p;
            GlobalUnlock(h);
          }
        }
      }
    }
    CloseClipboard();
  } else {
    out << " (could not open it within 5 s)";
  }
  return out.str();
}

// Holds the clipboard open on a thread of its own, as another program does for a moment after each change.
// `until_asked`: while holding it, the holder asks a window of the constructing thread something (as a program
// reading a delayed format asks the clipboard's owner) and lets go once that was answered; otherwise it holds the
// clipboard until the holder goes.
class clipboard_holder {
 public:
  explicit clipboard_holder(bool until_asked)
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (until_asked) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &clipboard_holder::asked_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"tessarine_test_clipboard_asked";
      RegisterClassW(&wc);
      asked_ = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                               nullptr);
      SetWindowLongPtrW(asked_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answered_));
    }
    thread_ = std::thread([this] {
      // Opened for a window of its own, as another program does (Wine lets every opener without a window in).
      HWND own = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      // Others may hold it for a moment too.
      for (int tries = 0; !OpenClipboard(own); ++tries) {
        if (tries == 6000) {
          DestroyWindow(own);
          SetEvent(done_);
          return;
        }
        Sleep(10);
      }
      SetEvent(held_);
      if (asked_) {
        SendMessageW(asked_, WM_APP, 0, 0);
      } else {
        WaitForSingleObject(release_, INFINITE);
      }
      CloseClipboard();
      DestroyWindow(own);
      SetEvent(done_);
    });
  }
  ~clipboard_holder() {
    SetEvent(release_);
    // A question not answered yet is answered here, so the holder's thread can end.
    while (MsgWaitForMultipleObjectsEx(1, &done_, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    thread_.join();
    if (asked_) DestroyWindow(asked_);
    CloseHandle(held_);
    CloseHandle(release_);
    CloseHandle(done_);
  }
  clipboard_holder(const clipboard_holder&) = delete;
  clipboard_holder& operator=(const clipboard_holder&) = delete;

  // True once the holder has the clipboard open.
  bool wait_held(DWORD ms = 60000) const { return WaitForSingleObject(held_, ms) == WAIT_OBJECT_0; }
  // True when the holder's question reached the constructing thread's window.
  bool answered() const { return answered_; }

 private:
  static LRESULT CALLBACK asked_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) {
      if (auto* flag = reinterpret_cast<std::atomic<bool>*>(GetWindowLongPtrW(h, GWLP_USERDATA))) *flag = true;
      return 1;
    }
    return DefWindowProcW(h, m, w, l);
  }

  HANDLE held_;
  HANDLE release_;
  HANDLE done_;
  HWND asked_ = nullptr;
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace test_support
