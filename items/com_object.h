#pragma once
// The IUnknown of the program's own COM objects: an atomic reference count (1 at creation, the object deleted
// at 0) and QueryInterface over the interfaces the object names in `find_interface` (IUnknown is the first
// base). An agile object also aggregates the system's free-threaded marshaler, so that it is handed to other
// apartments as a direct pointer.
//
//   class my_object : public com_object<my_object, IFoo, IBar> {
//    public:
//     void* find_interface(REFIID riid) {
//       if (riid == IID_IFoo) return static_cast<IFoo*>(this);
//       if (riid == IID_IBar) return static_cast<IBar*>(this);
//       return nullptr;
//     }
//   };
#include <windows.h>
#include <objbase.h>

#include <atomic>

template <class Derived, class First, class... Others>
class com_object : public First, public Others... {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = riid == IID_IUnknown ? static_cast<IUnknown*>(static_cast<First*>(this))
                                : static_cast<Derived*>(this)->find_interface(riid);
    if (!*out) return query_more(riid, out);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  ULONG reference_count() const { return refs_; }

 protected:
  com_object() = default;
  virtual ~com_object() = default;
  // Interfaces that are not this object's own (an aggregated object's); E_NOINTERFACE by default.
  virtual HRESULT query_more(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  IUnknown* identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 private:
  std::atomic<ULONG> refs_{1};
};

// An agile object: IMarshal is answered by the free-threaded marshaler it aggregates.
template <class Derived, class First, class... Others>
class agile_com_object : public com_object<Derived, First, Others...> {
 protected:
  agile_com_object() { ::CoCreateFreeThreadedMarshaler(this->identity(), &marshaler_); }
  ~agile_com_object() override {
    if (marshaler_) marshaler_->Release();
  }
  HRESULT query_more(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }

 private:
  IUnknown* marshaler_ = nullptr;
};
