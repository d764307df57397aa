#pragma once
// The program's folders and web links. Paths are limited to MAX_PATH characters: a path that would be longer
// is refused (empty result), never cut short.
#include <windows.h>

#include <functional>
#include <string>

namespace frame {

// The product's folder name under the user's application data.
inline constexpr wchar_t k_product_folder[] = L"Tessarine";
// Registry key of the installer's App Paths entry (its "Path" value tells an installed copy).
inline constexpr wchar_t k_app_paths_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tessarine.exe";

// A shell folder of the user or the machine (a CSIDL: the Desktop, the application data, Documents, Startup, ...) as
// the system names it; empty when it names none or the path does not fit MAX_PATH. Every folder the program asks
// for comes through here, and is asked without the system's look at the folder (CSIDL_FLAG_DONT_VERIFY): a folder
// redirected onto a share that does not answer is named at once, on any thread. Whether the folder is there is a
// look of its own, made where the folder is used (off the UI threads).
std::wstring shell_folder_path(int csidl);
// Test seam: how the system is asked, given the CSIDL with the flags the program adds (as SHGetFolderPathW takes
// them) and a buffer of MAX_PATH characters. Asked on any thread. Null: SHGetFolderPathW.
using shell_folder_source = std::function<HRESULT(int csidl_and_flags, wchar_t* path)>;
void set_shell_folder_source(shell_folder_source source);

// The user's roaming application-data folder with a trailing backslash, then `relative` (null: nothing).
std::wstring appdata_path(const wchar_t* relative = nullptr);
// "<appdata>\Tessarine\cache", or the file or folder `name` inside it. The folder is not created here.
std::wstring app_cache_path(const wchar_t* name = nullptr);
// The full path of the running executable.
std::wstring module_path();
// The running executable's folder (no trailing separator), joined with `relative` (PathAppendW) when given.
std::wstring module_dir_path(const wchar_t* relative = nullptr);
// True when the running copy is not the one the installer registered: App Paths "Path" missing, unreadable or
// empty, or naming another folder than the running executable's (letter case, 8.3 names and a trailing separator
// aside). The updater then hands the installer the running copy's folder.
bool is_portable_run();

// The environment variable that points the program's web requests (the maker's site, the analytics collection)
// at a loopback test server: "localhost:<port>" or "127.0.0.1:<port>". Any other value is ignored, so it cannot
// send the program to another host.
inline constexpr wchar_t k_loopback_server_variable[] = L"TESSARINE_LOOPBACK_SERVER";
// The loopback server the variable names ("host:port"); empty when it names none.
std::wstring loopback_server();
// A value of the variable that names a loopback server.
bool is_loopback_server(const std::wstring& value);

// The product's web-site host (a product setting), or the loopback server when one is named.
std::wstring site_host();
// "https://<host>/contact".
std::wstring make_contact_url();
// "https://<host>?utm_source=<source>&utm_medium=main-client"; source "default" when null.
std::wstring make_site_url(const wchar_t* source = nullptr);

}  // namespace frame
