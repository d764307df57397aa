// The stand-in shell view objects by direct calls, and the New menu's road to a real box view through a shell
// menu that asks its site as the shell's New handler does.
#include "items/shell_view_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "items/file_context_menu.h"
#include "items/folder_view.h"
#include "testing/fake_context_menu.h"
#include "testing/popup_driver.h"
#include "testing/test_support.h"
#include "testing/test_window.h"
#include "xlib/xhost.h"
#include "xlib/xutil.h"

namespace {

// A box as the view objects see it; records what reaches it.
class fake_browser : public ShellBrowser {
 public:
  // A folder that can't be parsed leaves folder_ empty; the fixture checks folder() for that
  // before it goes on.
  explicit fake_browser(const std::wstring& folder) {
    SHParseDisplayName(folder.c_str(), nullptr, folder_.put(), 0, nullptr);
  }
  // Like the other overrides, this raises `calls`, so a test can show that the box was not touched
  // at all by comparing the counter before and after.
  std::uint32_t shell_box_id() override {
    ++calls;
    return box_id;
  }
  HWND shell_host_window() override {
    ++calls;
    return host;
  }
  unique_pidl shell_directory_pidl() override {
    ++calls;
    return unique_pidl(ILClone(folder_.get()));
  }
  void shell_select_items(const std::vector<LPCITEMIDLIST>& items) override {
    ++calls;
    selected.clear();
    // The pointers belong to the caller, and FolderView frees its combined PIDLs as soon as its
    // call returns, so copies are needed to look at them later.
    for (LPCITEMIDLIST p : items) selected.emplace_back(ILClone(p));
    ++select_calls;
  }
  void shell_new_item(LPCITEMIDLIST item, const POINT* point) override {
    ++calls;
    new_item.reset(ILClone(item));
    // (-1, -1) stands for "no point given", which tells a null pointer apart from the points the
    // tests pass.
    new_point = point ? *point : POINT{-1, -1};
    ++new_calls;
  }
  LPCITEMIDLIST folder() const { return folder_.get(); }

  std::uint32_t box_id = 7;
  HWND host = nullptr;
  int calls = 0;
  int select_calls = 0;
  int new_calls = 0;
  std::vector<unique_pidl> selected;
  unique_pidl new_item;
  POINT new_point{};

 private:
  unique_pidl folder_;
};

std::wstring path_of(LPCITEMIDLIST pidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetPathFromIDListW(pidl, path);
  return path;
}

// Leaves a trace of the last WM_SETREDRAW in the window's user data: 100 for redraw off, 101 for
// on. The offset keeps "off" distinct from the initial 0, which means that no message came.
LRESULT CALLBACK redraw_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_SETREDRAW) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 100 + static_cast<LONG_PTR>(w));
  return DefWindowProcW(hwnd, msg, w, l);
}

// Gives each test a scratch folder with two files, a fake box on that folder with a real window,
// and the files' child PIDLs. com_ is declared before the members that own PIDLs, so it is
// destroyed after them and COM is still initialized while they are freed.
class ViewObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_scratch_subdir(L"view");
    for (const wchar_t* n : {L"a.txt", L"b.txt"}) ASSERT_TRUE(test_support::write_file(dir_ + L"\\" + n, "x"));
    browser_ = std::make_shared<fake_browser>(dir_);
    ASSERT_NE(browser_->folder(), nullptr);
    browser_->host = test_support::make_plain_window(L"view_objects_host", redraw_proc);
    for (const wchar_t* n : {L"a.txt", L"b.txt"}) {
      children_.emplace_back();
      unique_pidl full;
      ASSERT_EQ(SHParseDisplayName((dir_ + L"\\" + n).c_str(), nullptr, full.put(), 0, nullptr), S_OK);
      // ILFindLastID returns a pointer into `full`, which is freed at the end of this pass, so the
      // child part must be cloned.
      children_.back().reset(ILClone(ILFindLastID(full.get())));
    }
  }
  void TearDown() override { DestroyWindow(browser_->host); }
  // Borrowed pointers in the order a.txt, b.txt; they stay valid as long as children_ is
  // unchanged.
  std::vector<LPCITEMIDLIST> kids() { return {children_[0].get(), children_[1].get()}; }
  win::com_init com_;
  std::wstring dir_;
  std::shared_ptr<fake_browser> browser_;
  std::vector<unique_pidl> children_;
};

