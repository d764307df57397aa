/*
 * Runs small window classes against real Win32 windows and compares what their handlers recorded
 * with what was sent. A test creates a window, sends messages straight to its handle, then checks
 * the result, the recorded log and the state of the handle. The message map tests share g_log, so
 * they clear it just before the messages they measure. Classes that delete themselves in
 * on_final_message are made with new and write to a record owned by the test, which has to outlive
 * them. Where a second thread sends, the test thread owns the windows and must pump messages until
 * that thread reports it is done; joining first would leave both threads waiting.
 */
#include "win/window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/pump.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace {

// What the handlers saw, in order.
std::vector<std::string> g_log;

// A top-level window to hold child controls.
class host_window : public win::window_impl {
  // The map has no entries, so the host adds no behaviour of its own to the controls placed in it.
  WIN_DECLARE_WND_CLASS(L"win_test_host")
  WIN_DECLARE_WND_TRAITS(WS_OVERLAPPEDWINDOW, 0)
  WIN_BEGIN_MSG_MAP(host_window)
  WIN_END_MSG_MAP()
};

// ---- message maps ----

class helper_map : public win::message_map {
  // Not a window: it has a map but no handle, and gets messages only through the chain entry in
  // mapped_window.
  WIN_BEGIN_MSG_MAP(helper_map)
    WIN_MESSAGE_HANDLER(WM_APP + 40, on_member)
  WIN_END_MSG_MAP()
  LRESULT on_member(UINT, WPARAM, LPARAM, bool&) {
    g_log.push_back("member");
    return 40;
  }
};

// Supplies the far end of the chains in mapped_window. WM_APP + 30 is in both maps with different
// results, 30 from the main map and 130 from map 1, so the result tells which map answered. WM_APP
// + 31 is in the main map only.
class base_window : public win::window_impl {
  WIN_DECLARE_WND_CLASS(L"win_test_base")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(base_window)
    WIN_MESSAGE_HANDLER(WM_APP + 30, on_base)
    WIN_MESSAGE_HANDLER(WM_APP + 31, on_base)
  WIN_ALT_MSG_MAP(1)
    WIN_MESSAGE_HANDLER(WM_APP + 30, on_base_alt)
  WIN_END_MSG_MAP()
  LRESULT on_base(UINT, WPARAM, LPARAM, bool&) {
    g_log.push_back("base");
    return 30;
  }
  LRESULT on_base_alt(UINT, WPARAM, LPARAM, bool&) {
    g_log.push_back("base_alt");
    return 130;
  }
};

// The order of the entries is part of what is tested, since the first match that leaves handled
// true ends the search. The chain entries stand last so that this class can answer before helper_
// and base_window: WM_APP + 31 stops at on_override and never reaches on_base. Moving the chain to
// the base class up would change that row of the table.
class mapped_window : public base_window {
  WIN_DECLARE_WND_CLASS(L"win_test_mapped")
  WIN_BEGIN_MSG_MAP(mapped_window)
    WIN_MESSAGE_HANDLER(WM_APP, on_app)
    WIN_MESSAGE_HANDLER(WM_APP + 1, on_pass)  // lets the next entry answer
    WIN_MESSAGE_HANDLER(WM_APP + 1, on_second)
    WIN_MESSAGE_HANDLER(WM_SETTEXT, on_pass)  // lets DefWindowProc store the text
    WIN_MESSAGE_HANDLER(WM_APP + 31, on_override)
    WIN_MESSAGE_RANGE_HANDLER(WM_APP + 10, WM_APP + 19, on_range)
    WIN_COMMAND_HANDLER(100, 5, on_command)
    WIN_COMMAND_ID_HANDLER(101, on_command_id)
    WIN_COMMAND_CODE_HANDLER(9, on_command_code)
    WIN_COMMAND_RANGE_HANDLER(200, 209, on_command_range)
    WIN_NOTIFY_HANDLER(300, 7, on_notify)
    WIN_NOTIFY_ID_HANDLER(301, on_notify_id)
    WIN_NOTIFY_CODE_HANDLER(8, on_notify_code)
    WIN_CHAIN_MSG_MAP_MEMBER(helper_)
    WIN_CHAIN_MSG_MAP(base_window)
  WIN_ALT_MSG_MAP(1)
    WIN_CHAIN_MSG_MAP_ALT(base_window, 1)
  WIN_END_MSG_MAP()

