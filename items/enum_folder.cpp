#include "items/enum_folder.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <map>
#include <vector>

#include "frame/app_paths.h"
#include "items/listing_ahead.h"
#include "items/shell_pidl.h"
#include "items/type_names.h"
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
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) add(frame::shell_folder_path(csidl));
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

enum_folder::enum_folder(folder_lanes::thread_start start)
    : jobs_(std::make_unique<ui_jobs>(ui_jobs::at_end::drop, 0, start)), start_(start) {}

enum_folder::~enum_folder() {
  if (!jobs_) return;
  jobs_->stop();
  // A listing still inside the lister this object was given calls what that lister holds (a test's stand-in): it is
  // waited for a while. The system's listing holds nothing of this object and is never waited for.
  if (list_) jobs_->wait_idle(kDestroyWaitMs);
}

std::wstring enum_folder::lane_of(const std::wstring& task) {
  std::wstring lane = task;
  while (lane.size() > 3 && (lane.back() == L'\\' || lane.back() == L'/')) lane.pop_back();
  if (!lane.empty()) CharLowerBuffW(lane.data(), static_cast<DWORD>(lane.size()));
  return lane;
}

bool enum_folder::start(Ienum_folder_event* listener, const wchar_t* task) {
  listener_ = listener;
  if (!task || !*task) return true;
  if (!jobs_) jobs_ = std::make_unique<ui_jobs>(ui_jobs::at_end::drop, 0, start_);
  const std::wstring name = task;
  const ui_jobs::ticket posted = jobs_->post<made>(
      lane_of(name),
      [name, list = list_](const ui_jobs::stop_token& stop) {
        auto stopping = [&stop] { return stop.stop_requested(); };
        // An apartment for this listing: the lane's thread ends when its folder has nothing more to list.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        made m;
        // The program's start may have listed this already, while the folders were not watched yet.
        m.listed = listing_ahead::program().take(name, m.files, stopping);
        if (!m.listed) m.listed = list ? list(name, m.files) : enumerate(name, m.files, stopping);
        if (!m.listed) m.files.clear();
        if (SUCCEEDED(com)) CoUninitialize();
        return m;
      },
      [this, name](made&& m) {
        if (listener_) listener_->enumerated(name.c_str(), m.files, m.listed);
      });
  // Not listed, and never on this thread: the listener tries it again as any folder that could not be listed.
  if (posted == 0 && listener_) {
    file_list none;
    listener_->enumerated(name.c_str(), none, false);
  }
  return true;
}

bool enum_folder::stop() {
  listener_ = nullptr;
  if (!jobs_) return true;
  // The listings not begun are dropped; those under way end early on their own and are not handed on.
  jobs_->stop();
  // A listing still inside the lister this object was given calls what that lister holds: its owner's end keeps
  // it for that.
  if (list_ && jobs_->running() > 0) multi_thread::quick_stops::note_held();
  jobs_.reset();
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
  // The entries' facts from one listing of each folder (each file of a share alone would cost a round trip).
  folder_listings listed;
  for (const std::wstring& f : folders) {
    if (cancelled && cancelled()) break;
    list_folder_facts(f, listed);
  }
  read_facts(out, listed);
  return true;
}

void enum_folder::read_facts(file_list& files, const folder_listings& listed) {
  // A type name depends on the name's extension and whether it is a folder only: asked once per kind, not per file.
  type_names_by_kind types;
  for (const auto& f : files) {
    if (!f || f->facts_read) continue;
    f->facts_read = true;
    if (f->path.empty() || is_namespace_path(f->path)) continue;  // none for a namespace object
    const file_facts* found = nullptr;
    if (auto it = listed.find(listing_key_of(f->path)); it != listed.end()) found = it->second.find(path_hash(f->path));
    f->facts = found ? *found : read_file_facts_of(f->path);
    if (!f->facts.found) continue;
    f->type_name = types.of(f->path, f->facts.attributes);
  }
}

std::vector<std::wstring> enum_folder::listed_folders(const std::wstring& task) {
  return folders_of(task, is_desktop_task(task));
}
