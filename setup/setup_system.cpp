/*
 * Carries out the requests of the install and removal jobs with the shell, the Task Scheduler and
 * the service manager. Failures come back as an empty string, false or default facts, without an
 * error code for the caller. The service is queried without elevation, while its removal is handed
 * to an elevated run of the main program. The class keeps no state of its own between calls.
 */
#include "setup/setup_system.h"

#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "frame/schedule_task.h"
#include "setup/remover_finish.h"
#include "setup/run_values.h"
#include "setup/running_copies.h"
#include "win/handle.h"

namespace setup {
namespace {

constexpr wchar_t k_service_name[] = L"Tessarine";
constexpr DWORD k_service_removal_wait_ms = 60000;

struct service_handle_traits {
  using type = SC_HANDLE;
  // The service manager's functions report failure with a null handle, not with
  // INVALID_HANDLE_VALUE.
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { ::CloseServiceHandle(h); }
};
using unique_service_handle = win::unique_any<service_handle_traits>;

}  // namespace

std::wstring special_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

int system_services::close_running_copies(const std::wstring& install_dir) {
  return setup::close_running_copies(install_dir);
}

void system_services::pause(DWORD ms) { ::Sleep(ms); }

bool system_services::start_program(const std::wstring& path, const std::wstring& parameters, int show) {
  const HINSTANCE rc = ::ShellExecuteW(nullptr, nullptr, path.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                                       nullptr, show);
  // ShellExecuteW returns no real module handle: a value above 32 means success, anything else is
  // an error code.
  return reinterpret_cast<INT_PTR>(rc) > 32;
}

void system_services::open_page(const std::wstring& url) {
  ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring system_services::programs_folder() { return special_folder(CSIDL_PROGRAMS); }

std::wstring system_services::desktop_folder() { return special_folder(CSIDL_DESKTOP); }

std::wstring system_services::schedule_task_program() {
  return frame::schedule_task_program(frame::k_schedule_task_name);
}

bool system_services::delete_schedule_task() {
  HRESULT result = S_OK;
  return frame::delete_schedule_task(frame::k_schedule_task_name, &result) ||
         result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

Isetup_system::service_facts system_services::product_service() {
  service_facts facts;
  unique_service_handle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return facts;
  unique_service_handle service(::OpenServiceW(manager.get(), k_service_name, SERVICE_QUERY_CONFIG));
  if (!service) {
    // Refused access proves that the service exists although its settings stay unread; any other
    // error, such as an unknown service name, counts as not installed.
    facts.installed = ::GetLastError() == ERROR_ACCESS_DENIED;
    return facts;
  }
  facts.installed = true;
  DWORD need = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &need);
  // The call without a buffer fails but tells the size needed. If that is 0 or above 65536 bytes,
  // the answer stays installed with an empty program.
  if (need == 0 || need > 64 * 1024) return facts;
  // lpBinaryPathName points into this buffer, so it must live until the program has been taken
  // out.
  std::vector<BYTE> buffer(need);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (::QueryServiceConfigW(service.get(), config, need, &need) && config->lpBinaryPathName)
    facts.program = split_run_command(config->lpBinaryPathName).program;
  return facts;
}

bool system_services::remove_service(const std::wstring& main_exe) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = main_exe.c_str();
  info.lpParameters = L"-premoverService";
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return false;
  win::unique_handle process(info.hProcess);
  // The shell can succeed without giving a process handle, and then there is nothing to wait for.
  // With a handle, true means that the run ended within 60 seconds; its exit code is not read.
  return !process || ::WaitForSingleObject(process.get(), k_service_removal_wait_ms) == WAIT_OBJECT_0;
}

bool system_services::delete_after_exit(const std::wstring& file, const std::wstring& folder) {
  return start_remover_finisher(file, !folder.empty());
}

}  // namespace setup
