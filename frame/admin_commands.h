#pragma once
// The administrative -p commands of the main program: the logon task ("createSchedulerTask",
// "deleteSchedulerTask") and the Windows service ("instService", "startService", "removerService", and "service",
// which is the service itself). Each does its job and answers whether the wanted state now holds, so the process
// ends with exit code 0 (done, or nothing was to be done) or one that says why it failed (exit_service_... for the
// service commands, exit_command_failed otherwise): the settings page that started the elevated copy reads it.
// Progress and failures are also printed to the standard output stream; the service writes to the event log.
#include <string>

#include "frame/cmdline.h"
#include "frame/service_setup.h"

namespace frame {

// "instService" for `program`: the service replaces the logon task `task_name`, so a user keeps one automatic start
// of the two. The task is deleted only once the service was made and runs: a service that cannot be made (or may
// not run this program) leaves the task. True when the service runs and the task is gone.
bool install_service_instead_of_task(const std::wstring& program, const wchar_t* task_name,
                                     const service_printer& print = print_to_stdout,
                                     const descriptor_reader& read = read_file_descriptor);

// Runs `cmd` for the running executable. COM must be initialised on the thread.
bool run_admin_command(command cmd, const service_printer& print = print_to_stdout);
// The same, answering the exit code (exit_ok, or the reason of the failure).
int admin_command_exit_code(command cmd, const service_printer& print = print_to_stdout);

// The exit code of a failed service command for `program`: the reason the setup refused it (outside Program Files,
// the program or a folder on its way there open to changes by others than administrators, a command line too
// long), else whether the service manager refused the rights, else exit_service_failed.
int service_failure_code(const std::wstring& program);

}  // namespace frame