  LRESULT on_app(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    g_log.push_back("app");
    // The sum takes in all three arguments, so one that is lost or swapped for another value shows
    // in the result: WM_APP with 3 and 4 gives 0 + 3 + 4 = 7.
    return static_cast<LRESULT>(msg - WM_APP + wparam + lparam);
  }
  LRESULT on_pass(UINT, WPARAM, LPARAM, bool& handled) {
    g_log.push_back("pass");
    // Clearing handled makes the map go on as if this entry had not matched. For WM_APP + 1 the
    // next entry then answers 2; for WM_SETTEXT no other entry matches and the message falls
    // through to the default procedure.
    handled = false;
    return 999;  // dropped
  }
  LRESULT on_second(UINT, WPARAM, LPARAM, bool&) {
    g_log.push_back("second");
    return 2;
  }
  LRESULT on_override(UINT, WPARAM, LPARAM, bool&) {
    g_log.push_back("override");
    return 31;
  }
  LRESULT on_range(UINT msg, WPARAM, LPARAM, bool&) {
    g_log.push_back("range");
    return static_cast<LRESULT>(msg - WM_APP);
  }
  LRESULT on_command(WORD code, WORD id, HWND, bool&) {
    g_log.push_back("command");
    // Packs both words into one number, so swapped arguments would be noticed: id 100 with code 5
    // gives 1005, whereas the two exchanged would give 150.
    return id * 10 + code;
  }
  LRESULT on_command_id(WORD code, WORD id, HWND, bool&) {
    g_log.push_back("command_id");
    return id * 10 + code;
  }
  LRESULT on_command_code(WORD code, WORD id, HWND, bool&) {
    g_log.push_back("command_code");
    return id * 10 + code;
  }
  LRESULT on_command_range(WORD, WORD id, HWND control, bool&) {
    g_log.push_back("command_range");
    // The handle is only compared, never used, so it need not belong to a window. It checks that
    // the LPARAM of WM_COMMAND arrives as the control; a mismatch gives -1, which no expected row
    // contains.
    return control == reinterpret_cast<HWND>(0x1234) ? id : -1;
  }
  LRESULT on_notify(int id, NMHDR* header, bool&) {
    g_log.push_back("notify");
    // The id comes from the map and the code from the header, so the result covers both paths: 300
    // * 10 + 7 = 3007.
    return id * 10 + static_cast<int>(header->code);
  }
  LRESULT on_notify_id(int id, NMHDR* header, bool&) {
    g_log.push_back("notify_id");
    return id * 10 + static_cast<int>(header->code);
  }
  LRESULT on_notify_code(int id, NMHDR* header, bool&) {
    g_log.push_back("notify_code");
    return id * 10 + static_cast<int>(header->code);
  }

 private:
  helper_map helper_;
};

// Sends a notification to the window as if it were its own child control. The id goes into both
// WPARAM and the header, as a real control would do it.
LRESULT send_notify(HWND hwnd, UINT_PTR id, UINT code) {
  NMHDR header{};
  header.hwndFrom = hwnd;
  header.idFrom = id;
  header.code = code;
  // The header may live on the stack because SendMessageW returns only after the handler has
  // finished with it. A posted message would leave the pointer dangling.
  return SendMessageW(hwnd, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
}

TEST(MessageMap, RoutesEachMessageToTheFirstMatchingEntry) {
  mapped_window w;
  ASSERT_NE(w.create(nullptr), nullptr);
  struct row {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
    std::vector<std::string> log;
  };
  // MAKEWPARAM takes the control id as the low word and the notification code as the high word.
  // The ranges are checked at their edges: WM_APP + 19 is the last message inside and WM_APP + 20
  // the first outside, and id 210 lies one past the command range 200 to 209. Rows with an empty
  // log expect 0 from the default procedure.
  const row rows[] = {
      {WM_APP, 3, 4, 7, {"app"}},
      {WM_APP + 1, 0, 0, 2, {"pass", "second"}},  // handled = false: the next entry answers
      {WM_APP + 10, 0, 0, 10, {"range"}},
      {WM_APP + 19, 0, 0, 19, {"range"}},
      {WM_APP + 20, 0, 0, 0, {}},  // past the range: DefWindowProc
      {WM_COMMAND, MAKEWPARAM(100, 5), 0, 1005, {"command"}},
      {WM_COMMAND, MAKEWPARAM(100, 6), 0, 0, {}},  // same id, other code
      {WM_COMMAND, MAKEWPARAM(101, 77), 0, 1087, {"command_id"}},
      {WM_COMMAND, MAKEWPARAM(55, 9), 0, 559, {"command_code"}},
      {WM_COMMAND, MAKEWPARAM(205, 0), 0x1234, 205, {"command_range"}},
      {WM_COMMAND, MAKEWPARAM(210, 0), 0x1234, 0, {}},
      {WM_APP + 30, 0, 0, 30, {"base"}},       // chained to the base class
      {WM_APP + 31, 0, 0, 31, {"override"}},   // the derived entry comes first
      {WM_APP + 40, 0, 0, 40, {"member"}},     // chained to a member
  };
  for (const row& r : rows) {
    // Creation and the previous row may have logged entries; each row must see its own alone.
    g_log.clear();
    EXPECT_EQ(SendMessageW(w.hwnd(), r.msg, r.wparam, r.lparam), r.result) << "message " << r.msg << " " << r.wparam;
    EXPECT_EQ(g_log, r.log) << "message " << r.msg << " " << r.wparam;
  }

  g_log.clear();
  EXPECT_EQ(send_notify(w.hwnd(), 300, 7), 3007);
  EXPECT_EQ(send_notify(w.hwnd(), 300, 6), 0);  // same id, other code
  EXPECT_EQ(send_notify(w.hwnd(), 301, 1), 3011);
  // Id 42 has no entry of its own, so the match rests on code 8 alone: 42 * 10 + 8 = 428.
  EXPECT_EQ(send_notify(w.hwnd(), 42, 8), 428);
  // Four notifications were sent but three entries are expected, because id 300 with code 6
  // matches nothing.
  EXPECT_EQ(g_log, (std::vector<std::string>{"notify", "notify_id", "notify_code"}));
}

TEST(MessageMap, FallThroughReachesTheDefaultProcedure) {
  mapped_window w;
  ASSERT_NE(w.create(nullptr), nullptr);
  g_log.clear();
  EXPECT_TRUE(w.set_text(L"kept by DefWindowProc"));
  EXPECT_EQ(g_log, std::vector<std::string>{"pass"});
  // The text can only have been stored by the default procedure, as on_pass does nothing but log
  // and decline.
  EXPECT_EQ(w.text(), L"kept by DefWindowProc");
}

// Calls the map directly, with no window created and a null handle, which works because the
// handlers reached here use neither. Map 1 of mapped_window chains to map 1 of base_window, so
// WM_APP + 30 gives 130 instead of 30. WM_APP + 31 is found in the main maps but not in map 1, and
// map 2 does not exist; both report false.
TEST(MessageMap, AlternateMapIsChosenByMapId) {
  mapped_window w;
  LRESULT result = 0;
  g_log.clear();
  EXPECT_TRUE(w.process_window_message(nullptr, WM_APP + 30, 0, 0, result, 1));
  EXPECT_EQ(result, 130);
  EXPECT_FALSE(w.process_window_message(nullptr, WM_APP + 31, 0, 0, result, 1));
  EXPECT_FALSE(w.process_window_message(nullptr, WM_APP + 30, 0, 0, result, 2));
  EXPECT_EQ(g_log, std::vector<std::string>{"base_alt"});
}

// ---- superclassing ----

class super_edit : public win::window_impl {
  // A window class built on the system's EDIT. Handlers here run before the control's own
  // procedure, and one that sets handled to false passes the message on to it.
  WIN_DECLARE_WND_SUPERCLASS(L"win_test_edit", L"EDIT")
  WIN_BEGIN_MSG_MAP(super_edit)
    WIN_MESSAGE_HANDLER(WM_CHAR, on_char)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_key_down)
    WIN_MESSAGE_HANDLER(WM_SETTEXT, on_set_text)
  WIN_END_MSG_MAP()

  LRESULT on_char(UINT, WPARAM wparam, LPARAM, bool& handled) {
    // Recorded before the decision below, so chars also holds the characters the edit never
    // receives.
    chars += static_cast<wchar_t>(wparam);
    handled = wparam == L'#';  // swallow '#', let the edit have the rest
    return 0;
  }
  LRESULT on_key_down(UINT, WPARAM wparam, LPARAM, bool& handled) {
    keys.push_back(static_cast<UINT>(wparam));
    handled = false;
    return 0;
  }
  LRESULT on_set_text(UINT, WPARAM, LPARAM lparam, bool& handled) {
    // The pointer is good only while the message is being handled, so the text is copied into a
    // string. It is read without a null check; senders have to pass a string.
    set_texts.emplace_back(reinterpret_cast<const wchar_t*>(lparam));
    handled = false;
    return 0;
  }
  std::wstring chars;
  std::vector<UINT> keys;
  std::vector<std::wstring> set_texts;
};

