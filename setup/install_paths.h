#pragma once
// Where the product is installed: the install folder chosen from the registration, the -i option or the default
// folder, the names of the installed files, and the facts the uninstall and the install share (registry keys,
// link names, the length limit of the folder).
#include <windows.h>

#include <functional>
#include <string>

namespace setup {

// Files and folders the payload puts into the install folder.
inline constexpr wchar_t k_main_exe_x64[] = L"tessarine-x64.exe";
inline constexpr wchar_t k_main_exe_x86[] = L"tessarine.exe";
inline constexpr wchar_t k_remover_exe[] = L"remover.exe";
inline constexpr wchar_t k_licenses_folder[] = L"licenses";
// The licence texts the payload puts into "licenses" (the build's list of licence names; a test compares them with
// the built payload). The remover deletes these and no other file of that folder.
inline constexpr const wchar_t* k_licence_files[] = {L"CURL", L"OPENSSL", L"JSONCPP", L"CURLPP", L"TINYXML2", L"ZLIB",
                                                     L"7ZIP"};

// Registry (HKEY_CURRENT_USER).
inline constexpr wchar_t k_uninstall_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessarine";
inline constexpr wchar_t k_run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t k_run_value[] = L"Tessarine";
inline constexpr wchar_t k_quick_run_value[] = L"Tessarine-Topbox";
inline constexpr wchar_t k_product_key[] = L"Software\\Tessarine";
inline constexpr wchar_t k_display_name[] = L"Tessarine";

// Links: "<Programs>\Tessarine\Tessarine.lnk", "<Programs>\Tessarine\Uninstall Tessarine.lnk",
// "<Desktop>\Tessarine.lnk".
inline constexpr wchar_t k_menu_folder[] = L"Tessarine";
inline constexpr wchar_t k_program_link[] = L"Tessarine.lnk";
inline constexpr wchar_t k_uninstall_link[] = L"Uninstall Tessarine.lnk";

// The longest paths the installation makes: a file's must fit a MAX_PATH buffer with its terminator, a folder's
// must leave room for a file name of 8.3 (what CreateDirectoryW asks). Longer ones are refused before anything
// is written.
inline constexpr size_t k_max_file_path = MAX_PATH - 1;
inline constexpr size_t k_max_folder_path = MAX_PATH - 13;

// `dir` and `name` joined with one backslash.
std::wstring join_path(const std::wstring& dir, const std::wstring& name);

// True when a file or folder exists at the path.
using path_exists_fn = std::function<bool(const std::wstring& path)>;
bool path_exists(const std::wstring& path);
bool is_folder(const std::wstring& path);

// Whether a folder (or a file) is there, as far as can be known now: it is gone only when a look at it answers
// "not found" (or finds a file where a folder should be, or the other way round) while the nearest folder above it
// that is there answers; a drive that is not plugged in or a share that does not answer leaves it not known, never
// gone.
enum class presence { there, gone, not_known };
presence presence_of(const std::wstring& path, bool folder = true);

// The install folder: the -i folder whenever one is named (there or not: a program given a folder works on that
// folder or on nothing, never on another), else the registered folder (App Paths "Path") when it exists, else the
// default folder.
std::wstring choose_install_dir(const std::wstring& registered, const std::wstring& option_dir,
                                const std::wstring& default_dir, const path_exists_fn& exists);
// The same with this user's registration, the given -i folder and "<appdata>\Tessarine".
std::wstring find_install_dir(const std::wstring& option_dir);
// "<appdata>\Tessarine": the default install folder and the main program's data folder.
std::wstring default_install_dir();

// The folder the picker makes of a chosen parent: the parent joined with "Tessarine".
std::wstring picked_install_dir(const std::wstring& parent);

// The main program in the folder: "tessarine-x64.exe" for a native 64-bit process, else "tessarine.exe".
std::wstring main_exe_path(const std::wstring& dir, bool native_64bit);
// The same for the calling process.
std::wstring main_exe_path(const std::wstring& dir);
// The installed main program as the remover finds it: "tessarine-x64.exe" when that file exists, else
// "tessarine.exe".
std::wstring installed_main_exe(const std::wstring& dir);
std::wstring remover_path(const std::wstring& dir);
// The folder a file lies in: "D:\Apps" of "D:\Apps\remover.exe", and "D:\" (never "D:", which names the current
// folder on D:) of "D:\remover.exe"; empty when the path has no folder.
std::wstring folder_of_file(const std::wstring& file);
// A folder as one quoted word of a command line: a trailing backslash is doubled, so that the split keeps it and
// the closing quote ("D:\\" gives D:\).
std::wstring quoted_folder_argument(const std::wstring& folder);

}  // namespace setup
