#pragma once
// Owning holder of a shell item ID list (allocated by the shell with the COM task allocator).
#include <windows.h>
#include <shlobj.h>

#include "win/handle.h"

namespace handle_traits_items {
struct pidl {
  using type = LPITEMIDLIST;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { ::CoTaskMemFree(h); }
};
}  // namespace handle_traits_items

using unique_pidl = win::unique_any<handle_traits_items::pidl>;
