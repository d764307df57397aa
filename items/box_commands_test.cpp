/*
 * Tests the box commands from two sides: plain calls to the window-free decisions, and window
 * messages sent to real folder_view windows under a test host. What a box tells its container
 * lands in the log of a recording container. A test notes the log's length, sends a key, click or
 * command, and looks at what arrived after that mark. The fixture puts its own clock and shell
 * state in place before the first window opens and takes them back afterwards, while single tests
 * put in their own drop target, rename editor or shell view. Clipboard tests hold a lock
 * throughout, because the clipboard is shared with the rest of the session.
 */
#include "items/box_commands.h"
#include "items/item_drag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "items/box_menus.h"
#include "items/box_shell_menu.h"
#include "items/drop_effect.h"
#include "items/folder_view.h"
#include "items/item_rename.h"
#include "items/shell_helpers.h"
#include "testing/items/id_texts.h"
#include "testing/items/recording_drop_target.h"
#include "testing/clipboard.h"
#include "testing/fake_com_object.h"
#include "testing/fake_data_object.h"
#include "testing/popup_driver.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "testing/held_key.h"
#include "win/com.h"
#include "win/handle.h"
#include "xlib/xhost.h"
#include "xlib/xregistry.h"
#include "xlib/xtitle.h"
#include "xlib/xutil.h"

namespace {

// The time the item views see while a test runs. Tests move it by hand: a step of 50 stays inside
// the 200 ms type-ahead window, and a step of 5000 starts a new prefix. It is not set back between
// tests, so it just grows.
DWORD g_now = 900000;
DWORD fake_tick() { return g_now; }
UINT fake_dct() { return 500; }

// A fixed shell state with single-click opening off, so the results do not depend on how the
// machine running the tests is set up.
box_shell_state test_shell() {
  box_shell_state s;
  s.single_click = false;
  return s;
}

class box_host : public xhost {
 public:
  // The host gets a window class name of its own. It is opened as a tool window, which keeps it
  // off the taskbar.
  box_host() { set_class_name(L"_cls_boxcommands_test_host_"); }
  HWND open(const RECT& rc) { return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW); }
};

struct seen {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  std::wstring text;  // 3082's path, read during the send
};

// A container that notes every message a box sends or posts it, and answers 3091 with `menu_entry`.
class recording_container : public xwnd {
 public:
  // Private messages, WM_COMMAND and the title double click go to the one recorder. The chain to
  // xwnd comes last, so it sees just what the recorder has not taken.
  WIN_BEGIN_MSG_MAP(recording_container)
    WIN_MESSAGE_RANGE_HANDLER(frame::kFirstPrivateMessage, frame::kLastPrivateMessage, on_private)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_private)
    WIN_MESSAGE_HANDLER(XM_TITLE_DOUBLE_CLICK, on_private)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  std::vector<seen> log;
  // The answer written for kMsgMenuEntry: 1 lets the program's menu appear on the desktop, 0 keeps
  // it out unless Shift is down.
  int menu_entry = 1;

 private:
  // Notes one message and marks it handled, so xwnd does not see it. The menu entry answer is
  // written through the pointer in lParam, which works because the sender is still waiting at that
  // moment. A path is copied for the same reason: afterwards the pointer kept in `lparam` may be
  // dead and is good for comparing as a number, not for reading.
  LRESULT on_private(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
    seen s{msg, wparam, lparam, {}};
    if (msg == frame::kMsgMenuEntry && lparam) *reinterpret_cast<int*>(lparam) = menu_entry;
    if (msg == frame::kMsgNewItem && lparam) s.text = reinterpret_cast<const wchar_t*>(lparam);
    log.push_back(s);
    handled = true;
    return 0;
  }
};

using test_support::recording_drop_target;

// The keys of the last drop a target took (0 before any).
DWORD drop_keys(const recording_drop_target& t) {
  // The 0 for "no drop yet" cannot be mistaken for a real paste, since the key states the tests
  // expect include MK_LBUTTON.
  const test_support::drop_call* c = t.last("Drop");
  return c ? c->keys : 0;
}

// A shell menu whose entries are named by the verbs given, at offsets 0, 1, 2, ...
class verb_menu : public test_support::fake_com_object<verb_menu, IContextMenu> {
 public:
  std::vector<std::wstring> verbs;
  // Answers for IUnknown and IContextMenu and refuses the rest, so a caller asking for a later
  // menu interface has to manage without it. The out pointer is cleared first, as COM wants it
  // null on failure.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IContextMenu) return E_NOINTERFACE;
    *out = static_cast<IContextMenu*>(this);
    AddRef();
    return S_OK;
  }
  // Not needed here: the tests fill the popup menu themselves and use this object just to look up
  // the verb of an entry.
  STDMETHODIMP QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO*) override { return E_NOTIMPL; }
  // The verb is wide text although the parameter is declared CHAR*, hence the cast. `length`
  // counts characters, which is what lstrcpynW takes, and a longer verb is cut with its terminator
  // kept. Other query types and offsets past the list fail, as for an entry without a verb.
  STDMETHODIMP GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* name, UINT length) override {
    if (type != GCS_VERBW || offset >= verbs.size()) return E_INVALIDARG;
    lstrcpynW(reinterpret_cast<wchar_t*>(name), verbs[offset].c_str(), static_cast<int>(length));
    return S_OK;
  }
};

// The fixture of the window tests. `ole` is declared first so that it is destroyed last: the
// clipboard and drop target calls need OLE on this thread for as long as the other members live.
struct BoxCommands : ::testing::Test {
  win::ole_init ole;
  box_host host;
  int root = 0;
  std::shared_ptr<recording_container> container = std::make_shared<recording_container>();
  // The scratch folder on disk that make_view gives each box as its directory. add_file writes
  // there, and the paste and new folder tests expect it as the target.
  std::wstring dir;
  // Counts up so that each view of a test has its own tag. Some messages name a box by tag and
  // others by window id, and equal tags would hide a message that names the wrong box.
  int next_tag = 100;

  // The clock and the shell state are replaced before any window exists, so no view starts with
  // the real ones. The container is a child of the host's root element, so the host must be open
  // and `root` set before it is created.
  void SetUp() override {
    x_init();
    set_box_shell_state_source(test_shell);
    item_view::set_clock(fake_tick, fake_dct);
    ASSERT_TRUE(host.open(RECT{0, 0, 900, 700}));
    root = host.root()->get_id();
    ASSERT_NE(container->create(root, RECT{0, 0, 1, 1}, L"container", WS_CHILD), 0);
    dir = test_support::make_scratch_subdir(L"commands");
  }
  // The editor and the finder go first, because a test's lambdas may refer to its locals, which
  // are gone by now. The windows are destroyed while the fake clock and shell state are still in
  // place, and x_uninit comes after the last window.
  void TearDown() override {
    set_item_rename_editor(nullptr);
    set_drop_target_finder(nullptr);
    set_shell_view_source(nullptr);
    host.destroy_window();
    set_box_shell_state_source(nullptr);
    item_view::set_clock(nullptr, nullptr);
    x_uninit();
  }

