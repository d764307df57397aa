#include "desk/change_facts.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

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
  explicit shell_folder(const std::wstring& folder) {
    unique_pidl pidl;
    win::com_ptr<IShellFolder> desktop;
    if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, pidl.put(), 0, nullptr)) || !pidl ||
        FAILED(SHGetDesktopFolder(desktop.GetAddressOf())) || !desktop) {
      return;
    }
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

std::wstring change_facts::type_name_of(const std::wstring& path, DWORD attributes) {
  // From the name's kind alone: the disk is not read again.
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), attributes, &info, sizeof(info), SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME)) {
    return {};
  }
  return info.szTypeName;
}

std::uint64_t change_facts::read(const std::wstring& folder, std::vector<std::wstring> paths,
                                std::unordered_set<std::uint64_t> tips) {
  if (paths.empty() || stopping_) return 0;
  const std::uint64_t ticket = ++next_;
  const std::wstring task = std::to_wstring(ticket);
  {
    std::lock_guard<std::mutex> l(lock_);
    request& r = requests_[task];
    r.paths = std::move(paths);
    r.tips = std::move(tips);
  }
  std::unique_ptr<multi_thread>& worker = workers_[folder];
  if (!worker) worker = std::make_unique<multi_thread>(multi_thread::kIdleExitMs);
  if (worker->post_task(this, task.c_str(), false)) return ticket;
  std::lock_guard<std::mutex> l(lock_);
  requests_.erase(task);
  return 0;
}

void change_facts::stop() {
  stopping_ = true;
  for (auto& [folder, worker] : workers_) worker->stop();
  std::lock_guard<std::mutex> l(lock_);
  requests_.clear();
}

void change_facts::run(const wchar_t* task) {
  std::vector<std::wstring> paths;
  std::unordered_set<std::uint64_t> tips;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    paths = it->second.paths;
    tips = it->second.tips;
  }
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  answers found;
  std::unique_ptr<shell_folder> folder;
  for (const std::wstring& p : paths) {
    if (stopping_) break;
    file_arrival a;
    // A file is gone only when it is not found while its folder answers; a look that failed otherwise says nothing.
    const file_presence presence = judge_presence(p, look_);
    if (presence == file_presence::found) a.facts = read_file_facts_of(p);
    a.known = presence != file_presence::unknown && (presence == file_presence::gone || a.facts.found);
    if (a.facts.found) {
      if (!folder) folder = std::make_unique<shell_folder>(listing_key_of(p));
      a.display_name = folder->display_name(p);
      a.type_name = type_name_of(p, a.facts.attributes);
      if (tips.count(path_hash(p))) a.info_tip = read_info_tip_of(p);
    }
    found[path_hash(p)] = std::move(a);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  if (stopping_) return;
  std::lock_guard<std::mutex> l(lock_);
  auto it = requests_.find(task);
  if (it == requests_.end()) return;
  it->second.found = std::move(found);
  it->second.complete = true;
}

void change_facts::finished(const wchar_t* task) {
  answers found;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    const bool complete = it->second.complete;
    found = std::move(it->second.found);
    requests_.erase(it);
    if (!complete) return;
  }
  if (stopping_ || !done_) return;
  done_(std::wcstoull(task, nullptr, 10), found);
}

}  // namespace desk
