#include "desk/desk_wnd.h"

#include <gtest/gtest.h>

#include "frame/module.h"
#include "frame/multi_screen.h"
#include "testing/pump.h"
#include "tools/standin_shell/standin_client.h"

namespace {

bool quit_posted(int& code) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      code = static_cast<int>(msg.wParam);
      return true;
    }
    DispatchMessageW(&msg);
  }
  return false;
}

std::wstring class_of(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

TEST(DeskWnd, WithoutAShellThereIsNoWindow) {
  standin::desktop_lock lock;  // no shell windows on the desktop while this holds
  ASSERT_TRUE(lock.acquire());
  desk::desk_wnd* w = new desk::desk_wnd();
  EXPECT_EQ(w->create(2), nullptr);
  delete w;
  EXPECT_EQ(frame::app_module().desk_hwnd(), nullptr);
}

TEST(DeskWnd, LivesInsideTheShellsDesktopAndClosingItEndsTheLoop) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  ASSERT_TRUE(shell.spawn_workerw());
  const standin::shell_windows before = shell.windows();
  ASSERT_NE(before.defview_host, nullptr);

  HWND desk = desk::desk_wnd::create_instance();
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(frame::app_module().desk_hwnd(), desk);
  EXPECT_EQ(GetAncestor(desk, GA_PARENT), before.defview_host);
  EXPECT_EQ(class_of(before.defview_host), L"WorkerW");
  EXPECT_EQ(FindWindowExW(before.defview_host, nullptr, L"_cls_desk_", L"_name_desk_"), desk);
  const LONG_PTR style = GetWindowLongPtrW(desk, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongPtrW(desk, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  RECT rc{};
  GetWindowRect(desk, &rc);
  const RECT want = frame::multi_screen_instance().virtual_rect(true);
  EXPECT_EQ(rc.right - rc.left, want.right - want.left);
  EXPECT_EQ(rc.bottom - rc.top, want.bottom - want.top);

  int code = -1;
  EXPECT_FALSE(quit_posted(code));
  SendMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(desk));
  EXPECT_EQ(frame::app_module().desk_hwnd(), nullptr);
  ASSERT_TRUE(quit_posted(code));
  EXPECT_EQ(code, 0);
}

TEST(DeskWnd, ANewerDesktopWindowKeepsTheLoopRunning) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  HWND first = desk::desk_wnd::create_instance();
  ASSERT_NE(first, nullptr);
  HWND second = desk::desk_wnd::create_instance();  // takes the module's handle over
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(frame::app_module().desk_hwnd(), second);
  DestroyWindow(first);
  int code = -1;
  EXPECT_FALSE(quit_posted(code));
  EXPECT_EQ(frame::app_module().desk_hwnd(), second);
  DestroyWindow(second);
  EXPECT_TRUE(quit_posted(code));
}

// Another program posts the clipboard chain's messages so that the desktop window would be its own next viewer
// (as the chain's only window, or naming the one after it): the change is refused, and the clipboard notice
// that follows is handled once instead of being passed to the window itself without end.
TEST(DeskWnd, APostedChainChangeNeverMakesTheWindowItsOwnNextViewer) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  const HWND head = GetClipboardViewer();  // the one the desktop window will pass notices on to
  HWND desk = desk::desk_wnd::create_instance();
  ASSERT_NE(desk, nullptr);
  test_support::pump_pending();
  // Every chain message the window sends itself (none is ever right).
  static HWND watched = nullptr;
  static int sent_to_itself = 0;
  watched = desk;
  sent_to_itself = 0;
  HHOOK hook = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(l);
        if (code == HC_ACTION && m->hwnd == watched && (m->message == WM_DRAWCLIPBOARD || m->message == WM_CHANGECBCHAIN))
          ++sent_to_itself;
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  PostMessageW(desk, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(head), reinterpret_cast<LPARAM>(desk));
  PostMessageW(desk, WM_CHANGECBCHAIN, 0, reinterpret_cast<LPARAM>(desk));
  PostMessageW(desk, WM_DRAWCLIPBOARD, 0, 0);
  MSG msg;
  for (int i = 0; i < 100 && PeekMessageW(&msg, desk, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
  UnhookWindowsHookEx(hook);
  EXPECT_TRUE(IsWindow(desk)) << "the program is still there";
  EXPECT_EQ(sent_to_itself, 0) << "the window passed the chain's messages to itself";
  DestroyWindow(desk);
  int code = -1;
  quit_posted(code);
}

}  // namespace