  // Makes a box with its record and window; parent 0 means the host's root. `caption` gives the
  // window WS_CAPTION, which is what makes it the outer box that commands from inner views name.
  // The container id and the tag are set before create, so a message sent during creation already
  // has its receiver. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  std::shared_ptr<folder_view> make_view(int type, int parent, bool caption, const RECT& rc = {20, 20, 320, 420}) {
    auto cat = category_data::create(L"Box", 0, rc, type, L"", nullptr);
    cat->set_arrange_type(3);
    cat->set_icon_size({48, 48});
    cat->set_directory(dir.c_str());
    auto v = std::make_shared<folder_view>();
    v->set_category(cat);
    v->set_container_id(container->get_id());
    v->set_tag(next_tag++);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | (caption ? WS_CAPTION : 0);
    EXPECT_NE(v->create(parent ? parent : root, rc, L"Box", style), 0);
    return v;
  }
  // The file is written before the item is made from its path, so the item is of a file that
  // exists. The returned app_data is the handle by which tests find the item again with entry_of.
  std::shared_ptr<app_data> add_file(folder_view& v, const std::wstring& name) {
    std::wstring path = dir + L"\\" + name;
    EXPECT_TRUE(test_support::write_file(path, "x"));
    auto app = app_data::create(path);
    v.add_app(app);
    return app;
  }
  // The number of messages the container has had once what was posted before has arrived.
  size_t settled() {
    // Call it right before the step under test: posts still on their way from the setup are pumped
    // into the log first and are not taken for the step's own.
    test_support::pump_pending();
    return container->log.size();
  }
  // The container's messages after `from`, once `count` of them have arrived (posts are pumped).
  std::vector<seen> arrived(size_t from, size_t count) {
    // Waits for at least `count` messages, so the result can hold more; a test that wants exactly
    // one checks the size itself. The min keeps the start inside the log should it be shorter than
    // `from`.
    test_support::pump_until([&] { return container->log.size() >= from + count; });
    return std::vector<seen>(container->log.begin() + static_cast<long>(std::min(from, container->log.size())),
                             container->log.end());
  }
};

}  // namespace

// ---- Decisions ----

TEST(BoxCommandDecisions, TheWheelStepsTwoPixelsBetweenSixteenAndTheShellsLargestImages) {
  struct row {
    SIZE from;
    int delta;
    SIZE to;
  };
  // Traced: 48 + 2 is 50 and 48 - 2 is 46. 17 - 2 would be 15 and is raised to 16, while 254 + 2
  // lands exactly on 256. 1024 is above the limit before the step, so even a notch up brings it
  // down to 256. The delta of -240 shows that the sign counts and the floor holds for a larger
  // turn.
  const row rows[] = {{{48, 48}, 120, {50, 50}},  {{48, 48}, -120, {46, 46}}, {{17, 17}, -120, {16, 16}},
                      {{16, 16}, -240, {16, 16}}, {{254, 254}, 120, {256, 256}}, {{256, 256}, 120, {256, 256}},
                      {{1024, 1024}, 120, {256, 256}}};
  for (const row& r : rows) {
    SIZE s = wheel_icon_size(r.from, r.delta);
    EXPECT_EQ(s.cx, r.to.cx) << r.from.cx << " " << r.delta;
    EXPECT_EQ(s.cy, r.to.cy) << r.from.cx << " " << r.delta;
  }
}

TEST(BoxCommandDecisions, TypeAheadCyclesOnARepeatedLetterAndNarrowsOnMore) {
  EXPECT_EQ(type_ahead_text(L"", 0, 1000, L'a'), L"a");
  // The comparison ignores case: 'A' arrives 100 ms after "a" and counts as the same letter, so
  // the prefix keeps its first form instead of becoming "aA".
  EXPECT_EQ(type_ahead_text(L"a", 1000, 1100, L'A'), L"a") << "a repeated letter stays one letter";
  EXPECT_EQ(type_ahead_text(L"a", 1000, 1100, L'b'), L"ab");
  // 1200 - 1000 is exactly 200, and that already counts as a pause: the window is below 200 ms,
  // not up to and including it.
  EXPECT_EQ(type_ahead_text(L"ab", 1000, 1200, L'c'), L"c") << "after a pause the text starts again";

  const std::vector<std::wstring> titles{L"Apple", L"banana", L"avocado", L"Abc", L"cherry"};
  EXPECT_EQ(type_ahead_pick(titles, {false, false, false, false, false}, L"a"), 0);
  // Titles 0, 2 and 3 begin with "a" in either case. With 0 selected the next match is 2, with 2
  // selected it is 3, and after 3 the search wraps round to 0.
  EXPECT_EQ(type_ahead_pick(titles, {true, false, false, false, false}, L"a"), 2);
  EXPECT_EQ(type_ahead_pick(titles, {false, false, true, false, false}, L"a"), 3);
  EXPECT_EQ(type_ahead_pick(titles, {false, false, false, true, false}, L"a"), 0) << "from the last back to the first";
  // The selected "banana" does not match the prefix, so it is no starting point for cycling. The
  // first match counts, and just "Abc" at index 3 begins with "ab".
  EXPECT_EQ(type_ahead_pick(titles, {false, true, false, false, false}, L"ab"), 3);
  EXPECT_EQ(type_ahead_pick(titles, {}, L"z"), -1);
}

TEST(BoxCommandDecisions, DisplaySettingsRunFromTheSystemFolderWhateverTheEnvironmentSays) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  ::SetEnvironmentVariableW(L"windir", L"C:\\planted");
  ::SetEnvironmentVariableW(L"SystemRoot", L"C:\\planted");
  // Asked for after both variables were changed, so a path built from either of them would contain
  // "planted". The expected folder was read from the system beforehand.
  std::wstring program = display_settings_program();
  EXPECT_EQ(program, std::wstring(system) + L"\\rundll32.exe");
  EXPECT_EQ(program.find(L"planted"), std::wstring::npos);
}

