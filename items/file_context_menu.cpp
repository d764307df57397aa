/*
 * Builds a shell context menu for items or a folder background, shows it as a popup and carries
 * out the choice. The constructors copy the PIDLs and settle on one menu interface, which may be
 * absent. show() lets the hook and the shell fill a fresh popup, tracks it with the owner
 * subclassed, and sorts the returned id: outside the shell's range it goes to the hook, inside it
 * the hook may claim the verb before invoke() hands the entry to the shell.
 */
#include "items/file_context_menu.h"

#include <commctrl.h>

#include "items/menu_util.h"
#include "items/shell_helpers.h"
#include "win/handle.h"

namespace {

constexpr UINT kVerbLength = 64;

}  // namespace

// The delegated constructor runs first with a null menu, so the copies exist before the folder is
// bound. A failure below leaves actual_ null, and show() copes with that.
FileContextMenu::FileContextMenu(HWND owner, LPCITEMIDLIST parent, const pidl_list& children)
    : FileContextMenu(owner, parent, children, nullptr) {
  if (!parent_) return;
  win::com_ptr<IShellFolder> folder;
  if (FAILED(bind_to_desktop_child(parent_.get(), IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf())))) {
    return;
  }
  win::com_ptr<IContextMenu> menu;
  if (child_list_.empty()) {
    win::com_ptr<IShellView> view;
    if (SUCCEEDED(folder->CreateViewObject(owner_, IID_IShellView, reinterpret_cast<void**>(view.GetAddressOf())))) {
      view->GetItemObject(SVGIO_BACKGROUND, IID_IContextMenu, reinterpret_cast<void**>(menu.GetAddressOf()));
    }
  } else {
    folder->GetUIObjectOf(owner_, static_cast<UINT>(child_list_.size()), const_cast<LPCITEMIDLIST*>(child_list_.data()),
                          IID_IContextMenu, nullptr, reinterpret_cast<void**>(menu.GetAddressOf()));
  }
  take_menu(menu.Get());
}

FileContextMenu::FileContextMenu(HWND owner, LPCITEMIDLIST parent, const pidl_list& children, IContextMenu* menu)
    : owner_(owner), parent_(parent ? ILClone(parent) : nullptr) {
  for (LPCITEMIDLIST child : children) {
    if (!child) continue;
    // The first item of each child is cloned, so the caller's PIDLs need not outlive this call; a
    // failed clone stays out of the list the shell gets.
    children_.emplace_back(ILCloneFirst(child));
    if (children_.back()) child_list_.push_back(children_.back().get());
  }
  take_menu(menu);
}

FileContextMenu::~FileContextMenu() = default;

// Asks for the newest interface first and keeps just one of the three pointers; actual_ borrows
// from it and holds no reference. Which one is set decides later whether show() subclasses the
// owner.
void FileContextMenu::take_menu(IContextMenu* menu) {
  if (!menu) return;
  if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(menu3_.GetAddressOf())))) {
    actual_ = menu3_.Get();
  } else if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(menu2_.GetAddressOf())))) {
    actual_ = menu2_.Get();
  } else if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(menu_.GetAddressOf())))) {
    actual_ = menu_.Get();
  }
}

