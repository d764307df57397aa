#include "setup/file_holders.h"

#include <windows.h>
#include <restartmanager.h>

#include "win/handle.h"

namespace setup {
namespace {

// A Restart Manager session, ended when it goes.
class rm_session {
 public:
  rm_session() {
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    open_ = ::RmStartSession(&handle_, 0, key) == ERROR_SUCCESS;
  }
  ~rm_session() {
    if (open_) ::RmEndSession(handle_);
  }
  rm_session(const rm_session&) = delete;
  rm_session& operator=(const rm_session&) = delete;
  bool open() const { return open_; }
  DWORD get() const { return handle_; }

 private:
  DWORD handle_ = 0;
  bool open_ = false;
};

// The file name of the process's image, while the process is the one reported (its id may have been reused).
std::wstring image_name(const RM_UNIQUE_PROCESS& process) {
  win::unique_handle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.dwProcessId));
  if (!handle) return {};
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!::GetProcessTimes(handle.get(), &created, &ended, &kernel, &user) ||
      ::CompareFileTime(&created, &process.ProcessStartTime) != 0) {
    return {};
  }
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!::QueryFullProcessImageNameW(handle.get(), 0, path, &size)) return {};
  const std::wstring full(path, size);
  return full.substr(full.find_last_of(L'\\') + 1);
}

class system_holders : public Ifile_holders {
 public:
  std::vector<std::wstring> programs_holding(const std::wstring& path) override {
    rm_session session;
    if (!session.open()) return {};
    const wchar_t* files[] = {path.c_str()};
    if (::RmRegisterResources(session.get(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
    std::vector<RM_PROCESS_INFO> info;
    UINT needed = 0;
    DWORD reasons = 0;
    DWORD rc = ERROR_MORE_DATA;
    // The list may grow between the calls: asked again a few times at most.
    for (int tries = 0; rc == ERROR_MORE_DATA && tries < 4; ++tries) {
      info.resize(needed);
      UINT count = needed;
      rc = ::RmGetList(session.get(), &needed, &count, info.empty() ? nullptr : info.data(), &reasons);
      if (rc == ERROR_SUCCESS) info.resize(count);
    }
    if (rc != ERROR_SUCCESS) return {};
    std::vector<std::wstring> names;
    for (const RM_PROCESS_INFO& process : info) {
      std::wstring name(process.strAppName, wcsnlen(process.strAppName, CCH_RM_MAX_APP_NAME + 1));
      if (name.empty()) name = image_name(process.Process);
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }
};

// The first "%s" of `text` replaced by `first`, and the next one after it by `second`: a "%s" inside a value stays.
std::wstring fill(const std::wstring& text, const std::wstring& first, const std::wstring& second = {}) {
  const size_t at = text.find(L"%s");
  if (at == std::wstring::npos) return text;
  std::wstring rest = text.substr(at + 2);
  const size_t next = rest.find(L"%s");
  if (next != std::wstring::npos) rest.replace(next, 2, second);
  return text.substr(0, at) + first + rest;
}

}  // namespace

Ifile_holders& system_file_holders() {
  static system_holders holders;
  return holders;
}

std::wstring held_files_text(const std::vector<held_file>& held, const std::wstring& in_use_by,
                             const std::wstring& in_use) {
  std::wstring text;
  for (const held_file& file : held) {
    std::wstring programs;
    for (const std::wstring& program : file.programs) programs += (programs.empty() ? L"" : L", ") + program;
    if (!text.empty()) text += L"\n";
    text += programs.empty() ? fill(in_use, file.path) : fill(in_use_by, file.path, programs);
  }
  return text;
}

}  // namespace setup
