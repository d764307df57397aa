#pragma once
// One removal: has the product service removed, ends the running program, deletes the install folder, the data
// folder, the links and the product's registry entries, and opens the product page. It deletes only what is the
// product's (the install folder may be any folder the registration or -i names) and reports what stayed. While
// anything of the program stays in the install folder, the remover itself, the Uninstall entry and the App Paths
// entry (by which the remover finds the folder) stay too, so that the user can run the removal again.
// Progress 10, 50, 60, 70 and 100 go to the reporter, with status 0 first and 1 last.
#include <guiddef.h>

#include <string>
#include <vector>

namespace setup {

class Isetup_reporter;
class Isetup_system;

// How the report names a product service and a scheduled task that stayed.
inline constexpr wchar_t k_service_key_name[] = L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tessarine";
inline constexpr wchar_t k_task_name_shown[] = L"Task Scheduler\\Tessarine";

// How much of an install folder the removal takes.
enum class removal_scope {
  whole_tree,     // the default folder, which is also the main program's data folder
  // Only what the installation wrote (its install record, install_record.h), then each folder it made when that
  // is empty, the install folder included. An older install without a record loses its programs, its licence
  // texts when its "licenses" holds only those, and the folder when it is then empty.
  product_files,
  product_files_keep_folder,  // the same, but the folder stays: a drive root or a folder of the system or the user
};

struct removal_facts {
  std::wstring default_dir;                  // "<appdata>\Tessarine"
  // The registered install folder (App Paths "Path"), also while it cannot be reached (its drive unplugged, its
  // share down); empty when there is none or it is known to be gone. A removal of a copy in another folder takes
  // only that copy: the data folder, the service, the entries and the settings are the registered installation's.
  std::wstring registered_dir;
  // The registered main program (App Paths' default value), which the logon starts of a removed copy name again.
  std::wstring registered_main;
  // The install folder was named (-i, or the remover's own folder): it is removed only when it is there and holds
  // this program (its install record, an older install's main program, or the registration), never another.
  bool folder_named = false;
  // Folders that never go, even empty: the user's profile and known folders (Desktop, Documents, Downloads, Music,
  // Pictures, Videos, Favorites, the Start menu, application data...), Windows, and every Program Files folder.
  std::vector<std::wstring> protected_dirs;
};
// Where this process finds the system's and the user's folders. A 32-bit process on a 64-bit system is shown the
// x86 Program Files folder under the names of the 64-bit one; the environment ("ProgramW6432") and the registry's
// 64-bit view still name the 64-bit folder.
class Isystem_folders {
 public:
  virtual ~Isystem_folders() = default;
  // An environment variable; empty when it is not set.
  virtual std::wstring environment(const wchar_t* name) = 0;
  // A text value of HKLM\Software\Microsoft\Windows\CurrentVersion in the registry's 64-bit view; empty when missing.
  virtual std::wstring current_version_64(const wchar_t* value) = 0;
  // A shell folder by CSIDL, or a known folder; empty when unknown.
  virtual std::wstring shell_folder(int csidl) = 0;
  virtual std::wstring known_folder(const GUID& id) = 0;
};
// The running process's view.
Isystem_folders& process_folders();

// The facts of this user and system, as `folders` shows them.
removal_facts system_removal_facts(Isystem_folders& folders = process_folders());
// The system's Program Files folders as any process sees them: the 64-bit one also from a 32-bit process, and the
// x86 one.
std::vector<std::wstring> all_program_files_dirs(Isystem_folders& folders = process_folders());

// The default folder goes whole only while no other registered copy uses it as its data folder.
removal_scope plan_removal(const std::wstring& install_dir, const removal_facts& facts);

// A folder tree through the shell's file operation (no UI, not into the recycle bin); true when the call
// succeeded.
bool delete_tree(const std::wstring& path);

// Removes an install folder by its scope; the record and the remover go last, and only when nothing else of the
// program stayed. Returns what stayed of it (the remover aside): each entry of the folder (whole tree), or each of
// the product's files that is still there, or the record when it cannot be read now (nothing goes then). A
// remover that cannot be deleted or moved away because the remover that started this copy runs from it is left to
// `system` to delete once that one has ended (with the folder, when it may go, and its entries); since that is not
// done yet, it is named as what stayed.
// The parts of recorded paths are looked at through `system` when given.
std::vector<std::wstring> remove_install_folder(const std::wstring& install_dir, removal_scope scope,
                                               Isetup_system* system = nullptr);

// What stayed after a removal: folders, files, links, registry keys and values (by name). Things that were never
// there are not listed.
struct removal_report {
  // A refusal (status 12, 13 or 14): nothing was done. 0 when the removal ran.
  int refused = 0;
  std::vector<std::wstring> left;
  // The remover and its Uninstall and App Paths entries stayed, because something of the program stayed (the
  // remover itself included).
  bool can_run_again = false;
  bool complete() const { return !refused && left.empty(); }
  // One line per item, for the notice.
  std::wstring text() const;
};

class removal_job {
 public:
  removal_job(std::wstring install_dir, removal_facts facts, Isetup_system& system, Isetup_reporter& reporter);
  // Runs every step (none stops the others) on the calling thread (COM initialised), unless it refuses first: when
  // another installation or removal of the folder runs, or a folder named is not there or holds nothing of this
  // program (the refusal's status, then 2).
  removal_report run();

 private:
  void raise_progress(int value);
  // The refusal a named folder gets (0: none).
  int refusal_of_named_folder() const;

  std::wstring install_dir_;
  removal_facts facts_;
  Isetup_system& system_;
  Isetup_reporter& reporter_;
  int progress_ = 0;
};

}  // namespace setup
