#include "items/enum_folder.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

#include "items/shell_pidl.h"
#include "win/com.h"

namespace {

// A parsing name the listing takes as it stands: a shell namespace object ("::{CLSID}", nothing after it) or a
// full file-system path (a drive's or a share's).
bool is_listed_path(const wchar_t* name) {
  if (name[0] == L':' && name[1] == L':') return std::wcschr(name, L'\\') == nullptr;
  const bool drive = ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
                     name[1] == L':' && name[2] == L'\\';
  const bool share = name[0] == L'\\' && name[1] == L'\\' && name[2] != L'?' && name[2] != L'.';
  return (drive || share) && std::wcsstr(name, L"\\::") == nullptr;
}

}  // namespace

enum_folder::~enum_folder() { stop(); }

bool enum_folder::start(Ienum_folder_event* listener, const wchar_t* task) {
  listener_ = listener;
  worker_.post_task(this, task, false);
  return true;
}

bool enum_folder::stop() {
  listener_ = nullptr;
  worker_.stop();
  return true;
}

bool enum_folder::enumerate(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled) {
  if (task.empty()) return false;
  unique_pidl folder_pidl;
  if (CompareStringOrdinal(task.c_str(), -1, kDesktopTask, -1, TRUE) == CSTR_EQUAL) {
    if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, folder_pidl.put()))) return false;
  } else {
    if (FAILED(SHParseDisplayName(task.c_str(), nullptr, folder_pidl.put(), 0, nullptr))) return false;
  }
  if (!folder_pidl) return false;

  win::com_ptr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.GetAddressOf())) || !desktop) return false;
  win::com_ptr<IShellFolder> folder;
  if (folder_pidl.get()->mkid.cb == 0) {
    folder = desktop;
  } else if (FAILED(desktop->BindToObject(folder_pidl.get(), nullptr, IID_IShellFolder,
                                          reinterpret_cast<void**>(folder.GetAddressOf()))) ||
             !folder) {
    return false;
  }

  win::com_ptr<IEnumIDList> items;
  const SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
  if (folder->EnumObjects(nullptr, flags, items.GetAddressOf()) != S_OK || !items) return false;

  for (;;) {
    if (cancelled && cancelled()) break;
    LPITEMIDLIST raw = nullptr;
    ULONG fetched = 0;
    if (items->Next(1, &raw, &fetched) != S_OK || fetched != 1) {
      CoTaskMemFree(raw);
      break;
    }
    unique_pidl child(raw);
    auto entry = std::make_shared<file>();
    // The full parsing name is the item's path (or "::" and its CLSID): one call instead of the in-folder name,
    // a combined item id list and a path read from it. A name of another form takes the long way.
    STRRET name{};
    wchar_t parsing[MAX_PATH] = {};
    if (SUCCEEDED(folder->GetDisplayNameOf(child.get(), SHGDN_FORPARSING, &name)) &&
        SUCCEEDED(StrRetToBufW(&name, child.get(), parsing, MAX_PATH)) && is_listed_path(parsing)) {
      entry->path = parsing;
    } else {
      if (FAILED(folder->GetDisplayNameOf(child.get(), SHGDN_INFOLDER | SHGDN_FORPARSING, &name))) continue;
      if (FAILED(StrRetToBufW(&name, child.get(), parsing, MAX_PATH))) continue;
      if (parsing[0] == L':' && parsing[1] == L':') {
        entry->path = parsing;
      } else {
        unique_pidl full(ILCombine(folder_pidl.get(), child.get()));
        wchar_t path[MAX_PATH] = {};
        if (full && SHGetPathFromIDListW(full.get(), path)) entry->path = path;
      }
    }
    // The same name SHGetFileInfoW's SHGFI_DISPLAYNAME gives (the parent folder's in-folder display name),
    // cut to the same 260-character buffer.
    STRRET shown{};
    if (SUCCEEDED(folder->GetDisplayNameOf(child.get(), SHGDN_NORMAL | SHGDN_INFOLDER, &shown))) {
      wchar_t text[MAX_PATH] = {};
      if (SUCCEEDED(StrRetToBufW(&shown, child.get(), text, MAX_PATH))) entry->display_name = text;
    }
    out.push_back(std::move(entry));
  }
  return true;
}

void enum_folder::run(const wchar_t* task) {
  if (!task || !*task) return;
  // The worker thread keeps its apartment for all later tasks.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  file_list files;
  enumerate(task, files, [this] { return worker_.stop_requested(); });
  std::lock_guard<std::mutex> l(lock_);
  results_[task] = std::move(files);
}

void enum_folder::finished(const wchar_t* task) {
  if (!listener_ || !task || !*task) return;
  file_list files;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = results_.find(task);
    if (it != results_.end()) {
      files = std::move(it->second);
      results_.erase(it);
    }
  }
  listener_->enumerated(task, files);
}
