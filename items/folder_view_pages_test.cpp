// Box views as tab pages and their records: the view that shows a box's items, the selected page, new names
// from the title or a tab, the roll-up state, and the renames that open the program's editor.
#include "items/folder_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/focus_guard.h"
#include "testing/xlib/box_rig.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "xlib/xedit.h"
#include "xlib/xregistry.h"

namespace {

box_shell_state test_shell() {
  box_shell_state s;
  s.spacing = {75, 75};
  return s;
}

// A box view that notes the current-tab texts it is told (the echo a tab rename must not cause).
class noting_view : public folder_view {
 public:
  WIN_BEGIN_MSG_MAP(noting_view)
    WIN_MESSAGE_HANDLER(XM_SET_CURRENT_TAB_TEXT, on_noted)
    WIN_CHAIN_MSG_MAP(folder_view)
  WIN_END_MSG_MAP()
  int tab_texts = 0;

 private:
  LRESULT on_noted(UINT, WPARAM, LPARAM, bool& handled) {
    ++tab_texts;
    handled = false;
    return 0;
  }
};

// The container element of the views: counts the saves they ask for.
class saves_counter : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(saves_counter)
    WIN_MESSAGE_HANDLER(frame::kMsgSaveLater, on_save)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()
  int saves = 0;

 private:
  LRESULT on_save(UINT, WPARAM, LPARAM, bool&) {
    ++saves;
    return 0;
  }
};

class BoxPages : public ::testing::Test {
 protected:
  void SetUp() override {
    x_init();
    set_box_shell_state_source(test_shell);
    ASSERT_TRUE(host.open(RECT{0, 0, 900, 700}, WS_EX_TOOLWINDOW));
    root = host.root()->get_id();
    container = std::make_shared<saves_counter>();
    ASSERT_NE(container->create(root, RECT{0, 0, 1, 1}, L"container", WS_CHILD), 0);
    dir = test_support::make_scratch_subdir(L"pages");
  }
  void TearDown() override {
    get_xedit().destroy();
    host.destroy_window();
    set_box_shell_state_source(nullptr);
    x_uninit();
  }
  template <class View = folder_view>
  std::shared_ptr<View> make_view(const wchar_t* name, int type, int parent = 0) {
    auto cat = category_data::create(name, 0, RECT{20, 20, 420, 420}, type, L"", dir.c_str());
    cat->set_arrange_type(3);
    auto v = std::make_shared<View>();
    v->set_category(cat);
    v->set_container_id(container->get_id());
    v->set_tag(static_cast<int>(cat->id()));  // as the container tags its boxes
    DWORD style = WS_CHILD | WS_CAPTION | (parent ? 0 : WS_VISIBLE) | (type == category_data::type_category ? WS_VSCROLL : 0);
    EXPECT_NE(v->create(parent ? parent : root, RECT{20, 20, 420, 420}, name, style), 0);
    return v;
  }
  // A multi box with pages A, B and C; B is shown.
  void multi_box() {
    multi = make_view<noting_view>(L"Multi", category_data::type_multi);
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
      pages.push_back(make_view(name, category_data::type_category, multi->get_id()));
      multi->attach_tab(pages.back(), -1);
    }
    multi->select_tab(pages[1]->get_id());
    test_support::pump_messages();
    container->saves = 0;
  }

  win::ole_init ole;
  test_support::box_host host;
  int root = 0;
  std::shared_ptr<saves_counter> container;
  std::wstring dir;
  std::shared_ptr<noting_view> multi;
  std::vector<std::shared_ptr<folder_view>> pages;
};

TEST_F(BoxPages, TheContentBoxIsTheViewThatShowsTheItems) {
  multi_box();
  EXPECT_EQ(multi->content_box_id(), pages[1]->get_id());
  EXPECT_EQ(pages[0]->content_box_id(), pages[0]->get_id());
  auto folder = make_view(L"Folder", category_data::type_folder);
  auto leader = make_view(L"Leader", category_data::type_category, folder->get_id());
  folder->attach_tab(leader, -1);
  EXPECT_EQ(folder->content_box_id(), folder->get_id()) << "a folder box with one tab shows its items itself";
  auto other = make_view(L"Second", category_data::type_category, folder->get_id());
  folder->attach_tab(other, -1);
  folder->select_tab(other->get_id());
  EXPECT_EQ(folder->content_box_id(), other->get_id());
  auto desk = make_view(L"Desk", category_data::type_desktop);
  EXPECT_EQ(desk->content_box_id(), 0);
  auto empty = make_view(L"Empty", category_data::type_multi);
  EXPECT_EQ(empty->content_box_id(), 0);
}

