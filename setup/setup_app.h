#pragma once
// The runs of the two setup programs, from their program entries (COM and the common controls are set up there):
// the module's facts (own version, user locale), the UI toolkit with the setup archive, the options, then silent
// work or the window, and the wait for the work before the process ends.
#include <windows.h>

#include <string>

namespace setup {

// Exit codes of the silent remover.
inline constexpr int k_exit_removed = 0;
inline constexpr int k_exit_removal_incomplete = 1;

// The installer. Silent (-msilent): 0 when everything was done, otherwise the first error status. With the window:
// 0.
int run_installer(HINSTANCE instance);

// The remover: started from anywhere but the temporary folder it copies itself there as "remover.exe" and starts the
// copy with the same arguments; silent, it waits for the copy and ends with the copy's code, else it ends with 0.
// Silent: 0 when everything was removed, 1 when something stayed, or the refusal's status when it removed nothing
// (12 a folder named that is not there, 13 one that holds no installation, 14 another setup program works on the
// folder). With the window: 0. It never keeps the folder it was started in as its current folder.
int run_remover(HINSTANCE instance);

// What a remover that started its copy ends with. With the window: 0 (the copy tells the user). Silent, so that a
// script or a deployment tool learns how the removal went: the copy's exit code once it has ended, and 1 (not
// known to be complete) when there is no handle to the copy or its code cannot be read.
int handed_over_exit_code(bool silent, HANDLE copy_process);

// The arguments a remover started from `own_path` gives its copy: its own (`tail`), and its own folder as -i when
// they name none, so that the copy removes the installation the remover belongs to (a copy of the program in
// another folder than the registered one has its own remover). A folder they name is handed on as a full path,
// taken against the current folder now (the copy runs in another).
std::wstring copy_arguments(const std::wstring& tail, const std::wstring& own_path);

// The remover's copy: "<temp>\remover.exe".
std::wstring remover_copy_path();
// Whether a remover at `own_path` hands over to a copy at `copy_path` (another file, compared as long full paths
// without regard to case).
bool remover_hands_over(const std::wstring& own_path, const std::wstring& copy_path);

}  // namespace setup
