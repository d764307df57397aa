// The shell context menu of a box, shown for real (a popup this thread drives by keys): Wine's item and
// background menus, and a menu of the test's own where the shell's cannot show a case.
#include "items/file_context_menu.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/drop_blocks.h"
#include "items/menu_util.h"
#include "items/shell_pidl.h"
#include "testing/clipboard.h"
#include "testing/fake_context_menu.h"
#include "testing/popup_driver.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "testing/test_window.h"

namespace {

using test_support::fake_context_menu;
using test_support::popup_driver;

// Records the hook calls in order.
class recorder : public IFileContextMenuExternal {
 public:
  void add_entries(LPCITEMIDLIST, const pidl_list& children, POINT, HMENU menu, bool) override {
    calls.push_back(L"add_entries");
    // Counted before the box's own entries go in, so 0 shows that the shell has not filled the
    // menu yet.
    items_when_added = GetMenuItemCount(menu);
    added_menu = menu;
    for (UINT id : own_ids) AppendMenuW(menu, MF_STRING, id, (L"Box entry " + std::to_wstring(id)).c_str());
    children_seen = children.size();
  }
  void update_entries(LPCITEMIDLIST, const pidl_list&, POINT, IContextMenu* shell, HMENU menu) override {
    calls.push_back(L"update_entries");
    had_shell_menu = shell != nullptr;
    items_when_updated = GetMenuItemCount(menu);
    default_item = static_cast<int>(GetMenuDefaultItem(menu, FALSE, 0));
  }
  bool handle_verb(LPCITEMIDLIST, const pidl_list&, POINT, const wchar_t* v) override {
    calls.push_back(L"handle_verb");
    // Copied, because v points into a buffer local to show().
    verb = v;
    return claim_verbs;
  }
  void handle_command(LPCITEMIDLIST, const pidl_list&, POINT, int id) override {
    calls.push_back(L"handle_command");
    command = id;
  }
  std::vector<UINT> own_ids;
  bool claim_verbs = false;
  std::vector<std::wstring> calls;
  std::wstring verb;
  // The starting values are ones no call produces: a dismissed menu gives command 0, so -1 means
  // handle_command() never ran, and 99 children means add_entries() never did.
  int command = -1;
  int items_when_added = -1;
  int items_when_updated = -1;
  int default_item = 0;
  bool had_shell_menu = false;
  size_t children_seen = 99;
  HMENU added_menu = nullptr;
};

// Gives each test a visible owner window and a real file in a real folder, with PIDLs for both, so
// that the shell can build its own menus from them.
class ContextMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = test_support::make_plain_window(L"context_menu_owner", DefWindowProcW, WS_POPUP | WS_VISIBLE, nullptr, L"", 50);
    dir_ = test_support::make_scratch_subdir(L"menu");
    file_ = dir_ + L"\\menu file.txt";
    ASSERT_TRUE(test_support::write_file(file_, "x"));
    ASSERT_EQ(SHParseDisplayName(dir_.c_str(), nullptr, folder_.put(), 0, nullptr), S_OK);
    ASSERT_EQ(SHParseDisplayName(file_.c_str(), nullptr, item_.put(), 0, nullptr), S_OK);
  }
  void TearDown() override { DestroyWindow(owner_); }
  pidl_list child() { return {ILFindLastID(item_.get())}; }
  // Whether the menu's subclass is still on the owner (taken off here if so).
  bool subclassed() {
    // Fails when this procedure and id pair is not installed, which is the state a finished show()
    // has to leave.
    return RemoveWindowSubclass(owner_, &FileContextMenu::menu_subclass_proc, FileContextMenu::kSubclassId) != FALSE;
  }
  win::ole_init ole_;
  HWND owner_ = nullptr;
  std::wstring dir_, file_;
  unique_pidl folder_, item_;
  POINT at_{20, 20};
};

// The shell owns ids 1 to 1000 here; the 0 of a dismissed popup lies below them and reaches
// handle_command() like a command of the box.
TEST_F(ContextMenu, DismissingWinesItemMenuTellsTheBoxZero) {
  FileContextMenu menu(owner_, folder_.get(), child());
  ASSERT_TRUE(menu.has_shell_menu());
  recorder hook;
  auto driver = popup_driver::dismiss();
  ASSERT_EQ(menu.show(&hook, 1, 1000, &at_, nullptr, true, false), S_OK);
  EXPECT_NE(driver.seen(), nullptr);
  std::vector<std::wstring> expect{L"update_entries", L"handle_command"};
  EXPECT_EQ(hook.calls, expect);  // an item menu gets no entries of the box
  EXPECT_TRUE(hook.had_shell_menu);
  EXPECT_EQ(hook.command, 0);
  EXPECT_FALSE(subclassed());
  EXPECT_FALSE(IsMenu(driver.seen()));
}

