#pragma once
// The Task Scheduler interfaces of <taskschd.h>, plus the logon trigger, which MinGW's header leaves out: a
// trigger that starts a task when a user logs on (TASK_TRIGGER_LOGON), with the delay after the logon and the
// user it waits for (none: any user).
#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

MIDL_INTERFACE("72DADE38-FAE4-4B3E-BAF4-5D009AF02B1C")
ILogonTrigger : public ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
__CRT_UUID_DECL(ILogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c)