TEST(Superclass, EditStillEditsAndTheMapSeesItsMessagesFirst) {
  host_window host;
  ASSERT_NE(host.create(nullptr), nullptr);
  super_edit edit;
  const RECT rc{0, 0, 200, 24};
  ASSERT_NE(edit.create(host.hwnd(), &rc, L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 7), nullptr);
  EXPECT_EQ(edit.class_name(), L"win_test_edit");
  EXPECT_EQ(edit.control_id(), 7);

  EXPECT_TRUE(edit.set_text(L"ab"));
  // Exactly one entry also shows that the empty title given to create did not arrive as a
  // WM_SETTEXT.
  ASSERT_EQ(edit.set_texts.size(), 1u);
  EXPECT_EQ(edit.set_texts[0], L"ab");
  EXPECT_EQ(edit.text(), L"ab");

  // Puts the caret behind "ab". Then 'c' is inserted, '#' is swallowed and 'd' is inserted, giving
  // "abcd"; VK_HOME moves the caret to the front, so 'x' ends up first. WM_KEYDOWN is sent
  // directly and no message loop translates it, so it adds no character to chars.
  edit.send_message(EM_SETSEL, 2, 2);
  for (wchar_t c : std::wstring(L"c#d")) edit.send_message(WM_CHAR, c, 1);
  edit.send_message(WM_KEYDOWN, VK_HOME, 1);
  edit.send_message(WM_CHAR, L'x', 1);
  EXPECT_EQ(edit.chars, L"c#dx");
  EXPECT_EQ(edit.keys, std::vector<UINT>{VK_HOME});
  EXPECT_EQ(edit.text(), L"xabcd");  // the edit's own procedure moved the caret and inserted the text
}

class super_hotkey : public win::window_impl {
  WIN_DECLARE_WND_SUPERCLASS(L"win_test_hotkey", HOTKEY_CLASSW)
  WIN_BEGIN_MSG_MAP(super_hotkey)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
  WIN_END_MSG_MAP()
  LRESULT on_kill_focus(UINT, WPARAM, LPARAM, bool& handled) {
    // Counts the message and lets the control have it, since the hotkey control does its own work
    // on losing focus.
    ++kill_focus;
    handled = false;
    return 0;
  }
  int kill_focus = 0;
};

// An empty map leaves every message to the list view, so the test shows that superclassing alone
// keeps the control working.
class super_list : public win::window_impl {
  WIN_DECLARE_WND_SUPERCLASS(L"win_test_list", WC_LISTVIEWW)
  WIN_BEGIN_MSG_MAP(super_list)
  WIN_END_MSG_MAP()
};

