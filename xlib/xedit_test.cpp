// The in-place rename editor on real windows: what reaches it (typed, pasted, put into the control) against
// what it delivers, its geometry, its windows, and its life beside other renames and its host.
#include "xlib/xedit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/clipboard.h"
#include "testing/focus_guard.h"
#include "testing/pump.h"
#include "testing/xlib/box_rig.h"
#include "xlib/xpaint.h"
#include "xlib/xtip.h"

namespace {

// An element that keeps copies of the texts delivered to it and the holds it was given.
class result_box : public xbox {
 public:
  WIN_BEGIN_MSG_MAP(result_box)
    WIN_MESSAGE_HANDLER(XM_SET_TEXT, on_result)
    WIN_MESSAGE_HANDLER(XM_HOLD, on_hold_noted)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()
  std::vector<std::wstring> results;
  std::vector<LPARAM> holds;

 private:
  LRESULT on_result(UINT, WPARAM, LPARAM lparam, bool& handled) {
    results.push_back(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"<null>");
    handled = false;
    return 0;
  }
  LRESULT on_hold_noted(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
    if (wparam != 1) holds.push_back(lparam);
    handled = false;
    return 0;
  }
};

// Editor windows of this process (tests run side by side).
int editor_windows() {
  int n = 0;
  for (HWND w = ::FindWindowW(L"_cls_xedit_", nullptr); w; w = ::FindWindowExW(nullptr, w, L"_cls_xedit_", nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    n += pid == ::GetCurrentProcessId();
  }
  return n;
}

class Editor : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(host.open(RECT{100, 100, 740, 580}));
    target = std::make_shared<result_box>();
    ASSERT_NE(target->create(host.root()->get_id(), RECT{20, 20, 320, 220}, L"Box", WS_CHILD | WS_VISIBLE | WS_CAPTION), 0);
  }
  void TearDown() override {
    ::SetKeyboardState(std::vector<BYTE>(256, 0).data());
    get_xedit().destroy();
    host.destroy_window();
  }
  xedit_request request(const std::wstring& text, DWORD style = XEDIT_STYLE_LINE) {
    xedit_request r;
    r.host = host.hwnd();
    r.target = target->get_id();
    r.message = XM_SET_TEXT;
    r.text = text;
    r.anchor = POINT{300, 200};
    r.style = style;
    r.selection = static_cast<DWORD>(text.size()) << 16 | static_cast<DWORD>(text.size());  // caret at the end
    r.width = r.min_width = 120;
    r.height = 30;
    r.font = get_font(12, 100);
    return r;
  }
  // Opens the editor with its control guarded: another test process that shows a window takes the focus from it
  // under Wine, and the editor would deliver its text then, in the middle of a case.
  bool open(const xedit_request& r) {
    if (!get_xedit().create(r)) return false;
    guard.attach(edit());
    host_guard.attach(host.hwnd());
    return true;
  }
  HWND edit() { return get_xedit().edit_hwnd(); }
  // The focus moves from the editor to its host (taken back to the editor first: the foreground coming back from
  // another test process may have left it on the host).
  void focus_goes() {
    ::SetFocus(edit());
    ::SetFocus(host.hwnd());
  }
  void type(const std::wstring& chars) {
    for (wchar_t c : chars) ::SendMessageW(edit(), WM_CHAR, c, 0);
  }
  RECT editor_rect() {
    RECT r{};
    ::GetWindowRect(get_xedit().hwnd(), &r);
    return r;
  }

  test_support::box_host host;
  test_support::focus_guard guard;
  test_support::focus_guard host_guard;
  std::shared_ptr<result_box> target;
};

