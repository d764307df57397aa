// The shell helpers and the checked readers of foreign drop and clipboard blocks.
#include "items/shell_helpers.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "items/drop_blocks.h"
#include "items/shell_pidl.h"
#include "testing/clipboard.h"
#include "testing/fake_data_object.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"

namespace {

using bytes = std::vector<BYTE>;
using test_support::hdrop_block;

// Only the header: the names follow through `with`. `offset` is written as given, so a test can
// point it past the block's end.
bytes dropfiles_header(DWORD offset, bool wide) {
  DROPFILES h{};
  h.pFiles = offset;
  h.fWide = wide ? TRUE : FALSE;
  bytes out(sizeof(h));
  memcpy(out.data(), &h, sizeof(h));
  return out;
}

// Takes its block by value, so the caller's stays as it was and calls can be nested. `size` is in
// bytes: three wide characters are 6.
bytes with(bytes b, const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  b.insert(b.end(), p, p + size);
  return b;
}

// A block of exactly `total` bytes that starts with a count, the rest zero. It is made at least 4
// bytes long first so that the copy of the count fits, then cut when `total` is smaller.
bytes dword_block(DWORD count, size_t total) {
  bytes b(total < 4 ? 4 : total, 0);
  memcpy(b.data(), &count, 4);
  b.resize(total);
  return b;
}

TEST(DropBlocks, HdropIsReadOnlyWithinItsBlock) {
  // 3 + 300 + 4 = 307 characters, more than MAX_PATH (260), so a reader with a fixed path buffer
  // would show up.
  const std::wstring long_name = L"C:\\" + std::wstring(300, L'x') + L".txt";
  // The written NUL ends the second name and the literal's own terminator ends the list, which is
  // why sizeof(narrow) is passed whole.
  const char narrow[] = "a.txt\0\xE9t\xE9.txt\0";  // "été" in the ANSI code page (1252)
  // The offset is one more than the header's size, to leave room for the filler byte that makes
  // the list start at an odd offset.
  bytes odd = dropfiles_header(sizeof(DROPFILES) + 1, true);
  odd.push_back(0xFF);  // the list starts one byte later, unaligned
  odd = with(odd, L"z\0", 4 * sizeof(wchar_t));
  // The failing rows differ in where the reading has to stop: before the header is complete, at an
  // offset outside the block, or at the block's end with the closing NUL not found. A lone NUL
  // right at the offset is a valid empty list, so that row is true with no names.
  struct row {
    const char* what;
    bytes block;
    bool ok;
    std::vector<std::wstring> names;
  } rows[] = {
      {"too small", bytes(sizeof(DROPFILES) - 1, 0), false, {}},
      {"offset at the end", dropfiles_header(sizeof(DROPFILES), true), false, {}},
      {"offset far outside", with(dropfiles_header(0x7FFFFFF0, true), L"a\0\0", 6), false, {}},
      {"no double NUL", with(dropfiles_header(sizeof(DROPFILES), true), L"a\0b", 6), false, {}},
      {"no end at all", with(dropfiles_header(sizeof(DROPFILES), true), L"abc", 6), false, {}},
      {"empty list", with(dropfiles_header(sizeof(DROPFILES), true), L"\0", 2), true, {}},
      {"wide names", hdrop_block({L"C:\\a.txt", long_name}), true, {L"C:\\a.txt", long_name}},
      {"narrow names", with(dropfiles_header(sizeof(DROPFILES), false), narrow, sizeof(narrow)), true,
       {L"a.txt", L"\u00e9t\u00e9.txt"}},
      {"unaligned wide names", odd, true, {L"z"}},
  };
  for (const row& r : rows) {
    // The list starts with an entry to show that names are appended, and that a refused block
    // leaves the list as it was.
    std::vector<std::wstring> names{L"kept"};
    EXPECT_EQ(read_hdrop(r.block.data(), r.block.size(), names), r.ok) << r.what;
    std::vector<std::wstring> expect{L"kept"};
    expect.insert(expect.end(), r.names.begin(), r.names.end());
    EXPECT_EQ(names, expect) << r.what;
  }
  std::vector<std::wstring> none;
  // A null block is refused whatever size comes with it.
  EXPECT_FALSE(read_hdrop(nullptr, 100, none));
}

TEST(DropBlocks, CountsAreBelievedOnlyAsFarAsTheBlockHoldsThem) {
  // An ID list needs its count and one offset more than it has items, 4 bytes each; file
  // descriptors take 332 bytes narrow or 592 wide after the count. The forged row has 668 bytes:
  // 668 / 4 - 2 = 165 IDs, 664 / 332 = 2 narrow and 664 / 592 = 1 wide entry. In the row of 12
  // bytes, 12 / 4 - 2 leaves 1 ID and no descriptor fits.
  struct row {
    const char* what;
    bytes block;
    UINT cida, group_narrow, group_wide;
  } rows[] = {
      {"under 4 bytes", bytes(3, 1), 0, 0, 0},
      {"count 2, room for 2 of each", dword_block(2, 4 + 2 * 592), 2, 2, 2},
      {"count 3, IDList room for 1", dword_block(3, 4 * 3), 1, 0, 0},
      {"forged count, 2 narrow entries", dword_block(1000000, 4 + 2 * 332), 165, 2, 1},
      {"count 0", dword_block(0, 64), 0, 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(cida_count(r.block.data(), r.block.size()), r.cida) << r.what;
    EXPECT_EQ(file_group_count(r.block.data(), r.block.size(), false), r.group_narrow) << r.what;
    EXPECT_EQ(file_group_count(r.block.data(), r.block.size(), true), r.group_wide) << r.what;
  }
}

TEST(ShellHelpers, DropFileCountTakesTheFirstWellFormedFormat) {
  const UINT idlist = shell_id_list_format();
  // Registering a name again gives the same number, so these are the formats the helper asks for.
  const UINT group = RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA);
  const UINT group_wide = RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW);
  // In the row of two files the ID list holds 5 items, so a result of 2 proves that CF_HDROP goes
  // first. In the broken row CF_HDROP has 3 bytes and does not parse, and the ID list's 3 is
  // taken. The forged 70000 in 16 bytes comes down to 16 / 4 - 2 = 2.
  struct row {
    const char* what;
    std::map<UINT, bytes> blocks;
    UINT count;
  } rows[] = {
      {"nothing", {}, 0},
      {"two files", {{CF_HDROP, hdrop_block({L"C:\\a", L"C:\\b"})}, {idlist, dword_block(5, 28)}}, 2},
      {"broken file list, then the ID list", {{CF_HDROP, bytes(3, 0)}, {idlist, dword_block(3, 20)}}, 3},
      {"ID list only", {{idlist, dword_block(4, 24)}}, 4},
      {"forged ID list count", {{idlist, dword_block(70000, 16)}}, 2},
      {"short ID list", {{idlist, bytes(2, 9)}}, 0},
      {"narrow descriptors", {{group, dword_block(1, 4 + 332)}}, 1},
      {"wide descriptors", {{group_wide, dword_block(2, 4 + 2 * 592)}}, 2},
  };
  for (const row& r : rows) {
    auto* data = new test_support::fake_data_object;
    data->blocks = r.blocks;
    EXPECT_EQ(drop_file_count(data), r.count) << r.what;
    // The fake is a COM object on the heap, given up through Release and not delete.
    data->Release();
  }
  EXPECT_EQ(drop_file_count(nullptr), 0u);
}

