#include "setup/folder_lock.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "setup/running_copies.h"

namespace setup {

std::wstring folder_lock::name_of(const std::wstring& install_dir) {
  std::wstring path = long_full_path(install_dir);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  // A name may not hold a backslash, and a path may be longer than a name: FNV-1a of the path stands for it.
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t text[17] = {};
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return std::wstring(L"Tessarine.setup.") + text;
}

folder_lock::folder_lock(const std::wstring& install_dir, DWORD wait_ms) {
  const std::wstring name = name_of(install_dir);
  mutex_.reset(::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str()));
  // Another user's setup program made it: it works on the folder now.
  if (!mutex_ && ::GetLastError() == ERROR_ACCESS_DENIED) return;
  if (!mutex_) mutex_.reset(::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
  if (!mutex_) return;
  // One that ended while it held the lock left the folder as a cut-short run does, which the next one mends.
  const DWORD got = ::WaitForSingleObject(mutex_.get(), wait_ms);
  held_ = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

folder_lock::~folder_lock() {
  if (held_) ::ReleaseMutex(mutex_.get());
}

}  // namespace setup
