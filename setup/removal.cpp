#include "setup/removal.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <shlwapi.h>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "setup/folder_lock.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/item_path.h"
#include "setup/payload.h"
#include "setup/run_values.h"
#include "setup/running_copies.h"
#include "setup/setup_status.h"
#include "setup/setup_system.h"
#include "setup/shortcuts.h"
#include "win/handle.h"
#include "win/registry.h"

namespace setup {
namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool is_drive_root(const std::wstring& full) {
  return ::PathIsRootW(full.c_str()) || (full.size() <= 3 && full.size() >= 2 && full[1] == L':');
}

std::wstring user_key(const std::wstring& key) { return L"HKEY_CURRENT_USER\\" + key; }

// A file in the user's temporary folder; empty when that folder is unknown.
std::wstring temp_path(const wchar_t* name) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  return n == 0 || n > MAX_PATH ? std::wstring() : join_path(temp, name);
}

}  // namespace

namespace {

class process_folder_view : public Isystem_folders {
 public:
  std::wstring environment(const wchar_t* name) override {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
  }
  std::wstring current_version_64(const wchar_t* value) override {
    win::reg_key key;
    std::wstring text;
    if (!key.open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", KEY_READ | KEY_WOW64_64KEY) ||
        !key.query_string(value, text)) {
      return {};
    }
    return text;
  }
  std::wstring shell_folder(int csidl) override { return special_folder(csidl); }
  std::wstring known_folder(const GUID& id) override {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    ::CoTaskMemFree(path);
    return out;
  }
};

}  // namespace

Isystem_folders& process_folders() {
  static process_folder_view view;
  return view;
}

std::vector<std::wstring> all_program_files_dirs(Isystem_folders& folders) {
  std::vector<std::wstring> dirs;
  auto add = [&dirs](const std::wstring& dir) {
    if (dir.empty()) return;
    for (const std::wstring& known : dirs)
      if (same_path(known, dir)) return;
    dirs.push_back(dir);
  };
  // A 32-bit process is shown the x86 folder as "Program Files": the 64-bit one comes from the environment and the
  // registry's 64-bit view.
  for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)"}) add(folders.environment(name));
  for (const wchar_t* name : {L"ProgramW6432Dir", L"ProgramFilesDir", L"ProgramFilesDir (x86)"})
    add(folders.current_version_64(name));
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) add(folders.shell_folder(csidl));
  return dirs;
}

removal_facts system_removal_facts(Isystem_folders& folders) {
  removal_facts f;
  f.default_dir = default_install_dir();
  // A registered folder that cannot be reached now is still registered: only one known to be gone is not.
  std::wstring registered;
  if (frame::reg_read_string(HKEY_CURRENT_USER, frame::k_app_paths_key, L"Path", registered) && !registered.empty() &&
      presence_of(registered) != presence::gone) {
    f.registered_dir = registered;
    frame::reg_read_string(HKEY_CURRENT_USER, frame::k_app_paths_key, L"", f.registered_main);
  }
  // The user's known folders stay even when they are empty.
  for (int csidl : {CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYMUSIC, CSIDL_MYPICTURES,
                    CSIDL_MYVIDEO, CSIDL_FAVORITES, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_APPDATA,
                    CSIDL_LOCAL_APPDATA, CSIDL_TEMPLATES, CSIDL_SENDTO, CSIDL_RECENT, CSIDL_WINDOWS, CSIDL_SYSTEM}) {
    const std::wstring dir = folders.shell_folder(csidl);
    if (!dir.empty()) f.protected_dirs.push_back(dir);
  }
  for (const KNOWNFOLDERID* id : {&FOLDERID_Downloads, &FOLDERID_SavedGames, &FOLDERID_Links, &FOLDERID_Contacts,
                                  &FOLDERID_SavedSearches}) {
    const std::wstring dir = folders.known_folder(*id);
    if (!dir.empty()) f.protected_dirs.push_back(dir);
  }
  for (const std::wstring& dir : all_program_files_dirs(folders)) f.protected_dirs.push_back(dir);
  return f;
}