TEST_F(Editor, WhatIsTypedPastedOrPutIntoTheControlAgainstWhatIsDelivered) {
  test_support::clipboard_lock clipboard;
  struct row {
    const char* what;
    std::wstring opening;
    std::function<void(Editor&)> act;
    std::vector<std::wstring> delivered;
  };
  auto paste_by = [](UINT how) {
    return [how](Editor& t) {
      ASSERT_TRUE(test_support::put_text_on_clipboard(L"a/b:c"));
      ASSERT_TRUE(test_support::wait_until_clipboard_reads(L"a/b:c")) << test_support::clipboard_report();
      if (how == WM_PASTE) ::SendMessageW(t.edit(), WM_PASTE, 0, 0);
      if (how == WM_CHAR) ::SendMessageW(t.edit(), WM_CHAR, 0x16, 0);  // Ctrl+V
      if (how == WM_KEYDOWN) {  // Shift+Insert
        std::vector<BYTE> keys(256, 0);
        keys[VK_SHIFT] = 0x80;
        ::SetKeyboardState(keys.data());
        ::SendMessageW(t.edit(), WM_KEYDOWN, VK_INSERT, 0);
        ::SetKeyboardState(std::vector<BYTE>(256, 0).data());
      }
      t.type(L"\r");
    };
  };
  const row rows[] = {
      {"typed a, slash, b", L"", [](Editor& t) { t.type(L"a/b\r"); }, {L"ab"}},
      {"typed a, tab, b", L"", [](Editor& t) { t.type(L"a\tb\r"); }, {L"ab"}},
      {"pasted with Ctrl+V", L"", paste_by(WM_CHAR), {L"abc"}},
      {"pasted with WM_PASTE", L"", paste_by(WM_PASTE), {L"abc"}},
      {"pasted with Shift+Insert", L"", paste_by(WM_KEYDOWN), {L"abc"}},
      {"a pasted line break ends the name",
       L"",
       [](Editor& t) {
         ASSERT_TRUE(test_support::put_text_on_clipboard(L"one\r\ntwo"));
         ASSERT_TRUE(test_support::wait_until_clipboard_reads(L"one\r\ntwo")) << test_support::clipboard_report();
         ::SendMessageW(t.edit(), WM_PASTE, 0, 0);
         t.type(L"\r");
       },
       {L"one"}},
      {"put into the control another way",
       L"",
       [](Editor& t) {
         ::SendMessageW(t.edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x<y>z"));
         t.type(L"\r");
       },
       {L"xyz"}},
      {"Esc after editing", L"Docs", [](Editor& t) { t.type(L"\bX\x1b"); }, {L"Docs"}},
      {"Enter, then the focus goes", L"Docs", [](Editor& t) {
         t.type(L"!\r");
         t.focus_goes();
       },
       {L"Docs!"}},
      {"the focus goes", L"Docs", [](Editor& t) { t.focus_goes(); }, {L"Docs"}},
      {"three spaces", L"", [](Editor& t) { t.type(L"   \r"); }, {L""}},
      {"a trailing code 30 stays",
       L"",
       [](Editor& t) {
         ::SendMessageW(t.edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L" ab\x1e"));
         t.type(L"\r");
       },
       {L"ab\x1e"}},
      {"a trailing tab goes",
       L"",
       [](Editor& t) {
         ::SendMessageW(t.edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ab\t"));
         t.type(L"\r");
       },
       {L"ab"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    target->results.clear();
    ASSERT_TRUE(open(request(r.opening)));
    r.act(*this);
    test_support::pump_messages();
    EXPECT_EQ(target->results, r.delivered) << test_support::clipboard_report() << guard.seen();
    EXPECT_FALSE(get_xedit().is_open());
  }
}

// Another program can send or post the edit control anything: a text of its own, a focus loss, a replaced
// selection, a paste. The rename delivers what the user typed, when the focus really goes.
TEST_F(Editor, AnotherProgramsTextAndFocusLossAreNotWhatTheRenameDelivers) {
  static const wchar_t theirs[] = L"theirs";
  // The focus going to the host, as the system would say it.
  const WPARAM to_host = reinterpret_cast<WPARAM>(host.hwnd());
  const std::function<void(HWND)> ways[] = {
      [to_host](HWND edit) {
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(theirs));
        ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(theirs));
        ::SendMessageW(edit, WM_KILLFOCUS, to_host, 0);
      },
      [to_host](HWND edit) {
        ::SendNotifyMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(theirs));
        ::SendNotifyMessageW(edit, WM_KILLFOCUS, to_host, 0);
      },
      [to_host](HWND edit) {
        ::PostMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(theirs));
        ::PostMessageW(edit, WM_KILLFOCUS, to_host, 0);
      },
  };
  for (const auto& forge : ways) {
    target->results.clear();
    ASSERT_TRUE(open(request(L"")));
    type(L"mine");
    const HWND e = edit();
    ASSERT_TRUE(test_support::run_on_another_thread([&] { forge(e); }));
    test_support::pump_messages();
    EXPECT_TRUE(target->results.empty()) << "delivered on another program's focus loss";
    focus_goes();
    test_support::pump_messages();
    EXPECT_EQ(target->results, (std::vector<std::wstring>{L"mine"}));
    EXPECT_FALSE(get_xedit().is_open());
  }
}

