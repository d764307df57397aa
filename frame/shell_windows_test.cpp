/*
 * Checks the desktop lookups against small window trees built by hand, and the shell services
 * against the running system. The lookup tests pass their own list of top-level windows, so the
 * order in that list plays the part of the system's window order and the real desktop has no say.
 * The service tests stick to refused arguments, a missing file, a fixed id and basic facts about
 * the monitors.
 */
#include "frame/shell_windows.h"
#include "testing/test_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Windows of the shell's classes that only this test sees: message-only, so no other test process finds them.
class fake_windows {
 public:
  // Without a parent the window becomes one of the tops; with one it is a child that the lookups
  // can reach only through that parent.
  HWND make(const wchar_t* cls, HWND parent = HWND_MESSAGE, const wchar_t* title = L"") {
    HWND h = test_support::make_plain_window(cls, DefWindowProcW, parent == HWND_MESSAGE ? 0 : WS_CHILD, parent, title, 10);
    EXPECT_NE(h, nullptr) << cls;
    // Children are not recorded, because destroying their parent destroys them too.
    if (parent == HWND_MESSAGE) tops_.push_back(h);
    return h;
  }
  ~fake_windows() {
    for (HWND h : tops_) DestroyWindow(h);
  }

 private:
  std::vector<HWND> tops_;
};

// Covers a longer name, other letter case, a trailing space, the empty name and the view's own
// class, each of which must be refused.
TEST(ShellWindows, DesktopHostClassesAreExactNames) {
  const struct {
    const wchar_t* name;
    bool host;
  } cases[] = {
      {L"WorkerW", true}, {L"Progman", true},   {L"WorkerWx", false}, {L"progman", false},
      {L"workerw", false}, {L"", false},        {L"Progman ", false}, {L"SHELLDLL_DefView", false},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::is_desktop_host_class(c.name), c.host) << c.name;
}

// The lookups must step over the empty WorkerW in both arrangements: in the first the view is
// under the second WorkerW, in the second it is under Progman.
TEST(ShellWindows, TheViewIsFoundUnderWorkerWOrProgman) {
  fake_windows w;
  // Explorer after 0x052C: an empty WorkerW, the WorkerW that holds the view, then Progman.
  HWND empty_worker = w.make(L"WorkerW");
  HWND worker = w.make(L"WorkerW");
  HWND view = w.make(L"SHELLDLL_DefView", worker);
  HWND list = w.make(L"SysListView32", view, L"FolderView");
  HWND progman = w.make(L"Progman");
  const std::vector<HWND> after_spawn = {empty_worker, worker, progman};
  EXPECT_EQ(frame::find_defview_host(after_spawn), worker);
  EXPECT_EQ(frame::find_shell_defview(after_spawn), view);
  EXPECT_EQ(frame::find_desktop_listview(after_spawn), list);

  // Before 0x052C the view sits under Progman.
  HWND progman2 = w.make(L"Progman");
  HWND view2 = w.make(L"SHELLDLL_DefView", progman2);
  HWND list2 = w.make(L"SysListView32", view2, L"FolderView");
  const std::vector<HWND> before_spawn = {empty_worker, progman2};
  EXPECT_EQ(frame::find_defview_host(before_spawn), progman2);
  EXPECT_EQ(frame::find_shell_defview(before_spawn), view2);
  EXPECT_EQ(frame::find_desktop_listview(before_spawn), list2);
}

TEST(ShellWindows, LookalikesAreNotDesktopHosts) {
  fake_windows w;
  // Holds a real view, so only its class name can keep it out of the results.
  HWND lookalike = w.make(L"WorkerWindow");
  w.make(L"SHELLDLL_DefView", lookalike);
  // (Class names are case-insensitive within a process, so the lower-case "progman" is covered by the
  // class-name table above.)
  // A host whose view has no "FolderView" list is passed over by the list lookup only.
  HWND bare = w.make(L"WorkerW");
  HWND bare_view = w.make(L"SHELLDLL_DefView", bare);
  // Right class but wrong title, so the list lookup has to move on to the next host.
  w.make(L"SysListView32", bare_view, L"OtherView");
  HWND good = w.make(L"Progman");
  HWND good_view = w.make(L"SHELLDLL_DefView", good);
  HWND good_list = w.make(L"SysListView32", good_view, L"FolderView");

  const std::vector<HWND> tops = {lookalike, bare, good};
  // The same three windows give two answers: host and view come from `bare`, the list from `good`.
  EXPECT_EQ(frame::find_defview_host(tops), bare);
  EXPECT_EQ(frame::find_shell_defview(tops), bare_view);
  EXPECT_EQ(frame::find_desktop_listview(tops), good_list);
  EXPECT_EQ(frame::find_defview_host({lookalike}), nullptr);
  EXPECT_EQ(frame::find_desktop_listview({}), nullptr);
}

TEST(ShellWindows, ShellServicesRefuseWhatTheyCannotDo) {
  EXPECT_FALSE(frame::desktop_shell_execute(nullptr, nullptr, L"-x", nullptr, SW_SHOW));
  // Starts out non-null so that a result left untouched would show up as a bad pointer in the
  // release below.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(frame::desktop_shell_view(IID_IUnknown, nullptr), E_INVALIDARG);
  // The result is not checked, as a test machine may run without a desktop shell; a view that does
  // come back must be released.
  frame::desktop_shell_view(IID_IUnknown, &out);
  if (out) static_cast<IUnknown*>(out)->Release();
  EXPECT_FALSE(frame::resolve_shortcut(nullptr, nullptr, nullptr, nullptr, 0));
  wchar_t target[MAX_PATH] = {};
  EXPECT_FALSE(frame::resolve_shortcut(L"C:\\no\\such.lnk", target, nullptr, nullptr, 0));
  const CLSID png = frame::png_encoder_clsid();
  EXPECT_EQ(png.Data1, 0x557CF406u);
}

// The far point lies outside the screens, so a work area with a width shows that the nearest
// monitor was taken instead of none.
TEST(ShellWindows, WorkAreasComeFromTheNearestMonitor) {
  const RECT far_away = frame::monitor_work_area_of_point(POINT{100000, 100000});
  EXPECT_GT(far_away.right - far_away.left, 0);
  const RECT origin = frame::monitor_work_area_of_point(POINT{0, 0});
  EXPECT_EQ(origin.left, far_away.left);
  EXPECT_EQ(frame::monitor_work_area_of_window(GetDesktopWindow()).right, origin.right);
}

}  // namespace
