/*
 * Creates, repoints, starts and removes a Windows service that runs a given program. Installation
 * passes its gates in order before the service manager is opened: the path must lie below a
 * Program Files folder, the file and each folder up to that one must pass the owner and DACL
 * check, and the command line must fit. Both sides of a path comparison are first brought to one
 * form by normalise_local_path. Removal asks for a stop, polls a bounded number of times, then
 * deletes. Service handles sit in unique_service, so each return path closes them.
 */
#include "frame/service_setup.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cwchar>

#include "frame/app_paths.h"
#include "frame/service_host.h"
#include "frame/text_util.h"
#include "win/handle.h"

namespace frame {

namespace {

using unique_service = win::unique_any<win::handle_traits::null_invalid<SC_HANDLE, ::CloseServiceHandle>>;

// The text takes "0x", eight hex digits and a terminator, 11 of the 16 characters; error 5 becomes
// 0x00000005.
std::wstring error_text(const wchar_t* what, DWORD error) {
  wchar_t code[16];
  swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(error));
  return std::wstring(what) + L" failed w/err " + code + L"\n";
}

// The separator in third place is required because "C:name" is relative to the current folder of
// drive C. The size test comes first, so short or empty text is not indexed past its end.
bool is_drive_path(const std::wstring& p) {
  return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
         (p[2] == L'\\' || p[2] == L'/');
}

// A full local path with "." and ".." resolved, "/" turned into "\", and short names expanded where the path
// exists; empty for a path that is relative, UNC or a device path.
std::wstring normalise_local_path(std::wstring path) {
  // "\\?\C:\…" names the same file as "C:\…"; every other "\\" form (UNC, "\\?\UNC\", "\\.\") is not local.
  if (path.rfind(L"\\\\?\\", 0) == 0 && is_drive_path(path.substr(4))) path.erase(0, 4);
  // This test must precede GetFullPathNameW, which would resolve a relative path against the
  // current folder and so turn it into a drive path.
  if (!is_drive_path(path)) return {};
  // Without a buffer the call returns the length with the terminator, with a large enough one the
  // length without it: for "C:\a" first 5, then 4. So n >= needed below means that the result did
  // not fit.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return {};
  full.resize(n);
  // Resolving can change the kind of path, as a device name such as NUL may come back in the
  // "\\.\" form.
  if (!is_drive_path(full)) return {};
  // This returns 0 when the path does not exist; the unexpanded form is then kept, so a file not
  // yet made can still be compared.
  const DWORD long_needed = ::GetLongPathNameW(full.c_str(), nullptr, 0);
  if (long_needed > 0) {
    std::wstring expanded(long_needed, L'\0');
    const DWORD m = ::GetLongPathNameW(full.c_str(), expanded.data(), long_needed);
    if (m > 0 && m < long_needed) {
      expanded.resize(m);
      full = expanded;
    }
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  // A trailing backslash is left only on a drive root such as "C:\", which is why callers look at
  // the last character before they append one.
  return full;
}

// The size test keeps the comparison from reading past the end of text. The comparison is ordinal,
// so the user's locale does not affect which paths match.
bool starts_with_ignoring_case(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         ::CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

void print_to_stdout(const std::wstring& text) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // The handle is null when the process has no such stream. Text is then dropped, and the result
  // of the write below is ignored too, so lost output changes no outcome.
  if (!out || out == INVALID_HANDLE_VALUE) return;
  const std::string bytes = to_utf8(text);
  DWORD written = 0;
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::vector<std::wstring> program_files_folders() {
  std::vector<std::wstring> folders;
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    std::wstring folder = shell_folder_path(csidl);
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

// An unusable path answers false. The folder itself is not inside: "C:\Program Files" has 16
// characters, its prefix with the backslash 17.
bool path_inside_folders(const std::wstring& path, const std::vector<std::wstring>& folders) {
  const std::wstring file = normalise_local_path(path);
  if (file.empty()) return false;
  for (const std::wstring& f : folders) {
    std::wstring folder = normalise_local_path(f);
    // An entry that cannot be normalised must be skipped, since any path would start with an empty
    // prefix.
    if (folder.empty()) continue;
    // The backslash makes the match end at a folder boundary, so "C:\Program FilesX\tessarine.exe"
    // does not match "C:\Program Files\".
    if (folder.back() != L'\\') folder.push_back(L'\\');
    if (file.size() > folder.size() && starts_with_ignoring_case(file, folder)) return true;
  }
  return false;
}

// Checks the owner, then the DACL, then its entries one by one; whatever cannot be read answers
// false. Denying entries are not set off against allowing ones, so a right given to users refuses
// even if another entry denies it.
bool only_administrators_may_change(PSECURITY_DESCRIPTOR descriptor, bool folder) {
  if (!descriptor) return false;
  // BUILTIN\Administrators, SYSTEM, and the TrustedInstaller service.
  static const wchar_t* const trusted_sids[] = {L"S-1-5-32-544", L"S-1-5-18",
                                                L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
  auto trusted = [](PSID sid) {
    if (!sid || !::IsValidSid(sid)) return false;
    for (const wchar_t* text : trusted_sids) {
      PSID known = nullptr;
      // A SID text that cannot be converted is passed over, which can only make fewer accounts
      // match.
      if (!::ConvertStringSidToSidW(text, &known)) continue;
      // The result is kept in a variable because the converted SID has to be released before
      // either way out of this pass.
      const bool same = ::EqualSid(sid, known) != FALSE;
      ::LocalFree(known);
      if (same) return true;
    }
    return false;
  };
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !trusted(owner)) return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // A missing or null DACL gives everyone full access, so it refuses. A DACL with no entries
  // grants nothing and passes the loop below.
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
  // Writing the content, deleting the object, changing its permissions or owner; for a folder also deleting what
  // it holds (0x40 is FILE_DELETE_CHILD there, FILE_EXECUTE on a file).
  ACCESS_MASK changes = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                        GENERIC_ALL | MAXIMUM_ALLOWED;
  // The base mask already covers adding to a folder: the bits of FILE_WRITE_DATA and
  // FILE_APPEND_DATA mean adding files and subfolders there.
  if (folder) changes |= FILE_DELETE_CHILD;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what the folder holds, not for the folder
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
        continue;  // grants nothing
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // The SID lies inside the entry from SidStart on, so the address of that field is the SID.
        // Mask 0x1200a9 (read and run) shares no bit with changes, while 0x1301bf has DELETE and
        // FILE_WRITE_DATA. The condition of a callback entry is not evaluated: the entry counts as
        // if it always applied.
        if ((allowed->Mask & changes) && !trusted(const_cast<DWORD*>(&allowed->SidStart))) return false;
        continue;
      }
      default:
        return false;  // an allowing entry of a kind not read here
    }
  }
  return true;
}

// The separate owner, group and DACL outputs stay null because the check takes them from the
// descriptor, the one allocation the caller has to free.
PSECURITY_DESCRIPTOR read_file_descriptor(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return nullptr;
  }
  return descriptor;
}

