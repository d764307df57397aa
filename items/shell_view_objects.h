#pragma once
// The COM objects that stand in for a shell folder window while a box shows the shell's background menu: the
// shell's menu handlers (above all the New sub-menu, which creates an item and then asks its host to select and
// rename it) look for the folder window through the menu's site. FolderView (IFolderView2, IShellFolderView),
// ShellView (IShellView), NewMenuClient (INewMenuClient) answer the few calls that matter and refuse the rest
// with E_NOTIMPL; ServiceProvider (IServiceProvider) is the site that hands them out.
//
// They are agile (a handler may call from another thread and keep them after the menu closed), but the box is
// not: each reaches its ShellBrowser only through a weak reference and only on the thread that made it. A view
// that is gone, or a call from another thread, gets E_FAIL (S_OK and no effect where noted); null PIDL arrays
// with a non-zero count get E_INVALIDARG.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <unordered_map>

#include "items/com_object.h"
#include "items/shell_browser.h"
#include "win/com.h"

// The headers declare IShellFolderView without its interface id for __uuidof.
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IShellFolderView, 0x37a378c0, 0xf82d, 0x11ce, 0xae, 0x65, 0x08, 0x00, 0x2b, 0x2e, 0x12, 0x62)
#endif

// The weak reference to the box and the thread it lives on.
class browser_link {
 public:
  explicit browser_link(std::weak_ptr<ShellBrowser> browser) : browser_(std::move(browser)), thread_(::GetCurrentThreadId()) {}
  // The box, when it still exists and the call comes from its thread.
  std::shared_ptr<ShellBrowser> get() const {
    return ::GetCurrentThreadId() == thread_ ? browser_.lock() : nullptr;
  }

 private:
  std::weak_ptr<ShellBrowser> browser_;
  DWORD thread_;
};

class FolderView : public agile_com_object<FolderView, IFolderView2, IShellFolderView> {
 public:
  static win::com_ptr<FolderView> create(std::weak_ptr<ShellBrowser> browser);
  void* find_interface(REFIID riid);