TEST_F(ContextMenu, CopyChosenFromWinesItemMenuGoesToTheBoxFirst) {
  test_support::clipboard_lock lock;
  for (bool box_handles_it : {true, false}) {
    ASSERT_TRUE(test_support::empty_clipboard());
    std::vector<std::wstring> names;
    const auto copied = [&] {
      if (!OpenClipboard(nullptr)) return false;
      // The handle belongs to the clipboard, so its bytes are copied out before the clipboard is
      // closed.
      std::vector<BYTE> block = copy_global(GetClipboardData(CF_HDROP));
      CloseClipboard();
      names.clear();
      return read_hdrop(block.data(), block.size(), names);
    };
    // Wine's shell puts the files on the clipboard in one try: when another program happens to read the clipboard
    // at that moment, the copy is lost, and the user chooses Copy again.
    bool done = false;
    // A FileContextMenu is good for one show, so each try makes a new one along with a new
    // recorder. When the box claims the verb, one try is enough.
    for (int tries = 0; tries < 5 && !done; ++tries) {
      FileContextMenu menu(owner_, folder_.get(), child());
      recorder hook;
      hook.claim_verbs = box_handles_it;
      popup_driver driver([](HMENU m) { return popup_driver::id_of_text(m, L"Copy"); });
      ASSERT_EQ(menu.show(&hook, 1, 1000, &at_, nullptr, true, false), S_OK);
      EXPECT_EQ(hook.verb, L"copy");
      EXPECT_EQ(hook.command, -1);
      if (box_handles_it) break;
      done = test_support::pump_until(copied, 10000);
    }
    if (box_handles_it) {
      EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP)) << "the box handled it; the shell did nothing";
      continue;
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(lstrcmpiW(names[0].c_str(), file_.c_str()), 0);
  }
}

TEST_F(ContextMenu, TheBackgroundMenuCarriesTheBoxsEntries) {
  FileContextMenu menu(owner_, folder_.get(), {});
  ASSERT_TRUE(menu.has_shell_menu());
  recorder hook;
  // Both ids lie above 1000, the shell's last, which is how show() knows 5001 is the box's.
  hook.own_ids = {5000, 5001};
  popup_driver driver([](HMENU) { return 5001u; });
  ASSERT_EQ(menu.show(&hook, 1, 1000, &at_, nullptr, true, false), S_OK);
  std::vector<std::wstring> expect{L"add_entries", L"update_entries", L"handle_command"};
  EXPECT_EQ(hook.calls, expect);
  EXPECT_EQ(hook.items_when_added, 0);              // before the shell
  EXPECT_GT(hook.items_when_updated, 2);            // after it
  EXPECT_EQ(hook.default_item, -1);                 // no entry in bold
  EXPECT_EQ(hook.children_seen, 0u);
  EXPECT_EQ(hook.command, 5001);
  EXPECT_FALSE(IsMenu(hook.added_menu));
}

// QueryContextMenu() fails after the background entries went in: show() must hand back that very
// result, destroy the popup and never reach update_entries() or the subclass.
TEST_F(ContextMenu, AFailingMenuShowsNothingAndLeavesNothing) {
  auto* fake = new fake_context_menu;
  fake->query_result = E_OUTOFMEMORY;
  FileContextMenu menu(owner_, folder_.get(), {}, fake);
  recorder hook;
  auto driver = popup_driver::dismiss();
  EXPECT_EQ(menu.show(&hook, 1, 1000, &at_, nullptr, false, true), E_OUTOFMEMORY);
  EXPECT_EQ(driver.seen(), nullptr);
  ASSERT_NE(fake->menu, nullptr);
  EXPECT_FALSE(IsMenu(fake->menu)) << "the popup menu is destroyed";
  EXPECT_FALSE(subclassed());
  // From extended and the empty child list; can_rename is false, so CMF_CANRENAME is absent.
  EXPECT_EQ(fake->flags, static_cast<UINT>(CMF_EXTENDEDVERBS | CMF_NODEFAULT));
  std::vector<std::wstring> expect{L"add_entries"};
  EXPECT_EQ(hook.calls, expect);
  // Gives up the test's reference; menu still holds the one it queried for itself, so the fake
  // lives on for the calls below.
  fake->Release();

  // Arguments that cannot show a menu.
  EXPECT_EQ(menu.show(nullptr, 1, 1000, &at_, nullptr, false, false), E_FAIL);
  EXPECT_EQ(menu.show(&hook, 1, 1000, nullptr, nullptr, false, false), E_FAIL);
  EXPECT_EQ(menu.show(&hook, 10, 10, &at_, nullptr, false, false), E_FAIL);
}