// The first folder that holds the program decides the answer: once the walk starts, it returns
// true or false without trying the remaining folders.
bool program_safe_for_service(const std::wstring& program, const std::vector<std::wstring>& folders,
                              const descriptor_reader& read) {
  const std::wstring file = normalise_local_path(program);
  if (file.empty()) return false;
  for (const std::wstring& f : folders) {
    const std::wstring top = normalise_local_path(f);
    if (top.empty()) continue;
    std::wstring prefix = top;
    if (prefix.back() != L'\\') prefix.push_back(L'\\');
    if (file.size() <= prefix.size() || !starts_with_ignoring_case(file, prefix)) continue;
    // The file, then each folder above it, up to the Program Files folder.
    std::wstring path = file;
    // Only the first pass looks at a file. For "C:\Program Files\V\t.exe" the path lengths are 24,
    // 18 and 16; the last equals top, so the walk ends there.
    for (bool folder = false;; folder = true) {
      PSECURITY_DESCRIPTOR descriptor = read(path);
      const bool safe = only_administrators_may_change(descriptor, folder);
      if (descriptor) ::LocalFree(descriptor);
      if (!safe) return false;
      // Tested after the check, so that the Program Files folder itself is covered as well.
      if (path.size() <= top.size()) return true;
      const size_t slash = path.find_last_of(L'\\');
      if (slash == std::wstring::npos) return false;
      // Cutting at the backslash of "C:\" would leave "C:", which means the current folder of that
      // drive, so the root keeps its three characters.
      path.resize(slash < 3 ? 3 : slash);
      if (path.size() < top.size()) return false;
    }
  }
  return false;
}

