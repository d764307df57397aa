#pragma once
// Test aid: another program that cuts files to the clipboard and renders them only when asked ("Preferred
// DropEffect" and CF_HDROP put there without data), and that does not answer the question until told to (at most
// 20 s, its own limit: a reader that came back by it waited that long). Its window lives on a thread of its own,
// as another program's would. Hold test_support::clipboard_lock while it owns the clipboard.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/clipboard.h"
#include "win/handle.h"

namespace desk_test {

class slow_clipboard_owner {
 public:
  explicit slow_clipboard_owner(std::vector<std::wstring> cut) : cut_(std::move(cut)) {
    thread_ = std::thread([this] { run(); });
    WaitForSingleObject(ready_.get(), 60000);
  }
  ~slow_clipboard_owner() {
    answer();
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }
  slow_clipboard_owner(const slow_clipboard_owner&) = delete;
  slow_clipboard_owner& operator=(const slow_clipboard_owner&) = delete;

  // The clipboard was taken, its formats put there to be rendered later.
  bool owns() const { return owns_; }
  // A reader asked for a format; it has been answered.
  bool asked() const { return asked_; }
  bool answered() const { return answered_; }
  void answer() { SetEvent(go_.get()); }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<slow_clipboard_owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_RENDERFORMAT) {
      self->asked_ = true;
      WaitForSingleObject(self->go_.get(), 20000);
      self->render(static_cast<UINT>(wparam));
      self->answered_ = true;
      return 0;
    }
    if (msg == WM_CLOSE) {
      DestroyWindow(hwnd);
      return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  void render(UINT format) {
    const DWORD effect = DROPEFFECT_MOVE;
    const std::vector<BYTE> block = format == CF_HDROP ? test_support::hdrop_block(cut_)
                                                       : std::vector<BYTE>(reinterpret_cast<const BYTE*>(&effect),
                                                                           reinterpret_cast<const BYTE*>(&effect + 1));
    HGLOBAL h = test_support::detail::global_copy(block.data(), block.size());
    if (h && !SetClipboardData(format, h)) GlobalFree(h);
  }

  void run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &slow_clipboard_owner::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tessarine_test_slow_clipboard_owner";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                              nullptr);
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    for (int tries = 0; window_ && tries < 6000; ++tries) {
      if (OpenClipboard(window_)) {
        if (EmptyClipboard()) {
          SetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT), nullptr);
          SetClipboardData(CF_HDROP, nullptr);
          owns_ = true;
        }
        CloseClipboard();
        break;
      }
      Sleep(10);
    }
    SetEvent(ready_.get());
    if (!window_) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  std::vector<std::wstring> cut_;
  win::unique_handle ready_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::unique_handle go_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HWND window_ = nullptr;
  std::atomic<bool> owns_{false};
  std::atomic<bool> asked_{false};
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace desk_test