TEST(Superclass, CommonControlsKeepTheirBehaviour) {
  host_window host;
  ASSERT_NE(host.create(nullptr), nullptr);
  const RECT rc{0, 0, 100, 20};

  super_hotkey hotkey;
  ASSERT_NE(hotkey.create(host.hwnd(), &rc), nullptr);
  // The low byte holds the virtual key and the high byte the modifier flags. Reading the same word
  // back shows that the control's private messages pass through the empty part of the map
  // unchanged.
  hotkey.send_message(HKM_SETHOTKEY, MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT));
  EXPECT_EQ(LOWORD(hotkey.send_message(HKM_GETHOTKEY)), MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT));
  hotkey.send_message(WM_KILLFOCUS);
  EXPECT_EQ(hotkey.kill_focus, 1);

  super_list list;
  const RECT lrc{0, 30, 200, 200};
  ASSERT_NE(list.create(host.hwnd(), &lrc, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT), nullptr);
  EXPECT_EQ(list.class_name(), L"win_test_list");
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 100;
  // Both inserts return the index of the new column or item, so 0 means success here; failure
  // would be -1.
  EXPECT_EQ(list.send_message(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)), 0);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<wchar_t*>(L"one");
  EXPECT_EQ(list.send_message(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(list.send_message(LVM_GETITEMCOUNT), 1);
}

// Checks the failure twice: through create, which must return null and leave the object without a
// handle, and through register_window_class directly, which must return 0 for a class whose
// original cannot be found.
TEST(Superclass, UnknownOriginalClassFailsCleanly) {
  class bad : public win::window_impl {
    WIN_DECLARE_WND_SUPERCLASS(L"win_test_bad", L"no_such_class_here")
  } w;
  EXPECT_EQ(w.create(nullptr), nullptr);
  EXPECT_EQ(w.hwnd(), nullptr);
  win::window_class wc;
  wc.name = L"win_test_bad";
  wc.superclass_of = L"no_such_class_here";
  EXPECT_EQ(win::register_window_class(wc), 0);
}

// ---- subclassing ----

class edit_filter : public win::window_impl {
 public:
  // The given character is kept from the window and from older subclasses; the rest pass. With 0
  // no printable character is swallowed, which makes the filter a plain observer.
  explicit edit_filter(wchar_t swallow) : swallow_(swallow) {}
  WIN_BEGIN_MSG_MAP(edit_filter)
    WIN_MESSAGE_HANDLER(WM_CHAR, on_char)
  WIN_END_MSG_MAP()
  LRESULT on_char(UINT, WPARAM wparam, LPARAM, bool& handled) {
    seen += static_cast<wchar_t>(wparam);
    handled = static_cast<wchar_t>(wparam) == swallow_;
    return 0;
  }
  // Counts calls rather than setting a flag, so that a second final message for the same window
  // would show. Releasing a window with unsubclass_window must not get here.
  void on_final_message(HWND hwnd) override {
    ++finals;
    final_hwnd = hwnd;
  }
  std::wstring seen;
  int finals = 0;
  HWND final_hwnd = nullptr;

 private:
  wchar_t swallow_;
};

// Sends the characters synchronously, so the window needs neither the focus nor a message loop,
// and its text can be checked as soon as this returns.
void type(HWND hwnd, const std::wstring& text) {
  for (wchar_t c : text) SendMessageW(hwnd, WM_CHAR, c, 1);
}

TEST(Subclass, ExistingWindowPassesThroughTheMapAndCanBeReleased) {
  host_window host;
  ASSERT_NE(host.create(nullptr), nullptr);
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 24, host.hwnd(), nullptr,
                              nullptr, nullptr);
  ASSERT_NE(edit, nullptr);

  edit_filter no_x(L'x'), no_y(L'y');
  ASSERT_TRUE(no_x.subclass_window(edit));
  // Refused even though it is the same window; the first subclassing stays in force.
  EXPECT_FALSE(no_x.subclass_window(edit));  // one window per object
  ASSERT_TRUE(no_y.subclass_window(edit));
  // no_y comes first: it sees a, x, b, y, c and swallows 'y'. no_x gets a, x, b, c and swallows
  // 'x', so the edit receives a, b, c.
  type(edit, L"axbyc");
  EXPECT_EQ(win::window(edit).text(), L"abc");
  EXPECT_EQ(no_y.seen, L"axbyc");  // the newest subclass sees everything first
  EXPECT_EQ(no_x.seen, L"axbc");   // 'y' never reached the older one

  // Removing the older subclass first leaves the newer one working.
  EXPECT_EQ(no_x.unsubclass_window(), edit);
  EXPECT_EQ(no_x.hwnd(), nullptr);
  // With no_x gone, 'x' reaches the edit while no_y still swallows 'y', so "abc" becomes "abcx".
  type(edit, L"xy");
  EXPECT_EQ(win::window(edit).text(), L"abcx");
  EXPECT_EQ(no_x.seen, L"axbc");

  EXPECT_EQ(no_y.unsubclass_window(), edit);
  type(edit, L"y");
  EXPECT_EQ(win::window(edit).text(), L"abcxy");
  EXPECT_EQ(no_x.finals + no_y.finals, 0);  // unsubclassing is not the end of the window
  DestroyWindow(edit);
}

TEST(Subclass, DestroyedWindowSendsTheFinalMessageOnce) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 200, 24, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  edit_filter filter(0);
  ASSERT_TRUE(filter.subclass_window(edit));
  DestroyWindow(edit);
  EXPECT_EQ(filter.finals, 1);
  EXPECT_EQ(filter.final_hwnd, edit);
  EXPECT_EQ(filter.hwnd(), nullptr);
  // The destruction has already detached the object, so there is nothing left to release and null
  // is returned.
  EXPECT_EQ(filter.unsubclass_window(), nullptr);
}

