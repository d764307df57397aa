/*
 * Wraps shell and clipboard calls so that callers deal in PIDLs, paths, counts and plain results.
 * PIDLs are turned into folders by binding from the desktop or to the parent, and the folder then
 * supplies the menu, tip or name wanted. Data from the clipboard or a data object is first copied
 * out of its global memory and only then parsed, so no parser works on a block that its owner may
 * free. The registered formats are function-local statics shared by the readers and the format
 * list.
 */
#include "items/shell_helpers.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "items/drop_blocks.h"
#include "items/shell_pidl.h"
#include "win/com.h"
#include "win/handle.h"
#include "xlib/xutil.h"

namespace {

// {D9B3211D-E57F-4426-AAEF-30A806ADD397}
const CLSID kShellLibrary = {0xd9b3211d, 0xe57f, 0x4426, {0xaa, 0xef, 0x30, 0xa8, 0x06, 0xad, 0xd3, 0x97}};

UINT registered(const wchar_t* name) { return ::RegisterClipboardFormatW(name); }

FORMATETC hglobal_format(UINT format) {
  return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// The bytes of one format of a data object, when it gives them as global memory.
bool data_bytes(IDataObject* data, UINT format, std::vector<BYTE>& out) {
  FORMATETC fe = hglobal_format(format);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&fe, &medium))) return false;
  // A successful GetData hands over the medium whatever its kind, so it is released below even
  // when it is not global memory. The bytes are copied before that; `out` stays as it was when the
  // answer is false.
  const bool ok = medium.tymed == TYMED_HGLOBAL && medium.hGlobal;
  if (ok) out = copy_global(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
  return ok;
}

}  // namespace

UINT preferred_drop_effect_format() {
  static const UINT format = registered(CFSTR_PREFERREDDROPEFFECT);
  return format;
}

UINT shell_id_list_format() {
  static const UINT format = registered(CFSTR_SHELLIDLIST);
  return format;
}

UINT drop_description_format() {
  static const UINT format = registered(L"DropDescription");
  return format;
}

HRESULT bind_to_desktop_child(LPCITEMIDLIST pidl, REFIID riid, void** out) {
  if (!pidl || !out) return E_FAIL;
  *out = nullptr;
  win::com_ptr<IShellFolder> desktop;
  HRESULT hr = ::SHGetDesktopFolder(desktop.GetAddressOf());
  if (FAILED(hr)) return hr;
  // A size of 0 in the first item marks the empty PIDL. It names no child that could be bound to,
  // so the desktop folder itself is asked for the interface.
  if (pidl->mkid.cb == 0) return desktop->QueryInterface(riid, out);
  return desktop->BindToObject(pidl, nullptr, riid, out);
}

bool shell_execute_pidl(HWND owner, const wchar_t* verb, const wchar_t* parameters, const wchar_t* directory,
                        LPCITEMIDLIST pidl) {
  if (!pidl) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // This flag takes the item from lpIDList and lets its context menu handlers carry out the verb,
  // so verbs that exist only in the menu work too.
  info.fMask = SEE_MASK_INVOKEIDLIST;
  info.hwnd = owner;
  info.lpVerb = verb && *verb ? verb : nullptr;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.lpIDList = const_cast<LPITEMIDLIST>(pidl);
  info.nShow = SW_SHOWNORMAL;
  return ::ShellExecuteExW(&info) != FALSE;
}