// Asks only for the rights to connect and to query the status, far less than installing needs.
bool query_service_installed(bool& installed, const service_printer& print) {
  unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    print(error_text(L"OpenSCManager", ::GetLastError()));
    return false;
  }
  unique_service service(::OpenServiceW(manager.get(), k_service_name, SERVICE_QUERY_STATUS));
  // Any failure to open the service, a refused access as well as a missing service, reads as not
  // installed.
  installed = static_cast<bool>(service);
  return true;
}

bool service_installed(const service_printer& print) {
  bool installed = false;
  return query_service_installed(installed, print) && installed;
}

// A failure after the service was created or repointed answers false but leaves that change in
// place. Calling it again is possible, as an existing service is opened and updated.
bool install_service(const std::wstring& program, const service_printer& print, const descriptor_reader& read) {
  if (program.empty()) {
    print(error_text(L"GetModuleFileName", ERROR_FILENAME_EXCED_RANGE));
    return false;
  }
  if (!path_inside_folders(program, program_files_folders())) {
    print(std::wstring(k_service_display_name) + L" is not installed: " + program +
          L" does not lie inside the Program Files folder.\n");
    return false;
  }
  if (!program_safe_for_service(program, program_files_folders(), read)) {
    print(std::wstring(k_service_display_name) + L" is not installed: " + program +
          L" or a folder above it may be changed by users other than administrators.\n");
    return false;
  }
  // The program is quoted because its path usually holds a space: unquoted, Windows could try
  // "C:\Program.exe" before the intended file.
  std::wstring command_line = quoted_command_line(program, k_service_switch);
  if (command_line.empty()) {
    print(std::wstring(k_service_display_name) + L" is not installed: the path " + program + L" is too long.\n");
    return false;
  }
  unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    print(error_text(L"OpenSCManager", ::GetLastError()));
    return false;
  }
  // The null account name near the end selects LocalSystem, the account that
  // SERVICE_INTERACTIVE_PROCESS requires.
  unique_service service(::CreateServiceW(manager.get(), k_service_name, k_service_display_name, SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS,
                                          SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr,
                                          nullptr, L"\0", nullptr, nullptr));
  if (!service) {
    // CreateService fails when the name is taken, so an existing service is opened here instead.
    service.reset(::OpenServiceW(manager.get(), k_service_name, SERVICE_ALL_ACCESS));
    if (!service) {
      print(error_text(L"CreateService", ::GetLastError()));
      return false;
    }
    // An existing service runs this program from now on: a moved program leaves no stale path behind.
    if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                command_line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
      print(error_text(L"ChangeServiceConfig", ::GetLastError()));
      return false;
    }
  }
  wchar_t description_text[] = L"Tessarine Quick Start Service";
  SERVICE_DESCRIPTIONW description{description_text};
  // A failure here is printed but does not end the installation, since the service runs without a
  // description.
  if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description)) {
    print(error_text(L"ChangeServiceConfig2", ::GetLastError()));
  }
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.get(), &status)) {
    print(error_text(L"QueryServiceStatus", ::GetLastError()));
    return false;
  }
  // A service that already runs is not restarted, so a changed command line takes effect at its
  // next start. It may also have been started since the query, hence ERROR_SERVICE_ALREADY_RUNNING
  // counts as success.
  if (status.dwCurrentState == SERVICE_STOPPED && !::StartServiceW(service.get(), 0, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SERVICE_ALREADY_RUNNING) {
      print(error_text(L"StartService", error));
      return false;
    }
  }
  return true;
}

