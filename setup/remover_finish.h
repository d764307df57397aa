#pragma once
// The remover's finishing run. A silent removal started from the install folder runs in the remover's copy in the
// temporary folder while the first remover waits in the install folder for its exit code, so the first remover's
// file cannot be deleted. When it cannot be moved away either (the temporary folder is on another drive), the
// copy starts itself once more as the finisher:
//   "<temp>\remover.exe" -mfinish[,folder] -w<handle> -i"<install folder>"
// with an inherited handle to the first remover's process. The finisher waits (bounded) until that process has
// ended, then deletes "<install folder>\remover.exe" and, with "folder", the install folder when it is empty; once
// the file is gone, the Uninstall and App Paths entries go too, each only while it names that folder (the removal
// kept them, since the remover was not known to be gone). It deletes nothing else, whoever starts it, and nothing
// while an installation or removal of that folder runs.
#include <windows.h>

#include <string>

namespace setup {

struct setup_options;

// The finisher's arguments.
std::wstring finish_arguments(HANDLE waited_process, const std::wstring& install_dir, bool remove_folder);

// Starts the finisher for `file` (the parent process's image, "<install folder>\remover.exe"): true when the parent
// runs from that file and the finisher started.
bool start_remover_finisher(const std::wstring& file, bool remove_folder);

// The finisher's run; its exit code: 0 when the remover's file is gone, 1 otherwise.
int run_remover_finisher(const setup_options& options, DWORD wait_ms);

}  // namespace setup