TEST(BoxCommandDecisions, PasteKeysFollowThePreferredEffectReadOnlyFromAFullBlock) {
  EXPECT_EQ(key_state_for_effect(DROPEFFECT_MOVE), static_cast<DWORD>(MK_SHIFT)) << "cut";
  // Copy and link together (1 | 4) is what a copied file commonly carries. It must not become a
  // link or a move, so the answer is the copy key.
  EXPECT_EQ(key_state_for_effect(DROPEFFECT_COPY | DROPEFFECT_LINK), static_cast<DWORD>(MK_CONTROL)) << "copy";
  EXPECT_EQ(key_state_for_effect(std::nullopt), static_cast<DWORD>(MK_CONTROL)) << "unreadable";

  auto* data = new test_support::fake_data_object();
  // The object holds no block of this format yet, which must come out as "no effect known" rather
  // than as the value 0.
  EXPECT_FALSE(preferred_drop_effect(data).has_value());
  const UINT format = preferred_drop_effect_format();
  // Two bytes that begin like a move. An effect is a DWORD, so reading four bytes here would run
  // past the end of the block.
  data->blocks[format] = {2, 0};
  EXPECT_FALSE(preferred_drop_effect(data).has_value()) << "a block under 4 bytes is not believed";
  // Six bytes: the first four are the little-endian value 2, a move, and the two 9s behind them
  // are ignored. Memory blocks may be larger than what was put in them, so a longer block has to
  // be accepted.
  data->blocks[format] = {2, 0, 0, 0, 9, 9};
  ASSERT_TRUE(preferred_drop_effect(data).has_value());
  EXPECT_EQ(*preferred_drop_effect(data), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_FALSE(preferred_drop_effect(nullptr).has_value());
  data->Release();
}

// ---- Commands through a recording container ----

TEST_F(BoxCommands, MenuCommandsReachTheContainerWithTheirIdsAndPoints) {
  // desktop view > multi box (captioned) > tab (no title strip of its own).
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  auto multi = make_view(category_data::type_multi, desk->get_id(), true, RECT{100, 100, 500, 500});
  auto tab = make_view(category_data::type_category, multi->get_id(), false, RECT{0, 0, 300, 300});
  ASSERT_TRUE(multi->attach_tab(tab));
  ASSERT_TRUE(multi->select_tab(tab->get_id()));
  // One point in two forms. Some commands pass the screen point on as it came, others turn it into
  // client coordinates of the view that received the command, so the tables need both `sp` and
  // `cp`.
  POINT screen{300, 260};
  POINT client = screen;
  tab->screen_to_client(client);
  const LPARAM sp = x_pack_point(screen.x, screen.y);
  const LPARAM cp = x_pack_point(client.x, client.y);
  struct row {
    int id;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  };
  // The commands go to the tab, and the expected wParam shows whom each one names. Refresh,
  // arrange, the child box, disband and detach name the tab itself. A new box, a folder box, the
  // recent box and the commands for the whole box name the captioned box above it. Organize and
  // new box messages carry a tag, the folder box, remove and detach messages a window id.
  const row rows[] = {
      {kCmdRefresh, WM_COMMAND, kCmdRefresh, tab->get_tag()},
      {kCmdArrange, frame::kMsgOrganize, static_cast<WPARAM>(tab->get_tag()), 1},
      {kCmdCreateBox, frame::kMsgNewBox, static_cast<WPARAM>(multi->get_tag()), cp},
      {kCmdAddDirectory, frame::kMsgNewFolderBox, static_cast<WPARAM>(multi->get_id()), sp},
      {kCmdAddDirectoryChild, frame::kMsgNewBox, static_cast<WPARAM>(tab->get_tag()), cp},
      {kCmdRecentBox, frame::kMsgRecentBox, static_cast<WPARAM>(multi->get_id()), sp},
      {kCmdFeedback, WM_COMMAND, kCmdFeedback, sp},
      {kCmdSetting, WM_COMMAND, kCmdSetting, sp},
      {kCmdExit, WM_COMMAND, kCmdExit, sp},
      {kCmdDisband, frame::kMsgRemoveBox, static_cast<WPARAM>(tab->get_id()), kCmdDisband},
      {kCmdDeleteDirectory, frame::kMsgRemoveBox, static_cast<WPARAM>(multi->get_id()), kCmdDeleteDirectory},
      {kCmdDisbandMulti, frame::kMsgRemoveBox, static_cast<WPARAM>(multi->get_id()), kCmdDisbandMulti},
      {kCmdDetach, frame::kMsgDetachTab, static_cast<WPARAM>(tab->get_id()), kCmdDetach},
      {kCmdSeparateMulti, frame::kMsgDetachTab, static_cast<WPARAM>(multi->get_id()), kCmdSeparateMulti},
      {kCmdExport, frame::kMsgBackup, 0, 1},
      {kCmdImport, frame::kMsgBackup, 0, 0},
      {XTITLE_BTN_CLOSE, WM_COMMAND, kCmdExit, 0},
  };
  for (const row& r : rows) {
    // Taken afresh for each row, so a late post of the previous command cannot be counted as this
    // one's.
    size_t from = settled();
    tab->send_message(WM_COMMAND, static_cast<WPARAM>(r.id), sp);
    auto got = arrived(from, 1);
    ASSERT_EQ(got.size(), 1u) << r.id;
    EXPECT_EQ(got[0].msg, r.msg) << r.id;
    EXPECT_EQ(got[0].wparam, r.wparam) << r.id;
    EXPECT_EQ(got[0].lparam, r.lparam) << r.id;
  }

  // Without a captioned box above it, a view names itself; the detach command names no tab.
  const row fallbacks[] = {
      {kCmdCreateBox, frame::kMsgNewBox, static_cast<WPARAM>(desk->get_tag()), 0},
      {kCmdAddDirectory, frame::kMsgNewFolderBox, static_cast<WPARAM>(desk->get_id()), sp},
      {kCmdRecentBox, frame::kMsgRecentBox, static_cast<WPARAM>(desk->get_id()), sp},
      {kCmdDetach, frame::kMsgDetachTab, 0, kCmdDetach},
  };
  for (const row& r : fallbacks) {
    size_t from = settled();
    desk->send_message(WM_COMMAND, static_cast<WPARAM>(r.id), sp);
    auto got = arrived(from, 1);
    ASSERT_EQ(got.size(), 1u) << r.id;
    EXPECT_EQ(got[0].msg, r.msg) << r.id;
    EXPECT_EQ(got[0].wparam, r.wparam) << r.id;
    // The point of a new box is in client coordinates of the desktop view here, which the table
    // does not hold; its 0 is a filler and is not compared.
    if (r.id != kCmdCreateBox) EXPECT_EQ(got[0].lparam, r.lparam) << r.id;
  }
  size_t from = settled();
  // 0 is what a popup menu returns when it is closed without a choice. Nothing is expected to
  // arrive, so the test pumps once and compares the length instead of waiting for a message.
  tab->send_message(WM_COMMAND, 0, sp);
  test_support::pump_pending();
  EXPECT_EQ(container->log.size(), from) << "a dismissed menu does nothing";
}

TEST_F(BoxCommands, TheLockButtonFlipsTheRecordAndSavesSoon) {
  // The lock lives in two places, the saved record and the window element. The command changes the
  // record and lets the message go on, and the element then flips its own state. If the command
  // consumed the message, the two would drift apart; the second press checks that they also come
  // back together.
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  auto box = make_view(category_data::type_category, desk->get_id(), true, RECT{100, 100, 400, 400});
  ASSERT_FALSE(box->is_locked());
  size_t from = settled();
  box->send_message(WM_COMMAND, XTITLE_BTN_LOCK, 0);
  EXPECT_TRUE(box->category()->lock());
  EXPECT_TRUE(box->is_locked()) << "the element toggles its own lock too";
  auto got = arrived(from, 1);
  // More messages may follow, so just the first is pinned down: the request to save.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].msg, frame::kMsgSaveLater);
  box->send_message(WM_COMMAND, XTITLE_BTN_LOCK, 0);
  EXPECT_FALSE(box->category()->lock());
  EXPECT_FALSE(box->is_locked());
}

TEST_F(BoxCommands, MovingAndResizingABoxWritesItsPlaceIntoTheRecord) {
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  auto box = make_view(category_data::type_category, desk->get_id(), true, RECT{100, 100, 400, 400});
  // A pure move: the box stays 300 x 300. The second call keeps the corner at 150, 120 and changes
  // the size to 350 x 480, so position and size are each seen to reach the record.
  box->set_pos(RECT{150, 120, 450, 420}, 0);
  RECT r = box->category()->rect();
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 120);
  box->set_pos(RECT{150, 120, 500, 600}, 0);
  r = box->category()->rect();
  EXPECT_EQ(r.right, 500);
  EXPECT_EQ(r.bottom, 600);
}

