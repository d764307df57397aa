/*
 * Builds the program's folder paths and web addresses, with an empty string as the sign that a
 * path could not be had. Data paths grow from shell_folder_path through appdata_path to
 * app_cache_path, and program paths from module_path to module_dir_path; each step checks for an
 * empty result first, so a failure never turns into a path without its root. The links take their
 * host from site_host, which reads the environment anew on each call. The only shared state is the
 * replaceable folder source, kept under a lock.
 */
#include "frame/app_paths.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <mutex>
#include <string>

#include "win/registry.h"

namespace frame {
namespace {
// Longest path text that fits a MAX_PATH buffer with its NUL.
constexpr size_t k_max_path_chars = MAX_PATH - 1;

std::wstring refuse_long(std::wstring path) {
  if (path.size() > k_max_path_chars) return {};
  return path;
}

std::mutex g_source_lock;
std::shared_ptr<const shell_folder_source> g_source;  // a test's; null: the system's
}  // namespace

std::wstring shell_folder_path(int csidl) {
  // The pointer is copied under the lock and called outside it: a slow folder lookup blocks
  // nobody, and a source replaced meanwhile stays alive until this call ends.
  std::shared_ptr<const shell_folder_source> source;
  {
    std::lock_guard<std::mutex> lock(g_source_lock);
    source = g_source;
  }
  wchar_t buf[MAX_PATH] = {};
  const int asked = csidl | CSIDL_FLAG_DONT_VERIFY;
  const HRESULT hr = source ? (*source)(asked, buf)
                            : ::SHGetFolderPathW(nullptr, asked, nullptr, SHGFP_TYPE_CURRENT, buf);
  if (FAILED(hr)) return {};
  // A replaced source may fill the buffer without a NUL; this bounds the string made from it.
  buf[MAX_PATH - 1] = L'\0';
  return buf;
}

void set_shell_folder_source(shell_folder_source source) {
  std::lock_guard<std::mutex> lock(g_source_lock);
  g_source = source ? std::make_shared<const shell_folder_source>(std::move(source)) : nullptr;
}

std::wstring appdata_path(const wchar_t* relative) {
  std::wstring path = shell_folder_path(CSIDL_APPDATA);
  if (path.empty()) return {};
  if (path.back() != L'\\') path.push_back(L'\\');
  if (relative) path += relative;
  return refuse_long(std::move(path));
}

std::wstring app_cache_path(const wchar_t* name) {
  std::wstring relative = std::wstring(k_product_folder) + L"\\cache";
  if (name) {
    relative += L"\\";
    relative += name;
  }
  return appdata_path(relative.c_str());
}

std::wstring module_path() {
  wchar_t buf[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A path that filled the buffer was cut short.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(buf, n);
}

std::wstring module_dir_path(const wchar_t* relative) {
  const std::wstring exe = module_path();
  if (exe.empty()) return {};
  // The zeroed buffer supplies the NUL that copy does not write. There is room for it, because
  // module_path returns at most MAX_PATH - 1 characters.
  wchar_t buf[MAX_PATH] = {};
  exe.copy(buf, exe.size());
  ::PathRemoveFileSpecW(buf);
  if (relative && !::PathAppendW(buf, relative)) return {};
  return refuse_long(buf);
}

namespace {

// A folder as the file system names it (full, long names, no trailing separator) to compare two spellings of
// one folder; the text as given (trimmed) when it cannot be resolved.
std::wstring comparable_folder(std::wstring folder) {
  wchar_t full[MAX_PATH] = {};
  // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
  // more means that nothing usable was written and the text stays as it was.
  const DWORD n = ::GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
  if (n > 0 && n < MAX_PATH) folder = full;
  wchar_t long_name[MAX_PATH] = {};
  const DWORD l = ::GetLongPathNameW(folder.c_str(), long_name, MAX_PATH);
  if (l > 0 && l < MAX_PATH) folder = long_name;
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  // The limit of 3 above leaves a root such as "C:\" its separator.
  return folder;
}

}  // namespace

bool is_portable_run() {
  win::reg_key key;
  std::wstring path;
  if (!key.open(HKEY_CURRENT_USER, k_app_paths_key, KEY_READ)) return true;
  if (!key.query_string(L"Path", path)) return true;
  if (path.empty()) return true;
  // Registered, but another copy: this one is updated in its own folder, never the registered one.
  const std::wstring running = module_dir_path();
  return running.empty() ||
         ::lstrcmpiW(comparable_folder(path).c_str(), comparable_folder(running).c_str()) != 0;
}

bool is_loopback_server(const std::wstring& value) {
  const size_t colon = value.find(L':');
  const std::wstring host = value.substr(0, colon);
  if (host != L"localhost" && host != L"127.0.0.1") return false;
  if (colon == std::wstring::npos) return true;
  const std::wstring port = value.substr(colon + 1);
  // At most five digits keep std::stoi far from overflow: the largest text that gets there is
  // 99999, which the range check then refuses. "localhost:8080" passes, "localhost:" fails for its
  // empty port, and "localhost:80:1" fails at the second colon. A host without a colon was
  // accepted above.
  if (port.empty() || port.size() > 5) return false;
  for (wchar_t c : port)
    if (c < L'0' || c > L'9') return false;
  const int number = std::stoi(port);
  return number > 0 && number < 65536;
}

std::wstring loopback_server() {
  wchar_t value[64] = {};
  const DWORD n = ::GetEnvironmentVariableW(k_loopback_server_variable, value, 64);
  // 0 means unset or empty; 64 or more is the size a longer value would need, so such a value is
  // ignored, not cut.
  if (n == 0 || n >= 64) return {};
  return is_loopback_server(value) ? std::wstring(value) : std::wstring();
}

std::wstring site_host() {
  const std::wstring loopback = loopback_server();
  return loopback.empty() ? L"www.tessarine.example" : loopback;
}

std::wstring make_contact_url() { return L"https://" + site_host() + L"/contact"; }

std::wstring make_site_url(const wchar_t* source) {
  return L"https://" + site_host() + L"?utm_source=" + (source ? source : L"default") +
         L"&utm_medium=main-client";
}

}  // namespace frame
