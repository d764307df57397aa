#pragma once
// The administrative -p commands of the main program: the logon task ("createSchedulerTask",
// "deleteSchedulerTask") and the Windows service ("instService", "startService", "removerService", and "service",
// which is the service itself). Each does its job and answers whether the wanted state now holds, so the process
// ends with exit code 0 (done, or nothing was to be done) or 2 (failed). Progress and failures are printed to the
// standard output stream; the service writes to the event log.
#include <string>

#include "frame/cmdline.h"
#include "frame/service_setup.h"

namespace frame {

// "instService" for `program`: the service replaces the logon task `task_name`, so a user keeps one automatic start
// of the two. The task is deleted only once the service was made and runs: a service that cannot be made (or may
// not run this program) leaves the task. True when the service runs and the task is gone.
bool install_service_instead_of_task(const std::wstring& program, const wchar_t* task_name,
                                     const service_printer& print = print_to_stdout);

// Runs `cmd` for the running executable. COM must be initialised on the thread.
bool run_admin_command(command cmd, const service_printer& print = print_to_stdout);

}  // namespace frame