TEST_F(BoxCommands, CtrlWheelStepsTheIconSizeWithinItsBoundsAndAFolderBoxFollows) {
  auto folder = make_view(category_data::type_folder, 0, true, RECT{20, 20, 420, 520});
  auto tab = make_view(category_data::type_category, folder->get_id(), false, RECT{0, 0, 300, 300});
  // Builds the message as the system does, with the keys in the low word and the signed delta in
  // the high word. The cast through short and WORD keeps -120 as 16 bits, so its sign does not
  // spill over the rest of the value.
  auto wheel = [&](int delta, WPARAM keys = MK_CONTROL) {
    return tab->send_message(WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))), 0);
  };
  size_t from = settled();
  wheel(120);
  EXPECT_EQ(tab->category()->icon_size().cx, 50);
  // The record holds the unscaled size, 50, and the view the size scaled for its display.
  // Comparing the view with a plain 50 would fail on a scaled screen.
  EXPECT_EQ(tab->icon_size().cx, tab->scale(50));
  EXPECT_EQ(folder->category()->icon_size().cx, 50) << "the folder box takes the step too";
  EXPECT_FALSE(arrived(from, 1).empty());

  // The size is written straight into the record, so the view has to be told to take it over
  // before the wheel goes on. From 254 the first notch reaches 256 and the other four stay there;
  // from 18 the first notch down reaches 16 and the rest stay.
  tab->category()->set_icon_size({254, 254});
  tab->update_item_metrics(true);
  for (int i = 0; i < 5; ++i) wheel(120);
  EXPECT_EQ(tab->category()->icon_size().cx, 256) << "no larger than the shell's images";
  tab->category()->set_icon_size({18, 18});
  tab->update_item_metrics(true);
  for (int i = 0; i < 5; ++i) wheel(-120);
  EXPECT_EQ(tab->category()->icon_size().cx, 16);

  // List view has no icon size for the wheel to change, so even Ctrl and the wheel must leave the
  // record as it was.
  tab->on_view_command(kCmdViewList);
  SIZE before = tab->category()->icon_size();
  wheel(120);
  EXPECT_EQ(tab->category()->icon_size().cx, before.cx) << "inert in list view";
  wheel(120, 0);
  EXPECT_EQ(tab->category()->icon_size().cx, before.cx) << "the wheel alone scrolls";
}

TEST_F(BoxCommands, TypeAheadSelectsByPrefixWithTheInjectedClock) {
  auto box = make_view(category_data::type_category, 0, true);
  auto apple = add_file(*box, L"apple.txt");
  auto banana = add_file(*box, L"banana.txt");
  auto avocado = add_file(*box, L"avocado.txt");
  auto abc = add_file(*box, L"abc.txt");
  // Gives null unless exactly one item is selected, so each check also proves that the previous
  // selection was dropped.
  auto selected = [&] {
    auto sel = box->selection();
    return sel.size() == 1 ? sel.begin()->second->app() : nullptr;
  };
  // Starts from nothing selected, so that the first "a" picks the first match. With an item
  // already selected it would pick the next one.
  box->select_item(nullptr, false, false);
  g_now += 5000;
  box->send_message(WM_CHAR, L'a', 0);
  EXPECT_EQ(selected(), apple);
  g_now += 50;
  box->send_message(WM_CHAR, L'a', 0);
  EXPECT_EQ(selected(), avocado) << "the same letter again cycles";
  g_now += 50;
  box->send_message(WM_CHAR, L'a', 0);
  EXPECT_EQ(selected(), abc);
  // After the pause "a" stands alone again and cycles from abc round to apple. 50 ms later "b"
  // makes it "ab"; apple does not begin with that, so the search takes the first match, abc.
  g_now += 5000;
  box->send_message(WM_CHAR, L'a', 0);
  g_now += 50;
  box->send_message(WM_CHAR, L'b', 0);
  EXPECT_EQ(selected(), abc) << "\"ab\" picks the first item beginning with it";
  g_now += 5000;
  box->send_message(WM_CHAR, L'B', 0);
  EXPECT_EQ(selected(), banana);
}

