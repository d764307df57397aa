#pragma once
// Facts about the system the program runs on: the Windows version, the processor architecture, the user's
// locale, file versions, volumes, whether a folder can be written, and the message filter.
#include <windows.h>

#include <string>

namespace frame {

// The Windows version record, read once per process (GetVersionExW with the record's real size, RtlGetVersion
// when the first answer is above 6.1 and the entry exists).
bool get_os_version(OSVERSIONINFOEXW& record);

// Predicates on a version record, and the same on the process's record.
bool is_windows_xp(const OSVERSIONINFOEXW& v);         // 5.x with minor not 0 (XP, Server 2003)
bool is_nt_vista_or_later(const OSVERSIONINFOEXW& v);  // NT platform, major above 5
bool is_win7_or_later(const OSVERSIONINFOEXW& v);
bool is_win8_or_later(const OSVERSIONINFOEXW& v);
bool is_win10_or_later(const OSVERSIONINFOEXW& v);     // major above 9
bool is_major_above_10(const OSVERSIONINFOEXW& v);
bool is_windows_xp();
bool is_nt_vista_or_later();
bool is_win7_or_later();
bool is_win8_or_later();
bool is_win10_or_later();
bool is_major_above_10();

// The native processor is x64 or IA64.
bool is_64bit_os();
// is_64bit_os and the process does not run under WOW64; false when that cannot be told.
bool is_native_64bit(HANDLE process);

// The user's default locale name ("en-US"); empty when unavailable.
std::wstring user_locale_name();
// The user's default locale is Chinese (PRC), id 2052.
bool is_chinese_ui();

// The file version of a file's version resource as "%d.%d.%d.%d"; empty when the file or its version resource
// is missing or too large. The four numbers also go to the outputs that are given.
std::wstring file_version(const std::wstring& path, int* major = nullptr, int* minor = nullptr,
                          int* build = nullptr, int* revision = nullptr);

// The file-system name ("NTFS") of the volume whose root is the first three characters of `path`; empty on
// failure.
std::wstring volume_fs_name(const std::wstring& path);

// True when `path` is an existing folder that can be read and written, is not on an HFS or HFS+ volume, and a
// probe file can be created in it; the probe (a new file with a unique name) is deleted again.
bool folder_writable(const std::wstring& path);

// ChangeWindowMessageFilter when the system has it (looked up at run time); nothing otherwise.
void change_message_filter(UINT message, DWORD action);

}  // namespace frame