// Covers the FolderView calls that do something, a few fixed answers, and which interfaces the
// object admits to.
TEST_F(ViewObjects, FolderViewAnswersForTheBoxFolder) {
  auto view = FolderView::create(browser_);
  win::com_ptr<IShellItemArray> folder;
  ASSERT_EQ(view->GetFolder(IID_IShellItemArray, reinterpret_cast<void**>(folder.GetAddressOf())), S_OK);
  DWORD count = 0;
  folder->GetCount(&count);
  ASSERT_EQ(count, 1u);
  win::com_ptr<IShellItem> item;
  folder->GetItemAt(0, item.GetAddressOf());
  wchar_t* name = nullptr;
  ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), S_OK);
  // Compared without regard to case, since Windows paths that differ only in case normally name
  // the same folder.
  EXPECT_EQ(lstrcmpiW(name, dir_.c_str()), 0);
  CoTaskMemFree(name);
  win::com_ptr<IShellFolder> bound;
  EXPECT_EQ(view->GetFolder(IID_IShellFolder, reinterpret_cast<void**>(bound.GetAddressOf())), S_OK);
  void* none = nullptr;
  EXPECT_EQ(view->Items(SVGIO_ALLVIEW, IID_IShellItemArray, &none), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));

  // The view was made while the box id was 7. `box_now` is the id at the time of the call, so the
  // row with 8 plays a box that has since changed and must get E_FAIL with nothing selected.
  struct row {
    const char* what;
    std::uint32_t box_now;
    DWORD flags;
    bool null_array;
    HRESULT expect;
    size_t selected;
  } rows[] = {
      {"select", 7, SVSI_SELECT, false, S_OK, 2},
      {"select and focus", 7, SVSI_SELECT | SVSI_FOCUSED, false, S_OK, 2},
      {"no select", 7, SVSI_FOCUSED, false, S_FALSE, 0},
      {"another box now", 8, SVSI_SELECT, false, E_FAIL, 0},
      {"null array", 7, SVSI_SELECT, true, E_INVALIDARG, 0},
  };
  for (const row& r : rows) {
    browser_->box_id = r.box_now;
    browser_->selected.clear();
    browser_->select_calls = 0;
    std::vector<LPCITEMIDLIST> list = kids();
    EXPECT_EQ(view->SelectAndPositionItems(2, r.null_array ? nullptr : list.data(), nullptr, r.flags), r.expect) << r.what;
    EXPECT_EQ(browser_->selected.size(), r.selected) << r.what;
    if (r.selected) {
      // The second item must be the full path of b.txt, which shows both that the child was joined
      // to the box's folder and that the order was kept.
      EXPECT_EQ(lstrcmpiW(path_of(browser_->selected[1].get()).c_str(), (dir_ + L"\\b.txt").c_str()), 0);
    }
  }

  EXPECT_EQ(view->SetRedraw(FALSE), S_OK);
  EXPECT_EQ(GetWindowLongPtrW(browser_->host, GWLP_USERDATA), 100);
  win::com_ptr<IShellFolderView> old_view;
  ASSERT_EQ(view.As(&old_view), S_OK);
  // The same method reached through the other base interface: the user data going from 100 to 101
  // shows that one override serves both vtables.
  EXPECT_EQ(old_view->SetRedraw(TRUE), S_OK);
  EXPECT_EQ(GetWindowLongPtrW(browser_->host, GWLP_USERDATA), 101);
  EXPECT_EQ(old_view->IsBkDropTarget(nullptr), S_OK);
  EXPECT_EQ(old_view->GetAutoArrange(), E_NOTIMPL);
  win::com_ptr<IFolderView> plain;
  EXPECT_EQ(view.As(&plain), S_OK);
  win::com_ptr<IMarshal> agile;
  EXPECT_EQ(view.As(&agile), S_OK);
  win::com_ptr<IShellView> not_a_view;
  EXPECT_EQ(view.As(&not_a_view), E_NOINTERFACE);
}