TEST_F(BoxCommands, BackspaceAndButtonX1ReachTheNavigationBox) {
  auto nav = make_view(category_data::type_navigation, 0, true, RECT{20, 20, 520, 520});
  auto folder = make_view(category_data::type_folder, nav->get_id(), false, RECT{0, 0, 400, 400});
  auto second = make_view(category_data::type_folder, nav->get_id(), false, RECT{0, 0, 400, 400});
  auto leader = make_view(category_data::type_category, folder->get_id(), false, RECT{0, 0, 300, 300});
  ASSERT_TRUE(nav->attach_tab(folder));
  ASSERT_TRUE(nav->attach_tab(second));
  ASSERT_TRUE(nav->select_tab(second->get_id()));
  // Attaching and selecting the tabs may have posted messages of their own; they are settled here,
  // before the key is sent.
  size_t from = settled();
  leader->send_message(WM_KEYDOWN, VK_BACK, 0);
  // The key came from inside the first page, but the message names the second one. What counts is
  // the page the navigation box shows, not the view that had the key.
  auto got = arrived(from, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(got[0].wparam, static_cast<WPARAM>(kCmdBack));
  EXPECT_EQ(got[0].lparam, second->get_id()) << "the navigation box closes its current page";

  from = settled();
  // The pressed button is in the high word of wParam; the low word holds the key state, none here.
  leader->send_message(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
  EXPECT_EQ(arrived(from, 1).size(), 1u);
  from = settled();
  nav->send_message(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
  EXPECT_EQ(arrived(from, 1).size(), 1u) << "a navigation box goes back itself";

  // A box outside any navigation box has nowhere to go back to.
  auto lone = make_view(category_data::type_category, 0, true);
  from = settled();
  lone->send_message(WM_KEYDOWN, VK_BACK, 0);
  test_support::pump_pending();
  EXPECT_EQ(container->log.size(), from);
}

// The source of the shell view is a plain function pointer, which cannot carry captured state, so
// the window it gives out sits in a global.
HWND g_shell_view = nullptr;
HWND shell_view() { return g_shell_view; }

TEST_F(BoxCommands, UndoAndRedoKeepAPlaceAndAskTheShellsDesktopView) {
  std::vector<WPARAM> commands;
  // A message-only window that takes the role of the shell's desktop view: it is never shown and
  // gets no broadcasts, so the WM_COMMANDs it sees are those sent to it.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  // Destroys the window on each way out of the test, including an early return from a failed
  // ASSERT.
  struct closer {
    HWND h;
    ~closer() { ::DestroyWindow(h); }
  } close_window{window};
  // A window procedure must be a function without captures, so it reaches the test's vector
  // through this static pointer. The pointer is cleared once the recording is over, so it does not
  // outlive the vector.
  static std::vector<WPARAM>* sink = nullptr;
  sink = &commands;
  auto proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_COMMAND) sink->push_back(w);
    return ::DefWindowProcW(h, m, w, l);
  };
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
  g_shell_view = window;
  set_shell_view_source(shell_view);
  auto box = make_view(category_data::type_category, 0, true);
  box->send_message(WM_COMMAND, kCmdUndo, 0);
  box->send_message(WM_KEYDOWN, 'Y', 0);  // no Ctrl: nothing
  box->send_message(WM_COMMAND, kCmdRedo, 0);
  // Nothing is pumped before this check, so the commands must have been delivered by the time each
  // send_message returned. The "Y" without Ctrl in between left no trace.
  EXPECT_EQ(commands, (std::vector<WPARAM>{kShellUndo, kShellRedo}));
  EXPECT_EQ(box->drop_placement_count(), 2u);
  POINT p{};
  // The place kept for undo has no point, since nobody can tell where the shell will put the file
  // back. Passing false leaves the place in the queue: the count is 2 before this call and 3 after
  // one more undo.
  EXPECT_EQ(box->take_drop_placement(&p, false), 1);
  EXPECT_EQ(p.x, kNoPoint.x);

  g_shell_view = nullptr;  // no shell window: the place is still kept
  box->send_message(WM_COMMAND, kCmdUndo, 0);
  EXPECT_EQ(box->drop_placement_count(), 3u);
  sink = nullptr;

  // A window of another thread that takes no messages (a hung shell, or a look-alike): Ctrl+Z and Ctrl+Y come
  // back at once.
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Tells this thread that `hung` has been written; without the wait the handle could be read
  // before the other thread has made the window.
  HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hung = nullptr;
  // The thread makes the window and then waits without taking messages, so anything sent to it
  // from outside goes unanswered. It also destroys the window itself, since a window can be
  // destroyed just by the thread that made it.
  std::thread stuck([&] {
    hung = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ::SetEvent(made);
    ::WaitForSingleObject(release, 15000);  // long enough for any wait the commands might make
    ::DestroyWindow(hung);
  });
  ::WaitForSingleObject(made, 5000);
  ASSERT_TRUE(hung);
  g_shell_view = hung;
  const DWORD started = ::GetTickCount();
  {
    // Makes Ctrl look held while the two keys are sent, because the box reads the modifiers from
    // the keyboard state and WM_KEYDOWN does not carry them.
    test_support::held_key ctrl(VK_CONTROL);
    box->send_message(WM_KEYDOWN, 'Z', 0);
    box->send_message(WM_KEYDOWN, 'Y', 0);
  }
  const DWORD took = ::GetTickCount() - started;
  ::SetEvent(release);
  stuck.join();
  ::CloseHandle(release);
  ::CloseHandle(made);
  g_shell_view = nullptr;
  // Two commands of at most 1000 ms each plus 1000 ms of slack make a limit of 3000 ms. A send
  // without a time limit would wait for the other thread, which can hold out for 15 seconds, and
  // break it.
  EXPECT_LT(took, 2 * kShellCommandWaitMs + 1000) << "the desktop's thread waited on the shell";
  // The three places from before plus one each for Ctrl+Z and Ctrl+Y: the place is kept even when
  // the shell does not take the command.
  EXPECT_EQ(box->drop_placement_count(), 5u);
}

TEST_F(BoxCommands, PasteDropsOnTheFolderWithTheKeysOfTheClipboardsEffect) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  // The test keeps its own reference until the end, so it can still read the recorded calls after
  // the box has let go of the target.
  auto* target = new recording_drop_target();
  std::vector<std::wstring> asked;
  // The finder gets the folder as an item id list; turning it into a path lets the test check
  // which folder the box asked for.
  set_drop_target_finder([&](LPCITEMIDLIST pidl) {
    wchar_t path[MAX_PATH] = {};
    ::SHGetPathFromIDListW(pidl, path);
    asked.push_back(path);
    return win::com_ptr<IDropTarget>(target);
  });
  auto box = make_view(category_data::type_category, 0, true);
  const std::wstring a = dir + L"\\a.txt", b = dir + L"\\b.txt";
  struct row {
    DWORD effect;
    int command;
    DWORD keys;
  };
  // The keys are those a user would hold while dragging: Shift (4) for a move, Ctrl (8) for a
  // copy, both for a link, and MK_LBUTTON (1) on top. A cut pasted as usual therefore gives 5, a
  // copy 9 and a pasted link 13. The last row has a cut on the clipboard, so it is the command
  // that decides there and not the effect.
  const row rows[] = {{DROPEFFECT_MOVE, kCmdPaste, MK_SHIFT | MK_LBUTTON},
                      {DROPEFFECT_COPY | DROPEFFECT_LINK, kCmdPaste, MK_CONTROL | MK_LBUTTON},
                      {DROPEFFECT_MOVE, kCmdPasteLink, MK_CONTROL | MK_SHIFT | MK_LBUTTON}};
  for (const row& r : rows) {
    ASSERT_TRUE(test_support::put_files_on_clipboard({a, b}, r.effect));
    // Clears the places of the previous row, so the 2 expected below are those of this paste
    // alone.
    box->clear_drop_placements(1);
    POINT screen{150, 150};
    EXPECT_EQ(box->paste(r.command, screen), S_OK);
    EXPECT_EQ(drop_keys(*target), r.keys) << r.effect << " " << r.command;
    EXPECT_EQ(box->drop_placement_count(), 2u) << "one place per pasted file\n" << test_support::clipboard_report();
  }
  ASSERT_FALSE(asked.empty());
  // Compared without regard to case, as paths on Windows may come back in another spelling.
  EXPECT_EQ(::lstrcmpiW(asked[0].c_str(), dir.c_str()), 0) << "the box's folder is the target";

  // Ctrl+V pastes too, with no point.
  const int drops = target->count("Drop");
  box->send_message(WM_KEYDOWN, 'V', 0);  // without Ctrl: nothing
  EXPECT_EQ(target->count("Drop"), drops);
  // Only a cut moves the originals: a link, no effect or mixed bits are pasted as copies.
  for (const DWORD effect : {DWORD{DROPEFFECT_LINK}, DWORD{0}, DWORD{DROPEFFECT_MOVE | DROPEFFECT_LINK}}) {
    ASSERT_TRUE(test_support::put_files_on_clipboard({a, b}, effect));
    test_support::held_key ctrl(VK_CONTROL);
    box->send_message(WM_KEYDOWN, 'V', 0);
    // Move and link together is 2 | 4, which contains the move bit but is not a plain move. It has
    // to end as a copy, so that the originals stay where they are.
    EXPECT_EQ(drop_keys(*target), static_cast<DWORD>(MK_CONTROL | MK_LBUTTON)) << "effect " << effect;
  }
  EXPECT_EQ(target->count("Drop"), drops + 3);
  test_support::empty_clipboard();
  target->Release();
}