TEST_F(BoxPages, SelectingAPageRemembersItAndTitlesTheBoxWithIt) {
  multi_box();
  EXPECT_EQ(multi->category()->sel_tab_id(), pages[1]->category()->id());
  EXPECT_EQ(multi->title().text(), L"B");
  multi->select_tab(pages[2]->get_id());
  EXPECT_EQ(multi->category()->sel_tab_id(), pages[2]->category()->id());
  EXPECT_EQ(multi->title().text(), L"C");
  EXPECT_FALSE(pages[1]->is_visible());
  EXPECT_TRUE(pages[2]->is_visible());
  test_support::pump_messages();
  EXPECT_EQ(container->saves, 1);
}

TEST_F(BoxPages, ANewTitleRenamesTheShownPageAndItsTab) {
  multi_box();
  std::wstring name = L"Letters";
  multi->send_message(XM_SET_TEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  EXPECT_EQ(multi->category()->name(), L"Letters");
  EXPECT_EQ(pages[1]->category()->name(), L"Letters");
  EXPECT_EQ(pages[1]->get_name(), L"Letters");
  EXPECT_EQ(multi->tab_bar().find(pages[1]->get_id())->text, L"Letters");
  EXPECT_EQ(pages[0]->category()->name(), L"A");
  // A category box keeps a new title to itself.
  auto single = make_view(L"Single", category_data::type_category);
  single->send_message(XM_SET_TEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  EXPECT_EQ(single->category()->name(), L"Letters");
  test_support::pump_messages();
  EXPECT_EQ(container->saves, 3) << "each record that changed asks for a save";
}

TEST_F(BoxPages, ATabsNewTextRenamesItsPageAndTheTitleWithoutAnEcho) {
  multi_box();
  std::wstring name = L"Photos";
  multi->send_message(XM_TAB_TEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  EXPECT_EQ(pages[1]->category()->name(), L"Photos");
  EXPECT_EQ(multi->tab_bar().find(pages[1]->get_id())->text, L"Photos");
  EXPECT_EQ(multi->title().text(), L"Photos");
  EXPECT_EQ(multi->tab_texts, 0) << "the tab is not told its own text again";
  // A tab that is not shown takes its new text, and the title stays that of the tab shown.
  std::wstring other = L"Drive";
  multi->send_message(XM_TAB_TEXT, static_cast<WPARAM>(pages[2]->get_id()), reinterpret_cast<LPARAM>(other.c_str()));
  EXPECT_EQ(pages[2]->category()->name(), L"Drive");
  EXPECT_EQ(multi->tab_bar().find(pages[2]->get_id())->text, L"Drive");
  EXPECT_EQ(multi->title().text(), L"Photos");
}

TEST_F(BoxPages, TheRecordKeepsTheRollUpState) {
  set_animation_enabled(0);
  auto box = make_view(L"Box", category_data::type_category);
  box->send_message(WM_COMMAND, XTITLE_BTN_EXPAND, 0);
  EXPECT_FALSE(box->category()->expand());
  test_support::pump_messages();
  EXPECT_EQ(container->saves, 1);
  box->send_message(WM_COMMAND, XTITLE_BTN_EXPAND, 0);
  EXPECT_TRUE(box->category()->expand());
  set_animation_enabled(1);
}

TEST_F(BoxPages, TitlesAndItemsAreRenamedInTheProgramsEditor) {
  auto box = make_view(L"Old", category_data::type_category);
  box->send_message(XM_TITLE_RENAME, 0, 0);
  ASSERT_TRUE(get_xedit().is_open());
  EXPECT_EQ(get_xedit().target().element, box->get_id());
  EXPECT_EQ(get_xedit().text(), L"Old");
  EXPECT_EQ(box->title().text(), L"") << "only the editor shows the text meanwhile";
  for (wchar_t c : std::wstring(L"New/er\r")) ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, c, 0);
  test_support::pump_messages();
  EXPECT_FALSE(get_xedit().is_open());
  EXPECT_EQ(box->category()->name(), L"New/er") << "a title is no file name";
  EXPECT_EQ(box->title().text(), L"New/er");

  // An item: the editor opens over its title with the name before its extension selected, and the file takes the
  // new name.
  const std::wstring path = dir + L"\\old name.txt";
  ASSERT_TRUE(test_support::write_file(path, "x"));
  auto app = app_data::create(path);
  ASSERT_TRUE(box->add_app(app));
  auto entry = box->entry_of(app);
  ASSERT_TRUE(entry);
  box->request_rename(entry, false);
  ASSERT_TRUE(get_xedit().is_open());
  EXPECT_EQ(get_xedit().target().message, frame::kMsgBoxRename);
  DWORD start = 1, end = 0;
  ::SendMessageW(get_xedit().edit_hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, get_xedit().text().find_last_of(L'.')) << "\"old name\" of \"old name.txt\"";
  EXPECT_TRUE(::GetWindowLongPtrW(get_xedit().edit_hwnd(), GWL_STYLE) & ES_MULTILINE) << "icon view wraps";
  ::SendMessageW(get_xedit().edit_hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"new name.txt"));
  ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, L'\r', 0);
  test_support::pump_messages();
  EXPECT_NE(::GetFileAttributesW((dir + L"\\new name.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Names that are no file names keep what file names cannot hold, Esc gives them back as they were, and a blank
// text keeps the old name: the title of a drive's box, a tab.
TEST_F(BoxPages, TitlesAndTabsKeepTheirNamesOnEscOrABlankText) {
  multi_box();
  auto drive = make_view(L"D:\\", category_data::type_category);
  auto edit = [](const wchar_t* set, const std::wstring& typed) {
    ASSERT_TRUE(get_xedit().is_open());
    if (set) ::SendMessageW(get_xedit().edit_hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(set));
    for (wchar_t c : typed) ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, c, 0);
    test_support::pump_messages();
    EXPECT_FALSE(get_xedit().is_open());
  };
  auto tab_text = [&](int i) {
    const tab_bar_btn* b = multi->tab_bar().find(multi->tab_bar().page_at(i));
    return b ? b->text : std::wstring(L"<none>");
  };
  struct row {
    const char* what;
    const wchar_t* set;
    std::wstring typed;
    std::wstring title;
  };
  const row titles[] = {{"Esc after typing", nullptr, L"X\x1b", L"D:\\"},
                        {"a blank text", L"   ", L"\r", L"D:\\"},
                        {"typed", nullptr, L"E:/x\r", L"E:/x"}};
  for (const row& r : titles) {
    SCOPED_TRACE(r.what);
    drive->send_message(XM_TITLE_RENAME, 0, 0);
    EXPECT_EQ(get_xedit().text(), drive->category()->name());
    edit(r.set, r.typed);
    EXPECT_EQ(drive->category()->name(), r.title);
    EXPECT_EQ(drive->title().text(), r.title);
  }

  // The tab of page B, renamed by a double click on it.
  const RECT t = multi->tab_bar().tab_rect(1);
  POINT p{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
  multi->nc_to_client(p);
  const int code = XTAB_HIT_BASE + pages[1]->get_id();
  const row tabs[] = {{"typed", nullptr, L"a/b\r", L"a/b"},
                      {"Esc after typing", nullptr, L"c\x1b", L"a/b"},
                      {"a blank text", L"  ", L"\r", L"a/b"}};
  for (const row& r : tabs) {
    SCOPED_TRACE(r.what);
    multi->send_message(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(code), x_pack_point(p.x, p.y));
    edit(r.set, r.typed);
    EXPECT_EQ(pages[1]->category()->name(), r.title);
    EXPECT_EQ(tab_text(1), r.title);
  }
}

// While a tab or the title of a box with pages is being renamed, the wheel over the tab bar does not make the new
// name land on another page; closing the editor from outside (Alt+F4, a close request) ends it as Esc does.
TEST_F(BoxPages, ARenameLandsOnItsOwnPageAndAClosedEditorGivesTheNameBack) {
  multi_box();
  const RECT t = multi->tab_bar().tab_rect(1);
  POINT p{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
  multi->nc_to_client(p);
  POINT screen = p;
  ASSERT_TRUE(multi->client_to_screen(screen));
  const int code = XTAB_HIT_BASE + pages[1]->get_id();
  auto tab_text = [&](int page) {
    const tab_bar_btn* b = multi->tab_bar().find(page);
    return b ? b->text : std::wstring(L"<none>");
  };
  struct opener {
    const char* what;
    std::function<void()> open;
  };
  const opener openers[] = {
      {"the tab", [&] { multi->send_message(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(code), x_pack_point(p.x, p.y)); }},
      {"the title", [&] { multi->send_message(XM_TITLE_RENAME, 0, 0); }},
  };
  // Focus moves that other processes' windows cause would end a rename: the box's window is guarded all along (a
  // move missed between two renames would look like one inside this process), each editor while it is open.
  test_support::focus_guard host_guard(host.hwnd());
  int round = 0;
  for (const opener& o : openers) {
    SCOPED_TRACE(o.what);
    multi->select_tab(pages[1]->get_id());
    test_support::pump_messages();
    o.open();
    ASSERT_TRUE(get_xedit().is_open());
    test_support::focus_guard guard(get_xedit().edit_hwnd());
    test_support::pump_messages();
    ASSERT_TRUE(get_xedit().is_open()) << "the edit saw: " << guard.seen() << "\nthe host saw: " << host_guard.seen();
    // The wheel over the tab bar, as the system delivers it to the box's window.
    ::SendMessageW(host.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    const std::wstring name = L"New" + std::to_wstring(++round);
    ::SendMessageW(get_xedit().edit_hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, L'\r', 0);
    test_support::pump_messages();
    EXPECT_EQ(pages[1]->category()->name(), name);
    EXPECT_EQ(tab_text(pages[1]->get_id()), name);
    EXPECT_EQ(pages[2]->category()->name(), L"C");
    EXPECT_EQ(tab_text(pages[2]->get_id()), L"C");
  }

  // Closed without Enter or Esc: the tab shows its name again.
  multi->select_tab(pages[1]->get_id());
  const std::wstring before = pages[1]->category()->name();
  openers[0].open();
  ASSERT_TRUE(get_xedit().is_open());
  test_support::focus_guard guard(get_xedit().edit_hwnd());
  ::SendMessageW(get_xedit().edit_hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Typed"));
  // Sent, so that no focus move of another test's process is taken in between (one that reaches the edit as a
  // move inside this process ends the rename by itself, which is no close).
  ::SendMessageW(get_xedit().hwnd(), WM_CLOSE, 0, 0);
  test_support::pump_messages();
  EXPECT_FALSE(get_xedit().is_open());
  EXPECT_EQ(pages[1]->category()->name(), before)
      << "the edit saw: " << guard.seen() << "\nthe host saw: " << host_guard.seen();
  EXPECT_EQ(tab_text(pages[1]->get_id()), before);
}

// A control character typed into an item's editor is refused with the tip; the rest of the name goes through.
TEST_F(BoxPages, AnItemsEditorRefusesATypedTabAndTheRenameGoesOn) {
  auto box = make_view(L"Box", category_data::type_category);
  const std::wstring path = dir + L"\\old.txt";
  ASSERT_TRUE(test_support::write_file(path, "x"));
  auto app = app_data::create(path);
  ASSERT_TRUE(box->add_app(app));
  box->request_rename(box->entry_of(app), false);
  ASSERT_TRUE(get_xedit().is_open());
  ::SendMessageW(get_xedit().edit_hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (wchar_t c : std::wstring(L"a\t")) ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, c, 0);
  EXPECT_TRUE(get_xedit().refusal_shown());
  EXPECT_EQ(get_xedit().text(), L"a");
  for (wchar_t c : std::wstring(L"b.txt\r")) ::SendMessageW(get_xedit().edit_hwnd(), WM_CHAR, c, 0);
  test_support::pump_messages();
  EXPECT_NE(::GetFileAttributesW((dir + L"\\ab.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
