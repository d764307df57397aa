#include "ui/rich_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/clipboard.h"
#include "testing/test_window.h"
#include "testing/ui/ui_test_support.h"
#include "win/clipboard.h"

namespace ui {
namespace {

class RichEditTest : public ui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ui_test::ToolkitTest::SetUp();
    ASSERT_TRUE(host_.Open(R"(<VBox>
        <RichEdit name="edit" height="28" width="160" textpadding="4,0,4,0"/>
        <RichEdit name="other" height="28" width="160"/>
        <Label name="label" height="28"/>
      </VBox>)"));
    edit_ = host_.Find<RichEdit>(L"edit");
    ASSERT_NE(edit_, nullptr);
    edit_->AttachTextChange([this](const EventArgs&) { return ++changes_, true; });
    edit_->AttachReturn([this](const EventArgs&) { return ++returns_, true; });
    edit_->AttachKillFocus([this](const EventArgs&) { return ++kills_, true; });
  }
  void TearDown() override {
    host_.Destroy();
    ui_test::ToolkitTest::TearDown();
  }
  HWND hwnd() { return host_.GetHWND(); }
  void Focus() { host_.SetFocusControl(edit_); }
  void Reset() {
    edit_->SetReadOnly(false);
    edit_->SetPassword(false);
    edit_->SetMaxChar(0);
    host_.SetFocusControl(nullptr);
    changes_ = returns_ = kills_ = 0;
  }
  std::wstring Sel() {
    int a = 0, b = 0;
    edit_->GetSel(a, b);
    return std::to_wstring(a) + L"-" + std::to_wstring(b);
  }
  // Others open the shared clipboard for a moment after each change: both wait for them.
  static void PutOnClipboard(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(win::write_clipboard_text(owner, text, 60000));
  }
  static std::wstring ClipboardText(HWND owner) {
    return win::read_clipboard_text(owner, 60000).value_or(std::wstring());
  }