TEST_F(BoxCommands, VerbsOfTheBackgroundMenuAreReplacedByTheBoxsOwn) {
  // Builds a menu like the shell's, with nine entries numbered from 1. Without `texts` each entry
  // reads "x", so the entries can be recognised by their verbs alone; with it they can be told by
  // their wording.
  auto make_menu = [](bool texts) {
    HMENU m = ::CreatePopupMenu();
    struct entry {
      const wchar_t* text;
      bool sub;
    };
    const entry entries[] = {{L"&View", true},         {L"S&ort by", true},          {L"Grou&p by", true},
                             {L"R&efresh", false},     {L"&Paste", false},           {L"Paste &shortcut", false},
                             {L"&Undo Rename\tCtrl+Z", false}, {L"&Redo\tCtrl+Y", false}, {L"P&roperties", false}};
    UINT id = 1;
    for (const entry& e : entries) {
      const wchar_t* text = texts ? e.text : L"x";
      if (e.sub) {
        HMENU sub = ::CreatePopupMenu();
        ::AppendMenuW(sub, MF_STRING, 900 + id, L"shell's");
        // A submenu entry that also needs an id has to be inserted this way: AppendMenuW takes
        // either an id or a submenu handle in the same parameter.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.wID = id;
        info.hSubMenu = sub;
        info.dwTypeData = const_cast<wchar_t*>(text);
        ::InsertMenuItemW(m, ::GetMenuItemCount(m), TRUE, &info);
      } else {
        ::AppendMenuW(m, MF_STRING, id, text);
      }
      ++id;
    }
    return m;
  };
  verb_replacements r;
  // A new menu is made on each call. Windows destroys a submenu together with the menu it hangs
  // in, so one shared between the four rounds would be dead after the first.
  r.view_menu = [] {
    HMENU m = ::CreatePopupMenu();
    ::AppendMenuW(m, MF_STRING, 10003, L"large");
    return m;
  };
  r.sort_menu = [] {
    HMENU m = ::CreatePopupMenu();
    ::AppendMenuW(m, MF_STRING, 10009, L"name");
    return m;
  };
  r.view_text = L"Box view";
  r.sort_text = L"Box sort";
  auto* shell = new verb_menu();
  // In the order of the entries above: the verb at offset 0 belongs to id 1, "properties" at
  // offset 8 to id 9. Adding an entry to one list means adding it to the other.
  shell->verbs = {L"view", L"arrange", L"groupby", L"refresh", L"paste", L"pastelink", L"undo", L"redo", L"properties"};
  for (bool by_verb : {true, false}) {
    for (bool can_paste : {true, false}) {
      r.paste_enabled = can_paste;
      // The opposite of `paste_enabled`, so that mixing up the two flags would show in the greyed
      // entries.
      r.paste_link_enabled = !can_paste;
      win::unique_hmenu menu(make_menu(!by_verb));
      replace_shell_verbs(menu.get(), by_verb ? shell : nullptr, r, by_verb);
      const char* path = by_verb ? "verbs" : "texts";
      // Nine entries went in. View and sort are replaced in place, "group by" is removed, and
      // eight remain.
      ASSERT_EQ(::GetMenuItemCount(menu.get()), 8) << path << ": group by is gone";
      wchar_t text[64] = {};
      ::GetMenuStringW(menu.get(), 0, text, 64, MF_BYPOSITION);
      EXPECT_STREQ(text, L"Box view") << path;
      EXPECT_EQ(::GetMenuItemID(::GetSubMenu(menu.get(), 0), 0), 10003u) << path;
      ::GetMenuStringW(menu.get(), 1, text, 64, MF_BYPOSITION);
      EXPECT_STREQ(text, L"Box sort") << path;
      EXPECT_EQ(::GetMenuItemID(::GetSubMenu(menu.get(), 1), 0), 10009u) << path;
      // What follows the two submenus, from position 2: refresh, paste, paste link, undo and redo
      // now carry the box's own ids, while properties keeps the shell's id 9 because it has no
      // replacement.
      const UINT ids[] = {10017, 10018, 10019, 10037, 10038, 9};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(::GetMenuItemID(menu.get(), 2 + i), ids[i]) << path << " " << i;
      auto greyed = [&](UINT id) { return (::GetMenuState(menu.get(), id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
      EXPECT_EQ(greyed(10018), !can_paste) << path;
      EXPECT_EQ(greyed(10019), can_paste) << path;
    }
  }
  shell->Release();
}

TEST_F(BoxCommands, TheShellMenuHooksRenameOpenTheirOwnCommandsAndAddTheProgramsMenu) {
  std::vector<item_edit_request> edits;
  // Takes the place of the real edit field: it notes the request and reports success, so no editor
  // opens and the test can read what would have been edited.
  set_item_rename_editor([&](const item_edit_request& r) {
    edits.push_back(r);
    return true;
  });
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  auto box = make_view(category_data::type_category, desk->get_id(), true, RECT{100, 100, 400, 500});
  auto file = add_file(*box, L"report.final.txt");
  box->set_context_item(box->entry_of(file));
  g_now += 10000;
  EXPECT_TRUE(box->shell_menu().handle_verb(nullptr, {}, POINT{0, 0}, L"rename"));
  ASSERT_EQ(edits.size(), 1u);
  // The low word is the start and the high word the end of the selection, so this selects
  // characters 0 to 12. "report.final" has 12 characters: just the last dot begins the extension.
  EXPECT_EQ(edits[0].selection, static_cast<DWORD>(12) << 16) << "the name without its extension is preselected";
  EXPECT_TRUE(box->shell_menu().handle_verb(nullptr, {}, POINT{0, 0}, L"viewcustomwizard"));
  EXPECT_FALSE(box->shell_menu().handle_verb(nullptr, {}, POINT{0, 0}, L"open")) << "the shell runs the others";

  size_t from = settled();
  box->shell_menu().handle_command(nullptr, {}, POINT{200, 210}, kCmdSetting);
  auto got = arrived(from, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_COMMAND));
  // The point goes to the container as the screen point that was given, not in client coordinates.
  EXPECT_EQ(got[0].lparam, x_pack_point(200, 210));

  // The desktop's entry: the container's answer, unless Shift is down.
  container->menu_entry = 0;
  win::unique_hmenu off(::CreatePopupMenu());
  // The container answers 0 and Shift is up, so the menu must stay as it was. The next call passes
  // true for Shift, which brings the entry in against the container's answer.
  EXPECT_FALSE(append_program_menu(*desk, off.get(), false));
  EXPECT_EQ(::GetMenuItemCount(off.get()), 0);
  EXPECT_TRUE(append_program_menu(*desk, off.get(), true));
  EXPECT_EQ(::GetMenuItemCount(off.get()), 2) << "the sub-menu and its separator";
  EXPECT_EQ(::GetMenuItemID(::GetSubMenu(off.get(), 0), 0), static_cast<UINT>(kCmdCreateBox));
  container->menu_entry = 1;
  win::unique_hmenu on(::CreatePopupMenu());
  EXPECT_TRUE(append_program_menu(*desk, on.get(), false));
  win::unique_hmenu box_menu(::CreatePopupMenu());
  // A box adds its own submenu through the shell menu hook; its last entry must be the settings
  // command.
  box->shell_menu().add_entries(nullptr, {}, POINT{0, 0}, box_menu.get(), false);
  HMENU sub = ::GetSubMenu(box_menu.get(), 0);
  ASSERT_TRUE(sub);
  EXPECT_EQ(::GetMenuItemID(sub, ::GetMenuItemCount(sub) - 1), static_cast<UINT>(kCmdSetting));
}

TEST_F(BoxCommands, ANewMenuItemIsThePendingNewItemAndKeepsAPlaceAtTheMenuPoint) {
  auto box = make_view(category_data::type_category, 0, true);
  const std::wstring path = dir + L"\\New Text Document.txt";
  ASSERT_TRUE(test_support::write_file(path, ""));
  LPITEMIDLIST pidl = ::ILCreateFromPathW(path.c_str());
  ASSERT_TRUE(pidl);
  POINT screen{200, 150};
  POINT client = screen;
  box->screen_to_client(client);
  size_t from = settled();
  box->shell_new_item(pidl, &screen);
  ::ILFree(pidl);
  auto got = arrived(from, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, frame::kMsgNewItem);
  // The path was copied while the message was being handled; the caller has freed its item id list
  // by now.
  EXPECT_EQ(::lstrcmpiW(got[0].text.c_str(), path.c_str()), 0);
  POINT kept{};
  // Here the place has a point and the call answers 2, against 1 for the undo places without one.
  // The menu's screen point is kept in client coordinates of the box, ready for placing an item.
  EXPECT_EQ(box->take_drop_placement(&kept, false), 2);
  EXPECT_EQ(kept.x, client.x);
  EXPECT_EQ(kept.y, client.y);
}

// A right click on a box's empty area opens the shell's background menu of its folder with the box's sub-menu
// below the shell's entries and the shell's Paste taken over by the box.
TEST_F(BoxCommands, ARightClickOnTheEmptyAreaOpensTheFoldersMenuWithTheBoxsEntries) {
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  auto box = make_view(category_data::type_category, desk->get_id(), true, RECT{100, 100, 400, 500});
  std::vector<UINT> top_ids;
  std::vector<UINT> sub_ids;
  // Must stand before the click: the menu runs its own message loop inside send_message, so the
  // driver has to read and close it from there. Returning 0 chooses no entry, and the menu closes
  // without running a command.
  test_support::popup_driver driver([&](HMENU menu) {
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
      // GetMenuItemID gives 0 for a separator and -1 for an entry with a submenu. That is why the
      // checks below read 0 as a line, and why the box's submenu at the end is not 0.
      top_ids.push_back(::GetMenuItemID(menu, i));
      if (HMENU sub = ::GetSubMenu(menu, i))
        for (int j = 0, m = ::GetMenuItemCount(sub); j < m; ++j) sub_ids.push_back(::GetMenuItemID(sub, j));
    }
    return 0u;
  });
  POINT inside{150, 200};  // client point of the box, on no item
  box->send_message(WM_RBUTTONUP, 0, x_pack_point(inside.x, inside.y));
  // Null would mean that no menu came up at all; the lists would then be empty and back() below
  // could not be used.
  ASSERT_NE(driver.seen(), nullptr);
  auto has = [](const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  EXPECT_TRUE(has(top_ids, kCmdPaste)) << "the shell's Paste is the box's";
  EXPECT_TRUE(has(sub_ids, kCmdSetting)) << "the box sub-menu";
  EXPECT_TRUE(has(sub_ids, kCmdRenameBox));
  EXPECT_NE(top_ids.back(), 0u) << "no trailing separator";
  ASSERT_GE(top_ids.size(), 2u);
  EXPECT_EQ(top_ids[top_ids.size() - 2], 0u) << "a line between the shell's entries and the box's sub-menu";
  EXPECT_TRUE(box->selection().empty());
  // The click hit no item, so neither a selection nor a context item may remain for the menu's
  // commands to act on.
  EXPECT_EQ(box->context_item(), nullptr);
}

TEST_F(BoxCommands, CtrlShortcutsCopyCutPasteAndMakeANewFolder) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto* target = new recording_drop_target();
  set_drop_target_finder([&](LPCITEMIDLIST) { return win::com_ptr<IDropTarget>(target); });
  auto box = make_view(category_data::type_category, 0, true);
  auto a = add_file(*box, L"a.txt");
  box->select_item(nullptr, false, false);
  box->select_item(box->entry_of(a), true, true);
  // Reads the effect back from the clipboard the way a paste does; 0 when the clipboard cannot be
  // had or names no effect.
  auto clipboard_effect = [] {
    std::vector<std::wstring> paths;
    read_clipboard(paths, 0);
    win::com_ptr<IDataObject> data;
    if (FAILED(::OleGetClipboard(data.GetAddressOf()))) return DWORD{0};
    return preferred_drop_effect(data.Get()).value_or(0);
  };
  {
    test_support::held_key ctrl(VK_CONTROL);
    box->send_message(WM_KEYDOWN, 'C', 0);
    // Just the copy bit is checked, since a copy may offer a link as well. A cut must be exactly a
    // move, as any further bit would make the paste a copy.
    EXPECT_EQ(clipboard_effect() & DROPEFFECT_COPY, static_cast<DWORD>(DROPEFFECT_COPY));
    box->send_message(WM_KEYDOWN, 'X', 0);
    EXPECT_EQ(clipboard_effect(), static_cast<DWORD>(DROPEFFECT_MOVE));
    box->send_message(WM_KEYDOWN, 'V', 0);
    EXPECT_EQ(target->count("Drop"), 1);
    EXPECT_EQ(drop_keys(*target), static_cast<DWORD>(MK_SHIFT | MK_LBUTTON)) << "a cut is pasted as a move";
    EXPECT_EQ(box->drop_placement_count(), 1u);
  }
  ::OleFlushClipboard();
  // Leaves nothing of this cut on the clipboard for the steps that follow.
  test_support::empty_clipboard();
  {
    test_support::held_key ctrl(VK_CONTROL);
    test_support::held_key shift(VK_SHIFT);
    size_t from = settled();
    box->send_message(WM_KEYDOWN, 'N', 0);
    auto got = arrived(from, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].msg, frame::kMsgNewItem);
    EXPECT_EQ(::lstrcmpiW(rename_folder_part(got[0].text).c_str(), (dir + L"\\").c_str()), 0) << "made in the box's folder";
    EXPECT_TRUE(::GetFileAttributesW(got[0].text.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  }
  // The box's folder renamed away: no folder is made (its old path least of all), and the user is told.
  test_support::id_texts texts;
  // Takes down any tip still showing, so the text read below can come just from this attempt.
  get_xtips().destroy_tip();
  const std::wstring moved = dir + L" renamed";
  // The box keeps the old path in its record while the folder now has another name, just as if it
  // had been renamed in a file window.
  ASSERT_TRUE(::MoveFileW(dir.c_str(), moved.c_str()));
  {
    test_support::held_key ctrl(VK_CONTROL);
    test_support::held_key shift(VK_SHIFT);
    size_t from = settled();
    box->send_message(WM_KEYDOWN, 'N', 0);
    EXPECT_EQ(settled(), from) << "no new item";
  }
  // Making the missing parent folders on the way would bring the old folder back as an empty
  // double, so its absence is checked as well.
  EXPECT_EQ(::GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES) << "the old folder was made again";
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_NEW_FOLDER_FAILED");
  ::RemoveDirectoryW(dir.c_str());
  // Puts the folder back under the name the fixture knows. Had the old one been made again, it was
  // removed just before, as the move fails when the target exists.
  ASSERT_TRUE(::MoveFileW(moved.c_str(), dir.c_str()));
  target->Release();
}

TEST_F(BoxCommands, AFolderBoxAsksForItsItemsWhenFirstPaintedAndTheContainerMayTakeATitleDoubleClick) {
  // Taken before the boxes are made, so a request sent already during creation would be counted
  // too and break the expected single one.
  size_t from = settled();
  auto folder = make_view(category_data::type_folder, 0, true);
  auto plain = make_view(category_data::type_category, 0, true, RECT{400, 20, 700, 420});
  ::RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  auto got = arrived(from, 1);
  int asks = 0;
  for (const seen& s : got) {
    // Creating and painting may send other messages; they are passed over and just the requests
    // for items are counted.
    if (s.msg != frame::kMsgEnumFolderBox) continue;
    ++asks;
    EXPECT_EQ(s.wparam, static_cast<WPARAM>(folder->get_id()));
  }
  EXPECT_EQ(asks, 1) << "only the folder box asks";

  from = settled();
  // A double click on the caption, with the point in screen coordinates. The container must get it
  // with the hit code unchanged, so it can decide what the click means.
  plain->send_message(WM_NCLBUTTONDBLCLK, HTCAPTION, x_pack_point(450, 30));
  got = arrived(from, 1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].msg, static_cast<UINT>(XM_TITLE_DOUBLE_CLICK));
  EXPECT_EQ(got[0].wparam, static_cast<WPARAM>(HTCAPTION));
}

namespace {

// The files of the clipboard's CF_HDROP, in order.
std::vector<std::wstring> clipboard_drop_files() {
  // Stays empty when the clipboard cannot be opened or holds no file list, so tests also use it to
  // show that nothing was copied.
  std::vector<std::wstring> out;
  win::com_ptr<IDataObject> data;
  if (FAILED(::OleGetClipboard(data.GetAddressOf()))) return out;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return out;
  if (auto drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    for (UINT i = 0, n = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
      wchar_t path[MAX_PATH] = {};
      ::DragQueryFileW(drop, i, path, MAX_PATH);
      out.push_back(path);
    }
    ::GlobalUnlock(medium.hGlobal);
  }
  ::ReleaseStgMedium(&medium);
  return out;
}

// Files made on the desktops for one test, removed afterwards.
struct desktop_files {
  std::vector<std::wstring> paths;
  // Runs also when a failed ASSERT leaves the test early, so no files stay behind on the real
  // desktops. Paths that were never written just fail to delete.
  ~desktop_files() {
    for (const std::wstring& p : paths) ::DeleteFileW(p.c_str());
  }
};

}  // namespace

TEST_F(BoxCommands, AnItemsShellMenuActsOnThatFileNotOnOneOfTheSameNameOnTheOtherDesktop) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  // An empty path means that there is no public desktop to write to, and the test cannot go on.
  ASSERT_TRUE(*common_desktop_path());
  // The public desktop and the user's both hold a file of one name; the desktop view shows both.
  const std::wstring name = L"same name " + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  desktop_files made;
  // The list is filled before the first file is written, so a write that fails half way still has
  // its files removed. The process id in the name keeps test runs at the same time apart.
  made.paths = {std::wstring(common_desktop_path()) + L"\\" + name, std::wstring(user_desktop_path()) + L"\\" + name};
  for (const std::wstring& p : made.paths) ASSERT_TRUE(test_support::write_file(p, "x"));
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  desk->category()->set_directory(user_desktop_path());
  std::vector<std::shared_ptr<app_data>> apps;
  for (const std::wstring& p : made.paths) {
    apps.push_back(app_data::create(p));
    desk->add_app(apps.back());
  }
  for (const auto& app : apps) {
    const std::wstring p = app->path();
    // Emptied in each round, so the file copied in the first one cannot pass for the result of the
    // second.
    test_support::empty_clipboard();
    desk->select_item(nullptr, false, false);  // the right click chooses the file (both chosen are refused)
    auto entry = desk->entry_of(app);
    ASSERT_TRUE(entry);
    RECT rc{};
    ASSERT_TRUE(desk->item_rect(entry, rc));
    test_support::popup_driver driver([](HMENU menu) { return test_support::popup_driver::id_of_text(menu, L"Copy"); });
    // The middle of the item's rectangle, so the click lands on this item although its neighbour
    // has the same name.
    desk->send_message(WM_RBUTTONUP, 0, x_pack_point((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    ASSERT_NE(driver.seen(), nullptr);
    ::OleFlushClipboard();
    EXPECT_EQ(clipboard_drop_files(), std::vector<std::wstring>{p}) << "the menu's Copy took the file right-clicked";
  }
  test_support::empty_clipboard();
}

// Files of the user's and of the public desktop chosen together: the shell's menu would cover only those of the
// first one's folder (its Copy copied one file of two). No menu comes up; the user is told at the box. Alt+Enter
// takes the same choice of items.
TEST_F(BoxCommands, AShellMenuOfBothDesktopsFilesIsRefusedAndTold) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(*common_desktop_path());
  test_support::id_texts texts;
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  desktop_files made;
  made.paths = {std::wstring(user_desktop_path()) + L"\\mine " + tag + L".txt",
                std::wstring(common_desktop_path()) + L"\\public " + tag + L".txt"};
  for (const std::wstring& p : made.paths) ASSERT_TRUE(test_support::write_file(p, "x"));
  auto desk = make_view(category_data::type_desktop, 0, false, RECT{0, 0, 880, 680});
  desk->category()->set_directory(user_desktop_path());
  std::vector<std::shared_ptr<app_data>> apps;
  for (const std::wstring& p : made.paths) {
    apps.push_back(app_data::create(p));
    desk->add_app(apps.back());
  }
  // Adds each item to the selection, so both are selected when the click comes. The click hits one
  // of the selected items and therefore concerns the whole selection.
  for (const auto& app : apps) desk->select_item(desk->entry_of(app), true, false);
  RECT rc{};
  ASSERT_TRUE(desk->item_rect(desk->entry_of(apps[0]), rc));
  test_support::empty_clipboard();
  get_xtips().destroy_tip();
  {
    test_support::popup_driver driver([](HMENU menu) { return test_support::popup_driver::id_of_text(menu, L"Copy"); });
    desk->send_message(WM_RBUTTONUP, 0, x_pack_point((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    // The driver would have chosen Copy had a menu opened. No menu, an empty clipboard and the tip
    // together show that the refusal came before anything was done.
    EXPECT_EQ(driver.seen(), nullptr) << "no menu of part of the selection";
  }
  ::OleFlushClipboard();
  EXPECT_TRUE(clipboard_drop_files().empty());
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_MIXED_SELECTION");
  test_support::empty_clipboard();
}

TEST_F(BoxCommands, DeleteRecycleCutAndCopyThatDoNothingAreToldAtTheBox) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  test_support::id_texts texts;
  auto box = make_view(category_data::type_category, 0, true);
  auto a = add_file(*box, L"a.txt");
  // A file of another folder, and a shell object, in the same box.
  const std::wstring other = test_support::make_scratch_subdir(L"other") + L"\\b.txt";
  ASSERT_TRUE(test_support::write_file(other, "x"));
  auto b = app_data::create(other);
  box->add_app(b);
  // An item whose path is a shell name and not a file path, so the file operations have nothing to
  // work on.
  auto computer = app_data::create(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
  box->add_app(computer);
  // Each case mixes a file that could be handled with an item that does not fit. The rule is all
  // or nothing: the operation is refused as a whole, the user is told, and the good file is left
  // alone too.
  const struct {
    const char* what;
    std::vector<std::shared_ptr<app_data>> selected;
    UINT key;
    bool ctrl;
    bool shift;
  } cases[] = {
      {"cut from two folders", {a, b}, 'X', true, false},
      {"copy with a shell object", {a, computer}, 'C', true, false},
      {"recycle with a shell object", {a, computer}, 'D', true, false},
      {"delete with a shell object", {a, computer}, VK_DELETE, false, false},
      {"delete for good with a shell object", {a, computer}, VK_DELETE, false, true},
  };
  for (const auto& c : cases) {
    test_support::empty_clipboard();
    get_xtips().destroy_tip();
    box->select_item(nullptr, false, false);
    for (const auto& app : c.selected) box->select_item(box->entry_of(app), true, false);
    {
      // Holds just the keys the case asks for. They are let go at the end of the block, before the
      // results are read.
      std::optional<test_support::held_key> ctrl, shift;
      if (c.ctrl) ctrl.emplace(VK_CONTROL);
      if (c.shift) shift.emplace(VK_SHIFT);
      box->send_message(WM_KEYDOWN, c.key, 0);
    }
    EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_ITEMS_NOT_DONE") << c.what;
    EXPECT_TRUE(clipboard_drop_files().empty()) << c.what;
    // The file "a" could have been deleted or recycled by itself; it must still be there, as must
    // the file in the other folder.
    EXPECT_NE(::GetFileAttributesW(a->file_path()), INVALID_FILE_ATTRIBUTES) << c.what << ": nothing half-done";
    EXPECT_NE(::GetFileAttributesW(other.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
  }
  // What works says nothing.
  get_xtips().destroy_tip();
  box->select_item(nullptr, false, false);
  // The counterpart: with just the file selected the copy succeeds, and a tip would now be a false
  // alarm.
  box->select_item(box->entry_of(a), true, false);
  {
    test_support::held_key ctrl(VK_CONTROL);
    box->send_message(WM_KEYDOWN, 'C', 0);
  }
  EXPECT_EQ(test_support::shown_tip(), L"");
  ::OleFlushClipboard();
  test_support::empty_clipboard();
}
