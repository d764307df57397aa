#pragma once
// What every settings group shares: the path of its registry key under HKEY_CURRENT_USER and typed access to
// the values in it. Groups cache nothing: getters read the registry, setters write it at once.
#include <windows.h>

#include <string>

namespace frame {

// The program's registry keys under HKEY_CURRENT_USER.
inline constexpr wchar_t kProgramKey[] = L"Software\\Tessarine";
inline constexpr wchar_t kSettingsKey[] = L"Software\\Tessarine\\setting";

class settings_group {
 public:
  // The key of this group, "Software\Tessarine\setting\<name>".
  const std::wstring& key_path() const { return key_; }

  // Tabs switch when the pointer rests on them: the value "auto_tab" in the key of whichever group this is
  // (the general group and the quick box group each keep their own).
  bool auto_tab() const { return read_bool(L"auto_tab", false); }
  void set_auto_tab(bool on) const { write_bool(L"auto_tab", on); }

 protected:
  explicit settings_group(const wchar_t* name) : key_(std::wstring(kSettingsKey) + L"\\" + name) {}

  bool read_bool(const wchar_t* name, bool fallback) const;
  void write_bool(const wchar_t* name, bool on) const;
  int read_int(const wchar_t* name, int fallback) const;
  void write_int(const wchar_t* name, int value) const;
  std::wstring read_string(const wchar_t* name, const std::wstring& fallback = std::wstring()) const;
  void write_string(const wchar_t* name, const std::wstring& value) const;

 private:
  std::wstring key_;
};

}  // namespace frame
