#pragma once
// The logon starts under HKCU\...\Run that the main program writes: "Tessarine" ("<program>" -fboot) and
// "Tessarine-Topbox" ("<program>" -fboot -mquick). The program writes them with its own path, so they name
// whichever copy of it last changed them; a removal takes only those that name the removed copy.
#include <string>
#include <vector>

namespace setup {

// A Run command cut into the program it starts (its quoted first word, or its text up to the first blank) and the
// rest ("" or " -fboot ...", as written).
struct run_command {
  std::wstring program;
  std::wstring switches;
};
run_command split_run_command(const std::wstring& command);

// Whether `program` is one of the main programs ("tessarine-x64.exe", "tessarine.exe") in `install_dir` (long full
// paths compared without regard to case).
bool names_main_program_in(const std::wstring& program, const std::wstring& install_dir);

// After the copy in `install_dir` was removed: each value that names that copy's main program goes, or, when
// `registered_main` is given (the registered installation's main program, which stays), names that program
// instead, with the value's own switches. A value that names any other program stays as it is. Returns each value
// that was to go or change and did not ("HKEY_CURRENT_USER\...\Run\<value>").
std::vector<std::wstring> settle_run_values(const std::wstring& install_dir, const std::wstring& registered_main);

}  // namespace setup