HRESULT FileContextMenu::show(IFileContextMenuExternal* hook, int first_id, int last_id, const POINT* point,
                              IUnknown* site, bool can_rename, bool extended) {
  if (!hook || !point || last_id <= first_id) return E_FAIL;
  first_id_ = first_id;
  last_id_ = last_id;
  win::unique_hmenu menu(::CreatePopupMenu());
  if (!menu) return E_FAIL;
  UINT flags = (extended ? CMF_EXTENDEDVERBS : 0) | (can_rename ? CMF_CANRENAME : 0);
  if (child_list_.empty()) {
    hook->add_entries(parent_.get(), child_list_, *point, menu.get(), extended);
    flags |= CMF_NODEFAULT;
  }
  if (actual_) {
    if (site) {
      win::com_ptr<IObjectWithSite> with_site;
      if (SUCCEEDED(actual_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(with_site.GetAddressOf())))) {
        with_site->SetSite(site);
      }
    }
    const HRESULT hr = actual_->QueryContextMenu(menu.get(), 0, static_cast<UINT>(first_id), static_cast<UINT>(last_id), flags);
    if (FAILED(hr)) return hr;
  }
  hook->update_entries(parent_.get(), child_list_, *point, actual_, menu.get());
  remove_trailing_separators(menu.get());
  remove_double_separators(menu.get());

  // The shell's owner-drawn entries need the owner's menu messages while the popup is open.
  const bool subclassed = (menu3_ || menu2_) && owner_ &&
                          ::SetWindowSubclass(owner_, &FileContextMenu::menu_subclass_proc, kSubclassId,
                                              reinterpret_cast<DWORD_PTR>(this));
  // TPM_RETURNCMD gives back the id instead of posting WM_COMMAND, and 0 for a dismissed menu;
  // first_id must be at least 1 so that 0 falls outside the shell's range.
  const int chosen = static_cast<int>(::TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_LEFTALIGN,
                                                       point->x, point->y, 0, owner_, nullptr));
  // The subclass holds a raw pointer to this object, so it has to go before show() returns.
  if (subclassed) ::RemoveWindowSubclass(owner_, &FileContextMenu::menu_subclass_proc, kSubclassId);

  if (chosen < first_id_ || chosen > last_id_) {
    hook->handle_command(parent_.get(), child_list_, *point, chosen);
    return S_OK;
  }
  if (!actual_) return S_OK;
  // The shell counts its commands from zero: with first_id 100, id 100 is offset 0.
  const int offset = chosen - first_id_;
  wchar_t verb[kVerbLength] = {};
  const HRESULT named = actual_->GetCommandString(static_cast<UINT_PTR>(offset), GCS_VERBW, nullptr,
                                                  reinterpret_cast<char*>(verb), kVerbLength);
  verb[kVerbLength - 1] = L'\0';  // a handler may fill the buffer to its end
  if (SUCCEEDED(named) && hook->handle_verb(parent_.get(), child_list_, *point, verb)) return S_OK;
  invoke(offset);
  return S_OK;
}

// Picks the structure by the folder's path: no path gives a null directory, an exact ANSI path the
// plain structure, any other path the extended one. show() calls this only with actual_ set.
void FileContextMenu::invoke(int offset) {
  const std::optional<std::wstring> wide = folder_path_wide();
  const std::optional<std::string> ansi = wide ? wide_to_ansi(*wide) : std::nullopt;
  if (wide && !ansi) {
    // The folder has no exact ANSI name: the handler gets it wide, never a look-alike folder.
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    info.fMask = CMIC_MASK_UNICODE;
    info.hwnd = owner_;
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.lpVerbW = MAKEINTRESOURCEW(offset);
    info.lpDirectoryW = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    actual_->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
    return;
  }
  CMINVOKECOMMANDINFO info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner_;
  info.lpVerb = MAKEINTRESOURCEA(offset);
  info.lpDirectory = ansi ? ansi->c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  actual_->InvokeCommand(&info);
}

std::optional<std::wstring> FileContextMenu::folder_path_wide() const { return pidl_file_system_path(parent_.get()); }

std::optional<std::string> FileContextMenu::folder_path() const {
  const std::optional<std::wstring> wide = folder_path_wide();
  return wide ? wide_to_ansi(*wide) : std::nullopt;
}

LRESULT CALLBACK FileContextMenu::menu_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                     DWORD_PTR data) {
  auto* self = reinterpret_cast<FileContextMenu*>(data);
  // wparam is 0 when the item to draw or measure belongs to a menu; otherwise it is a control's id
  // and not the shell menu's business.
  const bool menu_message = msg == WM_INITMENUPOPUP || msg == WM_MENUCHAR ||
                            ((msg == WM_DRAWITEM || msg == WM_MEASUREITEM) && wparam == 0);
  if (self && menu_message) {
    if (self->menu3_) {
      LRESULT result = 0;
      if (SUCCEEDED(self->menu3_->HandleMenuMsg2(msg, wparam, lparam, &result))) return result;
    } else if (self->menu2_) {
      // HandleMenuMsg() has no result to give back, so the message goes on to the owner's
      // procedure as well.
      self->menu2_->HandleMenuMsg(msg, wparam, lparam);
    }
  }
  return ::DefSubclassProc(hwnd, msg, wparam, lparam);
}
