/*
 * Imitates the COM objects a caller walks through to register a scheduled task, and writes what it
 * is given into one plain struct. The scheduler hands out a folder and a definition, the
 * definition hands out its registration information, settings, triggers and actions, and the two
 * collections create the logon trigger and the program action. Each of these objects keeps a
 * reference to the same record and no link to its parent, so they can be released in any order as
 * long as the record outlives them all. Calls are noted, but their order is not enforced, and the
 * methods that record nothing mostly answer E_NOTIMPL.
 */
#pragma once
// A recording stand-in of the Task Scheduler's objects (ITaskService and what hangs off it), for tests that show
// the definition a caller fills: every value put into the task lands in one `task_record`, and the registration's
// arguments with it. Nothing reaches the system's scheduler. Wine's scheduler cannot make logon triggers, so this is
// how a logon task's definition is seen there.
//
//   task_scheduler_double::task_record record;
//   auto* scheduler = task_scheduler_double::make_scheduler(record);   // one reference, the caller's
//   frame::create_schedule_task(scheduler, ...);
//   scheduler->Release();
//   EXPECT_EQ(record.author, L"...");
#include <windows.h>
#include <oleauto.h>

#include <optional>
#include <string>
#include <vector>

#include "win/task_scheduler.h"

namespace task_scheduler_double {

// The results are set by the test before the calls; the other fields start at values that mean
// "not called yet". Nothing resets them between calls, so a second definition filled through the
// same record adds to the vectors and overwrites the rest. Use a new record for each definition.
struct task_record {
  // Answers of the stand-in.
  HRESULT trigger_create_result = S_OK;  // ITriggerCollection::Create
  // A failure here still leaves the name, flags and types of the attempt in the record; only
  // `registered` stays false.
  HRESULT register_result = S_OK;        // ITaskFolder::RegisterTaskDefinition

  bool connected = false;
  // A running total over all calls: Connect with a user name and three empty arguments adds 1, and
  // a second such call makes it 2.
  int connect_arguments_not_empty = 0;  // VARIANTs of Connect that were not VT_EMPTY
  std::wstring folder;                  // GetFolder's path
  // -1 until NewTask is called, so that a passed 0 can be told from no call.
  int new_task_flags = -1;
  // Registration information.
  std::wstring author, description;
  // Settings.
  std::optional<bool> start_when_available, disallow_start_on_batteries, stop_going_on_batteries;
  // Like the other optionals, it has no value until its put method is called, which keeps "never
  // set" apart from "set to empty" or "set to false".
  std::optional<std::wstring> execution_time_limit;
  std::optional<int> priority;
  // Triggers: the types asked for, and what was put into the logon trigger.
  std::vector<TASK_TRIGGER_TYPE2> trigger_types;
  std::optional<std::wstring> trigger_id;
  // The two flags together separate three cases: never put (false, false), put as null (true,
  // true) and put as a string (true, false). The string itself is not kept.
  bool user_id_put = false;
  bool user_id_null = false;
  // Actions.
  std::vector<TASK_ACTION_TYPE> action_types;
  std::optional<std::wstring> path, arguments;
  // Registration.
  bool registered = false;
  std::wstring registered_name;
  LONG register_flags = -1;
  TASK_LOGON_TYPE logon_type = TASK_LOGON_NONE;
  // VT_ILLEGAL marks "not registered yet". VT_EMPTY could not serve as the start value, because it
  // is a type a caller may really pass.
  VARTYPE user_type = VT_ILLEGAL, password_type = VT_ILLEGAL, sddl_type = VT_ILLEGAL;
};

namespace detail {

// A null BSTR is a valid empty string, so both become an empty wstring here. The length comes from
// the BSTR's own prefix, so embedded null characters survive.
inline std::wstring text(BSTR s) { return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring(); }

// IUnknown and IDispatch of one stand-in object; `Also` are further interfaces `I` derives from.
template <class I, class... Also>
class object : public I {
 public:
  explicit object(task_record& r) : r_(r) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // With an empty `Also` the fold over || gives false, so only the three fixed interfaces are
    // left. An interface that `I` derives from must be listed in `Also`, or asking for it fails.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(I) || ((iid == __uuidof(Also)) || ...)) {
      *out = static_cast<I*>(this);
      // The pointer handed out is a reference of its own, which the caller must release in
      // addition to the first one.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    // The out pointer is cleared before this, as COM requires of a failed query.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is a plain integer without interlocking, so the references to one object must not be
  // taken or released from several threads at once.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // `left` is a local copy because the members are gone after the delete.
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  // Virtual because Release deletes through this base, and the derived class's destructor has to
  // run. It is declared after the interface's own methods, so it does not shift their places in
  // the vtable.
  virtual ~object() = default;
  task_record& r_;