// A subclassing object that goes out of scope lets go of its window without destroying it, unlike
// an object that created its window. Inside the block 'x' is swallowed and the text is "a";
// afterwards the edit gets it and the text is "ax".
TEST(Subclass, ObjectDestroyedFirstLeavesTheWindowWorking) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 200, 24, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  {
    edit_filter filter(L'x');
    ASSERT_TRUE(filter.subclass_window(edit));
    type(edit, L"ax");
  }
  type(edit, L"x");
  EXPECT_TRUE(IsWindow(edit));
  EXPECT_EQ(win::window(edit).text(), L"ax");
  DestroyWindow(edit);
}

// ---- final message ----

struct life_record {
  // Kept outside the window object because self_owned deletes itself, and a test could not read
  // its members afterwards.
  int finals = 0;
  int destructors = 0;
  HWND final_hwnd = nullptr;
  // Tells whether hwnd() was already null when the final message ran.
  bool hwnd_cleared_at_final = false;
  std::vector<std::string> order;
};

// Owns itself once its window exists, as the program's pop-ups and hosts do.
class self_owned : public win::window_impl {
 public:
  // Keeps a reference to rec, which must live until the destructor has run. With fail_create the
  // WM_CREATE handler returns -1, which makes CreateWindowEx destroy the window and return null.
  explicit self_owned(life_record& rec, bool fail_create = false) : rec_(rec), fail_create_(fail_create) {}
  ~self_owned() override { ++rec_.destructors; }

  WIN_DECLARE_WND_CLASS(L"win_test_self_owned")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(self_owned)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_APP, on_destroy_self)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
  WIN_END_MSG_MAP()

  LRESULT on_create(UINT, WPARAM, LPARAM, bool&) { return fail_create_ ? -1 : 0; }
  // Destroys the window from inside a handler and keeps using the object afterwards.
  LRESULT on_destroy_self(UINT, WPARAM, LPARAM, bool&) {
    // DestroyWindow is synchronous: WM_DESTROY and WM_NCDESTROY have been handled when it returns.
    // The final message must be held back until this handler ends; if it ran inside the call, the
    // lines below would use a deleted object.
    DestroyWindow(hwnd());
    rec_.order.push_back(hwnd() != nullptr ? "handler ends, object alive" : "handler ends, hwnd gone");
    // Writes to the object on purpose after the window is gone. The member is volatile so that the
    // write is really made.
    touched_ = 1;
    return 5;
  }
  LRESULT on_close(UINT, WPARAM, LPARAM, bool& handled) {
    rec_.order.push_back("close");
    handled = false;  // DefWindowProc destroys the window
    return 0;
  }
  void on_final_message(HWND hwnd) override {
    ++rec_.finals;
    rec_.final_hwnd = hwnd;
    // The parameter hides the member function of the same name, so the member is reached through
    // this.
    rec_.hwnd_cleared_at_final = this->hwnd() == nullptr;
    rec_.order.push_back("final");
    // Has to be the last statement, as every member, rec_ included, is gone after it.
    delete this;
  }

 private:
  life_record& rec_;
  bool fail_create_;
  volatile int touched_ = 0;
};

TEST(FinalMessage, CalledOnceAfterDestroyAndTheObjectMayDeleteItself) {
  life_record rec;
  auto* w = new self_owned(rec);
  HWND hwnd = w->create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The property holds a pointer to the window_impl part. Casting to that base before HANDLE
  // matters, because the conversion to an untyped pointer adjusts nothing and the base need not
  // share the address of the whole object.
  EXPECT_EQ(GetPropW(hwnd, L"win.window_impl"), static_cast<HANDLE>(static_cast<win::window_impl*>(w)));
  // w is deleted during this call. From here on the test uses only the saved handle value and rec.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(rec.finals, 1);
  EXPECT_EQ(rec.destructors, 1);
  EXPECT_EQ(rec.final_hwnd, hwnd);
  EXPECT_TRUE(rec.hwnd_cleared_at_final);
  EXPECT_EQ(rec.order, (std::vector<std::string>{"close", "final"}));
}

TEST(FinalMessage, WaitsUntilTheHandlerThatDestroyedTheWindowReturns) {
  life_record rec;
  auto* w = new self_owned(rec);
  HWND hwnd = w->create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The handler's 5 still reaches the sender, although the window was destroyed before the handler
  // returned.
  EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 5);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(rec.finals, 1);
  EXPECT_EQ(rec.destructors, 1);
  // The handler still had its object after DestroyWindow; the final message came afterwards.
  EXPECT_EQ(rec.order, (std::vector<std::string>{"handler ends, object alive", "final"}));
}

TEST(FinalMessage, FailedCreationEndsWithTheFinalMessage) {
  life_record rec;
  auto* w = new self_owned(rec, /*fail_create=*/true);
  // The object has already deleted itself when create returns null, so the caller must neither
  // delete nor use w.
  EXPECT_EQ(w->create(nullptr), nullptr);
  EXPECT_EQ(rec.finals, 1);
  EXPECT_EQ(rec.destructors, 1);
}

// Leaves on_final_message alone and does not delete itself, so it can live on the stack. The
// answer 77 shows that a message reached the object.
class plain_window : public win::window_impl {
  WIN_DECLARE_WND_CLASS(L"win_test_plain")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(plain_window)
    WIN_MESSAGE_HANDLER(WM_APP, on_app)
  WIN_END_MSG_MAP()
  LRESULT on_app(UINT, WPARAM, LPARAM, bool&) { return 77; }
};

