#include "desk/folder_titles.h"

#include <objbase.h>

#include "items/category_data.h"

namespace desk {

namespace {

std::wstring shell_title(const std::wstring& folder) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring title = folder_display_name(folder);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return title;
}

}  // namespace

bool folder_titles::ask(const std::wstring& folder, done_fn done) {
  const std::wstring task = L"title " + std::to_wstring(++next_);
  done_[task] = std::move(done);
  {
    std::lock_guard<std::mutex> l(lock_);
    requests_[task].folder = folder;
  }
  if (worker_.post_task(this, task.c_str(), false)) return true;
  std::lock_guard<std::mutex> l(lock_);
  requests_.erase(task);
  done_.erase(task);
  return false;
}

void folder_titles::stop() {
  worker_.stop();
  std::lock_guard<std::mutex> l(lock_);
  requests_.clear();
  done_.clear();
}

void folder_titles::run(const wchar_t* task) {
  std::wstring folder;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    folder = it->second.folder;
  }
  if (worker_.stop_requested()) return;
  std::wstring title = lookup_ ? lookup_(folder) : shell_title(folder);
  std::lock_guard<std::mutex> l(lock_);
  auto it = requests_.find(task);
  if (it == requests_.end()) return;
  it->second.title = std::move(title);
  it->second.complete = true;
}

void folder_titles::finished(const wchar_t* task) {
  std::wstring title;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    const bool complete = it->second.complete;
    title = std::move(it->second.title);
    requests_.erase(it);
    if (!complete) {
      done_.erase(task);
      return;
    }
  }
  auto d = done_.find(task);
  if (d == done_.end()) return;
  const done_fn done = std::move(d->second);
  done_.erase(d);
  if (done) done(title);
}

}  // namespace desk
