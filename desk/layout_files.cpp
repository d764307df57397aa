#include "desk/layout_files.h"

#include "desk/desk_document.h"
#include "frame/atomic_file.h"
#include "frame/json_doc.h"
#include "frame/private_messages.h"

namespace desk {

namespace {

bool is_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool file_exists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool layout_files::save(save_request request, saved_fn done) {
  auto j = std::make_shared<job>();
  j->what = kind::save;
  j->request = std::move(request);
  return post(std::move(j), answer{std::move(done), nullptr, nullptr});
}

bool layout_files::read(const std::wstring& chosen, const std::wstring& path, read_fn done) {
  auto j = std::make_shared<job>();
  j->what = kind::read;
  j->chosen = chosen;
  j->path = path;
  return post(std::move(j), answer{nullptr, std::move(done), nullptr});
}

bool layout_files::purge(const std::wstring& chosen, const std::wstring& folder, std::vector<std::wstring> names,
                         purged_fn done) {
  auto j = std::make_shared<job>();
  j->what = kind::purge;
  j->chosen = chosen;
  j->path = folder;
  j->names = std::move(names);
  return post(std::move(j), answer{nullptr, nullptr, std::move(done)});
}

bool layout_files::post(std::shared_ptr<job> j, answer a) {
  const std::wstring task = L"layout " + std::to_wstring(++next_);
  jobs_[task] = std::move(a);
  {
    std::lock_guard<std::mutex> l(lock_);
    work_[task] = std::move(j);
  }
  if (worker_.post_task(this, task.c_str(), false)) return true;
  std::lock_guard<std::mutex> l(lock_);
  work_.erase(task);
  jobs_.erase(task);
  return false;
}

void layout_files::stop() {
  worker_.stop();
  std::lock_guard<std::mutex> l(lock_);
  work_.clear();
  jobs_.clear();
}

void layout_files::run(const wchar_t* task) {
  std::shared_ptr<job> j;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = work_.find(task);
    if (it == work_.end()) return;
    j = it->second;  // the job stays whole while the worker holds it, even if the UI thread drops it meanwhile
  }
  if (worker_.stop_requested()) return;
  switch (j->what) {
    case kind::save:
      run_save(*j);
      break;
    case kind::read:
      j->read.away = !chosen_there(j->chosen);
      j->read.ok = !j->read.away && reader_ && reader_(j->path, j->read.doc);
      break;
    case kind::purge:
      run_purge(*j);
      break;
  }
  std::lock_guard<std::mutex> l(lock_);
  j->complete = true;
}

bool layout_files::chosen_there(const std::wstring& chosen) const {
  return chosen.empty() || (folder_there_ ? folder_there_(chosen) : is_folder(chosen));
}

void layout_files::run_save(job& j) {
  save_request& r = j.request;
  save_result& out = j.saved;
  // Saved elsewhere, a layout would be listed where its file is not (and found nowhere once the folder is back).
  if (!chosen_there(r.chosen)) {
    out.away = true;
    out.why = frame::kLayoutNotWritten;
    return;
  }
  // The program ended while the folder was looked at: nothing is written that no list would hold.
  if (worker_.stop_requested()) {
    out.why = frame::kLayoutNotWritten;
    return;
  }
  // The layout folder is made inside the chosen one only (never the chosen folder again, should it go meanwhile).
  ::CreateDirectoryW(r.folder.c_str(), nullptr);
  const auto path = [&r](const std::wstring& name, const wchar_t* ending) { return r.folder + L"\\" + name + ending; };
  const std::wstring name = free_layout_name(r.now, [&](const std::wstring& n) {
    for (const auto& listed : r.listed) {
      if (listed == n) return true;
    }
    return file_exists(path(n, L".backup")) || file_exists(path(n, L".png")) || file_exists(path(n, L"-thumb.png"));
  });
  if (name.empty()) {
    out.why = frame::kLayoutNoFreeName;
    return;
  }
  out.named = true;
  // Without its data a layout cannot be applied: no entry, no notice.
  if (!frame::save_json_file(path(name, L".backup"), r.doc, frame::cache_document_key(), nullptr,
                             frame::temp_name::unique)) {
    out.away = !chosen_there(r.chosen);  // it went during the save
    out.why = frame::kLayoutNotWritten;
    return;
  }
  if (!r.picture.empty()) frame::write_file_atomic(path(name, L".png"), r.picture, frame::temp_name::unique);
  out.name = name;
}

void layout_files::run_purge(job& j) {
  std::vector<std::wstring> gone;
  // While the folder is away its layouts stay listed: they are purged at a start that finds it.
  if (chosen_there(j.chosen)) {
    for (const std::wstring& name : j.names) {
      if (worker_.stop_requested()) break;
      bool all_gone = true;
      for (const wchar_t* ending : {L".png", L"-thumb.png", L".backup"}) {
        const std::wstring path = j.path + L"\\" + name + ending;
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !::DeleteFileW(path.c_str())) {
          all_gone = false;
        }
      }
      if (all_gone) gone.push_back(name);
    }
  }
  j.names = std::move(gone);
}

void layout_files::finished(const wchar_t* task) {
  std::shared_ptr<job> j;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = work_.find(task);
    if (it == work_.end()) return;
    j = std::move(it->second);
    work_.erase(it);
  }
  auto a = jobs_.find(task);
  if (a == jobs_.end()) return;
  const answer done = std::move(a->second);
  jobs_.erase(a);
  if (!j->complete) return;  // stopped before it ran
  switch (j->what) {
    case kind::save:
      if (done.saved) done.saved(j->saved);
      break;
    case kind::read:
      if (done.read) done.read(j->read);
      break;
    case kind::purge:
      if (done.purged) done.purged(j->names);
      break;
  }
}

}  // namespace desk