removal_scope plan_removal(const std::wstring& install_dir, const removal_facts& facts) {
  const std::wstring dir = long_full_path(install_dir);
  if (dir.empty() || is_drive_root(dir)) return removal_scope::product_files_keep_folder;
  for (const std::wstring& kept : facts.protected_dirs) {
    if (same_path(dir, long_full_path(kept))) return removal_scope::product_files_keep_folder;
  }
  if (!facts.default_dir.empty() && same_path(dir, long_full_path(facts.default_dir))) {
    // Another copy is registered: this folder is its data folder too, and only this copy's own files go.
    if (!facts.registered_dir.empty() && !same_full_path(facts.registered_dir, dir))
      return removal_scope::product_files_keep_folder;
    return removal_scope::whole_tree;
  }
  return removal_scope::product_files;
}

bool delete_tree(const std::wstring& path) {
  if (path.empty()) return false;
  std::wstring from = path;
  from.push_back(L'\0');  // the list ends with two NULs
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  return ::SHFileOperationW(&op) == 0;
}

std::vector<std::wstring> remove_install_folder(const std::wstring& install_dir, removal_scope scope,
                                               Isetup_system* system) {
  std::vector<std::wstring> left;
  if (!is_folder(install_dir)) return left;
  auto remove_file = [&left, system](const std::wstring& file) {
    const DWORD attributes = system ? system->file_attributes(file) : file_attributes(file);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    // A link goes itself (DeleteFileW does not follow it); a read-only file of several names stays, named.
    clear_read_only(file, attributes);
    if (!::DeleteFileW(file.c_str()) && path_exists(file)) left.push_back(file);
  };
  const std::wstring remover = join_path(install_dir, k_remover_exe);
  // Whether the folder itself may go once it is empty, and whether a record is to go with the remover.
  bool made_folder = true;
  bool has_record = false;
  bool remover_ours = true;
  if (scope == removal_scope::whole_tree) {
    WIN32_FIND_DATAW found{};
    win::unique_find find(::FindFirstFileW(join_path(install_dir, L"*").c_str(), &found));
    if (find) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = join_path(install_dir, name);
        if (same_path(path, remover)) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          delete_tree(path);
          if (path_exists(path)) left.push_back(path);
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // A link to a folder elsewhere: the link goes, not what it points at.
          if (!::RemoveDirectoryW(path.c_str()) && path_exists(path)) left.push_back(path);
        } else {
          remove_file(path);
        }
      } while (::FindNextFileW(find.get(), &found));
    }
  } else {
    // What the installation wrote (its record; for an older install without one, its main programs), with the
    // names an installation that was ended in the middle left beside.
    const folder_ownership owner(install_dir);
    const attributes_fn attributes = [system](const std::wstring& path) {
      return system ? system->file_attributes(path) : file_attributes(path);
    };
    const reparse_tag_fn tag = [system](const std::wstring& path) {
      return system ? system->reparse_tag(path) : reparse_tag(path);
    };
    if (owner.state() == record_state::unreadable) {
      // Held by another program just now: what it lists is not known, so nothing goes, and the removal can be run
      // again once it is free.
      left.push_back(record_path(install_dir));
      return left;
    }
    for (const std::wstring& relative : owner.removable_files()) {
      // The record is text in a folder others may change: a path through a junction or link is refused, and a
      // file goes only while it is what the installation wrote. A main program of which the record has no sum (an
      // older installer's, or no record) goes when its version resource is the product's: a file of the user's
      // that bears its name stays.
      const std::wstring path = safe_item_disk_path(install_dir, relative);
      if (path.empty() || passes_reparse_point(install_dir, relative, attributes, tag)) continue;
      const folder_ownership::file_check check = owner.check_file(relative);
      if (check == folder_ownership::file_check::as_written ||
          (check == folder_ownership::file_check::unrecorded && is_main_program_file(relative) &&
           owner.owns_main_program(relative)))
        remove_file(path);
      // One that cannot be read now (another program holds it for writing) is not known to be the installation's
      // file or another: it stays and is named, and the removal can be run again once it is free.
      else if (check == folder_ownership::file_check::unreadable) left.push_back(path);
      for (const wchar_t* suffix : {k_staged_suffix, k_kept_suffix}) remove_file(path + suffix);
    }
    for (const wchar_t* suffix : {k_staged_suffix, k_kept_suffix}) remove_file(remover + suffix);
    // What a record's write that was cut short left beside it (the atomic writer's temporary file).
    for (const std::wstring& temp : record_temp_files(install_dir)) remove_file(temp);
    // Then the folders it made, deepest first, each only when it is empty.
    if (owner.state() == record_state::ours) {
      const std::vector<std::wstring>& folders = owner.record().folders;
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const std::wstring path = safe_item_disk_path(install_dir, *it);
        if (!path.empty() && !passes_reparse_point(install_dir, *it, attributes, tag)) ::RemoveDirectoryW(path.c_str());
      }
    } else {
      ::RemoveDirectoryW(join_path(install_dir, k_licenses_folder).c_str());
    }
    made_folder = owner.state() != record_state::ours || owner.record().made_folder;
    has_record = owner.state() == record_state::ours;
    // A "remover.exe" of another program's stays, whatever the record says.
    remover_ours = owner.owns_remover();
  }
  // The record and the remover go last: while anything of the program stays, they are what a removal run again
  // goes by.
  if (left.empty() && has_record) remove_file(record_path(install_dir));
  const bool folder_goes = made_folder && scope != removal_scope::product_files_keep_folder;
  bool deleted_later = false;
  if (left.empty() && remover_ours && path_exists(remover)) {
    clear_read_only(remover, ::GetFileAttributesW(remover.c_str()));
    // A silent removal's first remover waits in the folder for its copy, and a running program's file cannot be
    // deleted; it can be moved beside the copy in the temporary folder, where the copy stays too. From another
    // drive the move copies it there, but the running file stays: it is then deleted, with the folder when that
    // may go, as soon as the remover that runs from it has ended.
    if (!::DeleteFileW(remover.c_str()) && path_exists(remover)) {
      const std::wstring aside = temp_path(L"remover-started.exe");
      clear_read_only(aside, ::GetFileAttributesW(aside.c_str()));
      ::DeleteFileW(aside.c_str());
      const bool moved = !aside.empty() &&
                         ::MoveFileExW(remover.c_str(), aside.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) &&
                         !path_exists(remover);
      // Whether it goes later is not known now: it is named as staying (and so are its entries, which the
      // finisher deletes with it).
      if (!moved) {
        deleted_later = system && system->delete_after_exit(remover, folder_goes ? install_dir : std::wstring());
        left.push_back(remover);
      }
    }
  }
  // Only an empty folder goes, and only one the installation made (or, without a record, an older one's folder):
  // the user's own files keep it.
  if (left.empty() && folder_goes && !deleted_later) ::RemoveDirectoryW(install_dir.c_str());
  // A whole tree that is still there (something came into it meanwhile) is named.
  if (left.empty() && !deleted_later && scope == removal_scope::whole_tree && path_exists(install_dir))
    left.push_back(install_dir);
  return left;
}