// The control's own messages read or write where a parameter points (a line's buffer, the selection's ends, a cue
// banner's text, a balloon tip's record), and the system hands them between programs unchanged, so another
// program chooses the address: from another program, sent or posted, they reach nothing (here, blocks of this
// process stay as they were), and the rename goes on with what the user typed.
TEST_F(Editor, AnotherProgramsControlMessagesReachNothing) {
  ASSERT_TRUE(open(request(L"")));
  type(L"ab");
  const HWND e = edit();
  static wchar_t line[16], cue[16];
  static DWORD start, end;
  static const wchar_t theirs[] = L"zz";
  auto fill = [] {
    std::fill(std::begin(line), std::end(line), L'x');
    line[0] = 15;  // EM_GETLINE: the buffer's size in its first word
    std::fill(std::begin(cue), std::end(cue), L'x');
    start = end = 77;
  };
  auto untouched = [] {
    return line[0] == 15 && line[1] == L'x' && cue[0] == L'x' && start == 77 && end == 77;
  };
  const struct {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  } messages[] = {
      {EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)},
      {EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)},
      {0x1502 /* EM_GETCUEBANNER */, reinterpret_cast<WPARAM>(cue), 16},
      {EM_SETSEL, 0, -1},
      {EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(theirs)},
  };
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "sent" : "posted");
    fill();
    ASSERT_TRUE(test_support::run_on_another_thread([&] {
      for (const auto& m : messages) {
        if (sent) {
          ::SendMessageW(e, m.msg, m.wparam, m.lparam);
        } else {
          ::PostMessageW(e, m.msg, m.wparam, m.lparam);
        }
      }
    }));
    test_support::pump_messages();
    EXPECT_TRUE(untouched()) << "the control wrote where another program pointed";
  }
  type(L"c\r");
  test_support::pump_messages();
  EXPECT_EQ(target->results, (std::vector<std::wstring>{L"abc"}));
}

TEST_F(Editor, ARefusedCharacterShowsTheTipUntilTheNextCharacter) {
  ASSERT_TRUE(open(request(L"")));
  type(L"a/");
  EXPECT_EQ(get_xedit().text(), L"a");
  EXPECT_TRUE(get_xedit().refusal_shown());
  // Where the system shows no balloon, the library's notice tip carries the same words.
  if (HWND tip = get_xtips().hwnd()) {
    EXPECT_TRUE(::IsWindowVisible(tip));
    EXPECT_NE(get_xtips().element()->get_name().find(L"\\ / : * ? \" < > |"), std::wstring::npos);
    // ... under the editor, leaving the text being typed in view.
    RECT t{}, e{}, both{};
    ::GetWindowRect(tip, &t);
    ::GetWindowRect(get_xedit().hwnd(), &e);
    EXPECT_FALSE(::IntersectRect(&both, &t, &e));
  }
  type(L"b");
  EXPECT_FALSE(get_xedit().refusal_shown());
  if (HWND tip = get_xtips().hwnd()) EXPECT_FALSE(::IsWindowVisible(tip));
  EXPECT_EQ(get_xedit().text(), L"ab");
  const std::wstring refusal = x_refusal_text();
  EXPECT_EQ(refusal.substr(refusal.find(L"\r\n")), L"\r\n          \\ / : * ? \" < > |");
}

TEST_F(Editor, ItGrowsWithItsTextFromTheAnchorOrWrapsCentredOverTheArea) {
  const int c_height = [] {
    RECT rc{0, 0, 0, 0};
    measure_text(L"C", get_font(12, 100), DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL, rc);
    return rc.bottom - rc.top;
  }();
  xedit_request r = request(L"");
  r.height = c_height;  // no centring across
  ASSERT_TRUE(open(r));
  RECT e = editor_rect();
  EXPECT_EQ(e.bottom - e.top, c_height + 2 * 2) << "an empty editor is one line high";
  EXPECT_EQ(e.left, 300 - 2);
  EXPECT_EQ(e.right - e.left, 120 + 2 * 2) << "at least the minimum width";
  type(L"a rather longer name than fits the area");
  RECT grown = editor_rect();
  EXPECT_EQ(grown.left, e.left) << "a single-line editor grows to the right";
  EXPECT_GT(grown.right, e.right);
  EXPECT_EQ(grown.bottom - grown.top, e.bottom - e.top);

  xedit_request icon = request(L"a rather longer name than fits the area", XEDIT_STYLE_ITEM_ICON);
  icon.width = 80;
  icon.min_width = 0;
  ASSERT_TRUE(open(icon));
  RECT w = editor_rect();
  EXPECT_LE(w.right - w.left, 80 + 2 * 2);
  EXPECT_GT(w.bottom - w.top, 2 * c_height) << "it wraps";
  EXPECT_NEAR((w.left + w.right) / 2.0, 300 + 40, 1.0) << "centred over the area";
}

