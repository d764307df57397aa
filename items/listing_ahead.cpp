/*
 * Runs one folder listing on a background thread and gives its result away at most once. start()
 * creates a state block shared with the thread, which fills it between two snapshots of the
 * folders; take() waits for the thread, makes a third snapshot and compares all three. The lock
 * covers the pointers and flags, not the block's contents: take() reads those only after the
 * thread has ended.
 */
#include "items/listing_ahead.h"

#include <objbase.h>

#include <algorithm>

listing_ahead::~listing_ahead() {
  // The thread holds its own share of what it lists: a listing that hangs keeps nothing of this object.
  std::lock_guard<std::mutex> l(lock_);
  // Once take() has claimed the thread, the handle is empty and there is nothing to wait for.
  if (thread_) ::WaitForSingleObject(thread_.get(), kEndWaitMs);
}

listing_ahead& listing_ahead::program() {
  static listing_ahead ahead;
  return ahead;
}

bool listing_ahead::start(const std::wstring& task) {
  std::lock_guard<std::mutex> l(lock_);
  // An empty task is refused without using up the one start.
  if (started_ || task.empty()) return false;
  state_ = std::make_shared<state>();
  state_->task = task;
  // The thread gets a shared_ptr of its own on the heap and deletes it itself. If the thread can't
  // be created nobody else would, hence the delete below.
  auto* share = new std::shared_ptr<state>(state_);
  thread_.reset(::CreateThread(nullptr, 0, &listing_ahead::thread_main, share, 0, nullptr));
  if (!thread_) delete share;
  // A failed creation leaves this false, so start() may be tried again.
  started_ = static_cast<bool>(thread_);
  return started_;
}

DWORD WINAPI listing_ahead::thread_main(void* param) {
  std::unique_ptr<std::shared_ptr<state>> share(static_cast<std::shared_ptr<state>*>(param));
  state& s = **share;
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  s.folders = enum_folder::listed_folders(s.task);
  // Taken on both sides of the listing, so an entry that comes or goes meanwhile makes the two
  // differ.
  s.before = folder_entries(s.folders);
  s.listed = enum_folder::enumerate(s.task, s.files);
  s.after = folder_entries(s.folders);
  // Only a successful initialisation is balanced; S_FALSE, for COM already initialised on the
  // thread, counts as one.
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}

bool listing_ahead::finished(DWORD wait_ms) const {
  std::lock_guard<std::mutex> l(lock_);
  if (!started_) return false;
  // An empty handle means take() has claimed the listing, which counts as finished. The lock is
  // held during the wait, so other calls wait as well.
  return !thread_ || ::WaitForSingleObject(thread_.get(), wait_ms) == WAIT_OBJECT_0;
}

bool listing_ahead::take(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled) {
  std::shared_ptr<state> made;
  win::unique_handle thread;
  {
    std::lock_guard<std::mutex> l(lock_);
    // The task is compared without regard to case. A different task returns here without using up
    // the listing.
    if (!started_ || taken_ || ::lstrcmpiW(task.c_str(), state_->task.c_str()) != 0) return false;
    // What the thread made goes with this call, handed over or not.
    taken_ = true;
    made = std::move(state_);
    thread = std::move(thread_);
  }
  // Waits outside the lock, in steps of 100 ms so that `cancelled` is asked in between. Cancelling
  // gives the listing up for good, as it is already marked taken.
  while (::WaitForSingleObject(thread.get(), 100) == WAIT_TIMEOUT) {
    if (cancelled && cancelled()) return false;
  }
  state& s = *made;
  if (!s.listed) return false;
  const folder_listings now = folder_entries(s.folders);
  if (!still_holds(s.files, s.folders, s.before, s.after, now)) return false;
  // The entries' facts as they are now: a file may have been written to since it was listed.
  for (const auto& f : s.files) {
    // Cleared so that read_facts fills them from the new snapshot.
    if (f) f->facts_read = false;
  }
  enum_folder::read_facts(s.files, now);
  out = std::move(s.files);
  return true;
}

folder_listings listing_ahead::folder_entries(const std::vector<std::wstring>& folders) {
  folder_listings out;
  for (const std::wstring& folder : folders) list_folder_facts(folder, out);
  return out;
}

namespace {

bool same_listings(const folder_listings& a, const folder_listings& b) {
  // With equal sizes, finding every folder of `a` in `b` proves that both hold the same folders.
  if (a.size() != b.size()) return false;
  for (const auto& [folder, facts] : a) {
    auto it = b.find(folder);
    if (it == b.end() || !facts.same_entries(it->second)) return false;
  }
  return true;
}

}  // namespace

bool listing_ahead::still_holds(const file_list& listed, const std::vector<std::wstring>& folders,
                                const folder_listings& before, const folder_listings& after,
                                const folder_listings& now) {
  if (!same_listings(before, after) || !same_listings(after, now)) return false;
  std::vector<std::wstring> keys;
  // The wildcard stands in for a file name, so the key matches that of an entry directly inside
  // the folder.
  for (const std::wstring& f : folders) keys.push_back(listing_key_of(f + L"\\*"));
  for (const auto& entry : listed) {
    if (!entry) continue;
    const std::wstring key = listing_key_of(entry->path);  // empty for a namespace object
    // Entries from elsewhere can't be checked against the snapshots and don't spoil the listing.
    if (key.empty() || std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    auto folder = now.find(key);
    // Catches what the snapshots miss: a file created and deleted while the listing ran leaves
    // `before` and `after` equal, yet may have been listed.
    if (folder == now.end() || !folder->second.find(path_hash(entry->path))) return false;
  }
  return true;
}