// Expects the extended structure for a folder name the ANSI code page cannot hold exactly, and the
// plain one otherwise. The first row thus relies on a code page without the Greek letter.
TEST_F(ContextMenu, TheWorkingFolderReachesTheHandlerExactly) {
  struct row {
    const wchar_t* folder;
    bool wide;
  } rows[] = {{L"\u03A9mega", true}, {L"plain", false}};
  for (const row& r : rows) {
    const std::wstring dir = dir_ + L"\\" + r.folder;
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    unique_pidl folder;
    ASSERT_EQ(SHParseDisplayName(dir.c_str(), nullptr, folder.put(), 0, nullptr), S_OK);
    auto* fake = new fake_context_menu;
    fake->verb_fills_buffer = true;
    // The child is not in this folder, which does not matter: a menu passed in means the folder is
    // never bound, and only a non-empty list is needed to make this an item menu.
    FileContextMenu menu(owner_, folder.get(), {ILFindLastID(item_.get())}, fake);
    recorder hook;
    popup_driver driver([](HMENU m) { return popup_driver::id_of_text(m, L"Fake entry"); });
    // The fake's first entry gets id 100, so the offset it is invoked with is 100 - 100 = 0.
    ASSERT_EQ(menu.show(&hook, 100, 200, &at_, nullptr, true, false), S_OK);
    EXPECT_EQ(fake->flags, static_cast<UINT>(CMF_CANRENAME));
    // A handler that fills the verb buffer to its end still hands over a terminated verb.
    EXPECT_EQ(hook.verb, std::wstring(63, L'v'));
    ASSERT_TRUE(fake->invoked) << (driver.seen() ? "the popup was shown; the entry was not chosen" : "no popup was seen");
    EXPECT_EQ(fake->invoke_offset, 0u);
    if (r.wide) {
      EXPECT_EQ(fake->invoke_size, sizeof(CMINVOKECOMMANDINFOEX));
      EXPECT_TRUE(fake->invoke_mask & CMIC_MASK_UNICODE);
      EXPECT_EQ(fake->directory_wide, dir);
      EXPECT_TRUE(fake->directory.empty()) << "never a look-alike ANSI folder";
      EXPECT_FALSE(menu.folder_path().has_value());
    } else {
      // Size of the plain structure in a 64-bit build: two 4-byte fields, four of 8, two of 4 and
      // a last one of 8.
      EXPECT_EQ(fake->invoke_size, 56u);
      EXPECT_EQ(fake->invoke_mask, 0u);
      // Narrowing one character at a time holds only for a path in plain ASCII.
      EXPECT_EQ(fake->directory, std::string(dir.begin(), dir.end()));
    }
    fake->Release();
  }
}

// Runs both helpers in the order show() does. SaSSbSS first loses its tail to become SaSSb, then
// the pair shrinks to give SaSb; a single separator at the start stays.
TEST(MenuTidy, SeparatorsNeverEndAMenuOrComeTwiceInARow) {
  // 'S' a separator, a letter an entry.
  struct row {
    const char* before;
    const char* after;
  } rows[] = {
      {"", ""},        {"S", ""},          {"aS", "a"},        {"aSSS", "a"},      {"aSSb", "aSb"},
      {"aSSSbSSc", "aSbSc"}, {"SSa", "Sa"}, {"SaSSbSS", "SaSb"}, {"ab", "ab"},
  };
  for (const row& r : rows) {
    HMENU menu = CreatePopupMenu();
    UINT id = 1;
    for (const char* c = r.before; *c; ++c) {
      if (*c == 'S') {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        const wchar_t text[2] = {static_cast<wchar_t>(*c), 0};
        AppendMenuW(menu, MF_STRING, id++, text);
      }
    }
    remove_trailing_separators(menu);
    remove_double_separators(menu);
    std::string got;
    // Read by position, since the separators share id 0.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[4] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_FTYPE;
      GetMenuItemInfoW(menu, i, TRUE, &info);
      GetMenuStringW(menu, i, text, 4, MF_BYPOSITION);
      got += info.fType == MFT_SEPARATOR ? 'S' : static_cast<char>(text[0]);
    }
    EXPECT_EQ(got, r.after) << r.before;
    DestroyMenu(menu);
  }
}

}  // namespace