std::wstring removal_report::text() const {
  std::wstring out;
  for (const std::wstring& item : left) {
    if (!out.empty()) out += L"\n";
    out += item;
  }
  return out;
}

removal_job::removal_job(std::wstring install_dir, removal_facts facts, Isetup_system& system,
                         Isetup_reporter& reporter)
    : install_dir_(std::move(install_dir)), facts_(std::move(facts)), system_(system), reporter_(reporter) {}

void removal_job::raise_progress(int value) {
  if (value > progress_) progress_ = value;
  reporter_.progress(progress_);
}

int removal_job::refusal_of_named_folder() const {
  if (!facts_.folder_named) return 0;
  if (presence_of(install_dir_) != presence::there) return status_folder_missing;
  if (!facts_.registered_dir.empty() && same_full_path(facts_.registered_dir, install_dir_)) return 0;
  // Its record (one held just now counts: the removal names it as staying), or an install made before records.
  const folder_ownership owner(install_dir_);
  const bool holds_program = owner.state() == record_state::ours || owner.state() == record_state::unreadable ||
                             owner.older_install();
  return holds_program ? 0 : status_not_installed;
}

removal_report removal_job::run() {
  removal_report report;
  auto keep = [&report](std::vector<std::wstring> items) {
    report.left.insert(report.left.end(), items.begin(), items.end());
  };
  progress_ = 0;
  reporter_.status(status_started);
  const folder_lock lock(install_dir_);
  report.refused = lock.held() ? refusal_of_named_folder() : status_busy;
  if (report.refused) {
    reporter_.status(report.refused);
    reporter_.status(status_stopped);
    return report;
  }

  // Its long form while it exists: the Run values are compared with it once it is gone.
  const std::wstring own_dir = long_full_path(install_dir_);
  const bool other_copy = !facts_.registered_dir.empty() && !same_full_path(facts_.registered_dir, install_dir_);
  // The service is this copy's only when it starts this copy's program; another installation's stays with it. Its
  // own is removed by the main program itself, elevated. When that is declined or fails, the program stays with it:
  // it is what removes the service when the removal is run again.
  bool service_stays = false;
  // A service whose program is gone already cannot be removed by it, and one whose program cannot be read is not
  // known to be another's: either is named as staying, and since running the removal again would not remove it
  // either, the rest goes.
  bool service_named = false;
  const Isetup_system::service_facts service = system_.product_service();
  if (service.installed && service.program.empty()) {
    service_named = true;
  } else if (service.installed && names_main_program_in(service.program, install_dir_)) {
    if (path_exists(service.program))
      service_stays = !system_.remove_service(service.program) || system_.product_service().installed;
    else service_named = true;
  }
  system_.close_running_copies(install_dir_);
  raise_progress(10);

  std::vector<std::wstring> program_left;
  if (service_stays) program_left.push_back(k_service_key_name);
  else program_left = remove_install_folder(install_dir_, plan_removal(install_dir_, facts_), &system_);
  keep(program_left);
  if (service_named) report.left.push_back(k_service_key_name);
  // Something stayed, and the remover is there to be run again: the entries it is found by stay with it.
  const std::wstring remover = remover_path(install_dir_);
  report.can_run_again = !program_left.empty() && path_exists(remover);
  if (other_copy) {
    // Only the copy goes, with its links: the registered installation keeps the rest.
    raise_progress(50);
    keep(delete_shortcuts(links_in(system_.programs_folder(), system_.desktop_folder()), install_dir_));
    // The logon starts that followed this copy start the registered program again (also while its drive is away).
    std::wstring registered_main = facts_.registered_main;
    if (!names_main_program_in(registered_main, facts_.registered_dir)) {
      registered_main = installed_main_exe(facts_.registered_dir);
      if (!path_exists(registered_main)) registered_main.clear();
    }
    keep(settle_run_values(own_dir, registered_main));
    raise_progress(100);
    reporter_.status(status_finished);
    return report;
  }
  // The main program's data; already gone when it was the install folder. A copy of the program that lives in it
  // (one installed into the default folder beside the registered one) keeps it: it is that copy's data too.
  if (!facts_.default_dir.empty() && path_exists(facts_.default_dir) &&
      !same_full_path(facts_.default_dir, install_dir_)) {
    const folder_ownership living(facts_.default_dir);
    if (living.state() == record_state::none && !living.older_install()) {
      delete_tree(facts_.default_dir);
      if (path_exists(facts_.default_dir)) report.left.push_back(facts_.default_dir);
    }
  }
  raise_progress(50);

  keep(delete_shortcuts(links_in(system_.programs_folder(), system_.desktop_folder()), install_dir_));
  raise_progress(60);

  // The registry calls answer true when the key or value is gone afterwards (also when it was never there). The
  // Uninstall entry and App Paths stay with the remover, while the program is not gone.
  if (!report.can_run_again) {
    if (!frame::reg_delete_tree(HKEY_CURRENT_USER, k_uninstall_key)) report.left.push_back(user_key(k_uninstall_key));
  }
  raise_progress(70);

  if (!report.can_run_again && !frame::reg_delete_tree(HKEY_CURRENT_USER, frame::k_app_paths_key))
    report.left.push_back(user_key(frame::k_app_paths_key));
  // Only the logon starts of this copy: one that names another copy is that copy's.
  keep(settle_run_values(own_dir, {}));
  // The machine's task is this copy's, or nobody's when its program is gone; one that starts another program that
  // is there (or may be: its drive is away) is that program's.
  const std::wstring task_program = system_.schedule_task_program();
  if (task_program.empty() || names_main_program_in(task_program, install_dir_) ||
      presence_of(task_program, false) == presence::gone) {
    if (!system_.delete_schedule_task()) report.left.push_back(k_task_name_shown);
  }
  if (!frame::reg_delete_tree(HKEY_CURRENT_USER, k_product_key)) report.left.push_back(user_key(k_product_key));
  raise_progress(100);

  system_.open_page(frame::make_site_url(L"remover"));
  reporter_.status(status_finished);
  return report;
}

}  // namespace setup
