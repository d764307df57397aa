#pragma once
// The program's logon task in the Task Scheduler's root folder: made by the "createSchedulerTask" command, removed
// by "deleteSchedulerTask", by "instService" (the service replaces it) and by the remover. COM must be initialised
// on the calling thread.
#include <windows.h>

#include <string>

struct ITaskService;

namespace frame {

// The name of the program's scheduled task, its author and description, and the switch it starts the program with.
inline constexpr wchar_t k_schedule_task_name[] = L"Tessarine";
inline constexpr wchar_t k_schedule_task_author[] = L"Tessarine";
inline constexpr wchar_t k_schedule_task_description[] = L"Run Tessarine automatically when Windows starts.";
inline constexpr wchar_t k_schedule_task_arguments[] = L"-fschedule";
inline constexpr int k_schedule_task_priority = 4;

// Creates or replaces the task `name`: one trigger at any user's logon (id "AnyLogon"), one action starting
// `program` with `arguments`; it starts when available, also on batteries, runs without a time limit at
// `priority`, and is registered for the interactive token. True when the task was registered. `result`, when
// given, receives the failing call's HRESULT (S_OK on success).
bool create_schedule_task(const wchar_t* name, const wchar_t* program, const wchar_t* arguments,
                          const wchar_t* author, const wchar_t* description, int priority,
                          HRESULT* result = nullptr);
// The same through a given scheduler object (connected here), in place of the system's.
bool create_schedule_task(ITaskService* scheduler, const wchar_t* name, const wchar_t* program,
                          const wchar_t* arguments, const wchar_t* author, const wchar_t* description, int priority,
                          HRESULT* result = nullptr);

// Deletes the task `name` from the Task Scheduler's root folder. True when it was deleted; false at any failure,
// also when no task of that name exists (`result` then holds HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
bool delete_schedule_task(const wchar_t* name, HRESULT* result = nullptr);

// True when the root folder holds a task `name`; false when it does not or the Task Scheduler cannot be asked.
bool schedule_task_exists(const wchar_t* name);

// The program path of the first action of the task `name` in the root folder (an executable action); empty when
// there is no such task or action, or the Task Scheduler cannot be asked.
std::wstring schedule_task_program(const wchar_t* name);

// The program path of the first action of the task `name` in the root folder (an executable action); empty when
// there is no such task or action, or the Task Scheduler cannot be asked. COM must be initialised.
std::wstring schedule_task_program(const wchar_t* name);

}  // namespace frame