 private:
  // Starts at 1, the creator's reference, so hand_out needs no AddRef and one Release by the
  // caller frees the object.
  ULONG refs_ = 1;
};

// Hands out a new object (its first reference goes to the caller).
template <class T, class I>
HRESULT hand_out(task_record& r, I** out) {
  // Checked before the object is made, so a null `out` creates nothing.
  if (!out) return E_POINTER;
  *out = new T(r);
  return S_OK;
}

// The parameter list is passed in its own parentheses, which keeps its commas from splitting the
// macro's arguments. The generated method leaves its out parameters untouched, so a caller has to
// look at the result before using them.
#define TSD_NONE(name, params) \
  HRESULT STDMETHODCALLTYPE name params override { return E_NOTIMPL; }

// Lists ITrigger as well, since a collection returns the trigger as ITrigger and the caller then
// queries it for ILogonTrigger.
class logon_trigger : public object<ILogonTrigger, ITrigger> {
 public:
  using object::object;
  HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2* type) override {
    if (!type) return E_POINTER;
    *type = TASK_TRIGGER_LOGON;
    return S_OK;
  }
  TSD_NONE(get_Id, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_Id(BSTR id) override {
    r_.trigger_id = text(id);
    return S_OK;
  }
  TSD_NONE(get_Repetition, (IRepetitionPattern**))
  TSD_NONE(put_Repetition, (IRepetitionPattern*))
  TSD_NONE(get_ExecutionTimeLimit, (BSTR*))
  TSD_NONE(put_ExecutionTimeLimit, (BSTR))
  TSD_NONE(get_StartBoundary, (BSTR*))
  TSD_NONE(put_StartBoundary, (BSTR))
  TSD_NONE(get_EndBoundary, (BSTR*))
  TSD_NONE(put_EndBoundary, (BSTR))
  TSD_NONE(get_Enabled, (VARIANT_BOOL*))
  TSD_NONE(put_Enabled, (VARIANT_BOOL))
  TSD_NONE(get_Delay, (BSTR*))
  TSD_NONE(put_Delay, (BSTR))
  TSD_NONE(get_UserId, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) override {
    r_.user_id_put = true;
    // Noted apart from any text, since text() would turn null and an empty string into the same
    // value.
    r_.user_id_null = user == nullptr;
    return S_OK;
  }
};

class triggers : public object<ITriggerCollection> {
 public:
  using object::object;
  TSD_NONE(get_Count, (LONG*))
  TSD_NONE(get_Item, (LONG, ITrigger**))
  TSD_NONE(get__NewEnum, (IUnknown**))
  HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type, ITrigger** out) override {
    // Recorded before any refusal, so a failed attempt is seen too: asking for a daily trigger
    // adds its type to the list and then returns E_NOTIMPL.
    r_.trigger_types.push_back(type);
    // Comes before the type check, so a failure set by the test applies to whatever type is asked
    // for. A success value falls through to the normal path.
    if (FAILED(r_.trigger_create_result)) return r_.trigger_create_result;
    if (type != TASK_TRIGGER_LOGON) return E_NOTIMPL;
    return hand_out<logon_trigger>(r_, out);
  }
  TSD_NONE(Remove, (VARIANT))
  TSD_NONE(Clear, ())
};

class exec_action : public object<IExecAction, IAction> {
 public:
  using object::object;
  TSD_NONE(get_Id, (BSTR*))
  TSD_NONE(put_Id, (BSTR))
  HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) override {
    if (!type) return E_POINTER;
    *type = TASK_ACTION_EXEC;
    return S_OK;
  }
  TSD_NONE(get_Path, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_Path(BSTR path) override {
    r_.path = text(path);
    return S_OK;
  }
  TSD_NONE(get_Arguments, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_Arguments(BSTR arguments) override {
    r_.arguments = text(arguments);
    return S_OK;
  }
  TSD_NONE(get_WorkingDirectory, (BSTR*))
  TSD_NONE(put_WorkingDirectory, (BSTR))
};

class actions : public object<IActionCollection> {
 public:
  using object::object;
  TSD_NONE(get_Count, (LONG*))
  TSD_NONE(get_Item, (LONG, IAction**))
  TSD_NONE(get__NewEnum, (IUnknown**))
  TSD_NONE(get_XmlText, (BSTR*))
  TSD_NONE(put_XmlText, (BSTR))
  HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type, IAction** out) override {
    r_.action_types.push_back(type);
    // Only program actions can be made; other types stay in the record as asked for, and `out` is
    // not written.
    if (type != TASK_ACTION_EXEC) return E_NOTIMPL;
    return hand_out<exec_action>(r_, out);
  }
  TSD_NONE(Remove, (VARIANT))
  TSD_NONE(Clear, ())
  TSD_NONE(get_Context, (BSTR*))
  TSD_NONE(put_Context, (BSTR))
};

class registration_info : public object<IRegistrationInfo> {
 public:
  using object::object;
  TSD_NONE(get_Description, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_Description(BSTR description) override {
    r_.description = text(description);
    return S_OK;
  }
  TSD_NONE(get_Author, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_Author(BSTR author) override {
    r_.author = text(author);
    return S_OK;
  }
  TSD_NONE(get_Version, (BSTR*))
  TSD_NONE(put_Version, (BSTR))
  TSD_NONE(get_Date, (BSTR*))
  TSD_NONE(put_Date, (BSTR))
  TSD_NONE(get_Documentation, (BSTR*))
  TSD_NONE(put_Documentation, (BSTR))
  TSD_NONE(get_XmlText, (BSTR*))
  TSD_NONE(put_XmlText, (BSTR))
  TSD_NONE(get_URI, (BSTR*))
  TSD_NONE(put_URI, (BSTR))
  TSD_NONE(get_SecurityDescriptor, (VARIANT*))
  TSD_NONE(put_SecurityDescriptor, (VARIANT))
  TSD_NONE(get_Source, (BSTR*))
  TSD_NONE(put_Source, (BSTR))
};

class settings : public object<ITaskSettings> {
 public:
  using object::object;
  TSD_NONE(get_AllowDemandStart, (VARIANT_BOOL*))
  TSD_NONE(put_AllowDemandStart, (VARIANT_BOOL))
  TSD_NONE(get_RestartInterval, (BSTR*))
  TSD_NONE(put_RestartInterval, (BSTR))
  TSD_NONE(get_RestartCount, (INT*))
  TSD_NONE(put_RestartCount, (INT))
  TSD_NONE(get_MultipleInstances, (TASK_INSTANCES_POLICY*))
  TSD_NONE(put_MultipleInstances, (TASK_INSTANCES_POLICY))
  TSD_NONE(get_StopIfGoingOnBatteries, (VARIANT_BOOL*))
  HRESULT STDMETHODCALLTYPE put_StopIfGoingOnBatteries(VARIANT_BOOL stop) override {
    // Compared with VARIANT_FALSE (0) rather than VARIANT_TRUE (-1), so a caller that passes 1 is
    // recorded as true as well.
    r_.stop_going_on_batteries = stop != VARIANT_FALSE;
    return S_OK;
  }
  TSD_NONE(get_DisallowStartIfOnBatteries, (VARIANT_BOOL*))
  HRESULT STDMETHODCALLTYPE put_DisallowStartIfOnBatteries(VARIANT_BOOL disallow) override {
    r_.disallow_start_on_batteries = disallow != VARIANT_FALSE;
    return S_OK;
  }
  TSD_NONE(get_AllowHardTerminate, (VARIANT_BOOL*))
  TSD_NONE(put_AllowHardTerminate, (VARIANT_BOOL))
  TSD_NONE(get_StartWhenAvailable, (VARIANT_BOOL*))
  HRESULT STDMETHODCALLTYPE put_StartWhenAvailable(VARIANT_BOOL start) override {
    r_.start_when_available = start != VARIANT_FALSE;
    return S_OK;
  }
  TSD_NONE(get_XmlText, (BSTR*))
  TSD_NONE(put_XmlText, (BSTR))
  TSD_NONE(get_RunOnlyIfNetworkAvailable, (VARIANT_BOOL*))
  TSD_NONE(put_RunOnlyIfNetworkAvailable, (VARIANT_BOOL))
  TSD_NONE(get_ExecutionTimeLimit, (BSTR*))
  HRESULT STDMETHODCALLTYPE put_ExecutionTimeLimit(BSTR limit) override {
    // Kept as the raw text, neither parsed nor checked: "PT0S" is recorded as exactly that.
    r_.execution_time_limit = text(limit);
    return S_OK;
  }
  TSD_NONE(get_Enabled, (VARIANT_BOOL*))
  TSD_NONE(put_Enabled, (VARIANT_BOOL))
  TSD_NONE(get_DeleteExpiredTaskAfter, (BSTR*))
  TSD_NONE(put_DeleteExpiredTaskAfter, (BSTR))
  TSD_NONE(get_Priority, (INT*))
  HRESULT STDMETHODCALLTYPE put_Priority(INT priority) override {
    r_.priority = priority;
    return S_OK;
  }
  TSD_NONE(get_Compatibility, (TASK_COMPATIBILITY*))
  TSD_NONE(put_Compatibility, (TASK_COMPATIBILITY))
  TSD_NONE(get_Hidden, (VARIANT_BOOL*))
  TSD_NONE(put_Hidden, (VARIANT_BOOL))
  TSD_NONE(get_IdleSettings, (IIdleSettings**))
  TSD_NONE(put_IdleSettings, (IIdleSettings*))
  TSD_NONE(get_RunOnlyIfIdle, (VARIANT_BOOL*))
  TSD_NONE(put_RunOnlyIfIdle, (VARIANT_BOOL))
  TSD_NONE(get_WakeToRun, (VARIANT_BOOL*))
  TSD_NONE(put_WakeToRun, (VARIANT_BOOL))
  TSD_NONE(get_NetworkSettings, (INetworkSettings**))
  TSD_NONE(put_NetworkSettings, (INetworkSettings*))
};

// Each get method makes a new object instead of returning a stored one. Asking for the settings
// twice gives two objects, but both write into the same record, so the last value put wins.
class definition : public object<ITaskDefinition> {
 public:
  using object::object;
  HRESULT STDMETHODCALLTYPE get_RegistrationInfo(IRegistrationInfo** out) override {
    return hand_out<registration_info>(r_, out);
  }
  TSD_NONE(put_RegistrationInfo, (IRegistrationInfo*))
  HRESULT STDMETHODCALLTYPE get_Triggers(ITriggerCollection** out) override { return hand_out<triggers>(r_, out); }
  TSD_NONE(put_Triggers, (ITriggerCollection*))
  HRESULT STDMETHODCALLTYPE get_Settings(ITaskSettings** out) override { return hand_out<settings>(r_, out); }
  TSD_NONE(put_Settings, (ITaskSettings*))
  TSD_NONE(get_Data, (BSTR*))
  TSD_NONE(put_Data, (BSTR))
  TSD_NONE(get_Principal, (IPrincipal**))
  TSD_NONE(put_Principal, (IPrincipal*))
  HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** out) override { return hand_out<actions>(r_, out); }
  TSD_NONE(put_Actions, (IActionCollection*))
  TSD_NONE(get_XmlText, (BSTR*))
  TSD_NONE(put_XmlText, (BSTR))
};

class folder : public object<ITaskFolder> {
 public:
  using object::object;
  TSD_NONE(get_Name, (BSTR*))
  TSD_NONE(get_Path, (BSTR*))
  TSD_NONE(GetFolder, (BSTR, ITaskFolder**))
  TSD_NONE(GetFolders, (LONG, ITaskFolderCollection**))
  TSD_NONE(CreateFolder, (BSTR, VARIANT, ITaskFolder**))
  TSD_NONE(DeleteFolder, (BSTR, LONG))
  TSD_NONE(GetTask, (BSTR, IRegisteredTask**))
  TSD_NONE(GetTasks, (LONG, IRegisteredTaskCollection**))
  TSD_NONE(DeleteTask, (BSTR, LONG))
  TSD_NONE(RegisterTask, (BSTR, BSTR, LONG, VARIANT, VARIANT, TASK_LOGON_TYPE, VARIANT, IRegisteredTask**))
  HRESULT STDMETHODCALLTYPE RegisterTaskDefinition(BSTR name, ITaskDefinition*, LONG flags, VARIANT user,
                                                   VARIANT password, TASK_LOGON_TYPE logon, VARIANT sddl,
                                                   IRegisteredTask** task) override {
    // Only a success code counts as registered. The definition argument is ignored, because its
    // values reached the record when they were put.
    r_.registered = SUCCEEDED(r_.register_result);
    r_.registered_name = text(name);
    r_.register_flags = flags;
    r_.logon_type = logon;
    r_.user_type = user.vt;
    r_.password_type = password.vt;
    r_.sddl_type = sddl.vt;
    // No registered task is made, so even a successful call returns a null task, and a caller must
    // not use it without a check.
    if (task) *task = nullptr;
    return r_.register_result;
  }
  TSD_NONE(GetSecurityDescriptor, (LONG, BSTR*))
  TSD_NONE(SetSecurityDescriptor, (BSTR, LONG))
};

class scheduler : public object<ITaskService> {
 public:
  using object::object;
  HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** out) override {
    // The path is noted but not looked up, so any path yields a folder, and a later call replaces
    // the noted one.
    r_.folder = text(path);
    return hand_out<folder>(r_, out);
  }
  TSD_NONE(GetRunningTasks, (LONG, IRunningTaskCollection**))
  HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, ITaskDefinition** out) override {
    r_.new_task_flags = static_cast<int>(flags);
    return hand_out<definition>(r_, out);
  }
  HRESULT STDMETHODCALLTYPE Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) override {
    // Each comparison adds 0 or 1. The list holds shallow copies of the VARIANTs; nothing is freed
    // here, so strings inside them remain the caller's.
    for (const VARIANT& v : {server, user, domain, password}) r_.connect_arguments_not_empty += v.vt != VT_EMPTY;
    // GetFolder and NewTask do not look at this flag and work without Connect, so a test that
    // needs the connection must check it itself.
    r_.connected = true;
    return S_OK;
  }
  TSD_NONE(get_Connected, (VARIANT_BOOL*))
  TSD_NONE(get_TargetServer, (BSTR*))
  TSD_NONE(get_ConnectedUser, (BSTR*))
  TSD_NONE(get_ConnectedDomain, (BSTR*))
  TSD_NONE(get_HighestVersion, (DWORD*))
};

#undef TSD_NONE

}  // namespace detail

// A new stand-in scheduler recording into `record` (which must outlive it); the caller releases it.
inline ITaskService* make_scheduler(task_record& record) { return new detail::scheduler(record); }

}  // namespace task_scheduler_double
