/*
 * Gives a test process its own registry root and scratch folder, plus small file helpers that
 * report failure through their return value or not at all. The scratch path, the registry key and
 * its name are globals without a lock, shared by the setup and teardown functions. begin_isolation
 * has to run before code under test touches HKEY_CURRENT_USER, and end_isolation undoes it, while
 * the scratch folder appears only when first asked for.
 */
#include "testing/test_support.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace test_support {
namespace {

std::wstring g_scratch;
std::wstring g_registry_root;
HKEY g_root_key = nullptr;
int g_counter = 0;

}  // namespace

const std::wstring& scratch_dir() {
  if (g_scratch.empty()) {
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    wchar_t name[64];
    swprintf(name, 64, L"tessarine-test-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    g_scratch = std::wstring(tmp) + L"tessarine-tests";
    // CreateDirectoryW makes one level at a time, so the shared parent comes first; its failing
    // because the parent already exists does no harm.
    CreateDirectoryW(g_scratch.c_str(), nullptr);
    g_scratch += L"\\";
    g_scratch += name;
    CreateDirectoryW(g_scratch.c_str(), nullptr);
  }
  return g_scratch;
}

std::wstring make_scratch_subdir(const std::wstring& name) {
  // The counter is shared by all names: asking for "programs" and then "desktop" first thing gives
  // "programs-1" and "desktop-2".
  std::wstring dir = scratch_dir() + L"\\" + name + L"-" + std::to_wstring(++g_counter);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content skips the write; written stays 0 and still equals the size, so an empty file
  // counts as success.
  BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

void remove_tree(const std::wstring& path) {
  if (path.empty()) return;
  std::wstring from = path;
  from.push_back(L'\0');  // SHFileOperation wants a double-terminated list
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

std::wstring make_file(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder + L"\\" + name;
  write_file(path, "x");
  return path;
}

bool read_file(const std::wstring& path, std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  BOOL ok = bytes.empty() || ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  return ok && got == bytes.size();
}

bool set_write_time(const std::wstring& path, std::time_t seconds) {
  ULARGE_INTEGER u;
  // FILETIME counts 100-nanosecond steps from 1601, hence the factor and the offset to 1970:
  // second 1 becomes 116444736010000000.
  u.QuadPart = static_cast<unsigned long long>(seconds) * 10000000ULL + 116444736000000000ULL;
  const FILETIME ft{u.LowPart, u.HighPart};
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok != FALSE;
}

const std::wstring& registry_root() { return g_registry_root; }

void begin_isolation() {
  wchar_t name[96];
  swprintf(name, 96, L"Software\\TessarineTests\\%lu-%lu", GetCurrentProcessId(), GetTickCount());
  g_registry_root = name;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &g_root_key, nullptr) ==
      ERROR_SUCCESS) {
    // From here on HKEY_CURRENT_USER means the private key of this process.
    RegOverridePredefKey(HKEY_CURRENT_USER, g_root_key);
  } else {
    std::fprintf(stderr, "test_support: cannot create the private registry root\n");
  }
}

void end_isolation() {
  if (g_root_key) {
    // The redirection must end first: the saved name is relative to the real HKEY_CURRENT_USER,
    // and the delete below would otherwise look for it inside the private key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(g_root_key);
    g_root_key = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, g_registry_root.c_str());
  }
  // The path is empty if no test used the scratch folder, and remove_tree then does nothing.
  remove_tree(g_scratch);
  g_scratch.clear();
}

}  // namespace test_support