TEST(FinalMessage, ObjectDestroyedBeforeItsWindowTakesTheWindowAlong) {
  HWND hwnd = nullptr;
  {
    // Leaving the block destroys the object while its window still exists. The handle is kept
    // outside so that it can be tested afterwards.
    plain_window w;
    hwnd = w.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 77);
  }
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(FinalMessage, ObjectCanCreateAgainAfterItsWindowIsGone) {
  plain_window w;
  HWND first = w.create(nullptr);
  ASSERT_NE(first, nullptr);
  // The refused call must leave the first window attached; the object can create again once that
  // window has been destroyed and hwnd() is null.
  EXPECT_EQ(w.create(nullptr), nullptr);  // one window at a time
  DestroyWindow(first);
  EXPECT_EQ(w.hwnd(), nullptr);
  HWND second = w.create(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SendMessageW(second, WM_APP, 0, 0), 77);
  EXPECT_EQ(w.hwnd(), second);
}

TEST(Window, DefaultsAndCreateParameters) {
  class child : public win::window_impl {
    WIN_DECLARE_WND_CLASS(L"win_test_child")
   public:
    WIN_BEGIN_MSG_MAP(child)
      WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_END_MSG_MAP()
    LRESULT on_create(UINT, WPARAM, LPARAM lparam, bool&) {
      // The last argument of create must reach WM_CREATE unchanged, even though the framework also
      // has to connect the new window with its object.
      param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
      return 0;
    }
    void* param = nullptr;
  };
  host_window host;
  ASSERT_NE(host.create(nullptr, nullptr, L"host"), nullptr);
  EXPECT_EQ(host.text(), L"host");
  EXPECT_EQ(host.style() & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  child c;
  int marker = 0;
  const RECT rc{10, 20, 110, 70};
  // Passing 0 for both styles asks for the defaults, whose upper bits are checked below.
  ASSERT_NE(c.create(host.hwnd(), &rc, nullptr, 0, 0, 55, &marker), nullptr);
  EXPECT_EQ(c.param, &marker);
  // The mask drops the low 16 bits, whose meaning depends on the window class. The rest adds up as
  // 0x40000000 + 0x10000000 + 0x04000000 + 0x02000000.
  EXPECT_EQ(c.style() & 0xFFFF0000u, 0x56000000u);  // WS_CHILD|WS_VISIBLE|WS_CLIPSIBLINGS|WS_CLIPCHILDREN
  EXPECT_EQ(c.control_id(), 55);
  EXPECT_EQ(c.parent(), host.hwnd());
  // The client area starts at 0, 0, so its right and bottom are the size: 110 - 10 = 100 and 70 -
  // 20 = 50.
  const RECT client = c.client_rect();
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 50);
  EXPECT_EQ(host.child(55), c.hwnd());
  const RECT on_screen = c.client_to_screen(client);
  const RECT window = c.window_rect();
  EXPECT_TRUE(EqualRect(&on_screen, &window));  // no border: client area and window coincide
  const RECT back = host.screen_to_client(window);
  EXPECT_TRUE(EqualRect(&back, &rc));
}

}  // namespace

