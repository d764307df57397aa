#include "items/preview_send.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/items/preview_pipe_server.h"
#include "testing/pump.h"
#include "win/handle.h"
#include "win/strings.h"

namespace {

constexpr DWORD kWaitMs = 20000;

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
    ASSERT_TRUE(quicklook_wait_idle(kWaitMs));
    EXPECT_EQ(std::string(c.line) + path + "\r\n", pipe.read_all()) << c.key;
  }
}

// A server that takes nothing holds neither the caller nor the lines after it: its line is given up after a
// moment and the next previewer gets its own.
TEST(PreviewSend, AServerThatDoesNotReadHoldsNothingUp) {
  const std::string name = quicklook_pipe_name();
  win::unique_handle stuck(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr));
  ASSERT_TRUE(stuck) << ::GetLastError();
  const std::string long_path(256 * 1024, 'x');  // more than any pipe buffer holds
  // The caller as the UI thread: it must come back although nobody reads.
  win::unique_handle returned(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread caller([&] {
    quicklook_send(VK_SPACE, long_path);
    ::SetEvent(returned.get());
  });
  const bool came_back = ::WaitForSingleObject(returned.get(), kWaitMs) == WAIT_OBJECT_0;
  if (!came_back) stuck.reset();  // lets a writer that waits for the server go
  caller.join();
  ASSERT_TRUE(came_back) << "the caller waited for the pipe";
  EXPECT_TRUE(quicklook_wait_idle(kWaitMs)) << "the line was not given up";
  stuck.reset();

  test_pipe next;
  ASSERT_TRUE(next.server);
  ASSERT_TRUE(quicklook_send(VK_LEFT, "C:\\b.txt"));
  ASSERT_TRUE(quicklook_wait_idle(kWaitMs));
  EXPECT_EQ(next.read_all(), "QuickLook.App.PipeMessages.Switch|C:\\b.txt\r\n");
}

// A pipe of the user's name made by a process of another user gets nothing.
TEST(PreviewSend, OnlyAServerOfThisUserGetsTheLine) {
  test_support::preview_pipe_server server;
  ASSERT_TRUE(server.listening());
  set_quicklook_server_user(L"S-1-5-18");  // as if this process ran as another user than the server
  ASSERT_TRUE(quicklook_send(VK_SPACE, "C:\\secret.txt"));
  ASSERT_TRUE(quicklook_wait_idle(kWaitMs));
  set_quicklook_server_user(L"");
  ASSERT_TRUE(quicklook_send(VK_SPACE, "C:\\a.txt"));
  ASSERT_TRUE(quicklook_wait_idle(kWaitMs));
  ASSERT_TRUE(test_support::wait_until([&] { return !server.texts().empty(); }));
  EXPECT_EQ(server.texts(), std::vector<std::string>{"QuickLook.App.PipeMessages.Toggle|C:\\a.txt\r\n"});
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
  quicklook_send(VK_SPACE, "C:\\a.txt");
  EXPECT_TRUE(quicklook_wait_idle(kWaitMs)) << "nothing waits";
  EXPECT_FALSE(seer_send(VK_SPACE, L"C:\\a.txt"));
  EXPECT_FALSE(seer_send(kSeerClickKey, L"C:\\a.txt"));
}

}  // namespace
