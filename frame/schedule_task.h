#pragma once
// The program's logon task in the Task Scheduler's root folder. The main program's commands, its settings and the
// remover all remove the task through here; the definition of the task is made beside it.
#include <string>

namespace frame {

// The name of the program's scheduled task.
inline constexpr wchar_t k_schedule_task_name[] = L"Tessarine";

// Deletes the task `name` from the Task Scheduler's root folder. True when it was deleted; false at any failure,
// also when no task of that name exists (`schedule_task_exists` tells the two apart). COM must be initialised on
// the calling thread.
bool delete_schedule_task(const wchar_t* name);

// True when the root folder holds a task `name`; false when it does not or the Task Scheduler cannot be asked.
bool schedule_task_exists(const wchar_t* name);

// The program path of the first action of the task `name` in the root folder (an executable action); empty when
// there is no such task or action, or the Task Scheduler cannot be asked. COM must be initialised.
std::wstring schedule_task_program(const wchar_t* name);

}  // namespace frame