// Gets the context menu of the items and invokes its "properties" verb without showing a menu.
// With a count, `parent` is bound as a folder and the children are relative to it. With count 0,
// `parent` is split into its own parent folder and last item, and that one item is used.
HRESULT show_properties(LPCITEMIDLIST parent, const LPCITEMIDLIST* children, HWND owner, UINT count) {
  if (!parent || (count > 0 && !children)) return E_FAIL;
  win::com_ptr<IContextMenu> menu;
  HRESULT hr;
  if (count > 0) {
    win::com_ptr<IShellFolder> folder;
    hr = bind_to_desktop_child(parent, IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = folder->GetUIObjectOf(owner, count, const_cast<LPCITEMIDLIST*>(children), IID_IContextMenu, nullptr,
                               reinterpret_cast<void**>(menu.GetAddressOf()));
  } else {
    win::com_ptr<IShellFolder> folder;
    LPCITEMIDLIST child = nullptr;
    // `child` points into `parent`'s own PIDL: it is not freed and is valid only as long as
    // `parent` is.
    hr = ::SHBindToParent(parent, IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()), &child);
    if (FAILED(hr)) return hr;
    hr = folder->GetUIObjectOf(owner, 1, &child, IID_IContextMenu, nullptr, reinterpret_cast<void**>(menu.GetAddressOf()));
  }
  if (FAILED(hr)) return hr;
  CMINVOKECOMMANDINFO info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner;
  info.lpVerb = "properties";
  info.lpDirectory = "";
  info.nShow = SW_SHOW;
  return menu->InvokeCommand(&info);
}

HRESULT copy_info_tip(IQueryInfo* info, wchar_t* buffer, UINT length) {
  if (!info || !buffer || length == 0) return E_FAIL;
  wchar_t* tip = nullptr;
  const HRESULT hr = info->GetInfoTip(0, &tip);
  if (FAILED(hr)) return hr;
  // The tip was allocated by the callee and is freed on return. A null tip with a success code is
  // read as an empty text.
  win::unique_cotaskmem_string owned(tip);
  const std::wstring_view text = tip ? std::wstring_view(tip) : std::wstring_view();
  // One place is kept for the terminator: a buffer of 5 takes at most 4 characters. Since length
  // is not 0 here, length - 1 cannot wrap.
  const size_t n = std::min<size_t>(text.size(), length - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
  return S_OK;
}

// Goes from name to PIDL, from PIDL to parent folder and last item, and from there to the item's
// IQueryInfo. `child` points into `pidl`, which therefore has to outlive the GetUIObjectOf call.
HRESULT info_tip_of_path(const wchar_t* parsing_name, wchar_t* buffer, UINT length) {
  if (!parsing_name || !buffer || length == 0) return E_FAIL;
  unique_pidl pidl;
  HRESULT hr = ::SHParseDisplayName(parsing_name, nullptr, pidl.put(), 0, nullptr);
  if (FAILED(hr)) return hr;
  win::com_ptr<IShellFolder> folder;
  LPCITEMIDLIST child = nullptr;
  hr = ::SHBindToParent(pidl.get(), IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()), &child);
  if (FAILED(hr)) return hr;
  win::com_ptr<IQueryInfo> info;
  hr = folder->GetUIObjectOf(nullptr, 1, &child, IID_IQueryInfo, nullptr, reinterpret_cast<void**>(info.GetAddressOf()));
  if (FAILED(hr)) return hr;
  return copy_info_tip(info.Get(), buffer, length);
}

