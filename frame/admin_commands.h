#pragma once
// The administrative -p commands of the main program: the logon task ("createSchedulerTask",
// "deleteSchedulerTask") and the Windows service ("instService", "startService", "removerService", and "service",
// which is the service itself). Each does its job and answers whether the wanted state now holds, so the process
// ends with exit code 0 (done, or nothing was to be done) or 2 (failed). Progress and failures are printed to the
// standard output stream; the service writes to the event log.
#include "frame/cmdline.h"
#include "frame/service_setup.h"

namespace frame {

// Runs `cmd` for the running executable. COM must be initialised on the thread.
bool run_admin_command(command cmd, const service_printer& print = print_to_stdout);

}  // namespace frame