  ui_test::LayoutHost host_;
  RichEdit* edit_ = nullptr;
  int changes_ = 0, returns_ = 0, kills_ = 0;
};

TEST_F(RichEditTest, KeysAndCharactersEditTheTextWithEvents) {
  const HWND h = host_.GetHWND();
  const struct Case {
    const char* what;
    const wchar_t* start;
    std::function<void(RichEdit&)> setup;
    std::function<void()> act;
    const wchar_t* text;
    const wchar_t* sel;
    int changes;
  } cases[] = {
      {"typing", L"", nullptr, [h] { ui_test::Type(h, L"ab c"); }, L"ab c", L"4-4", 4},
      {"focus selects all, typing replaces", L"old", nullptr, [h] { ui_test::Type(h, L"x"); }, L"x", L"1-1", 1},
      {"backspace", L"abc", nullptr, [h] { ui_test::Key(h, VK_END); ui_test::Key(h, VK_BACK, 0x08); }, L"ab", L"2-2", 1},
      {"delete at the start", L"abc", nullptr, [h] { ui_test::Key(h, VK_HOME); ui_test::Key(h, VK_DELETE); }, L"bc", L"0-0", 1},
      {"shift+left selects", L"abcd", nullptr,
       [h] {
         ui_test::Key(h, VK_END);
         ui_test::HeldKey shift(VK_SHIFT);
         ui_test::Key(h, VK_LEFT);
         ui_test::Key(h, VK_LEFT);
       },
       L"abcd", L"2-4", 0},
      {"ctrl+a then typing", L"abcd", nullptr, [h] { ui_test::Key(h, VK_HOME); ui_test::Type(h, L"\x01z"); }, L"z", L"1-1", 1},
      {"control characters are no text", L"ab", nullptr, [h] { ui_test::Key(h, VK_END); ui_test::Type(h, L"\x02\x1a"); }, L"ab", L"2-2", 0},
      {"read-only", L"keep", [](RichEdit& e) { e.SetReadOnly(true); },
       [h] { ui_test::Type(h, L"x\x08"); ui_test::Key(h, VK_DELETE); }, L"keep", L"0-4", 0},
      {"longest text", L"", [](RichEdit& e) { e.SetMaxChar(3); }, [h] { ui_test::Type(h, L"abcd"); }, L"abc", L"3-3", 3},
      {"enter and tab are the window's", L"ab", nullptr, [h] { ui_test::Key(h, VK_END); ui_test::Type(h, L"\r\t"); }, L"ab", L"2-2", 0},
  };
  for (const Case& c : cases) {
    Reset();
    edit_->SetText(c.start);
    if (c.setup) c.setup(*edit_);
    Focus();
    c.act();
    EXPECT_EQ(edit_->GetText(), c.text) << c.what;
    EXPECT_EQ(Sel(), c.sel) << c.what;
    EXPECT_EQ(changes_, c.changes) << c.what;
  }
  // SetText raises nothing.
  Reset();
  edit_->SetText(L"quiet");
  EXPECT_EQ(changes_, 0);
}

TEST_F(RichEditTest, EnterTabAndClicksElsewhereReachTheCommitEvents) {
  edit_->SetText(L"value");
  Focus();
  ui_test::Key(hwnd(), VK_RETURN);
  EXPECT_EQ(returns_, 1);
  EXPECT_EQ(kills_, 0);
  EXPECT_TRUE(edit_->IsFocused());
  ui_test::Key(hwnd(), VK_TAB);  // the focus goes to the next field
  EXPECT_EQ(kills_, 1);
  EXPECT_EQ(host_.GetFocusControl(), host_.FindControl(L"other"));
  Focus();
  ui_test::Click(hwnd(), host_.FindControl(L"label"));  // a click on something that takes no focus
  EXPECT_EQ(kills_, 2);
  EXPECT_EQ(host_.GetFocusControl(), nullptr);
  Focus();
  edit_->SetVisible(false);  // hidden while focused: it lost the focus
  EXPECT_EQ(kills_, 3);
  EXPECT_EQ(host_.GetFocusControl(), nullptr);
  EXPECT_EQ(returns_, 1);
}

// The window loses the keyboard focus to another window and gets it back (the user went to another program and
// came back): the field keeps its caret, so what is typed next goes behind the text instead of replacing it.
TEST_F(RichEditTest, AWindowThatGetsTheFocusBackKeepsTheFieldsCaret) {
  edit_->SetText(L"abc");
  Focus();
  EXPECT_EQ(Sel(), L"0-3");  // reached anew: all of it selected
  ui_test::Key(hwnd(), VK_END);
  HWND other = test_support::make_plain_window(L"rich_edit_test_other", ::DefWindowProcW, WS_POPUP | WS_VISIBLE);
  ASSERT_NE(other, nullptr);
  ::SetFocus(other);
  EXPECT_EQ(kills_, 1);
  ::SetFocus(hwnd());
  EXPECT_TRUE(edit_->IsFocused());
  EXPECT_EQ(Sel(), L"3-3");
  ui_test::Type(hwnd(), L"d");
  EXPECT_EQ(edit_->GetText(), L"abcd");
  ::DestroyWindow(other);
}

TEST_F(RichEditTest, MouseCaretSelectionAndDoubleClick) {
  edit_->SetText(L"abcdefgh");  // shorter than the field
  const RECT& r = edit_->GetPos();
  const int y = (r.top + r.bottom) / 2;
  auto press = [&](UINT msg, int x) { ::SendMessageW(hwnd(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); };
  press(WM_LBUTTONDOWN, r.left + 2);
  press(WM_LBUTTONUP, r.left + 2);
  EXPECT_TRUE(edit_->IsFocused());
  EXPECT_EQ(Sel(), L"0-0");  // a click places the caret
  press(WM_LBUTTONDOWN, r.left + 2);
  press(WM_MOUSEMOVE, r.right - 2);
  press(WM_LBUTTONUP, r.right - 2);
  EXPECT_EQ(Sel(), L"0-8");  // dragged over all of it
  press(WM_LBUTTONDOWN, r.right - 2);
  press(WM_LBUTTONUP, r.right - 2);
  EXPECT_EQ(Sel(), L"8-8");  // behind the text: its end
  press(WM_LBUTTONDBLCLK, (r.left + r.right) / 2);
  press(WM_LBUTTONUP, (r.left + r.right) / 2);
  EXPECT_EQ(Sel(), L"0-8");
  EXPECT_EQ(changes_, 0);
}

TEST_F(RichEditTest, ClipboardAndThePasswordMask) {
  test_support::clipboard_lock lock;
  edit_->SetText(L"secret words");
  Focus();
  ui_test::Type(hwnd(), L"\x03");  // Ctrl+C with everything selected
  EXPECT_EQ(ClipboardText(hwnd()), L"secret words");
  ui_test::Key(hwnd(), VK_END);
  PutOnClipboard(hwnd(), L" more\r\nnext line");
  ui_test::Type(hwnd(), L"\x16");  // Ctrl+V: the first line only
  EXPECT_EQ(edit_->GetText(), L"secret words more");
  EXPECT_EQ(changes_, 1);
  ui_test::Type(hwnd(), L"\x01\x18");  // cut all
  EXPECT_EQ(edit_->GetText(), L"");
  EXPECT_EQ(ClipboardText(hwnd()), L"secret words more");

  // A password shows masks and never reaches the clipboard.
  edit_->SetPassword(true);
  edit_->SetText(L"hunter2");
  EXPECT_EQ(edit_->GetDisplayText(), std::wstring(7, L'\u25CF'));
  PutOnClipboard(hwnd(), L"unchanged");
  Focus();
  ui_test::Type(hwnd(), L"\x01\x03");
  ui_test::Type(hwnd(), L"\x18");
  EXPECT_EQ(ClipboardText(hwnd()), L"unchanged");
  EXPECT_EQ(edit_->GetText(), L"hunter2");
  EXPECT_EQ(edit_->GetFittedText().find(L'h'), std::wstring::npos);
}

TEST_F(RichEditTest, TheInputMethodsResultArrivesAsText) {
  edit_->SetText(L"");
  Focus();
  // What an input method sends when a word is done; the default handling turns it into characters.
  ::SendMessageW(hwnd(), WM_IME_CHAR, 0x4E2D, 1);
  ::SendMessageW(hwnd(), WM_IME_CHAR, 0x6587, 1);
  EXPECT_TRUE(test_support::pump_until([&] { return edit_->GetText().size() == 2; }));
  EXPECT_EQ(edit_->GetText(), L"\u4E2D\u6587");
  // The composition window's place is asked for without harm.
  ::SendMessageW(hwnd(), WM_IME_STARTCOMPOSITION, 0, 0);
  EXPECT_EQ(edit_->GetText(), L"\u4E2D\u6587");
}

TEST_F(RichEditTest, TextThatDoesNotFitScrollsWhileEditingAndEndsInAnEllipsisOtherwise) {
  const std::wstring long_text = L"C:\\Users\\someone\\AppData\\Roaming\\Tessarine\\cache\\layout";
  edit_->SetText(long_text);
  const std::wstring fitted = edit_->GetFittedText();
  EXPECT_LT(fitted.size(), long_text.size());
  EXPECT_EQ(fitted.substr(fitted.size() - 3), L"...");
  EXPECT_EQ(fitted.substr(0, 3), L"C:\\");
  Focus();
  ui_test::Key(hwnd(), VK_END);
  EXPECT_GT(edit_->GetScrollX(), 0);  // the caret's end of the text is in sight
  ui_test::Key(hwnd(), VK_HOME);
  EXPECT_EQ(edit_->GetScrollX(), 0);
  ui_test::Key(hwnd(), VK_END);
  host_.SetFocusControl(nullptr);
  EXPECT_EQ(edit_->GetScrollX(), 0);  // unfocused: from the start again
  edit_->SetText(L"short");
  EXPECT_EQ(edit_->GetFittedText(), L"short");
}

}  // namespace
}  // namespace ui
