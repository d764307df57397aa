/*
 * Answers the shell's calls behind a box's background menu by turning them into calls on the box's
 * ShellBrowser. A call that needs the box first takes a strong reference through browser_link,
 * which is null once the box is gone or when the caller is on another thread, and holds it until
 * the call ends. Child item IDs are joined to the box's current folder before they are passed on.
 * ServiceProvider has no link to the box: it keeps counted references to registered objects and
 * forwards queries to them.
 */
#include "items/shell_view_objects.h"

#include <cstring>
#include <vector>

#include "items/shell_helpers.h"

namespace {

// The children of the box's folder as absolute PIDLs (owned, and their plain views).
std::vector<unique_pidl> combined(LPCITEMIDLIST folder, const LPCITEMIDLIST* children, UINT count) {
  std::vector<unique_pidl> out;
  for (UINT i = 0; i < count; ++i) {
    // Null children are skipped. ILCombine returns null when it runs out of memory; that leaves an
    // empty holder here, which views_of drops, so fewer than `count` items may reach the box.
    if (children[i]) out.emplace_back(ILCombine(folder, children[i]));
  }
  return out;
}

// The returned pointers are borrowed and dangle once `pidls` is destroyed, so the caller must keep
// that vector alive while it uses them.
std::vector<LPCITEMIDLIST> views_of(const std::vector<unique_pidl>& pidls) {
  std::vector<LPCITEMIDLIST> out;
  for (const unique_pidl& p : pidls) {
    if (p) out.push_back(p.get());
  }
  return out;
}

}  // namespace

// ---- FolderView ----

FolderView::FolderView(std::weak_ptr<ShellBrowser> browser) : browser_(std::move(browser)) {
  // The id is read once, here, for SelectAndPositionItems to compare with later. It stays 0 if the
  // box is already gone.
  if (auto b = browser_.get()) box_id_ = b->shell_box_id();
}

win::com_ptr<FolderView> FolderView::create(std::weak_ptr<ShellBrowser> browser) {
  return win::adopt(new FolderView(std::move(browser)));
}

void* FolderView::find_interface(REFIID riid) {
  if (riid == IID_IFolderView || riid == IID_IFolderView2) return static_cast<IFolderView2*>(this);
  // IShellFolderView is a separate base with its own vtable pointer, so the cast must name it: a
  // void* keeps no type by which the address could be adjusted afterwards.
  if (riid == __uuidof(IShellFolderView)) return static_cast<IShellFolderView*>(this);
  return nullptr;
}

STDMETHODIMP FolderView::GetFolder(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto browser = browser_.get();
  if (!browser) return E_FAIL;
  unique_pidl folder = browser->shell_directory_pidl();
  if (!folder) return E_FAIL;
  if (riid == IID_IShellItemArray) {
    LPCITEMIDLIST list[1] = {folder.get()};
    return ::SHCreateShellItemArrayFromIDLists(1, list, reinterpret_cast<IShellItemArray**>(out));
  }
  return bind_to_desktop_child(folder.get(), riid, out);
}

STDMETHODIMP FolderView::Items(UINT, REFIID, void** out) {
  if (out) *out = nullptr;
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

STDMETHODIMP FolderView::SelectAndPositionItems(UINT count, PCUITEMID_CHILD_ARRAY children, POINT*, DWORD flags) {
  if (count > 0 && !children) return E_INVALIDARG;
  auto browser = browser_.get();
  // The children are relative to the folder the caller knew. If the box has another id by now,
  // joining them to its current folder would give wrong items.
  if (!browser || browser->shell_box_id() != box_id_) return E_FAIL;
  if (!(flags & SVSI_SELECT)) return S_FALSE;
  unique_pidl folder = browser->shell_directory_pidl();
  if (!folder) return E_FAIL;
  const std::vector<unique_pidl> items = combined(folder.get(), children, count);
  browser->shell_select_items(views_of(items));
  return S_OK;
}

STDMETHODIMP FolderView::SetRedraw(BOOL redraw) {
  if (auto browser = browser_.get()) {
    if (HWND host = browser->shell_host_window()) ::SendMessageW(host, WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
  }
  return S_OK;
}

// ---- ShellView ----

win::com_ptr<ShellView> ShellView::create(std::weak_ptr<ShellBrowser> browser) {
  return win::adopt(new ShellView(std::move(browser)));
}

void* ShellView::find_interface(REFIID riid) {
  if (riid == IID_IShellView || riid == IID_IOleWindow) return static_cast<IShellView*>(this);
  return nullptr;
}

STDMETHODIMP ShellView::SelectItem(PCUITEMID_CHILD child, SVSIF flags) {
  auto browser = browser_.get();
  if (!browser) return E_FAIL;
  // SVSI_EDIT is 3 and so contains the SVSI_SELECT bit. Only the exact value 3 takes the rename
  // path below; 3 combined with SVSI_FOCUSED, for instance, is a plain selection.
  if (flags != SVSI_EDIT && !(flags & SVSI_SELECT)) return E_NOTIMPL;
  if (!child) return E_INVALIDARG;
  unique_pidl folder = browser->shell_directory_pidl();
  if (!folder) return E_FAIL;
  unique_pidl item(ILCombine(folder.get(), child));
  if (!item) return E_OUTOFMEMORY;
  if (flags == SVSI_EDIT) {
    browser->shell_new_item(item.get(), nullptr);
  } else {
    browser->shell_select_items({item.get()});
  }
  return S_OK;
}

// ---- NewMenuClient ----

win::com_ptr<NewMenuClient> NewMenuClient::create(std::weak_ptr<ShellBrowser> browser, POINT screen_point) {
  return win::adopt(new NewMenuClient(std::move(browser), screen_point));
}

void* NewMenuClient::find_interface(REFIID riid) {
  return riid == IID_INewMenuClient ? static_cast<INewMenuClient*>(this) : nullptr;
}

STDMETHODIMP NewMenuClient::IncludeItems(NMCII_FLAGS* flags) {
  if (!flags) return E_POINTER;
  *flags = NMCII_ITEMS | NMCII_FOLDERS;
  return S_OK;
}

STDMETHODIMP NewMenuClient::SelectAndEditItem(PCIDLIST_ABSOLUTE item, NMCSAEI_FLAGS flags) {
  if (flags != 1 && flags != 3) return S_OK;
  if (auto browser = browser_.get()) {
    if (item) browser->shell_new_item(item, &point_);
  }
  return S_OK;
}

// ---- ServiceProvider ----

win::com_ptr<ServiceProvider> ServiceProvider::create() { return win::adopt(new ServiceProvider()); }

void* ServiceProvider::find_interface(REFIID riid) {
  return riid == IID_IServiceProvider ? static_cast<IServiceProvider*>(this) : nullptr;
}

size_t ServiceProvider::guid_hash::operator()(const GUID& g) const {
  std::uint64_t parts[2];
  std::memcpy(parts, &g, sizeof(parts));
  // Multiplying one half keeps the two from cancelling: with a plain XOR, a GUID with equal halves
  // would hash to 0.
  return static_cast<size_t>(parts[0] ^ (parts[1] * 0x9E3779B97F4A7C15ull));
}

STDMETHODIMP ServiceProvider::QueryService(REFGUID service, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto it = services_.find(service);
  if (it == services_.end() || !it->second) return E_NOINTERFACE;
  return it->second->QueryInterface(riid, out);
}

void ServiceProvider::register_service(REFGUID service, IUnknown* object) {
  if (!object) {
    services_.erase(service);
    return;
  }
  services_[service] = object;  // the new one gains a reference, the one it replaces loses one
}