TEST(ShellHelpers, DropFormatsInTheirOrder) {
  // The order is part of what is tested: whole lists are compared below, so a format moved,
  // missing or added fails.
  const std::vector<UINT> files = {CF_HDROP, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA),
                                   RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW), shell_id_list_format()};
  for (bool text : {false, true}) {
    std::vector<UINT> expect = files;
    if (text) {
      expect.push_back(CF_TEXT);
      expect.push_back(CF_UNICODETEXT);
    }
    // CF_DIBV5 is expected last in both cases, after the text formats when these are asked for.
    expect.push_back(CF_DIBV5);
    std::vector<UINT> got;
    for (const FORMATETC& f : drop_formats(text)) {
      got.push_back(f.cfFormat);
      EXPECT_EQ(f.ptd, nullptr);
      EXPECT_EQ(f.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
      EXPECT_EQ(f.lindex, -1);
      EXPECT_EQ(f.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    }
    EXPECT_EQ(got, expect);
  }
}

TEST(ShellHelpers, ClipboardFilesAreReadOnlyFromWellFormedBlocks) {
  // The clipboard is shared by the whole session, so the test goes on only with the lock held.
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  const UINT effect = preferred_drop_effect_format();
  const std::wstring long_name = L"C:\\" + std::wstring(300, L'y') + L".txt";
  const bytes files = hdrop_block({L"C:\\one.txt", long_name});
  using read = clipboard_read;
  // `names` is the number of paths expected. The copy row keeps the result and the list apart:
  // both blocks are well-formed, so the result is `files`, but copy (1) and move (2) share no bit
  // and no path is appended. The effect of 1 byte is shorter than the 4 it needs, which makes the
  // whole clipboard count as `absent` although its file list is good.
  struct row {
    const char* what;
    std::map<UINT, bytes> blocks;
    DWORD mask;
    read result;
    size_t names;
  } rows[] = {
      {"cut, any effect", {{CF_HDROP, files}, {effect, dword_block(DROPEFFECT_MOVE, 4)}}, 0, read::files, 2},
      {"cut, asked for a move", {{CF_HDROP, files}, {effect, dword_block(DROPEFFECT_MOVE, 4)}}, DROPEFFECT_MOVE, read::files, 2},
      {"copy, asked for a move", {{CF_HDROP, files}, {effect, dword_block(DROPEFFECT_COPY, 4)}}, DROPEFFECT_MOVE, read::files, 0},
      {"no effect", {{CF_HDROP, files}}, 0, read::absent, 0},
      {"no files", {{effect, dword_block(DROPEFFECT_MOVE, 4)}}, 0, read::absent, 0},
      {"1-byte effect", {{CF_HDROP, files}, {effect, bytes(1, 2)}}, 0, read::absent, 0},
      {"2-byte file list", {{CF_HDROP, bytes(2, 0)}, {effect, dword_block(DROPEFFECT_MOVE, 4)}}, 0, read::absent, 0},
  };
  for (const row& r : rows) {
    // Each row puts its own blocks there; a failure to do so ends the test, since the following
    // checks would judge other content.
    ASSERT_TRUE(test_support::put_raw_clipboard(r.blocks)) << r.what;
    std::vector<std::wstring> names;
    // Others open the shared clipboard for a moment after each change: the read waits for them.
    EXPECT_EQ(read_clipboard(names, r.mask, 60000), r.result) << r.what;
    EXPECT_EQ(names.size(), r.names) << r.what;
    // The second name is longer than MAX_PATH and has to come back whole.
    if (r.names == 2) EXPECT_EQ(names[1], long_name) << r.what;
  }
}

TEST(ShellHelpers, AClipboardHeldOpenIsWaitedForWithinTheLimit) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(test_support::put_files_on_clipboard({L"C:\\held.txt"}, DROPEFFECT_MOVE));
  std::vector<std::wstring> names;
  {
    // Held for all of the wait: busy, nothing read.
    test_support::clipboard_holder holder(false);
    // The read must not start before the other side really has the clipboard open, or it would
    // find it free and return `files`.
    ASSERT_TRUE(holder.wait_held());
    // The short limit of 100 ms keeps this part quick, as the whole of it is waited out.
    EXPECT_EQ(read_clipboard(names, 0, 100), clipboard_read::busy);
    EXPECT_TRUE(names.empty());
  }
  // Held until the holder had an answer from this thread: the waiting reader answers it, then reads.
  test_support::clipboard_holder holder(true);
  ASSERT_TRUE(holder.wait_held());
  // The first holder ended with its block, so only the second one is in the way. The long limit is
  // an upper bound: the read returns as soon as it gets the clipboard.
  EXPECT_EQ(read_clipboard(names, 0, 60000), clipboard_read::files);
  EXPECT_TRUE(holder.answered());
  // Exactly one name also shows that the busy read before added nothing to the same list.
  EXPECT_EQ(names, std::vector<std::wstring>{L"C:\\held.txt"});
}

