#pragma once
// Owning wrappers for kernel and user handles: one owner, moved not copied, closed when the owner goes.
//
//   win::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
//   if (!event) ...;                      // null and INVALID_HANDLE_VALUE both count as "no handle"
//   WaitForSingleObject(event.get(), 0);
//   HANDLE raw = event.release();         // the caller owns it now
//   event.reset(other);                   // closes the old one, takes the new one
//   RegOpenKeyExW(..., hkey.put());       // put(): closes the old handle, gives the address for an out-param
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace win {

// Traits: `type`, `invalid()` (the empty value stored by default), `is_valid(h)`, `close(h)`.
template <class Traits>
class unique_any {
 public:
  using type = typename Traits::type;

  unique_any() = default;
  explicit unique_any(type h) : h_(h) {}
  unique_any(unique_any&& other) noexcept : h_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  ~unique_any() { reset(); }

  type get() const { return h_; }
  bool valid() const { return Traits::is_valid(h_); }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  type release() {
    type h = h_;
    h_ = Traits::invalid();
    return h;
  }
  // Closes the held handle (when valid) and takes `h`.
  void reset(type h = Traits::invalid()) {
    if (h_ == h) return;
    type old = h_;
    h_ = h;
    if (Traits::is_valid(old)) Traits::close(old);
  }
  // Closes the held handle and returns the address of the empty slot, for functions that return a handle
  // through a pointer.
  type* put() {
    reset();
    return &h_;
  }
  void swap(unique_any& other) noexcept { std::swap(h_, other.h_); }

 private:
  type h_ = Traits::invalid();
};

namespace handle_traits {

// Kernel handles (CloseHandle). CreateFile answers INVALID_HANDLE_VALUE, most others null: both are "none".
struct kernel {
  using type = HANDLE;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) { ::CloseHandle(h); }
};

struct find {
  using type = HANDLE;
  static type invalid() { return INVALID_HANDLE_VALUE; }
  static bool is_valid(type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) { ::FindClose(h); }
};

struct change_notification {
  using type = HANDLE;
  static type invalid() { return INVALID_HANDLE_VALUE; }
  static bool is_valid(type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) { ::FindCloseChangeNotification(h); }
};

template <class T, BOOL(WINAPI* Close)(T)>
struct null_invalid {
  using type = T;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { Close(h); }
};

template <class T, T(WINAPI* Free)(T)>
struct null_invalid_free {
  using type = T;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { Free(h); }
};

struct cotaskmem_string {
  using type = wchar_t*;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { ::CoTaskMemFree(h); }
};

}  // namespace handle_traits

using unique_handle = unique_any<handle_traits::kernel>;  // events, mutexes, files, processes, threads...
using unique_find = unique_any<handle_traits::find>;      // FindFirstFileW
using unique_change_notification = unique_any<handle_traits::change_notification>;  // FindFirstChangeNotificationW
using unique_hmodule = unique_any<handle_traits::null_invalid<HMODULE, ::FreeLibrary>>;
using unique_hicon = unique_any<handle_traits::null_invalid<HICON, ::DestroyIcon>>;
using unique_hcursor = unique_any<handle_traits::null_invalid<HCURSOR, ::DestroyCursor>>;
using unique_hmenu = unique_any<handle_traits::null_invalid<HMENU, ::DestroyMenu>>;
using unique_hhook = unique_any<handle_traits::null_invalid<HHOOK, ::UnhookWindowsHookEx>>;  // SetWindowsHookExW
using unique_hglobal = unique_any<handle_traits::null_invalid_free<HGLOBAL, ::GlobalFree>>;
using unique_hlocal = unique_any<handle_traits::null_invalid_free<HLOCAL, ::LocalFree>>;
using unique_device_notify = unique_any<handle_traits::null_invalid<HDEVNOTIFY, ::UnregisterDeviceNotification>>;
using unique_cotaskmem_string = unique_any<handle_traits::cotaskmem_string>;  // SHGetKnownFolderPath etc.

}  // namespace win
