/*
 * Registers, deletes and looks up tasks in the root folder of the Windows Task Scheduler. A call
 * creates the scheduler object unless the caller supplies one, connects it, fetches the root
 * folder and then works on the named task. Failures travel as an HRESULT beside a null pointer
 * until answer() turns them into the bool and the optional result; the two lookups reduce them to
 * false or an empty string. Nothing here initialises COM, so the calling thread must have done
 * that first.
 */
#include "frame/schedule_task.h"

#include <windows.h>
#include <oleauto.h>

#include "win/com.h"
#include "win/task_scheduler.h"

namespace frame {

namespace {

// A BSTR for one call.
class bstr {
 public:
  // Null text stays a null BSTR, which COM treats as an empty string and SysFreeString accepts.
  explicit bstr(const wchar_t* text) : s_(text ? ::SysAllocString(text) : nullptr) {}
  ~bstr() { ::SysFreeString(s_); }
  // A copy would free the same string twice.
  bstr(const bstr&) = delete;
  bstr& operator=(const bstr&) = delete;
  // Only lends the string. A temporary bstr in an argument list lives until the full call
  // expression ends, so the callee must not be expected to leave the pointer usable afterwards.
  operator BSTR() const { return s_; }

 private:
  BSTR s_;
};

// VT_EMPTY stands for "not given" in the scheduler's optional arguments. It owns nothing, so no
// VariantClear is needed.
VARIANT empty_variant() {
  VARIANT v;
  ::VariantInit(&v);
  return v;
}

// The system's Task Scheduler object, not connected yet.
win::com_ptr<ITaskService> system_scheduler(HRESULT& hr) {
  win::com_ptr<ITaskService> service;
  hr = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                          reinterpret_cast<void**>(service.GetAddressOf()));
  return SUCCEEDED(hr) ? service : nullptr;
}

// Connects `service` to the local machine as the current user and gives its root folder "\", or null.
win::com_ptr<ITaskFolder> root_folder(ITaskService* service, HRESULT& hr) {
  // Set up front so that a null service also comes back with a failing code.
  hr = E_POINTER;
  if (!service) return nullptr;
  const VARIANT empty = empty_variant();
  // The service refuses other calls until it is connected. Four empty values mean this machine and
  // the current user.
  hr = service->Connect(empty, empty, empty, empty);
  if (FAILED(hr)) return nullptr;
  win::com_ptr<ITaskFolder> root;
  hr = service->GetFolder(bstr(L"\\"), root.GetAddressOf());
  // Keeps the rule callers rely on: a null folder always comes with a failing hr, so passing hr to
  // answer() can't report success.
  if (SUCCEEDED(hr) && !root) hr = E_POINTER;
  return SUCCEEDED(hr) ? root : nullptr;
}

win::com_ptr<ITaskFolder> system_root_folder(HRESULT& hr) {
  win::com_ptr<ITaskService> service = system_scheduler(hr);
  // When there is no service, hr still holds the creation error.
  return service ? root_folder(service.Get(), hr) : nullptr;
}

// Any success code counts as true, S_FALSE included; `result` may be null when the caller doesn't
// want the code.
bool answer(HRESULT hr, HRESULT* result) {
  if (result) *result = hr;
  return SUCCEEDED(hr);
}

// Author and description; the task is made without them when they cannot be set.
void fill_registration(ITaskDefinition* task, const wchar_t* author, const wchar_t* description) {
  win::com_ptr<IRegistrationInfo> info;
  if (FAILED(task->get_RegistrationInfo(info.GetAddressOf())) || !info) return;
  info->put_Author(bstr(author));
  info->put_Description(bstr(description));
}

// Starts when available, also on batteries, no time limit; the task runs with the system's settings otherwise.
void fill_settings(ITaskDefinition* task, int priority) {
  win::com_ptr<ITaskSettings> settings;
  if (FAILED(task->get_Settings(settings.GetAddressOf())) || !settings) return;
  // A start that was missed is made up for as soon as possible.
  settings->put_StartWhenAvailable(VARIANT_TRUE);
  // Both battery settings are on by default in a new task, so each has to be turned off.
  settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
  // A zero duration lifts the limit; left alone, the scheduler would stop the task after three
  // days.
  settings->put_ExecutionTimeLimit(bstr(L"PT0S"));
  // The scheduler's scale runs from 0, the highest, to 10, the lowest. The outcome is not checked,
  // so a refused value leaves the default in place.
  settings->put_Priority(priority);
}

// Unlike the two fill functions, this one and add_exec_action report their errors, since a task
// without a trigger or an action would be of no use.
HRESULT add_logon_trigger(ITaskDefinition* task) {
  win::com_ptr<ITriggerCollection> triggers;
  HRESULT hr = task->get_Triggers(triggers.GetAddressOf());
  // Success with a null pointer becomes E_POINTER, so the caller doesn't go on as if a trigger
  // existed.
  if (FAILED(hr) || !triggers) return FAILED(hr) ? hr : E_POINTER;
  win::com_ptr<ITrigger> trigger;
  hr = triggers->Create(TASK_TRIGGER_LOGON, trigger.GetAddressOf());
  if (FAILED(hr) || !trigger) return FAILED(hr) ? hr : E_POINTER;
  win::com_ptr<ILogonTrigger> logon;
  // Create hands back the general ITrigger; the user id can only be set through the logon
  // interface.
  hr = trigger.As(&logon);
  if (FAILED(hr)) return hr;
  hr = logon->put_Id(bstr(L"AnyLogon"));
  if (FAILED(hr)) return hr;
  return logon->put_UserId(nullptr);  // any user
}

HRESULT add_exec_action(ITaskDefinition* task, const wchar_t* program, const wchar_t* arguments) {
  win::com_ptr<IActionCollection> actions;
  HRESULT hr = task->get_Actions(actions.GetAddressOf());
  if (FAILED(hr) || !actions) return FAILED(hr) ? hr : E_POINTER;
  win::com_ptr<IAction> action;
  hr = actions->Create(TASK_ACTION_EXEC, action.GetAddressOf());
  if (FAILED(hr) || !action) return FAILED(hr) ? hr : E_POINTER;
  win::com_ptr<IExecAction> exec;
  hr = action.As(&exec);
  if (FAILED(hr)) return hr;
  hr = exec->put_Path(bstr(program));
  if (FAILED(hr)) return hr;
  // Null arguments are passed as a null BSTR, so the program starts without any.
  return exec->put_Arguments(bstr(arguments));
}

}  // namespace