// Tries the item's own path first, so a plain folder or file never touches `library`. Only an item
// without one is loaded as a library, read-only, and the path is then that of its default save
// folder. Any failing step on that way ends in nothing.
std::optional<std::wstring> item_file_system_path(IShellItem* item, IShellLibrary* library) {
  if (!item) return std::nullopt;
  wchar_t* path = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
    win::unique_cotaskmem_string owned(path);
    return std::wstring(path);
  }
  if (!library || FAILED(library->LoadLibraryFromItem(item, STGM_READ))) return std::nullopt;
  win::com_ptr<IShellItem> folder;
  if (FAILED(library->GetDefaultSaveFolder(DSFT_DETECT, IID_IShellItem, reinterpret_cast<void**>(folder.GetAddressOf()))) ||
      !folder) {
    return std::nullopt;
  }
  if (FAILED(folder->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  win::unique_cotaskmem_string owned(path);
  return std::wstring(path);
}

std::optional<std::wstring> pidl_file_system_path(LPCITEMIDLIST pidl) {
  if (!pidl) return std::nullopt;
  win::com_ptr<IShellItem> item;
  if (FAILED(::SHCreateItemFromIDList(pidl, IID_IShellItem, reinterpret_cast<void**>(item.GetAddressOf())))) {
    return std::nullopt;
  }
  // The first try goes without a library object, so the cost of creating one is paid only for
  // items that have no path of their own. CoCreateInstance needs COM to be initialized on the
  // calling thread.
  if (auto path = item_file_system_path(item.Get(), nullptr)) return path;
  win::com_ptr<IShellLibrary> library;
  if (FAILED(::CoCreateInstance(kShellLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLibrary,
                                reinterpret_cast<void**>(library.GetAddressOf())))) {
    return std::nullopt;
  }
  return item_file_system_path(item.Get(), library.Get());
}

bool list_computer_folders(std::vector<std::wstring>& out) {
  unique_pidl drives;
  if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, drives.put())) || !drives) return false;
  win::com_ptr<IShellFolder> folder;
  if (FAILED(bind_to_desktop_child(drives.get(), IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()))) ||
      !folder) {
    return false;
  }
  win::com_ptr<IEnumIDList> list;
  // Compared with S_OK and not with SUCCEEDED, because S_FALSE is a success code that comes with
  // no list to walk.
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS, list.GetAddressOf()) != S_OK || !list) return false;
  for (;;) {
    LPITEMIDLIST raw = nullptr;
    ULONG fetched = 0;
    if (list->Next(1, &raw, &fetched) != S_OK || fetched != 1) {
      // The loop also ends here on a failure; freeing null is harmless, so no test is needed.
      CoTaskMemFree(raw);
      break;
    }
    unique_pidl child(raw);
    STRRET name{};
    wchar_t parsing[MAX_PATH] = {};
    // An item without a usable name is left out and the rest still listed, so true does not
    // promise that every item is in `out`.
    if (FAILED(folder->GetDisplayNameOf(child.get(), SHGDN_FORPARSING, &name))) continue;
    if (FAILED(StrRetToBufW(&name, child.get(), parsing, MAX_PATH))) continue;
    out.emplace_back(parsing);
  }
  return true;
}

bool is_external_drive(wchar_t letter) {
  if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return false;
  // The form \\.\C: without a trailing backslash opens the volume; with one it would be the root
  // folder. Index 4 is the letter.
  wchar_t device[] = L"\\\\.\\C:";
  device[4] = letter;
  // No right to read data is asked for: the storage query does not need it, and asking would make
  // the open fail for users who are not administrators.
  win::unique_handle volume(::CreateFileW(device, READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor is followed by strings of varying length, so the buffer is much larger than the
  // structure; the alignment lets it be read through the structure's pointer.
  alignas(8) BYTE answer[2048] = {};
  DWORD bytes = 0;
  // The answer must reach at least to the end of BusType, the one field used; a shorter one counts
  // as not asked.
  if (!::DeviceIoControl(volume.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer, sizeof(answer),
                         &bytes, nullptr) ||
      bytes < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)) {
    return false;
  }
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer);
  return descriptor->BusType == BusTypeUsb || descriptor->BusType == BusType1394;
}

std::vector<FORMATETC> drop_formats(bool with_text) {
  static const UINT group = registered(CFSTR_FILEDESCRIPTORA);
  static const UINT group_wide = registered(CFSTR_FILEDESCRIPTORW);
  static const UINT map_wide = registered(CFSTR_FILENAMEMAPW);
  (void)map_wide;
  std::vector<FORMATETC> out;
  for (UINT f : {static_cast<UINT>(CF_HDROP), group, group_wide, shell_id_list_format()}) out.push_back(hglobal_format(f));
  if (with_text) {
    out.push_back(hglobal_format(CF_TEXT));
    out.push_back(hglobal_format(CF_UNICODETEXT));
  }
  out.push_back(hglobal_format(CF_DIBV5));
  return out;
}