namespace {

// Notes what it takes of its own destruction, and deletes itself at its final message.
class teardown_window : public win::window_impl {
 public:
  // Keeps a reference to the log, which must outlive the window, and its own copy of the name,
  // which tells parent and child apart in the shared log.
  teardown_window(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

  WIN_DECLARE_WND_CLASS(L"win_test_teardown")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(teardown_window)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
  WIN_END_MSG_MAP()

 protected:
  // A close request may come from anybody.
  win::outside_table outside_messages() const override {
    // A row gives the first and last message of a range and how it may arrive from outside; here
    // the range is the single message WM_CLOSE. The array is static, so it outlives the call.
    static const win::outside_row rows[] = {{WM_CLOSE, WM_CLOSE, win::from::sent_or_posted}};
    return rows;
  }

 private:
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
    log_.push_back(name_ + " destroy");
    handled = false;
    return 0;
  }
  void on_final_message(HWND) override {
    log_.push_back(name_ + " final");
    delete this;
  }
  std::vector<std::string>& log_;
  std::string name_;
};

size_t count(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
}

// Anybody can send, send as a notice or post WM_DESTROY and WM_NCDESTROY to a window; only its real destruction
// reaches the object (a copy would free it, or empty the window, while the window lives on). A close request sent
// from another thread still ends it, its child window with it.
TEST(Teardown, OnlyTheWindowsRealDestructionReachesItsObject) {
  std::vector<std::string> log;
  auto* parent = new teardown_window(log, "parent");
  HWND p = parent->create(nullptr);
  ASSERT_NE(p, nullptr);
  auto* child = new teardown_window(log, "child");
  // WS_CHILD makes c a real child of p, so destroying p destroys it as well.
  HWND c = child->create(p, nullptr, nullptr, WS_CHILD);
  ASSERT_NE(c, nullptr);

  std::atomic<bool> done{false};
  // Two windows, two messages and three ways of delivery make twelve copies. SendMessageW blocks
  // this thread until the test thread handles the message, hence the pumping before the join.
  std::thread other([&] {
    for (HWND h : {c, p}) {
      for (UINT m : {UINT{WM_DESTROY}, UINT{WM_NCDESTROY}}) {
        SendMessageW(h, m, 0, 0);
        SendNotifyMessageW(h, m, 0, 0);
        PostMessageW(h, m, 0, 0);
      }
    }
    done = true;
  });
  EXPECT_TRUE(test_support::pump_until([&] { return done.load(); }));
  other.join();
  // Posted copies may still be in the queue when the thread ends. They have to be delivered before
  // the empty log proves anything.
  test_support::pump_pending();
  SendMessageW(c, WM_NCDESTROY, 0, 0);  // and a send of this thread that is no destruction
  SendMessageW(p, WM_DESTROY, 0, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(parent->hwnd(), p);
  EXPECT_EQ(child->hwnd(), c);

  // Must be reset before the new thread starts. Left true, it would end the pumping at once, and
  // join would wait for a thread that is itself waiting for its send to be answered.
  done = false;
  std::thread closer([&] {
    SendMessageW(p, WM_CLOSE, 0, 0);
    done = true;
  });
  EXPECT_TRUE(test_support::pump_until([&] { return done.load(); }));
  closer.join();
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  // Checks that each entry occurs once, not their order. Both objects have deleted themselves by
  // now, so parent and child must not be used any more.
  for (const char* entry : {"parent destroy", "parent final", "child destroy", "child final"}) {
    EXPECT_EQ(count(log, entry), 1u) << entry;
  }
}

// Created as a child of another program's window, a window takes that program's sends while CreateWindowEx runs.
// A teardown copy sent, sent as a notice or posted meanwhile ends neither the creation nor the object; only the
// creation's own refusal (FailedCreationEndsWithTheFinalMessage) does.
TEST(Teardown, CopiesDuringTheCreationEndNothing) {
  class takes_sends_while_created : public win::window_impl {
   public:
    explicit takes_sends_while_created(std::vector<std::string>& log) : log_(log) {}
    WIN_DECLARE_WND_CLASS(L"win_test_takes_sends_while_created")
    WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
    WIN_BEGIN_MSG_MAP(takes_sends_while_created)
      WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
      WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_END_MSG_MAP()

   private:
    LRESULT on_create(UINT, WPARAM, LPARAM, bool&) {
      // The handle is already known to the object during WM_CREATE. It is copied so that the other
      // thread uses a plain value and does not touch the object.
      HWND self = hwnd();
      std::atomic<bool> done{false};
      std::thread other([&] {
        for (UINT m : {UINT{WM_DESTROY}, UINT{WM_NCDESTROY}}) {
          SendMessageW(self, m, 0, 0);
          SendNotifyMessageW(self, m, 0, 0);
          PostMessageW(self, m, 0, 0);
        }
        done = true;
      });
      // Pumps inside the WM_CREATE handler, so the copies arrive while CreateWindowEx is still
      // running further up the stack.
      test_support::pump_until([&] { return done.load(); });
      other.join();
      test_support::pump_pending();
      // Lets the creation go on; a result of -1 would refuse it.
      return 0;
    }
    LRESULT on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
      log_.push_back("destroy");
      handled = false;
      return 0;
    }
    void on_final_message(HWND) override {
      log_.push_back("final");
      delete this;
    }
    std::vector<std::string>& log_;
  };
  std::vector<std::string> log;
  auto* w = new takes_sends_while_created(log);
  HWND h = w->create(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w->hwnd(), h);
  // The real destruction is recorded once, as "destroy" and then "final", after which w is
  // deleted.
  DestroyWindow(h);
  EXPECT_EQ(log, (std::vector<std::string>{"destroy", "final"}));
}

// A window taken over as one that only its owner ends (a tooltip) drops close requests, and goes with its owner.
TEST(Teardown, AnOwnerEndedWindowTakesNoCloseRequest) {
  plain_window owner;
  HWND o = owner.create(nullptr);
  ASSERT_NE(o, nullptr);
  // For a window with WS_POPUP the parent argument names the owner, and the system destroys owned
  // windows together with their owner.
  HWND tip = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, o, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  win::owner_ended_window guard;
  ASSERT_TRUE(guard.guard(tip));
  SendMessageW(tip, WM_CLOSE, 0, 0);
  PostMessageW(tip, WM_CLOSE, 0, 0);
  // The posted WM_CLOSE takes effect only when it is pumped; without this the next check would
  // pass before the request was delivered.
  test_support::pump_pending();
  EXPECT_TRUE(IsWindow(tip));
  DestroyWindow(o);
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(guard.hwnd(), nullptr);
}

// A tooltip's own messages (WM_USER and up) carry addresses it reads or writes, and the system hands them between
// programs unchanged. Guarded, it takes them from its own thread only: another thread's send, notice or post does
// nothing, and the program's own send from inside another thread's send still counts.
TEST(Teardown, AnOwnerEndedTooltipTakesItsMessagesOnlyFromItsOwnThread) {
  // Registers the tooltip class, without which creating the window below would fail.
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  class asking_host : public win::window_impl {
   public:
    WIN_DECLARE_WND_CLASS(L"win_test_asking_host")
    WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
    WIN_BEGIN_MSG_MAP(asking_host)
      WIN_MESSAGE_HANDLER(WM_APP, on_ask)
    WIN_END_MSG_MAP()
    HWND tip = nullptr;

   protected:
    win::outside_table outside_messages() const override {
      // Admits WM_APP sent from outside, so that the other thread's question reaches on_ask at
      // all.
      static const win::outside_row rows[] = {{WM_APP, WM_APP, win::from::sent}};
      return rows;
    }

   private:
    // Asked by another thread: counts the tools with the program's own send.
    LRESULT on_ask(UINT, WPARAM, LPARAM, bool&) { return win::send_own(tip, TTM_GETTOOLCOUNT, 0, 0); }
  };
  asking_host owner;
  HWND o = owner.create(nullptr);
  ASSERT_NE(o, nullptr);
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, o, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  owner.tip = tip;
  win::owner_ended_window guard;
  ASSERT_TRUE(guard.guard(tip));
  static wchar_t text[] = L"kept";
  auto tool = [](UINT_PTR id) {
    TOOLINFOW ti{};
    // The size without the last reserved field, which common controls older than version 6 accept
    // too.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = nullptr;
    ti.uId = id;
    ti.lpszText = text;
    return ti;
  };
  TOOLINFOW own_tool = tool(1);
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&own_tool)));
  ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);

  // Static because PostMessageW returns at once and the address must stay valid until the message
  // is taken from the queue.
  static TOOLINFOW posted_tool = tool(2);
  TOOLINFOW sent_tool = tool(3);
  // Both start at -1, so the expected 0 and 1 can only come from an answered call.
  std::atomic<LRESULT> counted{-1}, asked{-1};
  std::atomic<bool> done{false};
  std::thread other([&] {
    counted = SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&sent_tool));
    SendNotifyMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&own_tool));
    PostMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&posted_tool));
    // Handled on the window's own thread, where on_ask sends the tooltip question itself; it
    // counts own_tool and gives 1.
    asked = SendMessageW(o, WM_APP, 0, 0);
    done = true;
  });
  EXPECT_TRUE(test_support::pump_until([&] { return done.load(); }));
  other.join();
  test_support::pump_pending();
  EXPECT_EQ(counted.load(), 0) << "another thread's question was answered";
  EXPECT_EQ(asked.load(), 1) << "the program's own send inside another thread's send was refused";
  // An accepted add by itself would raise the count to 2, and an accepted delete would lower it to
  // 0.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1) << "another thread added or removed a tool";
  DestroyWindow(o);
  EXPECT_FALSE(IsWindow(tip));
}

}  // namespace

