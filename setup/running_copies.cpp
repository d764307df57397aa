/*
 * Finds the processes that run from an install folder and ends them. A process snapshot is reduced
 * to matching ids by image path and session, and each id is then asked through its message windows
 * to end, terminated if it is still running, and waited for. Selection works only on the list it
 * is given, apart from resolving paths on disk. The path comparison here also serves other setup
 * code.
 */
#include "setup/running_copies.h"

#include <tlhelp32.h>

#include <vector>

#include "setup/install_paths.h"
#include "setup/item_path.h"
#include "win/handle.h"

namespace setup {
namespace {

constexpr wchar_t k_msg_window_class[] = L"_cls_msg_";
// Applies to each message, so a window that does not answer can hold up end_copy for about 10
// seconds (two messages of 5000 ms) before the termination.
constexpr DWORD k_end_session_timeout_ms = 5000;
constexpr DWORD k_exit_wait_ms = 10000;

bool same_path(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::wstring image_of(DWORD process_id) {
  win::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return {};
  // Room for the longest path Windows allows, 32767 characters and the terminator, so no retry
  // with a larger buffer is needed.
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) return {};
  return std::wstring(buffer.data(), size);
}

struct window_search {
  DWORD process_id;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_msg_windows(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<window_search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // TRUE keeps EnumWindows going; FALSE would end the enumeration at the first window of another
  // process.
  if (owner != search->process_id) return TRUE;
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  if (wcscmp(name, k_msg_window_class) == 0) search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::wstring long_full_path(const std::wstring& path) {
  std::wstring full = full_folder_path(path);
  if (full.empty()) return {};
  const DWORD need = ::GetLongPathNameW(full.c_str(), nullptr, 0);
  // The call fails for a path that does not exist; the full form then still serves for comparison.
  if (need == 0) return full;
  std::vector<wchar_t> buffer(need + 1);
  const DWORD got = ::GetLongPathNameW(full.c_str(), buffer.data(), need + 1);
  // On success the count excludes the terminator; a larger count means the name no longer fits,
  // and the full form is used instead.
  return got && got <= need ? std::wstring(buffer.data(), got) : full;
}

bool same_full_path(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = long_full_path(a), y = long_full_path(b);
  return !x.empty() && same_path(x, y);
}

std::vector<process_info> list_processes() {
  std::vector<process_info> out;
  win::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    process_info info;
    info.id = entry.th32ProcessID;
    info.session_known = ::ProcessIdToSessionId(info.id, &info.session) != FALSE;
    info.image = image_of(info.id);
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<DWORD> select_copies(const std::vector<process_info>& processes, const std::wstring& install_dir,
                                 DWORD self, DWORD session) {
  std::vector<DWORD> out;
  const std::wstring dir = long_full_path(install_dir);
  if (dir.empty()) return out;
  // The folder is already in long form, so only the image of each process has to be converted
  // below.
  const std::wstring names[] = {join_path(dir, k_main_exe_x64), join_path(dir, k_main_exe_x86)};
  for (const process_info& p : processes) {
    // These cheap tests come before long_full_path, which has to ask the file system.
    if (p.id == self || p.image.empty() || !p.session_known || p.session != session) continue;
    const std::wstring image = long_full_path(p.image);
    for (const std::wstring& name : names) {
      if (same_path(image, name)) {
        out.push_back(p.id);
        break;
      }
    }
  }
  return out;
}

bool end_copy(DWORD process_id) {
  window_search search{process_id, {}};
  ::EnumWindows(collect_msg_windows, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                          k_end_session_timeout_ms, &answer);
    ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                          k_end_session_timeout_ms, &answer);
  }
  win::unique_handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id));
  if (!process) return false;
  // The zero wait only tests whether the process has already ended by itself. TerminateProcess
  // returns before the process is gone, hence the second wait, which decides the result.
  if (::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process.get(), 0);
  return ::WaitForSingleObject(process.get(), k_exit_wait_ms) == WAIT_OBJECT_0;
}

int close_running_copies(const std::wstring& install_dir) {
  DWORD session = 0;
  // Without its own session there is nothing to match the processes against, so none is ended.
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return 0;
  int ended = 0;
  for (DWORD id : select_copies(list_processes(), install_dir, ::GetCurrentProcessId(), session))
    if (end_copy(id)) ++ended;
  return ended;
}

}  // namespace setup
