/*
 * Reads and writes a group's values as bool, int or string below its key in HKEY_CURRENT_USER.
 * Each read seeds its result with the fallback, which survives when the value is missing.
 */
#include "frame/settings_group.h"

#include "frame/registry.h"

namespace frame {

bool settings_group::read_bool(const wchar_t* name, bool fallback) const {
  DWORD v = fallback ? 1 : 0;
  reg_read_dword(HKEY_CURRENT_USER, key_, name, v);
  // Any nonzero number counts as on, although write_bool stores just 1 or 0.
  return v != 0;
}

void settings_group::write_bool(const wchar_t* name, bool on) const {
  reg_write_dword(HKEY_CURRENT_USER, key_, name, on ? 1 : 0);
}

int settings_group::read_int(const wchar_t* name, int fallback) const {
  // The registry holds an unsigned number: a fallback of -1 travels as 0xFFFFFFFF, and the cast on
  // return restores -1.
  DWORD v = static_cast<DWORD>(fallback);
  reg_read_dword(HKEY_CURRENT_USER, key_, name, v);
  return static_cast<int>(v);
}

void settings_group::write_int(const wchar_t* name, int value) const {
  reg_write_dword(HKEY_CURRENT_USER, key_, name, static_cast<DWORD>(value));
}

std::wstring settings_group::read_string(const wchar_t* name, const std::wstring& fallback) const {
  std::wstring v = fallback;
  reg_read_string(HKEY_CURRENT_USER, key_, name, v);
  return v;
}

void settings_group::write_string(const wchar_t* name, const std::wstring& value) const {
  reg_write_string(HKEY_CURRENT_USER, key_, name, value);
}

}  // namespace frame