TEST_F(Editor, ItsWindowsTakeTheStyleTheyAreGivenAndKeepBelowANonLayeredHost) {
  ASSERT_TRUE(open(request(L"Docs")));
  HWND box = get_xedit().hwnd();
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_BORDER);
  EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), static_cast<DWORD>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_EQ(style & 0xFFFF, XEDIT_STYLE_LINE & 0xFFFF);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ex & WS_EX_TOPMOST);
  EXPECT_EQ(::GetWindow(box, GW_OWNER), host.hwnd());
  const DWORD edit_style = static_cast<DWORD>(::GetWindowLongPtrW(edit(), GWL_STYLE));
  EXPECT_FALSE(edit_style & WS_POPUP);
  EXPECT_TRUE(edit_style & WS_CHILD);
  EXPECT_EQ(edit_style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), static_cast<DWORD>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_EQ(edit_style & 0xFFFF, XEDIT_STYLE_LINE & 0xFFFF);
  EXPECT_FALSE(get_xedit().keeps_below()) << "a layered host";

  // A topmost host makes a topmost editor; a host that is not layered keeps it at the bottom.
  test_support::box_host plain;
  ASSERT_TRUE(plain.open(RECT{0, 0, 100, 100}, WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  xedit_request r = request(L"Docs");
  r.host = plain.hwnd();
  ASSERT_TRUE(open(r));
  EXPECT_TRUE(::GetWindowLongPtrW(get_xedit().hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(get_xedit().keeps_below());
  WINDOWPOS pos{};
  pos.hwnd = get_xedit().hwnd();
  pos.hwndInsertAfter = HWND_TOP;
  ::SendMessageW(get_xedit().hwnd(), WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  EXPECT_EQ(pos.hwndInsertAfter, HWND_BOTTOM);
  get_xedit().destroy();
  plain.destroy_window();
}

// Nothing is pumped while an editor is open: tests run side by side on one desktop, and a window another test
// activates would take the focus (and so commit the rename) at the next pump.
TEST_F(Editor, ANewRenameDeliversTheOpenOneFirstAndAGoneHostLeavesNothingHeld) {
  ASSERT_TRUE(open(request(L"One")));
  type(L"!");
  ASSERT_TRUE(open(request(L"Two")));
  EXPECT_EQ(target->results, (std::vector<std::wstring>{L"One!"}));
  EXPECT_EQ(editor_windows(), 1);
  type(L"\r");
  test_support::pump_messages();
  EXPECT_EQ(target->results, (std::vector<std::wstring>{L"One!", L"Two"}));
  EXPECT_EQ(target->holds, (std::vector<LPARAM>{1, 0, 1, 0})) << "held while each editor was open";
  EXPECT_EQ(editor_windows(), 0);
  EXPECT_FALSE(target->is_held());

  // The editor's host goes while it is open: the editor goes with it and lets go of the box.
  test_support::box_host other;
  ASSERT_TRUE(other.open(RECT{0, 0, 100, 100}));
  xedit_request r = request(L"Three");
  r.host = other.hwnd();
  ASSERT_TRUE(open(r));
  other.destroy_window();
  EXPECT_FALSE(get_xedit().is_open());
  EXPECT_EQ(editor_windows(), 0);
  test_support::pump_messages();
  EXPECT_FALSE(target->is_held());
  ASSERT_TRUE(open(request(L"Four")));
  type(L"\r");
  test_support::pump_messages();
  EXPECT_EQ(target->results.back(), L"Four");

  // No host, no editor.
  xedit_request none = request(L"Five");
  none.host = nullptr;
  EXPECT_FALSE(open(none));
}

}  // namespace