// SelectItem either renames or selects, never both, so each row expects at most one of the two
// counters to move.
TEST_F(ViewObjects, ShellViewAndTheNewMenuClientReachTheBox) {
  auto view = ShellView::create(browser_);
  struct select_row {
    SVSIF flags;
    HRESULT expect;
    int new_calls, select_calls;
  } selects[] = {
      {SVSI_EDIT, S_OK, 1, 0},
      {SVSI_SELECT, S_OK, 0, 1},
      {SVSI_DESELECT, E_NOTIMPL, 0, 0},
  };
  for (const select_row& r : selects) {
    browser_->new_calls = browser_->select_calls = 0;
    EXPECT_EQ(view->SelectItem(children_[0].get(), r.flags), r.expect) << r.flags;
    EXPECT_EQ(browser_->new_calls, r.new_calls) << r.flags;
    EXPECT_EQ(browser_->select_calls, r.select_calls) << r.flags;
  }
  // Only the SVSI_EDIT row sets new_item, so it still holds a.txt after the later rows.
  EXPECT_EQ(lstrcmpiW(path_of(browser_->new_item.get()).c_str(), (dir_ + L"\\a.txt").c_str()), 0);
  EXPECT_EQ(browser_->new_point.x, -1);  // no point

  const POINT at{300, 200};
  auto client = NewMenuClient::create(browser_, at);
  NMCII_FLAGS include = 0;
  EXPECT_EQ(client->IncludeItems(&include), S_OK);
  // NMCII_ITEMS is 1 and NMCII_FOLDERS is 2, which together make 3.
  EXPECT_EQ(include, 3);
  unique_pidl created;
  ASSERT_EQ(SHParseDisplayName((dir_ + L"\\b.txt").c_str(), nullptr, created.put(), 0, nullptr), S_OK);
  // The value 2 comes last on purpose for the checks below: it is answered with S_OK but must not
  // reach the box, so new_item and new_point remain from the call with 3.
  for (int flags : {1, 3, 2}) {
    browser_->new_calls = 0;
    EXPECT_EQ(client->SelectAndEditItem(created.get(), flags), S_OK) << flags;
    EXPECT_EQ(browser_->new_calls, flags == 2 ? 0 : 1) << flags;
  }
  EXPECT_TRUE(ILIsEqual(browser_->new_item.get(), created.get()));
  EXPECT_EQ(browser_->new_point.x, 300);
  EXPECT_EQ(browser_->new_point.y, 200);
}

