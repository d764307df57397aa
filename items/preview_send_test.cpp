#include "items/preview_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/handle.h"
#include "win/strings.h"

namespace {

// A stand-in previewer pipe: one instance of the user's pipe name, read after the line was written.
struct test_pipe {
  win::unique_handle server;
  test_pipe() {
    const std::string name = quicklook_pipe_name();
    server.reset(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                    1, 4096, 4096, 0, nullptr));
  }
  // Everything the client wrote before it closed its end.
  std::string read_all() {
    std::string out;
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(server.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
    return out;
  }
};

TEST(PreviewSend, ThePipeIsNamedAfterTheUsersSid) {
  const std::string name = quicklook_pipe_name();
  EXPECT_EQ(0u, name.find("\\\\.\\pipe\\QuickLook.App.Pipe.S-1-5-")) << name;
  EXPECT_EQ(name, quicklook_pipe_name()) << "built once, then kept";
}

TEST(PreviewSend, ThePipeGetsOneLinePerKey) {
  const std::string path = win::to_utf8(L"C:\\users\\Zoë\\Desktop\\日本.txt");
  struct key_case {
    int key;
    const char* line;  // nullptr: no line
  } cases[] = {
      {VK_SPACE, "QuickLook.App.PipeMessages.Toggle|"},
      {VK_ESCAPE, "QuickLook.App.PipeMessages.Close|"},
      {VK_LEFT, "QuickLook.App.PipeMessages.Switch|"},
      {VK_UP, "QuickLook.App.PipeMessages.Switch|"},
      {VK_RIGHT, "QuickLook.App.PipeMessages.Switch|"},
      {VK_DOWN, "QuickLook.App.PipeMessages.Switch|"},
      {VK_RETURN, nullptr},
      {'A', nullptr},
  };
  for (const auto& c : cases) {
    test_pipe pipe;
    ASSERT_TRUE(pipe.server) << ::GetLastError();
    EXPECT_EQ(c.line != nullptr, quicklook_send(c.key, path)) << c.key;
    if (!c.line) continue;  // nothing connected: reading would wait for ever
    EXPECT_EQ(std::string(c.line) + path + "\r\n", pipe.read_all()) << c.key;
  }
}

// A stand-in previewer window that keeps what WM_COPYDATA brings.
struct seer_window {
  static inline std::vector<std::pair<ULONG_PTR, std::wstring>> received;
  HWND hwnd = nullptr;
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COPYDATA) {
      auto* data = reinterpret_cast<COPYDATASTRUCT*>(l);
      std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      received.push_back({data->dwData, text});
      return TRUE;
    }
    return ::DefWindowProcW(h, msg, w, l);
  }
  explicit seer_window(bool visible) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SeerWindowClass";
    ::RegisterClassW(&wc);
    received.clear();
    hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"SeerWindowClass", L"any title", WS_POPUP | (visible ? WS_VISIBLE : 0),
                             0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~seer_window() { ::DestroyWindow(hwnd); }
};

TEST(PreviewSend, TheWindowGetsThePathOnSpaceAndOnAClickOnlyWhileShown) {
  const std::wstring path = L"C:\\users\\Zoë\\Desktop\\日本.txt";
  const std::wstring with_zero = path + L'\0';
  for (bool visible : {true, false}) {
    seer_window seer(visible);
    ASSERT_TRUE(seer.hwnd);
    EXPECT_TRUE(seer_send(VK_SPACE, path));
    EXPECT_EQ(visible, seer_send(kSeerClickKey, path));
    EXPECT_FALSE(seer_send(VK_ESCAPE, path));
    EXPECT_FALSE(seer_send(VK_SPACE, L""));
    std::vector<std::pair<ULONG_PTR, std::wstring>> expected{{5000, with_zero}};
    if (visible) expected.push_back({5000, with_zero});
    EXPECT_EQ(expected, seer_window::received) << (visible ? "shown" : "hidden");
  }
}

TEST(PreviewSend, WithNoPreviewerRunningNothingIsSent) {
  EXPECT_FALSE(quicklook_send(VK_SPACE, "C:\\a.txt"));
  EXPECT_FALSE(seer_send(VK_SPACE, L"C:\\a.txt"));
  EXPECT_FALSE(seer_send(kSeerClickKey, L"C:\\a.txt"));
}

}  // namespace
