/*
 * Gathers what the shell and the disk say about files that arrived in a folder. read() posts one
 * job to the folder's lane, read_all fills a map keyed by path_hash there, and done_ receives it
 * with the ticket that read() returned. The shell folder is bound once per request, so the paths
 * of one request must share a folder. read_one answers for a single path on the calling thread,
 * without the presence check or the info tip.
 */
#include "desk/change_facts.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <utility>

#include "items/shell_helpers.h"
#include "items/shell_pidl.h"
#include "win/com.h"

namespace desk {

change_facts::~change_facts() { stop(); }

namespace {

// The folder of a request, bound once for all its files.
class shell_folder {
 public:
  // A failure at any step leaves folder_ null, and display_name then gives an empty name.
  explicit shell_folder(const std::wstring& folder) {
    unique_pidl pidl;
    win::com_ptr<IShellFolder> desktop;
    if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, pidl.put(), 0, nullptr)) || !pidl ||
        FAILED(SHGetDesktopFolder(desktop.GetAddressOf())) || !desktop) {
      return;
    }
    // An ID list that starts with a zero size is the desktop itself: there is no child to bind to,
    // so the desktop's own interface is used.
    if (pidl.get()->mkid.cb == 0) {
      folder_ = desktop;
    } else if (FAILED(desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(folder_.GetAddressOf())))) {
      folder_.Reset();
    }
  }

  // The name SHGetFileInfoW's SHGFI_DISPLAYNAME gives for a file of this folder (its in-folder display name).
  std::wstring display_name(const std::wstring& path) const {
    if (!folder_) return {};
    const std::size_t cut = path.find_last_of(L'\\');
    // For "C:\Desk\a.txt" the cut is 7 and the name "a.txt"; a path without a backslash is taken
    // whole. The copy is needed because ParseDisplayName takes a writable buffer.
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    unique_pidl child;
    if (FAILED(folder_->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, child.put(), nullptr)) || !child) {
      return {};
    }
    STRRET shown{};
    wchar_t text[MAX_PATH] = {};
    if (FAILED(folder_->GetDisplayNameOf(child.get(), SHGDN_NORMAL | SHGDN_INFOLDER, &shown)) ||
        FAILED(StrRetToBufW(&shown, child.get(), text, MAX_PATH))) {
      return {};
    }
    return text;
  }

 private:
  win::com_ptr<IShellFolder> folder_;
};

}  // namespace

file_arrival change_facts::read_one(const std::wstring& path) {
  file_arrival a;
  a.facts = read_file_facts_of(path);
  if (!a.facts.found) return a;
  const std::wstring key = listing_key_of(path);
  if (!key.empty()) a.display_name = shell_folder(key).display_name(path);
  a.type_name = type_name_of(path, a.facts.attributes);
  return a;
}

type_name_ref change_facts::type_name_of(const std::wstring& path, DWORD attributes) {
  // From the name's kind alone: the disk is not read again.
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), attributes, &info, sizeof(info), SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME)) {
    return {};
  }
  return type_name_ref(info.szTypeName);
}

std::uint64_t change_facts::read(const std::wstring& folder, std::vector<std::wstring> paths,
                                std::unordered_set<std::uint64_t> tips) {
  if (paths.empty()) return 0;
  const std::uint64_t ticket = next_ + 1;
  const ui_jobs::ticket posted = jobs_.post<answers>(
      folder_lanes::lane_of_folder(folder),
      [paths = std::move(paths), tips = std::move(tips), look = look_](const ui_jobs::stop_token& stop) {
        return read_all(paths, tips, look, stop);
      },
      [this, ticket](answers&& found) {
        if (done_) done_(ticket, found);
      });
  if (posted == 0) return 0;
  // Advanced only once the job is posted: with next_ at 4, a refused request leaves 4 and the next
  // one still gets ticket 5.
  next_ = ticket;
  return ticket;
}

void change_facts::stop() { jobs_.stop(); }

change_facts::answers change_facts::read_all(const std::vector<std::wstring>& paths,
                                             const std::unordered_set<std::uint64_t>& tips,
                                             const presence_look_fn& look, const ui_jobs::stop_token& stop) {
  // An apartment for this request: the lane's thread ends when its folder has nothing more to read.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  answers found;
  std::unique_ptr<shell_folder> folder;
  for (const std::wstring& p : paths) {
    // Leaves a partial map, in which the paths not reached have no entry.
    if (stop.stop_requested()) break;
    file_arrival a;
    // A file is gone only when it is not found while its folder answers; a look that failed otherwise says nothing.
    const file_presence presence = judge_presence(p, look);
    if (presence == file_presence::found) a.facts = read_file_facts_of(p);
    // A gone file is known, with facts.found false. A file judged found whose facts then could not
    // be read, for instance because it vanished between the two looks, is not known, and neither
    // is one whose presence is unknown.
    a.known = presence != file_presence::unknown && (presence == file_presence::gone || a.facts.found);
    if (a.facts.found) {
      // Bound at the first file that is there, so a request whose files are all gone costs no
      // binding.
      if (!folder) folder = std::make_unique<shell_folder>(listing_key_of(p));
      a.display_name = folder->display_name(p);
      a.type_name = type_name_of(p, a.facts.attributes);
      if (tips.count(path_hash(p))) a.info_tip = read_info_tip_of(p);
    }
    found[path_hash(p)] = std::move(a);
  }
  folder.reset();  // released inside the apartment
  // Balances only a successful CoInitializeEx, S_FALSE included; after a failed one,
  // uninitialising would undo somebody else's initialisation.
  if (SUCCEEDED(com)) CoUninitialize();
  return found;
}

}  // namespace desk