// Runs the same five calls twice, first from a foreign thread while the box lives, then from the
// right thread after the box is gone. Both must give the same answers.
TEST_F(ViewObjects, AGoneBoxOrAnotherThreadIsNeverReached) {
  auto folder = FolderView::create(browser_);
  auto view = ShellView::create(browser_);
  auto client = NewMenuClient::create(browser_, POINT{1, 2});
  unique_pidl created;
  ASSERT_EQ(SHParseDisplayName((dir_ + L"\\a.txt").c_str(), nullptr, created.put(), 0, nullptr), S_OK);
  std::vector<LPCITEMIDLIST> list = kids();
  // Every call that would reach the box; `gone` is what it answers when it must not.
  auto every_call = [&](std::vector<HRESULT>& out) {
    void* p = nullptr;
    out.push_back(folder->GetFolder(IID_IShellItemArray, &p));
    out.push_back(folder->SelectAndPositionItems(2, list.data(), nullptr, SVSI_SELECT));
    out.push_back(folder->SetRedraw(TRUE));
    out.push_back(view->SelectItem(children_[0].get(), SVSI_EDIT));
    out.push_back(client->SelectAndEditItem(created.get(), 3));
  };
  // In the order of the calls above. SetRedraw and SelectAndEditItem report S_OK even without a
  // box, so for them only the call counter can show that nothing got through.
  const std::vector<HRESULT> refused = {E_FAIL, E_FAIL, S_OK, E_FAIL, S_OK};

  // From another thread (the objects are agile; the box is not).
  const int calls_before = browser_->calls;
  // Written by the other thread and read here only after join, so it needs no lock.
  std::vector<HRESULT> got;
  std::thread other([&] {
    // COM is initialized per thread, so the new thread has to do this for itself before it uses
    // shell calls.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    every_call(got);
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(got, refused);
  // Compared with a snapshot and not with 0, because the FolderView constructor has already asked
  // the box for its id once.
  EXPECT_EQ(browser_->calls, calls_before);

  // After the box went.
  std::weak_ptr<fake_browser> watch = browser_;
  HWND host = browser_->host;
  browser_.reset();
  // The three view objects are still alive here, so an expired pointer proves that none of them
  // keeps the box alive.
  ASSERT_TRUE(watch.expired());
  got.clear();
  every_call(got);
  EXPECT_EQ(got, refused);
  // TearDown destroys the window through browser_->host, so a new fake box has to take over the
  // old handle.
  browser_ = std::make_shared<fake_browser>(dir_);
  browser_->host = host;
}

// An object that counts its references.
class counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    *out = riid == IID_IUnknown || riid == IID_INewMenuClient ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
};

TEST_F(ViewObjects, TheSiteHandsOutWhatIsRegistered) {
  auto site = ServiceProvider::create();
  counted first, second;
  site->register_service(SID_SNewMenuClient, &first);
  EXPECT_EQ(first.refs, 2u);
  void* out = nullptr;
  EXPECT_EQ(site->QueryService(SID_SNewMenuClient, IID_INewMenuClient, &out), S_OK);
  EXPECT_EQ(out, &first);
  // Gives back the reference that QueryService handed out: the count went from 2 to 3 and is now 2
  // again, one for the test and one for the site.
  first.Release();
  EXPECT_EQ(site->QueryService(SID_DefView, IID_IShellView, &out), E_NOINTERFACE);
  // `out` still pointed to `first` from the successful query, so this shows that a failed query
  // clears it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(site->QueryService(IID_IMarshal, IID_IUnknown, &out), E_NOINTERFACE);
  // A new object under the same service replaces the old one, which loses its reference.
  site->register_service(SID_SNewMenuClient, &second);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  // Drops the last reference to the site, whose service map then releases `second`, taking it from
  // 2 to 1.
  site.Reset();
  EXPECT_EQ(second.refs, 1u);
}

// The New menu's road: a shell menu that, when chosen, asks its site for the New menu client, as the shell's New
// handler does after it made an item; the real box view keeps the item and the menu's point.
class box_host : public xhost {
 public:
  box_host() { set_class_name(L"_cls_view_objects_host_"); }
  HWND open() {
    RECT rc{0, 0, 600, 500};
    return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
  }
};

// Walks the whole path with a real folder_view: the menu is shown, an entry is chosen, the handler
// asks the site for the client, and the client passes the item to the box. The folder is created
// up front because the fake menu only reports an item and does not make one.
TEST(NewMenu, TheCreatedItemReachesTheBoxViewWithTheMenusPoint) {
  win::ole_init ole;
  x_init();
  const std::wstring dir = test_support::make_scratch_subdir(L"newmenu");
  box_host host;
  ASSERT_TRUE(host.open());
  auto cat = category_data::create(L"Box", 0, RECT{20, 20, 320, 420}, category_data::type_folder, dir.c_str(), dir.c_str());
  auto box = std::make_shared<folder_view>();
  box->set_category(cat);
  ASSERT_NE(box->create(host.root()->get_id(), RECT{20, 20, 320, 420}, L"Box", WS_CHILD | WS_VISIBLE | WS_CAPTION), 0);
  EXPECT_EQ(box->shell_box_id(), cat->id());
  EXPECT_EQ(box->shell_host_window(), host.hwnd());

  const std::wstring made = dir + L"\\New Folder";
  ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr));
  unique_pidl made_pidl;
  ASSERT_EQ(SHParseDisplayName(made.c_str(), nullptr, made_pidl.put(), 0, nullptr), S_OK);
  const POINT at{140, 90};
  auto site = ServiceProvider::create();
  std::weak_ptr<ShellBrowser> weak = box;
  // The temporary com_ptr is gone after this statement, so from then on the site's reference is
  // what keeps the object alive. The same holds for the two registrations below.
  site->register_service(SID_SNewMenuClient, NewMenuClient::create(weak, at).Get());
  // FolderView reaches IUnknown through two bases, so a direct conversion would be ambiguous; the
  // cast picks one of them.
  site->register_service(SID_SFolderView, static_cast<IFolderView2*>(FolderView::create(weak).Get()));
  site->register_service(SID_DefView, ShellView::create(weak).Get());

  auto* shell_menu = new test_support::fake_context_menu;
  NMCII_FLAGS offered = 0;
  // Runs when the entry is invoked, while `menu` still exists. A failing ASSERT in here leaves
  // only this lambda and not the test, so the checks after the menu are what notice a path cut
  // short.
  shell_menu->on_invoke = [&](test_support::fake_context_menu& m) {
    win::com_ptr<IServiceProvider> provider;
    ASSERT_TRUE(m.site);
    ASSERT_EQ(m.site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(provider.GetAddressOf())), S_OK);
    win::com_ptr<INewMenuClient> client;
    ASSERT_EQ(provider->QueryService(SID_SNewMenuClient, IID_INewMenuClient, reinterpret_cast<void**>(client.GetAddressOf())),
              S_OK);
    client->IncludeItems(&offered);
    // NMCSAEI_EDIT is 1, so this passes 3, one of the two values on which SelectAndEditItem acts.
    client->SelectAndEditItem(made_pidl.get(), NMCSAEI_EDIT | 2);
  };
  unique_pidl folder = box->shell_directory_pidl();
  ASSERT_TRUE(folder);
  {
    FileContextMenu menu(host.hwnd(), folder.get(), {}, shell_menu);
    struct no_entries : IFileContextMenuExternal {
      void add_entries(LPCITEMIDLIST, const pidl_list&, POINT, HMENU, bool) override {}
      void update_entries(LPCITEMIDLIST, const pidl_list&, POINT, IContextMenu*, HMENU) override {}
      bool handle_verb(LPCITEMIDLIST, const pidl_list&, POINT, const wchar_t*) override { return false; }
      void handle_command(LPCITEMIDLIST, const pidl_list&, POINT, int) override {}
    } hook;
    // Chooses the entry by its text, so that the menu can be run without a user. It must exist
    // before show is called.
    test_support::popup_driver driver([](HMENU m) { return test_support::popup_driver::id_of_text(m, L"Fake entry"); });
    ASSERT_EQ(menu.show(&hook, 1, 1000, &at, site.Get(), false, false), S_OK);
  }
  // Gives up the reference from `new`, after the block above has destroyed the FileContextMenu
  // that was using the object.
  shell_menu->Release();
  EXPECT_EQ(offered, 3);
  // Must stop the test when null, since the comparison below needs a real PIDL.
  ASSERT_NE(box->pending_new_item(), nullptr);
  EXPECT_TRUE(ILIsEqual(box->pending_new_item(), made_pidl.get()));
  // The same point as `at`, carried by NewMenuClient from its creation to the box.
  EXPECT_EQ(box->pending_new_point().x, 140);
  EXPECT_EQ(box->pending_new_point().y, 90);
  host.destroy_window();
  x_uninit();
}

}  // namespace