// Works with a scheduler the caller owns and connects it itself, through root_folder; that has to
// come before NewTask, which needs a connected service.
bool create_schedule_task(ITaskService* scheduler, const wchar_t* name, const wchar_t* program,
                          const wchar_t* arguments, const wchar_t* author, const wchar_t* description, int priority,
                          HRESULT* result) {
  if (!name || !*name || !program || !*program) return answer(E_INVALIDARG, result);
  HRESULT hr = S_OK;
  win::com_ptr<ITaskFolder> root = root_folder(scheduler, hr);
  if (!root) return answer(hr, result);
  win::com_ptr<ITaskDefinition> task;
  hr = scheduler->NewTask(0, task.GetAddressOf());
  if (FAILED(hr) || !task) return answer(FAILED(hr) ? hr : E_POINTER, result);

  fill_registration(task.Get(), author, description);
  fill_settings(task.Get(), priority);
  // Trigger and action must both succeed before anything is registered, so a failure here leaves
  // an existing task of that name as it was.
  if (FAILED(hr = add_logon_trigger(task.Get()))) return answer(hr, result);
  if (FAILED(hr = add_exec_action(task.Get(), program, arguments))) return answer(hr, result);

  const VARIANT empty = empty_variant();
  win::com_ptr<IRegisteredTask> registered;
  // Create-or-update replaces a task of the same name. The interactive token needs no stored
  // password, but the task then runs only in the session of a logged-on user.
  hr = root->RegisterTaskDefinition(bstr(name), task.Get(), TASK_CREATE_OR_UPDATE, empty, empty,
                                    TASK_LOGON_INTERACTIVE_TOKEN, empty, registered.GetAddressOf());
  return answer(hr, result);
}

bool create_schedule_task(const wchar_t* name, const wchar_t* program, const wchar_t* arguments,
                          const wchar_t* author, const wchar_t* description, int priority, HRESULT* result) {
  // Checked here as well, so bad arguments are answered without creating a COM object.
  if (!name || !*name || !program || !*program) return answer(E_INVALIDARG, result);
  HRESULT hr = S_OK;
  win::com_ptr<ITaskService> scheduler = system_scheduler(hr);
  if (!scheduler) return answer(hr, result);
  return create_schedule_task(scheduler.Get(), name, program, arguments, author, description, priority, result);
}

bool delete_schedule_task(const wchar_t* name, HRESULT* result) {
  if (!name || !*name) return answer(E_INVALIDARG, result);
  HRESULT hr = S_OK;
  win::com_ptr<ITaskFolder> root = system_root_folder(hr);
  if (!root) return answer(hr, result);
  // A name that isn't registered makes DeleteTask fail, so deleting twice gives false the second
  // time.
  return answer(root->DeleteTask(bstr(name), 0), result);
}

// False also covers a scheduler that can't be reached, so it does not prove that the task is
// absent.
bool schedule_task_exists(const wchar_t* name) {
  if (!name || !*name) return false;
  HRESULT hr = S_OK;
  win::com_ptr<ITaskFolder> root = system_root_folder(hr);
  if (!root) return false;
  win::com_ptr<IRegisteredTask> registered;
  hr = root->GetTask(bstr(name), registered.GetAddressOf());
  return SUCCEEDED(hr) && registered;
}

// Gives the path from the task's first action. An empty string stands for every failure: no such
// task, no action, or an action that doesn't start a program.
std::wstring schedule_task_program(const wchar_t* name) {
  if (!name || !*name) return {};
  HRESULT hr = S_OK;
  win::com_ptr<ITaskFolder> root = system_root_folder(hr);
  if (!root) return {};
  win::com_ptr<IRegisteredTask> registered;
  BSTR task = ::SysAllocString(name);
  hr = root->GetTask(task, registered.GetAddressOf());
  ::SysFreeString(task);
  if (FAILED(hr) || !registered) return {};
  win::com_ptr<ITaskDefinition> definition;
  win::com_ptr<IActionCollection> actions;
  win::com_ptr<IAction> action;
  win::com_ptr<IExecAction> exec;
  // The order matters: each pointer is tested before the next step uses it. Scheduler collections
  // count from 1, so item 1 is the first action, and As fails when it is not an exec action.
  if (FAILED(registered->get_Definition(definition.GetAddressOf())) || !definition ||
      FAILED(definition->get_Actions(actions.GetAddressOf())) || !actions ||
      FAILED(actions->get_Item(1, action.GetAddressOf())) || !action || FAILED(action.As(&exec))) {
    return {};
  }
  BSTR path = nullptr;
  if (FAILED(exec->get_Path(&path)) || !path) return {};
  // get_Path passes ownership of the string to the caller, so it is copied by its stored length
  // and then freed.
  std::wstring program(path, ::SysStringLen(path));
  ::SysFreeString(path);
  return program;
}

}  // namespace frame
