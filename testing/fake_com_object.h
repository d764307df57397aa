#pragma once
// The reference count of a test's COM object: 1 when made, the object deleted when it reaches 0. The object
// answers QueryInterface itself.
#include <windows.h>
#include <objbase.h>

#include <atomic>

namespace test_support {

template <class Derived, class... Interfaces>
class fake_com_object : public Interfaces... {
 public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  ULONG refs() const { return refs_; }

 protected:
  virtual ~fake_com_object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace test_support
