#include "frame/schedule_task.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include "win/com.h"

namespace frame {

namespace {

// The connected Task Scheduler's root folder "\", or null.
win::com_ptr<ITaskFolder> root_folder() {
  win::com_ptr<ITaskService> service;
  if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(service.GetAddressOf())))) {
    return nullptr;
  }
  VARIANT empty;
  ::VariantInit(&empty);
  if (FAILED(service->Connect(empty, empty, empty, empty))) return nullptr;
  win::com_ptr<ITaskFolder> root;
  BSTR path = ::SysAllocString(L"\\");
  const HRESULT hr = service->GetFolder(path, root.GetAddressOf());
  ::SysFreeString(path);
  return SUCCEEDED(hr) ? root : nullptr;
}

}  // namespace

bool delete_schedule_task(const wchar_t* name) {
  if (!name || !*name) return false;
  win::com_ptr<ITaskFolder> root = root_folder();
  if (!root) return false;
  BSTR task = ::SysAllocString(name);
  const HRESULT hr = root->DeleteTask(task, 0);
  ::SysFreeString(task);
  return SUCCEEDED(hr);
}

bool schedule_task_exists(const wchar_t* name) {
  if (!name || !*name) return false;
  win::com_ptr<ITaskFolder> root = root_folder();
  if (!root) return false;
  win::com_ptr<IRegisteredTask> registered;
  BSTR task = ::SysAllocString(name);
  const HRESULT hr = root->GetTask(task, registered.GetAddressOf());
  ::SysFreeString(task);
  return SUCCEEDED(hr) && registered;
}

std::wstring schedule_task_program(const wchar_t* name) {
  if (!name || !*name) return {};
  win::com_ptr<ITaskFolder> root = root_folder();
  if (!root) return {};
  win::com_ptr<IRegisteredTask> registered;
  BSTR task = ::SysAllocString(name);
  const HRESULT hr = root->GetTask(task, registered.GetAddressOf());
  ::SysFreeString(task);
  if (FAILED(hr) || !registered) return {};
  win::com_ptr<ITaskDefinition> definition;
  win::com_ptr<IActionCollection> actions;
  win::com_ptr<IAction> action;
  win::com_ptr<IExecAction> exec;
  if (FAILED(registered->get_Definition(definition.GetAddressOf())) || !definition ||
      FAILED(definition->get_Actions(actions.GetAddressOf())) || !actions ||
      FAILED(actions->get_Item(1, action.GetAddressOf())) || !action || FAILED(action.As(&exec))) {
    return {};
  }
  BSTR path = nullptr;
  if (FAILED(exec->get_Path(&path)) || !path) return {};
  std::wstring program(path, ::SysStringLen(path));
  ::SysFreeString(path);
  return program;
}

}  // namespace frame
