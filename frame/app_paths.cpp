#include "frame/app_paths.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "win/registry.h"

namespace frame {
namespace {
// Longest path text that fits a MAX_PATH buffer with its NUL.
constexpr size_t k_max_path_chars = MAX_PATH - 1;

std::wstring refuse_long(std::wstring path) {
  if (path.size() > k_max_path_chars) return {};
  return path;
}
}  // namespace

std::wstring appdata_path(const wchar_t* relative) {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
  std::wstring path = buf;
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
  wchar_t buf[MAX_PATH] = {};
  exe.copy(buf, exe.size());
  ::PathRemoveFileSpecW(buf);
  if (relative && !::PathAppendW(buf, relative)) return {};
  return refuse_long(buf);
}

bool is_portable_run() {
  win::reg_key key;
  std::wstring path;
  if (!key.open(HKEY_CURRENT_USER, k_app_paths_key, KEY_READ)) return true;
  if (!key.query_string(L"Path", path)) return true;
  return path.empty();
}

const wchar_t* site_host() { return L"www.tessarine.example"; }

std::wstring make_contact_url() { return std::wstring(L"https://") + site_host() + L"/contact"; }

std::wstring make_site_url(const wchar_t* source) {
  return std::wstring(L"https://") + site_host() + L"?utm_source=" + (source ? source : L"default") +
         L"&utm_medium=main-client";
}

}  // namespace frame
