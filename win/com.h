#pragma once
// COM pointers: the compiler's own Microsoft::WRL::ComPtr under a short name.
//
//   win::com_ptr<IShellFolder> folder;
//   if (SUCCEEDED(SHGetDesktopFolder(folder.GetAddressOf()))) ...
//   win::com_ptr<IShellFolder2> folder2;
//   folder.As(&folder2);
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <wrl/client.h>

#include <cstddef>
#include <string>

namespace win {

template <class T>
using com_ptr = Microsoft::WRL::ComPtr<T>;

// Takes over a pointer that already carries the caller's reference (a new object, an out-parameter's result).
// The compiler's ComPtr::Attach adds a reference of its own, so a pointer attached with it is never freed.
template <class T>
com_ptr<T> adopt(T* p) {
  com_ptr<T> owner;
  *owner.ReleaseAndGetAddressOf() = p;
  return owner;
}

// The bytes written into a stream of CreateStreamOnHGlobal (all of it, whatever its position); false when they
// cannot be had.
inline bool hglobal_stream_bytes(IStream* stream, std::string& out) {
  STATSTG stat{};
  HGLOBAL memory = nullptr;
  if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(::GetHGlobalFromStream(stream, &memory))) {
    return false;
  }
  const void* bytes = ::GlobalLock(memory);
  if (!bytes) return false;
  out.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(stat.cbSize.QuadPart));
  ::GlobalUnlock(memory);
  return true;
}

// CoInitializeEx / CoUninitialize for one scope (the thread's apartment); ok() is false when COM could not be
// initialised (for instance with another apartment kind already set), and nothing is undone then.
class com_init {
 public:
  explicit com_init(DWORD flags = COINIT_APARTMENTTHREADED) : hr_(::CoInitializeEx(nullptr, flags)) {}
  ~com_init() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  com_init(const com_init&) = delete;
  com_init& operator=(const com_init&) = delete;
  bool ok() const { return SUCCEEDED(hr_); }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// OleInitialize / OleUninitialize for one scope (drag and drop, clipboard).
class ole_init {
 public:
  ole_init() : hr_(::OleInitialize(nullptr)) {}
  ~ole_init() {
    if (SUCCEEDED(hr_)) ::OleUninitialize();
  }
  ole_init(const ole_init&) = delete;
  ole_init& operator=(const ole_init&) = delete;
  bool ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

}  // namespace win
