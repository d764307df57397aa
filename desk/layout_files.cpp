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

// Whether the chosen folder is there (empty: the cache folder, always there).
bool chosen_there(const layout_files::folder_there_fn& probe, const std::wstring& chosen) {
  return chosen.empty() || (probe ? probe(chosen) : is_folder(chosen));
}

layout_files::save_result run_save(const layout_files::save_request& r, const layout_files::folder_there_fn& probe,
                                   const ui_jobs::stop_token& stop) {
  layout_files::save_result out;
  // Saved elsewhere, a layout would be listed where its file is not (and found nowhere once the folder is back).
  if (!chosen_there(probe, r.chosen)) {
    out.away = true;
    out.why = frame::kLayoutNotWritten;
    return out;
  }
  // The program ended while the folder was looked at: nothing is written that no list would hold.
  if (stop.stop_requested()) {
    out.why = frame::kLayoutNotWritten;
    return out;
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
    return out;
  }
  out.named = true;
  // Without its data a layout cannot be applied: no entry, no notice.
  if (!frame::save_json_file(path(name, L".backup"), r.doc, frame::cache_document_key(), nullptr,
                             frame::temp_name::unique)) {
    out.away = !chosen_there(probe, r.chosen);  // it went during the save
    out.why = frame::kLayoutNotWritten;
    return out;
  }
  if (!r.picture.empty()) frame::write_file_atomic(path(name, L".png"), r.picture, frame::temp_name::unique);
  out.name = name;
  return out;
}

std::vector<std::wstring> run_purge(const std::wstring& chosen, const std::wstring& folder,
                                    const std::vector<std::wstring>& names, const layout_files::folder_there_fn& probe,
                                    const ui_jobs::stop_token& stop) {
  std::vector<std::wstring> gone;
  // While the folder is away its layouts stay listed: they are purged at a start that finds it.
  if (!chosen_there(probe, chosen)) return gone;
  for (const std::wstring& name : names) {
    if (stop.stop_requested()) break;
    bool all_gone = true;
    for (const wchar_t* ending : {L".png", L"-thumb.png", L".backup"}) {
      const std::wstring path = folder + L"\\" + name + ending;
      if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !::DeleteFileW(path.c_str())) {
        all_gone = false;
      }
    }
    if (all_gone) gone.push_back(name);
  }
  return gone;
}

}  // namespace

bool layout_files::save(save_request request, saved_fn done) {
  auto taken = std::make_shared<const save_request>(std::move(request));
  return jobs_.post<save_result>(
             ui_jobs::kOneLane,
             [taken, probe = folder_there_](const ui_jobs::stop_token& stop) { return run_save(*taken, probe, stop); },
             [done = std::move(done)](save_result&& saved) {
               if (done) done(saved);
             }) != 0;
}

bool layout_files::read(const std::wstring& chosen, const std::wstring& path, read_fn done) {
  return jobs_.post<read_result>(
             ui_jobs::kOneLane,
             [chosen, path, probe = folder_there_, reader = reader_](const ui_jobs::stop_token&) {
               read_result read;
               read.away = !chosen_there(probe, chosen);
               read.ok = !read.away && reader && reader(path, read.doc);
               return read;
             },
             [done = std::move(done)](read_result&& read) {
               if (done) done(read);
             }) != 0;
}

bool layout_files::purge(const std::wstring& chosen, const std::wstring& folder, std::vector<std::wstring> names,
                         purged_fn done) {
  return jobs_.post<std::vector<std::wstring>>(
             ui_jobs::kOneLane,
             [chosen, folder, names = std::move(names), probe = folder_there_](const ui_jobs::stop_token& stop) {
               return run_purge(chosen, folder, names, probe, stop);
             },
             [done = std::move(done)](std::vector<std::wstring>&& gone) {
               if (done) done(gone);
             }) != 0;
}

}  // namespace desk