// Each poll sleeps first, so max_polls bounds the sleeps too. A state other than STOP_PENDING
// returns at once.
DWORD wait_while_stopping(DWORD state, const std::function<bool(DWORD& state)>& query,
                          const std::function<void()>& sleep, int max_polls, const service_printer& print) {
  for (int polls = 0; state == SERVICE_STOP_PENDING && polls < max_polls; ++polls) {
    sleep();
    // The answer goes into its own variable, so a failed query leaves the last state read to be
    // returned.
    DWORD now = 0;
    if (!query(now)) break;
    state = now;
    if (state == SERVICE_STOP_PENDING) print(L".");
  }
  return state;
}

// Deletion is requested even when the stop failed: Windows marks the service and drops it once it
// has stopped and its handles are closed. The result is then still false.
bool remove_service(const service_printer& print, int stop_wait_seconds) {
  unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    print(error_text(L"OpenSCManager", ::GetLastError()));
    return false;
  }
  unique_service service(::OpenServiceW(manager.get(), k_service_name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return true;  // nothing to remove
    print(error_text(L"OpenService", error));
    return false;
  }
  // Stays true when ControlService reports ERROR_SERVICE_NOT_ACTIVE, as neither branch below then
  // runs.
  bool stopped = true;
  SERVICE_STATUS status{};
  if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    print(std::wstring(L"Stopping ") + k_service_display_name + L".\n");
    const auto query = [&service](DWORD& state) {
      SERVICE_STATUS now{};
      if (!::QueryServiceStatus(service.get(), &now)) return false;
      state = now.dwCurrentState;
      return true;
    };
    // Each sleep lasts one second, so the number of seconds serves directly as the number of
    // polls.
    const DWORD last = wait_while_stopping(status.dwCurrentState, query, [] { ::Sleep(1000); }, stop_wait_seconds,
                                           print);
    stopped = last == SERVICE_STOPPED;
    print(std::wstring(L"\n") + k_service_display_name + (stopped ? L" stopped.\n" : L" failed to stop.\n"));
  } else if (const DWORD error = ::GetLastError(); error != ERROR_SERVICE_NOT_ACTIVE) {
    // Refused for another reason (starting, or stopping already): it counts as stopped only when it is.
    print(error_text(L"ControlService", error));
    SERVICE_STATUS now{};
    stopped = ::QueryServiceStatus(service.get(), &now) && now.dwCurrentState == SERVICE_STOPPED;
  }
  if (!::DeleteService(service.get())) {
    const DWORD error = ::GetLastError();
    // An earlier deletion is still waiting for open handles to close, so the aim is already met.
    if (error != ERROR_SERVICE_MARKED_FOR_DELETE) {
      print(error_text(L"DeleteService", error));
      return false;
    }
  }
  print(std::wstring(k_service_display_name) + L" removed.\n");
  return stopped;
}

// An empty path cannot be normalised and is reported as outside_program_files, as is a path that
// fails both checks.
service_refusal service_install_refusal(const std::wstring& program) {
  if (!path_inside_folders(program, program_files_folders())) return service_refusal::outside_program_files;
  if (quoted_command_line(program, k_service_switch).empty()) return service_refusal::path_too_long;
  return service_refusal::none;
}

}  // namespace frame