// A CF_HDROP that does not parse lets the next formats have their turn, while a well-formed empty
// one ends the search with 0. Among the others the first format that comes as global memory
// decides, even when its count turns out to be 0.
UINT drop_file_count(IDataObject* data) {
  if (!data) return 0;
  std::vector<BYTE> bytes;
  std::vector<std::wstring> names;
  if (data_bytes(data, CF_HDROP, bytes) && read_hdrop(bytes.data(), bytes.size(), names)) {
    return static_cast<UINT>(names.size());
  }
  static const UINT group = registered(CFSTR_FILEDESCRIPTORA);
  static const UINT group_wide = registered(CFSTR_FILEDESCRIPTORW);
  if (data_bytes(data, shell_id_list_format(), bytes)) return cida_count(bytes.data(), bytes.size());
  if (data_bytes(data, group, bytes)) return file_group_count(bytes.data(), bytes.size(), false);
  if (data_bytes(data, group_wide, bytes)) return file_group_count(bytes.data(), bytes.size(), true);
  return 0;
}

bool simulate_drop(IDropTarget* target, IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  using drop_fn = BOOL(WINAPI*)(IDropTarget*, IDataObject*, DWORD, const POINTL*, DWORD*);
  // Exported by ordinal only; the library comes from the system folder, never from the search path.
  static const drop_fn drop = [] {
    HMODULE shlwapi = load_system_library(L"shlwapi.dll");
    return shlwapi ? reinterpret_cast<drop_fn>(::GetProcAddress(shlwapi, MAKEINTRESOURCEA(186))) : nullptr;
  }();
  if (!drop || !target || !data) return false;
  // Its own answer differs between systems (Wine passes on the drop's HRESULT, so success reads as FALSE): the
  // effect tells what the target did.
  drop(target, data, key_state, &point, effect);
  // True says only that the call was made: a drop the target refused gives true as well.
  return true;
}

clipboard_read read_clipboard(std::vector<std::wstring>& paths, DWORD effect_mask, DWORD open_wait_ms) {
  const UINT effect_format = preferred_drop_effect_format();
  // This test needs no open clipboard, so a clipboard without files is answered at once instead of
  // after a wait for another program.
  if (!::IsClipboardFormatAvailable(CF_HDROP) || !::IsClipboardFormatAvailable(effect_format)) {
    return clipboard_read::absent;
  }
  if (!win::open_clipboard_waiting(nullptr, open_wait_ms)) return clipboard_read::busy;
  // The handles belong to the clipboard and may go once it is closed, so both blocks are copied
  // while it is open. Parsing waits until after the close, which keeps other programs locked out
  // for less time.
  const std::vector<BYTE> effect = copy_global(::GetClipboardData(effect_format));
  const std::vector<BYTE> drop = copy_global(::GetClipboardData(CF_HDROP));
  ::CloseClipboard();
  DWORD stored = 0;
  if (!read_block_dword(effect.data(), effect.size(), stored)) return clipboard_read::absent;
  std::vector<std::wstring> names;
  if (!read_hdrop(drop.data(), drop.size(), names)) return clipboard_read::absent;
  // A stored copy (1) with a move mask (2) shares no bit: the result is still `files`, with
  // `paths` unchanged. The names were parsed into a local list for this reason.
  if (effect_mask != 0 && (stored & effect_mask) == 0) return clipboard_read::files;
  paths.insert(paths.end(), names.begin(), names.end());
  return clipboard_read::files;
}

bool read_clipboard_files(std::vector<std::wstring>& paths, DWORD effect_mask) {
  return read_clipboard(paths, effect_mask) == clipboard_read::files;
}


std::optional<std::string> wide_to_ansi(std::wstring_view text) {
  // The conversion call fails for a length of 0, so an empty text is answered before it.
  if (text.empty()) return std::nullopt;
  BOOL used_default = FALSE;
  // The first call only measures. The flag turns look-alike replacements into default characters,
  // and used_default then reports them. As the length is given, no terminator is counted or
  // written.
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, &used_default);
  if (n <= 0 || used_default) return std::nullopt;
  std::string out(n, '\0');
  used_default = FALSE;
  if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, &used_default) != n ||
      used_default) {
    return std::nullopt;
  }
  return out;
}
