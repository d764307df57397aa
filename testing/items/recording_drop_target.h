#pragma once
// A drop target for tests that notes every call it gets (name, key state, point, the effect offered) and
// answers with a chosen result and effect; a box reaches it through the drop-target seam of items/item_drag.h.
#include <windows.h>
#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/fake_com_object.h"

namespace test_support {

struct drop_call {
  std::string name;  // "DragEnter", "DragOver", "DragLeave", "Drop"
  DWORD keys = 0;
  POINTL point{};
  DWORD offered = 0;
  IDataObject* data = nullptr;  // not referenced
};

class recording_drop_target : public fake_com_object<recording_drop_target, IDropTarget> {
 public:
  std::vector<drop_call> calls;
  HRESULT result = S_OK;
  DWORD answer = DROPEFFECT_COPY;  // the effect written back
  HRESULT drop_result = S_OK;      // what Drop answers (a failed operation: no effect written back)
  std::function<void()> on_drop;   // what the target does while it takes a drop (the shell empties the clipboard
                                   // once it moved the files of a cut, for instance)

  int count(const std::string& name) const {
    int n = 0;
    for (const drop_call& c : calls) n += c.name == name;
    return n;
  }
  const drop_call* last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDropTarget) return E_NOINTERFACE;
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    return note("DragEnter", data, keys, pt, effect);
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    return note("DragOver", nullptr, keys, pt, effect);
  }
  STDMETHODIMP DragLeave() override {
    calls.push_back({"DragLeave", 0, {}, 0, nullptr});
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    if (on_drop) on_drop();
    const HRESULT hr = note("Drop", data, keys, pt, effect);
    if (FAILED(drop_result) && effect) *effect = 0;
    return FAILED(drop_result) ? drop_result : hr;
  }

 private:
  HRESULT note(const char* name, IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    calls.push_back({name, keys, pt, effect ? *effect : 0, data});
    if (effect) *effect = SUCCEEDED(result) ? answer : 0;
    return result;
  }
};

}  // namespace test_support
