#include "items/listing_ahead.h"

#include <objbase.h>

#include <algorithm>
#include <unordered_set>

listing_ahead::~listing_ahead() {
  // The thread holds its own share of what it lists: a listing that hangs keeps nothing of this object.
  if (thread_) ::WaitForSingleObject(thread_.get(), kEndWaitMs);
}

listing_ahead& listing_ahead::program() {
  static listing_ahead ahead;
  return ahead;
}

bool listing_ahead::start(const std::wstring& task) {
  if (started_ || task.empty()) return false;
  state_ = std::make_shared<state>();
  state_->task = task;
  auto* share = new std::shared_ptr<state>(state_);
  thread_.reset(::CreateThread(nullptr, 0, &listing_ahead::thread_main, share, 0, nullptr));
  if (!thread_) delete share;
  started_ = static_cast<bool>(thread_);
  return started_;
}

DWORD WINAPI listing_ahead::thread_main(void* param) {
  std::unique_ptr<std::shared_ptr<state>> share(static_cast<std::shared_ptr<state>*>(param));
  state& s = **share;
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  s.folders = enum_folder::listed_folders(s.task);
  s.before = folder_entries(s.folders);
  s.listed = enum_folder::enumerate(s.task, s.files);
  s.after = folder_entries(s.folders);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}

bool listing_ahead::finished(DWORD wait_ms) const {
  if (!started_) return false;
  return !thread_ || ::WaitForSingleObject(thread_.get(), wait_ms) == WAIT_OBJECT_0;
}

bool listing_ahead::take(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled) {
  if (!started_ || taken_ || ::lstrcmpiW(task.c_str(), state_->task.c_str()) != 0) return false;
  taken_ = true;
  while (::WaitForSingleObject(thread_.get(), 100) == WAIT_TIMEOUT) {
    if (cancelled && cancelled()) return false;
  }
  thread_.reset();
  // What the thread made goes with this call, handed over or not.
  std::shared_ptr<state> made = std::move(state_);
  state_ = std::make_shared<state>();
  state& s = *made;
  if (!s.listed || !still_holds(s.files, s.folders, s.before, s.after, folder_entries(s.folders))) return false;
  out = std::move(s.files);
  return true;
}

std::vector<std::wstring> listing_ahead::folder_entries(const std::vector<std::wstring>& folders) {
  std::vector<std::wstring> out;
  for (const std::wstring& folder : folders) {
    const std::wstring base = folder.back() == L'\\' ? folder : folder + L'\\';
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW((base + L'*').c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
      std::wstring path = base + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) path += L'\\';
      out.push_back(std::move(path));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// A path as the file system compares it: letter case ignored, without a folder's trailing separator.
std::wstring path_key(const std::wstring& path) {
  std::wstring key = path;
  if (!key.empty() && key.back() == L'\\') key.pop_back();
  if (!key.empty()) ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace

bool listing_ahead::still_holds(const file_list& listed, const std::vector<std::wstring>& folders,
                                const std::vector<std::wstring>& before, const std::vector<std::wstring>& after,
                                const std::vector<std::wstring>& now) {
  if (before != after || after != now) return false;
  std::unordered_set<std::wstring> there;
  there.reserve(now.size());
  for (const std::wstring& e : now) there.insert(path_key(e));
  std::vector<std::wstring> folder_keys;
  for (const std::wstring& f : folders) folder_keys.push_back(path_key(f) + L'\\');
  for (const auto& entry : listed) {
    if (!entry) continue;
    const std::wstring key = path_key(entry->path);
    const size_t slash = key.find_last_of(L'\\');
    if (slash == std::wstring::npos) continue;  // a namespace object: no file of the folders
    const bool in_folders = std::any_of(folder_keys.begin(), folder_keys.end(), [&](const std::wstring& f) {
      return f.size() == slash + 1 && key.compare(0, f.size(), f) == 0;
    });
    if (in_folders && there.count(key) == 0) return false;
  }
  return true;
}
