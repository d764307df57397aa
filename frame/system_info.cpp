/*
 * Answers questions about the running Windows, a process, a file's version and a folder, and sets
 * the window message filter. The Windows version is read once and kept for the process; the
 * version tests without an argument pass that record to the overloads that take one, which can
 * also judge any other record. Several system functions are looked up by name at run time, so the
 * program still starts where one is missing.
 */
#include "frame/system_info.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>
#include <io.h>
#include <mutex>
#include <vector>

#include "win/handle.h"
#include "win/registry.h"

namespace frame {
namespace {

// Tries GetVersionExW, then the registry, then GetVersion. Whatever they gave, a result of 6.2 or
// above is then replaced by the kernel's own answer if that can be had.
OSVERSIONINFOEXW read_os_version() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof(v);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v));
#pragma GCC diagnostic pop
  if (!ok) {
    v = OSVERSIONINFOEXW{};
    v.dwOSVersionInfoSize = sizeof(v);
    std::wstring current;
    win::reg_key key;
    if (key.open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ) &&
        key.query_string(L"CurrentVersion", current) && !current.empty() && current.size() <= 32) {
      // The first character is the major version and the text after the separator the minor one:
      // "6.1" gives 6 and 1.
      v.dwMajorVersion = static_cast<DWORD>(current[0] - L'0');
      v.dwMinorVersion = current.size() > 2 ? static_cast<DWORD>(_wtoi(current.c_str() + 2)) : 0;
      v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      const DWORD packed = ::GetVersion();
#pragma GCC diagnostic pop
      // The low word of the packed value holds the major version in its low byte and the minor
      // version in its high byte.
      v.dwMajorVersion = LOBYTE(LOWORD(packed));
      v.dwMinorVersion = HIBYTE(LOWORD(packed));
      v.dwPlatformId = v.dwMajorVersion < 5 ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
    }
  }
  if (v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 1)) {
    // Newer systems report 6.2 to programs that do not declare them; the kernel tells the truth.
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      auto fn = reinterpret_cast<rtl_get_version_fn>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
      OSVERSIONINFOEXW real{};
      real.dwOSVersionInfoSize = sizeof(real);
      // Zero is success. On any other result the record found above stays.
      if (fn && fn(&real) == 0) v = real;
    }
  }
  return v;
}

// The static is initialised once, even when several threads ask first at the same time.
const OSVERSIONINFOEXW& cached_os_version() {
  static const OSVERSIONINFOEXW v = read_os_version();
  return v;
}

// Null when the function does not exist on this system, so callers must test the result. The
// module handle is not counted and must not be freed.
template <class Fn>
Fn kernel32_entry(const char* name) {
  HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
  return k ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(k, name))) : nullptr;
}

}  // namespace

bool get_os_version(OSVERSIONINFOEXW& record) {
  record = cached_os_version();
  return true;
}

// Matches 5.1 and 5.2; 5.0 is Windows 2000.
bool is_windows_xp(const OSVERSIONINFOEXW& v) { return v.dwMajorVersion == 5 && v.dwMinorVersion != 0; }
bool is_nt_vista_or_later(const OSVERSIONINFOEXW& v) {
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
}
// Version 6.0 is Vista and 6.1 is Windows 7, hence the test for a minor version other than 0.
bool is_win7_or_later(const OSVERSIONINFOEXW& v) {
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion != 0);
}
bool is_win8_or_later(const OSVERSIONINFOEXW& v) {
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 1);
}
bool is_win10_or_later(const OSVERSIONINFOEXW& v) { return v.dwMajorVersion > 9; }
// Windows 11 still reports major version 10, so it gives false here.
bool is_major_above_10(const OSVERSIONINFOEXW& v) { return v.dwMajorVersion > 10; }

bool is_windows_xp() { return is_windows_xp(cached_os_version()); }
bool is_nt_vista_or_later() { return is_nt_vista_or_later(cached_os_version()); }
bool is_win7_or_later() { return is_win7_or_later(cached_os_version()); }
bool is_win8_or_later() { return is_win8_or_later(cached_os_version()); }
bool is_win10_or_later() { return is_win10_or_later(cached_os_version()); }
bool is_major_above_10() { return is_major_above_10(cached_os_version()); }