TEST(ShellHelpers, NamesAndPathsOfItems) {
  // The shell calls below need COM on this thread; declared first, it is destroyed after the
  // pointers that depend on it.
  win::com_init com;
  const std::wstring dir = test_support::make_scratch_subdir(L"names");
  unique_pidl folder, computer;
  ASSERT_EQ(SHParseDisplayName(dir.c_str(), nullptr, folder.put(), 0, nullptr), S_OK);
  // This class ID names the computer folder, a virtual folder without a path. It is no library
  // either, so both tries of pidl_file_system_path come to nothing.
  ASSERT_EQ(SHParseDisplayName(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", nullptr, computer.put(), 0, nullptr), S_OK);
  auto path = pidl_file_system_path(folder.get());
  ASSERT_TRUE(path.has_value());
  // Compared without regard to case, as file names are: the shell may return another case than the
  // one passed in.
  EXPECT_EQ(lstrcmpiW(path->c_str(), dir.c_str()), 0);
  EXPECT_FALSE(pidl_file_system_path(computer.get()).has_value());
  EXPECT_FALSE(pidl_file_system_path(nullptr).has_value());

  win::com_ptr<IShellFolder> bound;
  EXPECT_EQ(bind_to_desktop_child(folder.get(), IID_IShellFolder, reinterpret_cast<void**>(bound.GetAddressOf())), S_OK);
  unique_pidl desktop;
  // The desktop's PIDL is the empty one, which takes the branch of bind_to_desktop_child that does
  // not bind to a child.
  ASSERT_EQ(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, desktop.put()), S_OK);
  win::com_ptr<IShellFolder> root;
  EXPECT_EQ(bind_to_desktop_child(desktop.get(), IID_IShellFolder, reinterpret_cast<void**>(root.GetAddressOf())), S_OK);
  // The null PIDL is refused before the out pointer is written to.
  EXPECT_EQ(bind_to_desktop_child(nullptr, IID_IShellFolder, reinterpret_cast<void**>(root.GetAddressOf())), E_FAIL);
}

// A library whose default save folder is a given item; the rest is not needed.
class fake_library : public IShellLibrary {
 public:
  // Keeps the pointer without a reference of its own, so the save folder has to outlive this
  // object.
  explicit fake_library(IShellItem* save_folder) : save_(save_folder) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    *out = riid == IID_IUnknown || riid == IID_IShellLibrary ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the object lives on the test's stack and must not delete itself when a reference
  // is released.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Accepts whatever item it is given, so an item that is no library can stand for one; the mode
  // is kept for the test to check.
  STDMETHODIMP LoadLibraryFromItem(IShellItem*, DWORD mode) override {
    loaded_mode = mode;
    return S_OK;
  }
  // This and the other calls that return E_NOTIMPL are there only because the interface is
  // abstract without them.
  STDMETHODIMP LoadLibraryFromKnownFolder(REFKNOWNFOLDERID, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP AddFolder(IShellItem*) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFolder(IShellItem*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFolders(LIBRARYFOLDERFILTER, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP ResolveFolder(IShellItem*, DWORD, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultSaveFolder(DEFAULTSAVEFOLDERTYPE type, REFIID riid, void** out) override {
    asked_type = type;
    // The real item answers, so the caller gets a counted reference to it and can ask it for its
    // path.
    return save_->QueryInterface(riid, out);
  }
  STDMETHODIMP SetDefaultSaveFolder(DEFAULTSAVEFOLDERTYPE, IShellItem*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOptions(LIBRARYOPTIONFLAGS*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOptions(LIBRARYOPTIONFLAGS, LIBRARYOPTIONFLAGS) override { return E_NOTIMPL; }
  STDMETHODIMP GetFolderType(FOLDERTYPEID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFolderType(REFFOLDERTYPEID) override { return E_NOTIMPL; }
  STDMETHODIMP GetIcon(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetIcon(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Commit() override { return E_NOTIMPL; }
  STDMETHODIMP Save(IShellItem*, LPCWSTR, LIBRARYSAVEFLAGS, IShellItem**) override { return E_NOTIMPL; }
  STDMETHODIMP SaveInKnownFolder(REFKNOWNFOLDERID, LPCWSTR, LIBRARYSAVEFLAGS, IShellItem**) override { return E_NOTIMPL; }
  // Both records start with a value the helper does not pass (STGM_READ is 0), so a call that was
  // never made is noticed.
  DWORD loaded_mode = 0xFFFF;
  int asked_type = -1;

 private:
  IShellItem* save_;
};

TEST(ShellHelpers, ALibraryGivesItsDefaultSaveFolder) {
  win::com_init com;
  const std::wstring dir = test_support::make_scratch_subdir(L"saves");
  win::com_ptr<IShellItem> computer, saves;
  // The computer folder has no path of its own, which forces item_file_system_path on to the
  // library.
  ASSERT_EQ(SHCreateItemFromParsingName(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", nullptr, IID_IShellItem,
                                        reinterpret_cast<void**>(computer.GetAddressOf())), S_OK);
  ASSERT_EQ(SHCreateItemFromParsingName(dir.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(saves.GetAddressOf())),
            S_OK);
  // Declared after `saves`, so it is gone before the item it points to.
  fake_library library(saves.Get());
  auto path = item_file_system_path(computer.Get(), &library);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(lstrcmpiW(path->c_str(), dir.c_str()), 0);
  EXPECT_EQ(library.loaded_mode, static_cast<DWORD>(STGM_READ));
  EXPECT_EQ(library.asked_type, DSFT_DETECT);
  // The same item without a library gives nothing, so the path above can only have come from the
  // save folder.
  EXPECT_FALSE(item_file_system_path(computer.Get(), nullptr).has_value());
}

class fake_query_info : public IQueryInfo {
 public:
  // Like the fake library it lives on the stack with fixed counts; it serves one tip text.
  explicit fake_query_info(std::wstring tip) : tip_(std::move(tip)) {}
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // SHStrDupW allocates with the COM task allocator, which is what copy_info_tip frees the tip
  // with. A pointer into tip_ here would be freed wrongly.
  STDMETHODIMP GetInfoTip(DWORD, WCHAR** out) override { return SHStrDupW(tip_.c_str(), out); }
  STDMETHODIMP GetInfoFlags(DWORD*) override { return E_NOTIMPL; }

 private:
  std::wstring tip_;
};

TEST(ShellHelpers, InfoTipsAreCutToTheBuffer) {
  fake_query_info info(L"Size: 12 KB");
  // Of the 11 characters of the tip, the small buffer takes 4 and the terminator; the large one
  // takes all.
  wchar_t small[5], large[64];
  EXPECT_EQ(copy_info_tip(&info, small, 5), S_OK);
  EXPECT_STREQ(small, L"Size");
  EXPECT_EQ(copy_info_tip(&info, large, 64), S_OK);
  EXPECT_STREQ(large, L"Size: 12 KB");
  EXPECT_EQ(copy_info_tip(nullptr, large, 64), E_FAIL);
  // Wine's files have no info tip: the shell's answer comes through.
  wchar_t buffer[64];
  EXPECT_TRUE(FAILED(info_tip_of_path(L"C:\\windows", buffer, 64)));
}

TEST(ShellHelpers, WideToAnsiOnlyWhenEveryCharacterConvertsExactly) {
  // The accented row expects the byte E9, so it holds for an ANSI code page of 1252. Rows that do
  // not convert have an empty `ansi`, which is used only as the label of a failure.
  struct row {
    std::wstring text;
    bool converts;
    std::string ansi;
  } rows[] = {
      {L"C:\\Data\\plain", true, "C:\\Data\\plain"},
      {L"C:\\Data\\caf\u00e9", true, "C:\\Data\\caf\xE9"},
      {L"C:\\Data\\\u03A9mega", false, ""},  // best fit would make it "Omega"
      {L"C:\\Data\\\u0101", false, ""},      // best fit would make it "a"
      {L"", false, ""},
  };
  for (const row& r : rows) {
    auto got = wide_to_ansi(r.text);
    // An assertion, so that the value is looked at below only when the outcome is the expected
    // one.
    ASSERT_EQ(got.has_value(), r.converts) << r.ansi;
    if (got) EXPECT_EQ(*got, r.ansi);
  }
}

TEST(ShellHelpers, APasteDropsOnAFolderAsTheShellDoes) {
  // Drop targets and data objects need OLE on the thread, not just COM.
  win::ole_init ole;
  const std::wstring from = test_support::make_scratch_subdir(L"from");
  const std::wstring to = test_support::make_scratch_subdir(L"to");
  ASSERT_TRUE(test_support::write_file(from + L"\\pasted.txt", "x"));
  unique_pidl file, folder;
  ASSERT_EQ(SHParseDisplayName((from + L"\\pasted.txt").c_str(), nullptr, file.put(), 0, nullptr), S_OK);
  ASSERT_EQ(SHParseDisplayName(to.c_str(), nullptr, folder.put(), 0, nullptr), S_OK);
  win::com_ptr<IShellFolder> parent;
  LPCITEMIDLIST child = nullptr;
  // `child` points into `folder`'s PIDL. The variable is used again for the file below, which is
  // fine once the target has been fetched.
  ASSERT_EQ(SHBindToParent(folder.get(), IID_IShellFolder, reinterpret_cast<void**>(parent.GetAddressOf()), &child), S_OK);
  win::com_ptr<IDropTarget> target;
  // The folder is asked for its drop target through its parent, as one item among the parent's
  // children.
  ASSERT_EQ(parent->GetUIObjectOf(nullptr, 1, &child, IID_IDropTarget, nullptr, reinterpret_cast<void**>(target.GetAddressOf())),
            S_OK);
  win::com_ptr<IShellFolder> source;
  ASSERT_EQ(SHBindToParent(file.get(), IID_IShellFolder, reinterpret_cast<void**>(source.GetAddressOf()), &child), S_OK);
  win::com_ptr<IDataObject> data;
  // The file's data object comes from its parent folder in the same way, with `child` now pointing
  // into `file`.
  ASSERT_EQ(source->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, reinterpret_cast<void**>(data.GetAddressOf())),
            S_OK);
  DWORD effect = DROPEFFECT_COPY;
  // The shell's paste entry point exists (by ordinal) and takes the drop; Wine's folders copy nothing.
  EXPECT_TRUE(simulate_drop(target.Get(), data.Get(), MK_LBUTTON, POINTL{0, 0}, &effect));
  // A null target or data object is refused before the shell's entry point is called.
  EXPECT_FALSE(simulate_drop(nullptr, data.Get(), MK_LBUTTON, POINTL{0, 0}, &effect));
  EXPECT_FALSE(simulate_drop(target.Get(), nullptr, MK_LBUTTON, POINTL{0, 0}, &effect));
  // Arguments that name nothing.
  EXPECT_FALSE(shell_execute_pidl(nullptr, L"open", nullptr, nullptr, nullptr));
  EXPECT_EQ(show_properties(nullptr, nullptr, nullptr, 0), E_FAIL);
  // A count of 2 without a list of children is refused, although the same parent with count 0
  // would be valid.
  EXPECT_EQ(show_properties(folder.get(), nullptr, nullptr, 2), E_FAIL);
}

TEST(ShellHelpers, ExternalDrives) {
  // Expects the C: drive of the machine running the tests not to be on USB or IEEE 1394; a drive
  // that cannot be asked gives false as well.
  EXPECT_FALSE(is_external_drive(L'C'));
  // The last one, U+00C4, is a letter but lies outside A to Z, so it shows that the check is by
  // range and not by a general test for letters.
  for (wchar_t not_a_drive : {L'\0', L'1', L'\\', L':', L'\u00c4'}) EXPECT_FALSE(is_external_drive(not_a_drive));
}

}  // namespace