namespace {

// Counts the ticks of each timer that reach it.
class ticking_window : public win::window_impl {
 public:
  WIN_DECLARE_WND_CLASS(L"win_test_ticking")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(ticking_window)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
  WIN_END_MSG_MAP()
  std::vector<WPARAM> ticks;

 private:
  LRESULT on_timer(UINT, WPARAM wparam, LPARAM, bool&) {
    // Keeps the ids in order of arrival, so a test can check both which timers got through and how
    // often.
    ticks.push_back(wparam);
    return 0;
  }
};

// Anybody can post or send WM_TIMER with any id. A window takes a tick only of a timer the program set on it, from
// its due time on, and no more once the timer is stopped or the window's handle went to another window.
TEST(Timers, ATickActsOnlyFromItsDueTimeOnAndOnlyWhileItIsSet) {
  ticking_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  // So long that the system sends no tick of its own during the test; whatever arrives for id 7
  // was sent by the test.
  ASSERT_NE(w.set_timer(7, 600000), 0u);  // ten minutes
  // Delivers five ticks with the given id: posted, sent and sent as a notice from another thread,
  // then posted and sent from the window's own thread. It returns only after the queue is emptied,
  // so ticks can be checked right away.
  auto forge = [h](WPARAM id) {
    std::atomic<bool> done{false};
    std::thread other([&] {
      PostMessageW(h, WM_TIMER, id, 0);
      SendMessageW(h, WM_TIMER, id, 0);
      SendNotifyMessageW(h, WM_TIMER, id, 0);
      done = true;
    });
    test_support::pump_until([&] { return done.load(); });
    other.join();
    PostMessageW(h, WM_TIMER, id, 0);
    SendMessageW(h, WM_TIMER, id, 0);
    test_support::pump_pending();
  };
  forge(7);  // long before its due time
  forge(8);  // a timer nobody set
  EXPECT_TRUE(w.ticks.empty());

  // The system's own ticks act, each from its due time on.
  const ULONGLONG set_at = GetTickCount64();
  ASSERT_NE(w.set_timer(9, 200), 0u);
  ASSERT_TRUE(test_support::pump_until([&] { return w.ticks.size() >= 2; }));
  // set_at was read before the timer was set, so the measured time cannot come out too short. Two
  // periods of 200 ms make 400 ms; the lead is added because a tick may be accepted that much
  // before its due time.
  EXPECT_GE(GetTickCount64() - set_at + win::kTimerTickLeadMs, 400u);
  EXPECT_EQ(w.ticks, (std::vector<WPARAM>{9, 9}));

  // Stopped, the timer takes no tick.
  w.kill_timer(9);
  w.ticks.clear();
  forge(9);
  EXPECT_TRUE(w.ticks.empty());
  // The tick handed over at the due time acts, and the next is due a period later.
  ASSERT_TRUE(win::make_timer_due(h, 7));
  // Accepted because timer 7 has just been made due, without the ten minutes of waiting. That
  // moves the next due time a full period ahead, so the five ticks from forge are dropped and a
  // single 7 remains.
  SendMessageW(h, WM_TIMER, 7, 0);
  forge(7);
  EXPECT_EQ(w.ticks, (std::vector<WPARAM>{7}));
  DestroyWindow(h);
  // Timer 7 was never stopped by hand; destroying the window must have removed its entry, so that
  // a later window with the same handle does not inherit it.
  EXPECT_FALSE(win::timer_is_set(h, 7));
}

}  // namespace
