#pragma once
// A shell context menu for tests: it adds one entry ("Fake entry") at the first id it is given, or fails
// QueryContextMenu with a chosen result, names its entry by a chosen verb, and records how it was invoked. It
// takes a site (IObjectWithSite) and can act on it while it is invoked, as the shell's New menu does.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <functional>
#include <string>

#include "testing/fake_com_object.h"

namespace test_support {

class fake_context_menu : public fake_com_object<fake_context_menu, IContextMenu3, IObjectWithSite> {
 public:
  // Settings.
  HRESULT query_result = S_OK;         // a failure: QueryContextMenu adds nothing and answers it
  std::wstring verb = L"fakeverb";     // GetCommandString's answer
  bool verb_fills_buffer = false;      // the answer fills the whole buffer, with no terminating zero
  std::function<void(fake_context_menu&)> on_invoke;

  // What happened.
  HMENU menu = nullptr;
  UINT first_id = 0;
  UINT flags = 0;
  bool invoked = false;
  DWORD invoke_size = 0;
  DWORD invoke_mask = 0;
  UINT_PTR invoke_offset = 0;
  std::string directory;
  std::wstring directory_wide;
  IUnknown* site = nullptr;

  ~fake_context_menu() override {
    if (site) site->Release();
  }

  // IUnknown.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IContextMenu || riid == IID_IContextMenu2 || riid == IID_IContextMenu3) {
      *out = static_cast<IContextMenu3*>(this);
    } else if (riid == IID_IObjectWithSite) {
      *out = static_cast<IObjectWithSite*>(this);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // IContextMenu.
  STDMETHODIMP QueryContextMenu(HMENU m, UINT index, UINT first, UINT, UINT f) override {
    menu = m;
    first_id = first;
    flags = f;
    if (FAILED(query_result)) return query_result;
    InsertMenuW(m, index, MF_BYPOSITION | MF_STRING, first, L"Fake entry");
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
  }
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override {
    invoked = true;
    invoke_size = info->cbSize;
    invoke_mask = info->fMask;
    invoke_offset = reinterpret_cast<UINT_PTR>(info->lpVerb);
    if (info->lpDirectory) directory = info->lpDirectory;
    if ((info->fMask & CMIC_MASK_UNICODE) && info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX)) {
      const auto* ex = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
      if (ex->lpDirectoryW) directory_wide = ex->lpDirectoryW;
    }
    if (on_invoke) on_invoke(*this);
    return S_OK;
  }
  STDMETHODIMP GetCommandString(UINT_PTR, UINT type, UINT*, CHAR* name, UINT length) override {
    if (type != GCS_VERBW || !name || length == 0) return E_NOTIMPL;
    auto* out = reinterpret_cast<wchar_t*>(name);
    if (verb_fills_buffer) {
      for (UINT i = 0; i < length; ++i) out[i] = L'v';
      return S_OK;
    }
    lstrcpynW(out, verb.c_str(), static_cast<int>(length));
    return S_OK;
  }
  // IContextMenu2 / 3.
  STDMETHODIMP HandleMenuMsg(UINT, WPARAM, LPARAM) override { return S_OK; }
  STDMETHODIMP HandleMenuMsg2(UINT, WPARAM, LPARAM, LRESULT* result) override {
    if (result) *result = 0;
    return E_NOTIMPL;
  }
  // IObjectWithSite.
  STDMETHODIMP SetSite(IUnknown* s) override {
    if (s) s->AddRef();
    if (site) site->Release();
    site = s;
    return S_OK;
  }
  STDMETHODIMP GetSite(REFIID riid, void** out) override {
    *out = nullptr;
    return site ? site->QueryInterface(riid, out) : E_FAIL;
  }
};

}  // namespace test_support
