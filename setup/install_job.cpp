#include "setup/install_job.h"

#include <windows.h>
#include <shlobj.h>

#include "frame/app_paths.h"
#include "frame/text_util.h"
#include "setup/archive_7z.h"
#include "setup/folder_lock.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/item_path.h"
#include "setup/registration.h"
#include "setup/running_copies.h"
#include "setup/setup_system.h"
#include "setup/shortcuts.h"

namespace setup {
namespace {

// `path` relative to the install folder; empty when it does not lie inside it.
std::wstring relative_to(const std::wstring& dir, const std::wstring& path) {
  const std::wstring folder = full_folder_path(dir);
  if (!path_is_inside(path, folder)) return {};
  return path.substr(folder.size() + (folder.back() == L'\\' ? 0 : 1));
}

// What the folder's record holds after this installation: what it held, and what the staging made and wrote.
install_record updated_record(const folder_ownership& owner, bool made_dir, const staged_payload& staged) {
  install_record record = owner.state() == record_state::ours ? owner.record() : install_record();
  record.made_folder = record.made_folder || made_dir;
  if (owner.older_install()) {
    // What the removal of that install would have taken: its folder and its "licenses", once they are empty.
    record.made_folder = true;
    if (is_folder(join_path(owner.install_dir(), k_licenses_folder))) record.add_folder(k_licenses_folder);
  }
  for (const std::wstring& folder : staged.made_folders) record.add_folder(relative_to(owner.install_dir(), folder));
  for (const staged_file& file : staged.files) {
    record.add_file(file.item);
    record.add_sum(file.item, file.sum);
  }
  record.kept.clear();
  for (const std::wstring& item : staged.kept) record.add_kept(item);
  return record;
}

}  // namespace

bool needs_upgrade_notice(const std::wstring& installed_version) {
  if (installed_version.empty()) return true;
  const std::optional<int> order = frame::compare_version(installed_version, k_upgrade_threshold);
  return !order || *order < 0;
}

install_job::install_job(install_request request, Isetup_system& system, Isetup_reporter& reporter)
    : request_(std::move(request)), system_(system), reporter_(&reporter) {
  main_exe_ = main_exe_path(request_.install_dir, request_.native_64bit);
  already_installed_ = !request_.install_dir.empty() && path_exists(main_exe_);
}

int install_job::stop(int status) {
  if (status) reporter_.status(status);
  reporter_.status(status_stopped);
  return reporter_.first_error();
}

void install_job::note_held(const std::vector<std::wstring>& paths) {
  Ifile_holders& holders = request_.holders ? *request_.holders : system_file_holders();
  for (const std::wstring& path : paths) held_.push_back({path, holders.programs_holding(path)});
}

int install_job::put_files(archive_7z& archive) {
  const std::wstring& dir = request_.install_dir;
  int steps = 0;
  const step_hook hook = [this, &steps] {
    return request_.stop_after_steps < 0 || ++steps < request_.stop_after_steps;
  };
  if (request_.stop_after_steps == 0) return -1;

  bool made_dir = false;
  if (!is_folder(dir)) {
    const int rc = ::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    if ((rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) || !is_folder(dir)) {
      reporter_.status(status_dir_failed);
      return status_dir_failed;
    }
    made_dir = true;
  }
  progress_.add(1);
  report_progress();

  // What of the folder is the product's: an update replaces only that, and a file of another program's stays. Both
  // refusals come before anything is ended or written.
  const folder_ownership owner(dir);
  if (owner.state() == record_state::foreign || owner.state() == record_state::unreadable) {
    // A file of the record's name that is no record, or one that cannot be read now: it is not overwritten, and
    // without it nothing could be recorded for the removal.
    if (made_dir) ::RemoveDirectoryW(dir.c_str());
    reporter_.status(status_write_failed);
    return status_write_failed;
  }
  if (path_exists(remover_path(dir)) && !owner.owns_remover()) {
    // Another program's remover: replacing it would lose it, and the Uninstall entry would start it.
    reporter_.status(status_foreign_remover);
    return status_foreign_remover;
  }

  // A junction or link below the folder would lead what follows elsewhere, the clean-up of a cut-short run too.
  Ipayload_disk& disk = request_.disk ? *request_.disk : system_payload_disk();
  if (passes_link_below(archive, dir, disk)) {
    if (made_dir) ::RemoveDirectoryW(dir.c_str());
    reporter_.status(status_write_failed);
    return status_write_failed;
  }
  // What an installation that was ended in the middle left beside the files. A kept copy goes back over a file that
  // the running program may hold (Windows keeps a running program's file): the running copies end first.
  if (has_kept_copies(archive, dir)) {
    ended_ = system_.close_running_copies(dir);
    if (ended_ > 0) system_.pause(1000);
  }
  std::vector<std::wstring> held;
  if (!remove_leftovers(archive, owner, disk, &held)) {
    // An earlier update left old and new files mixed and the old copy of a file that another program holds cannot
    // go back yet: each name keeps a whole file, and the copy stays for the next installation.
    note_held(held);
    reporter_.status(status_put_back_failed);
    return status_put_back_failed;
  }
  staged_payload staged;
  const step_result unpacked = stage_payload(archive, dir, progress_, reporter_, staged, hook, &owner, disk);
  if (unpacked == step_result::cut_short) return -1;
  if (unpacked == step_result::failed) {
    if (made_dir) ::RemoveDirectoryW(dir.c_str());
    return reporter_.first_error();
  }

  // The record names everything the swap may put in before any of it is there, so that the remover finds it
  // whatever point a power cut stops the swap at.
  const install_record record = updated_record(owner, made_dir, staged);
  if (!write_install_record(dir, record)) {
    discard_staged(staged);
    if (made_dir) ::RemoveDirectoryW(dir.c_str());
    reporter_.status(status_write_failed);
    return status_write_failed;
  }

  // Every file is there and checked: only now do the running copies go.
  const int ended_now = system_.close_running_copies(dir);
  if (ended_now > 0) system_.pause(1000);
  ended_ += ended_now;
  const step_result swapped = swap_in(staged, reporter_, hook, disk, &held);
  if (swapped == step_result::cut_short) return -1;
  if (swapped == step_result::failed) {
    note_held(held);
    // The folder holds what it held before: so does the record. After a put-back that failed it holds new files
    // too, and the record keeps naming them for the remover.
    if (reporter_.first_error() != status_put_back_failed) {
      if (owner.state() == record_state::ours) write_install_record(dir, owner.record());
      else ::DeleteFileW(record_path(dir).c_str());
    }
    if (made_dir) ::RemoveDirectoryW(dir.c_str());
    return reporter_.first_error();
  }
  drop_kept_files(staged);
  // Every file is new: the old sums go from the record (should this write fail, the record still names both).
  install_record done = record;
  for (const staged_file& file : staged.files) done.set_sum(file.item, file.sum);
  write_install_record(dir, done);
  return 0;
}

int install_job::run() {
  progress_.reset();
  if (!request_.payload) return stop(status_no_payload);
  reporter_.status(status_started);

  const std::wstring& dir = request_.install_dir;
  if (dir.empty()) return stop(status_dir_failed);
  const folder_lock lock(dir);
  if (!lock.held()) return stop(status_busy);
  if (!request_.named_dir.empty() && same_full_path(request_.named_dir, dir) &&
      presence_of(dir) != presence::there)
    return stop(status_folder_missing);
  // The payload is checked before anything is touched: a damaged installer ends no program and writes nothing.
  archive_7z archive;
  if (!archive.open(request_.payload.data, request_.payload.size)) return stop(status_bad_payload);
  if (!check_item_paths(archive, dir)) return stop(status_unzip_failed);
  if (!paths_fit(archive, dir)) return stop(status_dir_failed);

  const int put = put_files(archive);
  if (put < 0) return put;
  if (put > 0) {
    // Whatever stopped the installation, the program it ended runs again: the folder holds a whole program.
    if (ended_ > 0 && path_exists(main_exe_)) system_.start_program(main_exe_, L"", SW_SHOWNORMAL);
    return stop(0);
  }

  if (!request_.portable && !already_installed_) {
    create_shortcuts(links_in(system_.programs_folder(), system_.desktop_folder()), main_exe_, remover_path(dir));
  }
  if (!request_.portable &&
      !write_uninstall_entry(HKEY_CURRENT_USER, make_uninstall_entry(dir, main_exe_, request_.version))) {
    reporter_.status(status_uninstall_failed);
  }
  const bool registered = write_app_paths_and_run(HKEY_CURRENT_USER, main_exe_, dir, request_.portable);
  system_.delete_schedule_task();
  if (!registered) reporter_.status(status_app_paths_failed);
  progress_.add(1);
  report_progress();

  const std::wstring task_program = system_.schedule_task_program();
  if (stale_task_goes(task_program, path_exists(task_program), main_exe_)) system_.delete_schedule_task();

  system_.start_program(main_exe_, L"-fsetup", SW_SHOWNORMAL);
  system_.start_program(main_exe_, L"-pstartService", SW_HIDE);
  system_.open_page(frame::make_site_url(already_installed_ ? L"update" : L"inst"));
  reporter_.status(status_finished);
  return reporter_.first_error();
}

}  // namespace setup
