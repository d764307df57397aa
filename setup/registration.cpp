/*
 * Builds and writes the registry values by which Windows lists, uninstalls and starts the program.
 * make_uninstall_entry only measures and formats; write_uninstall_entry and
 * write_app_paths_and_run store values under the root key the caller passes. The installed files
 * must be in place before the entry is made, because its size is read from disk at that moment.
 * stale_task_goes only decides and changes nothing.
 */
#include "setup/registration.h"

#include <cwchar>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "setup/install_paths.h"
#include "win/handle.h"

namespace setup {
namespace {

// Adds to the caller's sum through the reference at every depth; a subfolder that cannot be listed
// adds nothing and does not stop the walk.
void add_folder(const std::wstring& dir, uint32_t& sum) {
  WIN32_FIND_DATAW found{};
  win::unique_find find(::FindFirstFileW(join_path(dir, L"*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    // The pattern * also returns these two entries; following "." would recurse into the same
    // folder without end.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder elsewhere is not part of the installation.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) add_folder(join_path(dir, name), sum);
    } else {
      // Only the low half of the size counts: a file of 5 GiB adds 1 GiB.
      sum += found.nFileSizeLow;
    }
  } while (::FindNextFileW(find.get(), &found));
}

std::wstring home_page() { return std::wstring(L"https://") + frame::site_host(); }

}  // namespace

uint32_t folder_size(const std::wstring& dir) {
  uint32_t sum = 0;
  add_folder(dir, sum);
  return sum;
}

// Rounds down: 1023 bytes give 0, 2048 give 2.
DWORD estimated_size_kib(uint32_t folder_bytes) { return folder_bytes >> 10; }

std::wstring install_date(const FILETIME& utc) {
  SYSTEMTIME t{};
  // A time that cannot be converted gives an empty string, not a made-up date.
  if (!::FileTimeToSystemTime(&utc, &t)) return {};
  wchar_t text[16] = {};
  swprintf(text, 16, L"%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
  return text;
}

// Needs no escaping, since a Windows file name cannot contain a quotation mark.
std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

std::wstring boot_command(const std::wstring& main_exe) { return quoted(main_exe) + L" -fboot"; }

uninstall_entry make_uninstall_entry(const std::wstring& install_dir, const std::wstring& main_exe,
                                     const std::wstring& version) {
  uninstall_entry e;
  e.display_icon = main_exe;
  e.display_version = version;
  e.estimated_size = estimated_size_kib(folder_size(install_dir));
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  e.install_date = install_date(now);
  e.install_location = install_dir;
  e.uninstall_string = quoted(remover_path(install_dir));
  return e;
}

bool write_uninstall_entry(HKEY root, const uninstall_entry& e) {
  bool ok = true;
  auto text = [&](const wchar_t* name, const std::wstring& value) {
    // The write stands left of && so that it runs even after an earlier failure; with ok first,
    // the rest would be skipped.
    ok = frame::reg_write_string(root, k_uninstall_key, name, value) && ok;
  };
  auto number = [&](const wchar_t* name, DWORD value) {
    ok = frame::reg_write_dword(root, k_uninstall_key, name, value) && ok;
  };
  text(L"DisplayIcon", e.display_icon);
  text(L"DisplayName", k_display_name);
  text(L"DisplayVersion", e.display_version);
  number(L"EstimatedSize", e.estimated_size);
  text(L"InstallDate", e.install_date);
  text(L"InstallLocation", e.install_location);
  // These two tell Windows to offer no Change or Repair for the program, only its removal.
  number(L"NoModify", 1);
  number(L"NoRepair", 1);
  text(L"Publisher", frame::site_host());
  text(L"UninstallString", e.uninstall_string);
  text(L"URLInfoAbout", home_page());
  text(L"URLUpdateInfo", home_page());
  return ok;
}

bool write_app_paths_and_run(HKEY root, const std::wstring& main_exe, const std::wstring& install_dir,
                             bool portable) {
  // Stays true for a portable installation, whose result then depends on the Run value alone.
  bool ok = true;
  if (!portable) {
    // The empty name addresses the key's default value, where Windows looks up the program to
    // start.
    ok = frame::reg_write_string(root, frame::k_app_paths_key, L"", main_exe);
    ok = frame::reg_write_string(root, frame::k_app_paths_key, L"Path", install_dir) && ok;
  }
  return frame::reg_write_string(root, k_run_key, k_run_value, boot_command(main_exe)) && ok;
}

bool stale_task_goes(const std::wstring& task_program, bool task_program_exists, const std::wstring& new_main) {
  if (task_program.empty() || !task_program_exists) return false;
  // Ordinal comparison ignores case without the user's locale, so the answer is the same under
  // every language setting.
  return ::CompareStringOrdinal(task_program.c_str(), -1, new_main.c_str(), -1, TRUE) != CSTR_EQUAL;
}

}  // namespace setup