  // IFolderView.
  STDMETHODIMP GetCurrentViewMode(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCurrentViewMode(UINT) override { return E_NOTIMPL; }
  // The box's folder: as a shell item array of one item, or bound for `riid`.
  STDMETHODIMP GetFolder(REFIID riid, void** out) override;
  STDMETHODIMP Item(int, PITEMID_CHILD*) override { return E_NOTIMPL; }
  STDMETHODIMP ItemCount(UINT, int*) override { return E_NOTIMPL; }
  // Always HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
  STDMETHODIMP Items(UINT, REFIID, void**) override;
  STDMETHODIMP GetSelectionMarkedItem(int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFocusedItem(int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetItemPosition(PCUITEMID_CHILD, POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSpacing(POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultSpacing(POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAutoArrange() override { return E_NOTIMPL; }  // IShellFolderView's too
  STDMETHODIMP SelectItem(int, DWORD) override { return E_NOTIMPL; }
  // With SVSI_SELECT the children (of the box's folder) are handed to the box to select: S_OK; without: S_FALSE.
  // E_FAIL when the view shows another box than when this object was made.
  STDMETHODIMP SelectAndPositionItems(UINT count, PCUITEMID_CHILD_ARRAY children, POINT* points, DWORD flags) override;
  // IFolderView2.
  STDMETHODIMP SetGroupBy(REFPROPERTYKEY, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetGroupBy(PROPERTYKEY*, BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP SetViewProperty(PCUITEMID_CHILD, REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetViewProperty(PCUITEMID_CHILD, REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTileViewProperties(PCUITEMID_CHILD, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtendedTileViewProperties(PCUITEMID_CHILD, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetText(FVTEXTTYPE, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetCurrentFolderFlags(DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentFolderFlags(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSortColumnCount(int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSortColumns(const SORTCOLUMN*, int) override { return E_NOTIMPL; }
  STDMETHODIMP GetSortColumns(SORTCOLUMN*, int) override { return E_NOTIMPL; }
  STDMETHODIMP GetItem(int, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP GetVisibleItem(int, BOOL, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSelectedItem(int, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSelection(BOOL, IShellItemArray**) override { return E_NOTIMPL; }
  STDMETHODIMP GetSelectionState(PCUITEMID_CHILD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP InvokeVerbOnSelection(LPCSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetViewModeAndIconSize(FOLDERVIEWMODE, int) override { return E_NOTIMPL; }
  STDMETHODIMP GetViewModeAndIconSize(FOLDERVIEWMODE*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetGroupSubsetCount(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetGroupSubsetCount(UINT*) override { return E_NOTIMPL; }
  // WM_SETREDRAW to the box's window while the box exists; always S_OK (IShellFolderView's too).
  STDMETHODIMP SetRedraw(BOOL redraw) override;
  STDMETHODIMP IsMoveInSameFolder() override { return E_NOTIMPL; }
  STDMETHODIMP DoRename() override { return E_NOTIMPL; }
  // IShellFolderView (SetRedraw and GetAutoArrange above).
  STDMETHODIMP Rearrange(LPARAM) override { return E_NOTIMPL; }
  STDMETHODIMP GetArrangeParam(LPARAM*) override { return E_NOTIMPL; }
  STDMETHODIMP ArrangeGrid() override { return E_NOTIMPL; }
  STDMETHODIMP AutoArrange() override { return E_NOTIMPL; }
  STDMETHODIMP AddObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetObject(PITEMID_CHILD*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetObjectCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetObjectCount(UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP UpdateObject(PUITEMID_CHILD, PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP RefreshObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSelectedCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSelectedObjects(PCUITEMID_CHILD**, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDropOnSource(IDropTarget*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDragPoint(POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDropPoint(POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP MoveIcons(IDataObject*) override { return E_NOTIMPL; }
  STDMETHODIMP SetItemPos(PCUITEMID_CHILD, POINT*) override { return E_NOTIMPL; }
  STDMETHODIMP IsBkDropTarget(IDropTarget*) override { return S_OK; }
  STDMETHODIMP SetClipboard(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SetPoints(IDataObject*) override { return E_NOTIMPL; }
  STDMETHODIMP GetItemSpacing(ITEMSPACING*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCallback(IShellFolderViewCB*, IShellFolderViewCB**) override { return E_NOTIMPL; }
  STDMETHODIMP Select(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP QuerySupport(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAutomationObject(IDispatch*) override { return E_NOTIMPL; }

  std::uint32_t recorded_box_id() const { return box_id_; }

 private:
  explicit FolderView(std::weak_ptr<ShellBrowser> browser);
  friend class com_object<FolderView, IFolderView2, IShellFolderView>;
  browser_link browser_;
  std::uint32_t box_id_ = 0;
};

class ShellView : public agile_com_object<ShellView, IShellView> {
 public:
  static win::com_ptr<ShellView> create(std::weak_ptr<ShellBrowser> browser);
  void* find_interface(REFIID riid);

  // IOleWindow.
  STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IShellView.
  STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP UIActivate(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh() override { return E_NOTIMPL; }
  STDMETHODIMP CreateViewWindow(IShellView*, LPCFOLDERSETTINGS, IShellBrowser*, RECT*, HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP DestroyViewWindow() override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentInfo(LPFOLDERSETTINGS) override { return E_NOTIMPL; }
  STDMETHODIMP AddPropertySheetPages(DWORD, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
  STDMETHODIMP SaveViewState() override { return E_NOTIMPL; }
  // SVSI_EDIT (3): the item is the box's new item to rename; other flags with SVSI_SELECT: the box selects it;
  // without SVSI_SELECT: E_NOTIMPL.
  STDMETHODIMP SelectItem(PCUITEMID_CHILD child, SVSIF flags) override;
  STDMETHODIMP GetItemObject(UINT, REFIID, void**) override { return E_NOTIMPL; }

 private:
  explicit ShellView(std::weak_ptr<ShellBrowser> browser) : browser_(std::move(browser)) {}
  friend class com_object<ShellView, IShellView>;
  browser_link browser_;
};

class NewMenuClient : public agile_com_object<NewMenuClient, INewMenuClient> {
 public:
  // `screen_point`: where the menu was opened.
  static win::com_ptr<NewMenuClient> create(std::weak_ptr<ShellBrowser> browser, POINT screen_point);
  void* find_interface(REFIID riid);

  // New files and new folders (NMCII_ITEMS | NMCII_FOLDERS).
  STDMETHODIMP IncludeItems(NMCII_FLAGS* flags) override;
  // Flags 1 or 3: the box's new item, with the menu's point. Always S_OK.
  STDMETHODIMP SelectAndEditItem(PCIDLIST_ABSOLUTE item, NMCSAEI_FLAGS flags) override;

 private:
  NewMenuClient(std::weak_ptr<ShellBrowser> browser, POINT point) : browser_(std::move(browser)), point_(point) {}
  friend class com_object<NewMenuClient, INewMenuClient>;
  browser_link browser_;
  POINT point_;
};

class ServiceProvider : public agile_com_object<ServiceProvider, IServiceProvider> {
 public:
  static win::com_ptr<ServiceProvider> create();
  void* find_interface(REFIID riid);

  // The registered object's interface; E_NOINTERFACE for a service that is not registered.
  STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** out) override;
  // Registers an object under a service (replacing, and releasing, the one there); null removes it.
  void register_service(REFGUID service, IUnknown* object);

 private:
  ServiceProvider() = default;
  friend class com_object<ServiceProvider, IServiceProvider>;
  struct guid_hash {
    size_t operator()(const GUID& g) const;
  };
  struct guid_equal {
    bool operator()(const GUID& a, const GUID& b) const { return ::IsEqualGUID(a, b) != FALSE; }
  };
  std::unordered_map<GUID, win::com_ptr<IUnknown>, guid_hash, guid_equal> services_;
};