bool is_64bit_os() {
  SYSTEM_INFO si{};
  using native_fn = void(WINAPI*)(SYSTEM_INFO*);
  // In a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated processor; the
  // native call describes the real one.
  if (auto fn = kernel32_entry<native_fn>("GetNativeSystemInfo")) {
    fn(&si);
  } else {
    ::GetSystemInfo(&si);
  }
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

// On a 64-bit system a process is native when it does not run under WOW64. False also covers the
// case where the question could not be answered.
bool is_native_64bit(HANDLE process) {
  if (!is_64bit_os()) return false;
  using wow64_fn = BOOL(WINAPI*)(HANDLE, BOOL*);
  auto fn = kernel32_entry<wow64_fn>("IsWow64Process");
  if (!fn) return false;
  BOOL wow64 = FALSE;
  if (!fn(process, &wow64)) return false;
  return !wow64;
}

std::wstring user_locale_name() {
  // The library is held until the function returns, which keeps the looked-up pointer valid for
  // the call.
  win::unique_hmodule k(::LoadLibraryW(L"Kernel32.dll"));
  if (!k) return {};
  using locale_fn = int(WINAPI*)(LPWSTR, int);
  auto fn = reinterpret_cast<locale_fn>(
      reinterpret_cast<void*>(::GetProcAddress(k.get(), "GetUserDefaultLocaleName")));
  if (!fn) return {};
  wchar_t name[85] = {};
  if (fn(name, 85) <= 0) return {};
  return name;
}

bool is_chinese_ui() { return ::GetUserDefaultLCID() == 2052; }

// The four numbers are written only on success and each pointer may be null. On failure the result
// is empty and the caller's variables keep their values.
std::wstring file_version(const std::wstring& path, int* major, int* minor, int* build, int* revision) {
  if (path.empty() || !::PathFileExistsW(path.c_str())) return {};
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  constexpr DWORD k_buffer = 16384;
  // A file without version information reports size 0; a block that would not fit the fixed buffer
  // is refused as well.
  if (size < 1 || size >= k_buffer) return {};
  std::vector<BYTE> data(k_buffer, 0);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  // Will point into data, so it is valid only as long as that buffer.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
      len < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  // Each 32-bit half packs two numbers: 0x000A0003 gives 10 and 3.
  const int n[4] = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                    LOWORD(info->dwFileVersionLS)};
  if (major) *major = n[0];
  if (minor) *minor = n[1];
  if (build) *build = n[2];
  if (revision) *revision = n[3];
  // Four numbers of at most 65535 and three dots need 23 characters, so the text fits.
  wchar_t text[64];
  swprintf(text, 64, L"%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
  return text;
}

std::wstring volume_fs_name(const std::wstring& path) {
  if (path.size() < 3) return {};
  // Takes the drive root from the front: "C:\Data" gives "C:\".
  const std::wstring root = path.substr(0, 3);
  wchar_t name[200] = {};
  wchar_t fs[200] = {};
  if (!::GetVolumeInformationW(root.c_str(), name, 200, nullptr, nullptr, nullptr, fs, 200)) return {};
  return fs;
}

// Runs the cheap checks first and then creates a file, since the attribute checks do not show
// whether the folder's access rights allow it.
bool folder_writable(const std::wstring& path) {
  if (path.empty() || !::PathIsDirectoryW(path.c_str())) return false;
  if (_waccess(path.c_str(), 2) != 0 || _waccess(path.c_str(), 6) != 0) return false;
  // An unknown file system gives an empty name, which passes this check and leaves the decision to
  // the probe.
  const std::wstring fs = volume_fs_name(path);
  if (fs == L"HFS" || fs == L"HFS+") return false;
  // A name no other probe (of this or another process) can have.
  GUID guid{};
  if (FAILED(::CoCreateGuid(&guid))) return false;
  wchar_t guid_text[40] = {};
  if (!::StringFromGUID2(guid, guid_text, 40)) return false;
  std::wstring name = guid_text;
  // Cuts the braces that StringFromGUID2 puts around the text.
  name = name.substr(1, name.size() - 2) + L"-365738BD-270F-4193-A034-86FF5AB26AAE.tmp";
  wchar_t probe[MAX_PATH] = {};
  // Fails when the combined path would not fit MAX_PATH, so a folder with too long a path counts
  // as not writable.
  if (!::PathCombineW(probe, path.c_str(), name.c_str())) return false;
  // A new file only (never one that exists), removed by the system when it is closed.
  win::unique_handle file(::CreateFileW(probe, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(file);
}

// Does nothing where the system lacks the function, and the caller does not learn whether the
// filter changed.
void change_message_filter(UINT message, DWORD action) {
  win::unique_hmodule user(::LoadLibraryW(L"User32.dll"));
  if (!user) return;
  using filter_fn = BOOL(WINAPI*)(UINT, DWORD);
  auto fn = reinterpret_cast<filter_fn>(
      reinterpret_cast<void*>(::GetProcAddress(user.get(), "ChangeWindowMessageFilter")));
  if (fn) fn(message, action);
}

}  // namespace frame
