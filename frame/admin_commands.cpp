/*
 * Carries out one administrative command and, when it fails, works out an exit code for the cause.
 * run_admin_command picks the job and answers only true or false, so admin_command_exit_code finds
 * the reason afterwards: service_failure_code repeats the checks on the program's path and then
 * tries the service manager. The code therefore describes the state after the failure, not the
 * failed call itself. Messages for people go separately, through the printer that is handed down
 * to each job.
 */
#include "frame/admin_commands.h"

#include <windows.h>

#include <cwchar>

#include "frame/app_paths.h"
#include "frame/crash_handler.h"
#include "frame/schedule_task.h"
#include "frame/service_host.h"
#include "frame/startup.h"

namespace frame {

namespace {

std::wstring hresult_text(const wchar_t* what, HRESULT hr) {
  wchar_t code[16];
  swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(hr));
  return std::wstring(what) + L" failed w/err " + code + L"\n";
}

// The task is gone afterwards: deleted now, or there was none.
bool remove_schedule_task(const service_printer& print) {
  HRESULT hr = S_OK;
  if (delete_schedule_task(k_schedule_task_name, &hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return true;
  print(hresult_text(L"DeleteTask", hr));
  return false;
}

bool create_task(const service_printer& print) {
  const std::wstring program = module_path();
  HRESULT hr = S_OK;
  if (!program.empty() &&
      create_schedule_task(k_schedule_task_name, program.c_str(), k_schedule_task_arguments, k_schedule_task_author,
                           k_schedule_task_description, k_schedule_task_priority, &hr)) {
    return true;
  }
  // With an empty path the task functions were not called and hr is still S_OK, which would print
  // as a success code. The path error stands in for it, printed as 0x800700ce.
  print(hresult_text(L"RegisterTask", program.empty() ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) : hr));
  return false;
}

}  // namespace

bool install_service_instead_of_task(const std::wstring& program, const wchar_t* task_name,
                                     const service_printer& print, const descriptor_reader& read) {
  // Returning here, before the deletion below, is what keeps the user's automatic start when the
  // service cannot be set up.
  if (!install_service(program, print, read)) return false;
  HRESULT hr = S_OK;
  if (delete_schedule_task(task_name, &hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return true;
  print(hresult_text(L"DeleteTask", hr));
  return false;
}

int service_failure_code(const std::wstring& program) {
  // In the order install_service checks them.
  const service_refusal refusal = service_install_refusal(program);
  if (refusal == service_refusal::outside_program_files) return exit_service_outside_program_files;
  // Sits between the two refusals on purpose: a path that is both unprotected and too long is
  // reported as unprotected.
  if (!program_safe_for_service(program, program_files_folders())) return exit_service_unprotected;
  if (refusal == service_refusal::path_too_long) return exit_service_path_too_long;
  // Opened only to learn whether this process has the rights; nothing is done with the handle but
  // closing it.
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return ::GetLastError() == ERROR_ACCESS_DENIED ? exit_service_denied : exit_service_failed;
  ::CloseServiceHandle(manager);
  return exit_service_failed;
}

int admin_command_exit_code(command cmd, const service_printer& print) {
  if (run_admin_command(cmd, print)) return exit_ok;
  switch (cmd) {
    case command::inst_service:
    case command::start_service:
      return service_failure_code(module_path());
    case command::remover_service: {
      // Removing needs no particular folder: only the rights can be named.
      const int code = service_failure_code(module_path());
      return code == exit_service_denied ? code : exit_service_failed;
    }
    default:
      return exit_command_failed;
  }
}

bool run_admin_command(command cmd, const service_printer& print) {
  switch (cmd) {
    case command::create_scheduler_task:
      return create_task(print);
    case command::delete_scheduler_task:
      return remove_schedule_task(print);
    case command::inst_service:
      return install_service_instead_of_task(module_path(), k_schedule_task_name, print);
    case command::remover_service:
      return remove_service(print);
    case command::service:
      // No window station to show a crash box on: a crash only leaves its dump.
      set_crash_service_mode(true);
      return run_service();
    case command::start_service: {
      // Without a service there is nothing to start.
      bool installed = false;
      if (!query_service_installed(installed, print)) return false;
      // A missing service counts as success. An existing one goes through install_service again,
      // with the same checks on the path as a first installation.
      return !installed || install_service(module_path(), print);
    }
    case command::none:
      break;
  }
  // Reached for command::none and for a value without a case; admin_command_exit_code turns it
  // into exit_command_failed.
  return false;
}

}  // namespace frame
