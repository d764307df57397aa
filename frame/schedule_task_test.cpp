/*
 * Checks creation, lookup and deletion of the logon task along two paths. The tests that reach the
 * system's scheduler hold a win::com_init for their whole body and put the process id into the
 * task name. The others hand create_schedule_task a scheduler double that writes what it is told
 * into a task_record, so each property can be compared, and failures can be set on the record
 * beforehand.
 */
#include "frame/schedule_task.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/frame/schtasks.h"
#include "testing/frame/task_scheduler_double.h"
#include "win/com.h"

// The order carries the test: the task is seen and read while it exists, deleted once, and then
// the same three calls are repeated to show their answers for a missing task.
TEST(ScheduleTask, ReadsTheProgramOfAndDeletesAnExistingTaskAndAnswersFalseForAMissingOne) {
  win::com_init com;
  ASSERT_TRUE(com.ok());
  wchar_t temp[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  // A name of this process alone: tests run side by side in one prefix.
  const std::wstring name = L"TessarineTest" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring xml = std::wstring(temp) + name + L".xml";
  ASSERT_TRUE(test_support::make_task_with_schtasks(name, xml));

  EXPECT_TRUE(frame::schedule_task_exists(name.c_str()));
  // Wine keeps no list of a task's actions (its action collection answers E_NOTIMPL), so there the program reads
  // as nothing; Windows gives the command.
  const std::wstring program = frame::schedule_task_program(name.c_str());
  EXPECT_TRUE(program == L"C:\\windows\\system32\\cmd.exe" || program.empty()) << testing::PrintToString(program);
  EXPECT_TRUE(frame::delete_schedule_task(name.c_str()));
  EXPECT_FALSE(frame::schedule_task_exists(name.c_str()));
  EXPECT_EQ(frame::schedule_task_program(name.c_str()), L"");
  // Starts as S_OK so that the error expected below can only come from the call.
  HRESULT missing = S_OK;
  EXPECT_FALSE(frame::delete_schedule_task(name.c_str(), &missing));
  EXPECT_EQ(missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // A name that is empty or null is answered with false, like a missing task.
  EXPECT_FALSE(frame::delete_schedule_task(L""));
  EXPECT_FALSE(frame::delete_schedule_task(nullptr));
}

TEST(ScheduleTask, FillsTheLogonTaskAndRegistersItForTheInteractiveToken) {
  task_scheduler_double::task_record r;
  // The double fills r, which belongs to the test, so the record can still be read after the
  // scheduler is released.
  ITaskService* scheduler = task_scheduler_double::make_scheduler(r);
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(frame::create_schedule_task(scheduler, frame::k_schedule_task_name, L"C:\\Program Files\\T\\t.exe",
                                          frame::k_schedule_task_arguments, frame::k_schedule_task_author,
                                          frame::k_schedule_task_description, frame::k_schedule_task_priority, &hr));
  scheduler->Release();
  EXPECT_EQ(hr, S_OK);

  EXPECT_TRUE(r.connected);
  EXPECT_EQ(r.connect_arguments_not_empty, 0) << "local machine, current user";
  EXPECT_EQ(r.folder, L"\\");
  EXPECT_EQ(r.new_task_flags, 0);
  EXPECT_EQ(r.author, L"Tessarine");
  EXPECT_EQ(r.description, L"Run Tessarine automatically when Windows starts.");
  EXPECT_EQ(r.start_when_available, true);
  EXPECT_EQ(r.disallow_start_on_batteries, false);
  EXPECT_EQ(r.stop_going_on_batteries, false);
  // An ISO 8601 duration of zero seconds, which the Task Scheduler takes as no time limit.
  EXPECT_EQ(r.execution_time_limit, L"PT0S");
  EXPECT_EQ(r.priority, 4);
  EXPECT_EQ(r.trigger_types, std::vector<TASK_TRIGGER_TYPE2>{TASK_TRIGGER_LOGON});
  EXPECT_EQ(r.trigger_id, L"AnyLogon");
  EXPECT_TRUE(r.user_id_put && r.user_id_null) << "any user";
  EXPECT_EQ(r.action_types, std::vector<TASK_ACTION_TYPE>{TASK_ACTION_EXEC});
  EXPECT_EQ(r.path, L"C:\\Program Files\\T\\t.exe");
  EXPECT_EQ(r.arguments, L"-fschedule");
  EXPECT_TRUE(r.registered);
  EXPECT_EQ(r.registered_name, L"Tessarine");
  EXPECT_EQ(r.register_flags, TASK_CREATE_OR_UPDATE);
  EXPECT_EQ(r.logon_type, TASK_LOGON_INTERACTIVE_TOKEN);
  // Empty variants for user, password and security descriptor: the registration carries no
  // credentials, in keeping with the interactive token.
  EXPECT_EQ(r.user_type, VT_EMPTY);
  EXPECT_EQ(r.password_type, VT_EMPTY);
  EXPECT_EQ(r.sddl_type, VT_EMPTY);
}

TEST(ScheduleTask, AFailingStepRegistersNothingAndNamesItsError) {
  struct failure {
    HRESULT trigger, registration, expected;
    bool registered;
  };
  // In the first row registration would succeed, so registered staying false shows that a failed
  // trigger ends the work before it. In the second row registration itself fails, and its own
  // HRESULT must come out.
  for (const failure& f : {failure{E_NOTIMPL, S_OK, E_NOTIMPL, false},  // Wine: logon triggers are not made
                           failure{S_OK, E_ACCESSDENIED, E_ACCESSDENIED, false}}) {
    task_scheduler_double::task_record r;
    r.trigger_create_result = f.trigger;
    r.register_result = f.registration;
    ITaskService* scheduler = task_scheduler_double::make_scheduler(r);
    HRESULT hr = S_OK;
    EXPECT_FALSE(frame::create_schedule_task(scheduler, L"T", L"C:\\t.exe", L"-fschedule", L"a", L"d", 4, &hr));
    scheduler->Release();
    EXPECT_EQ(hr, f.expected);
    EXPECT_EQ(r.registered, f.registered);
  }
  HRESULT hr = S_OK;
  // An empty task name is refused with E_INVALIDARG.
  EXPECT_FALSE(frame::create_schedule_task(L"", L"C:\\t.exe", L"", L"", L"", 4, &hr));
  EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(ScheduleTask, WinesSchedulerCannotMakeTheLogonTaskSoNoneIsLeft) {
  win::com_init com;
  ASSERT_TRUE(com.ok());
  const std::wstring name = L"TessarineLogon" + std::to_wstring(::GetCurrentProcessId());
  HRESULT hr = S_OK;
  EXPECT_FALSE(frame::create_schedule_task(name.c_str(), L"C:\\windows\\system32\\cmd.exe", L"-fschedule",
                                           L"Tessarine", L"d", 4, &hr));
  EXPECT_EQ(hr, E_NOTIMPL);
  EXPECT_FALSE(frame::schedule_task_exists(name.c_str()));
  // Removes the task should one have been made after all; the answer is ignored because normally
  // there is nothing to delete.
  frame::delete_schedule_task(name.c_str());
}
