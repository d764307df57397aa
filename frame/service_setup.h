#pragma once
// Installing and removing the program's Windows service "Tessarine" (the "instService", "startService" and
// "removerService" commands). The service runs as LocalSystem the executable that installed it, so only a program
// inside the system's Program Files folders (writable by administrators only) may install it; a per-user copy in
// the user's application data keeps the Run value and the logon task.
//
// Progress and failures are printed to the standard output stream (a GUI program has none unless it is
// redirected); each function also answers whether its job is done.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace frame {

inline constexpr wchar_t k_service_display_name[] = L"Tessarine Service";
inline constexpr wchar_t k_service_description[] = L"Tessarine Quick Start Service";

// Where the commands print; print_to_stdout writes to the standard output stream.
using service_printer = std::function<void(const std::wstring& text)>;
void print_to_stdout(const std::wstring& text);

// The system's Program Files folders (CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86), those it names.
std::vector<std::wstring> program_files_folders();
// True when `path` is a full local path ("X:\…"; not relative, not UNC) that, normalised ("." and ".." resolved,
// short names expanded where the file exists), lies inside one of `folders`.
bool path_inside_folders(const std::wstring& path, const std::vector<std::wstring>& folders);

// Whether a security descriptor lets only administrators, SYSTEM and TrustedInstaller write the object, delete it
// or change its permissions: its owner (who may always change them) is one of these three, it has a DACL, and no
// allowing entry that applies to the object itself gives such a right to anyone else. For a folder, adding files
// or folders and deleting what it holds count as writing it.
bool only_administrators_may_change(PSECURITY_DESCRIPTOR descriptor, bool folder);

// Reads the owner and DACL of a file or folder; null when they cannot be read. Freed with LocalFree.
using descriptor_reader = std::function<PSECURITY_DESCRIPTOR(const std::wstring& path)>;
PSECURITY_DESCRIPTOR read_file_descriptor(const std::wstring& path);

// Whether the service may run `program`: it lies inside one of `folders` (path_inside_folders), and the program
// file and every folder from it up to that Program Files folder, that one included, let only administrators,
// SYSTEM and TrustedInstaller change them (a folder that normal users may write would let them replace what the
// service runs). A descriptor that cannot be read refuses.
bool program_safe_for_service(const std::wstring& program, const std::vector<std::wstring>& folders,
                              const descriptor_reader& read = read_file_descriptor);

// True when the service exists and can be opened for querying its status.
bool service_installed(const service_printer& print = print_to_stdout);
// The same, telling apart a manager that cannot be asked: false then, with `installed` untouched.
bool query_service_installed(bool& installed, const service_printer& print = print_to_stdout);

// Creates the service for `program` (auto start, LocalSystem, "\"<program>\" -pservice"), or, when it exists,
// points its command line at `program`; sets its description and starts it when it is stopped. Refused (nothing
// made or started) when `program` does not lie inside the Program Files folders, when it or a folder on its way
// there may be changed by others than administrators (program_safe_for_service), or when its command line would
// not fit. True when the service exists for `program` and is running or starting. `read` reads the rights of the
// program and its folders (the tests give theirs: Wine keeps no rights on files).
bool install_service(const std::wstring& program, const service_printer& print = print_to_stdout,
                     const descriptor_reader& read = read_file_descriptor);

// Stops the service (waiting at most `stop_wait_seconds`) and deletes it. True when it is gone, or was not there;
// false when it did not stop in time or could not be deleted.
bool remove_service(const service_printer& print = print_to_stdout, int stop_wait_seconds = 30);

// Why the service cannot be set up for `program` before anything is asked of the system (the checks of the path
// that install_service makes; the rights on its file and folders, which it checks too, are program_safe_for_service's),
// or service_refusal::none.
enum class service_refusal {
  none,
  outside_program_files,  // the program does not lie inside the Program Files folders
  path_too_long,          // its command line would not fit
};
service_refusal service_install_refusal(const std::wstring& program);

// The wait of remove_service: while `state` is STOP_PENDING and fewer than `max_polls` polls were made, sleeps,
// asks the state again (a failed query ends the wait) and prints "." while it is still pending. Returns the last
// state read.
DWORD wait_while_stopping(DWORD state, const std::function<bool(DWORD& state)>& query,
                          const std::function<void()>& sleep, int max_polls, const service_printer& print);

}  // namespace frame
