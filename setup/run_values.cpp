/*
 * Settles the current user's Run values once a copy of the main program has been removed. Each
 * command read from the registry is split into program and switches, and the program is matched
 * against the removed folder. On a match the value is deleted or rewritten around its old
 * switches. The values are handled one by one, so a failure on one is noted and the next is still
 * tried.
 */
#include "setup/run_values.h"

#include <windows.h>

#include <algorithm>

#include "frame/registry.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/registration.h"
#include "setup/running_copies.h"

namespace setup {
namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool names_main_program_in(const std::wstring& program, const std::wstring& install_dir) {
  const size_t slash = program.find_last_of(L'\\');
  if (slash == std::wstring::npos || !is_main_program_file(program.substr(slash + 1))) return false;
  return same_path(long_full_path(program.substr(0, slash)), long_full_path(install_dir));
}

run_command split_run_command(const std::wstring& command) {
  const size_t start = command.find_first_not_of(L' ');
  if (start == std::wstring::npos) return {};
  if (command[start] == L'"') {
    const size_t end = command.find(L'"', start + 1);
    if (end == std::wstring::npos) return {};
    // For "C:\T\a.exe" -fboot the quotes sit at 0 and 11, giving C:\T\a.exe and " -fboot" with its
    // leading blank, which lets a caller append it directly.
    return {command.substr(start + 1, end - start - 1), command.substr(end + 1)};
  }
  // Without a blank, find gives npos; min turns that into the size, so the second substr yields an
  // empty string instead of throwing.
  const size_t end = std::min(command.find(L' ', start), command.size());
  return {command.substr(start, end - start), command.substr(end)};
}

std::vector<std::wstring> settle_run_values(const std::wstring& install_dir, const std::wstring& registered_main) {
  std::vector<std::wstring> left;
  for (const wchar_t* value : {k_run_value, k_quick_run_value}) {
    std::wstring command;
    // A value that cannot be read is skipped and is not reported as left.
    if (!frame::reg_read_string(HKEY_CURRENT_USER, k_run_key, value, command)) continue;
    const run_command run = split_run_command(command);
    if (!names_main_program_in(run.program, install_dir)) continue;
    // The switches the program wrote stay: only the program changes.
    const bool done = registered_main.empty()
                          ? frame::reg_delete_value(HKEY_CURRENT_USER, k_run_key, value)
                          : frame::reg_write_string(HKEY_CURRENT_USER, k_run_key, value, quoted(registered_main) + run.switches);
    if (!done) left.push_back(L"HKEY_CURRENT_USER\\" + std::wstring(k_run_key) + L"\\" + value);
  }
  return left;
}

}  // namespace setup
