#include "items/enum_folder.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "items/listing_ahead.h"
#include "items/shell_pidl.h"
#include "win/com.h"

namespace {

bool is_desktop_task(const std::wstring& task) {
  return CompareStringOrdinal(task.c_str(), -1, enum_folder::kDesktopTask, -1, TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> folders_of(const std::wstring& task, bool desktop) {
  std::vector<std::wstring> out;
  auto add = [&out](std::wstring f) {
    while (f.size() > 3 && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
    if (!f.empty()) out.push_back(std::move(f));
  };
  if (!desktop) {
    add(task);
    return out;
  }
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) add(path);
  }
  return out;
}

// A full parsing name the listing takes as it stands: a file directly in one of the listed folders, or on the
// desktop a shell namespace object ("::{CLSID}", its in-folder name too). Anything else (a namespace junction
// whose parsing name is some other path, such as a drive) takes the long way.
bool is_listed_path(const wchar_t* name, const std::vector<std::wstring>& folders, bool desktop) {
  if (name[0] == L':' && name[1] == L':') return desktop && std::wcschr(name, L'\\') == nullptr;
  const wchar_t* slash = std::wcsrchr(name, L'\\');
  if (!slash || slash[1] == L'\0') return false;
  const int parent = static_cast<int>(slash - name);
  for (const std::wstring& f : folders) {
    // A drive's root keeps its separator ("C:\\"); the name's parent part then ends before it.
    const int length = static_cast<int>(f.size()) - (f.size() == 3 && f[2] == L'\\' ? 1 : 0);
    if (length == parent && CompareStringOrdinal(name, parent, f.c_str(), length, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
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
  const bool whole_desktop = is_desktop_task(task);
  if (whole_desktop) {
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

  const std::vector<std::wstring> folders = folders_of(task, whole_desktop);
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
        SUCCEEDED(StrRetToBufW(&name, child.get(), parsing, MAX_PATH)) && is_listed_path(parsing, folders, whole_desktop)) {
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

std::vector<std::wstring> enum_folder::listed_folders(const std::wstring& task) {
  return folders_of(task, is_desktop_task(task));
}

void enum_folder::run(const wchar_t* task) {
  if (!task || !*task) return;
  // An apartment for this task: the worker's thread ends when it has been idle for a while.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  result r;
  auto stopping = [this] { return worker_.stop_requested(); };
  // The program's start may have listed this already, while the folders were not watched yet.
  r.listed = listing_ahead::program().take(task, r.files, stopping);
  if (!r.listed) r.listed = list_ ? list_(task, r.files) : enumerate(task, r.files, stopping);
  if (!r.listed) r.files.clear();
  if (SUCCEEDED(com)) CoUninitialize();
  std::lock_guard<std::mutex> l(lock_);
  results_[task] = std::move(r);
}

void enum_folder::finished(const wchar_t* task) {
  if (!listener_ || !task || !*task) return;
  result r;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = results_.find(task);
    if (it != results_.end()) {
      r = std::move(it->second);
      results_.erase(it);
    } else {
      // A second run of the same task whose list an earlier call took already: that call told the folder's state.
      r.listed = true;
    }
  }
  listener_->enumerated(task, r.files, r.listed);
}
