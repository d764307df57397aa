#pragma once
// Test aid: small 32-bit pictures made by the tests (the shell under Wine gives 1x1 pictures only), and shortcuts.
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "win/com.h"
#include "win/gdi.h"

namespace items_test {

// A 32-bit top-down DIB section of w x h whose pixels come from fn(x, y) as 0xAARRGGBB.
inline HBITMAP make_bitmap(int w, int h, const std::function<std::uint32_t(int, int)>& fn) {
  void* bits = nullptr;
  HBITMAP bmp = win::create_dib_section32(nullptr, w, -h, &bits);
  if (!bmp) return nullptr;
  auto* px = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = fn(x, y);
  GdiFlush();
  return bmp;
}

inline HBITMAP make_solid(int w, int h, std::uint32_t argb) {
  return make_bitmap(w, h, [argb](int, int) { return argb; });
}

// An icon with the given colour pixels and an all-zero (opaque) mask.
inline HICON make_icon(int w, int h, const std::function<std::uint32_t(int, int)>& fn) {
  HBITMAP colour = make_bitmap(w, h, fn);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

// A shortcut file `link` to `target` (which need not be there), showing the icon of `icon` when given; false when it
// could not be written. COM is started.
inline bool make_link(const std::wstring& link, const std::wstring& target, const std::wstring& icon = {}) {
  win::com_ptr<IShellLinkW> shell_link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(shell_link.GetAddressOf())))) {
    return false;
  }
  shell_link->SetPath(target.c_str());
  if (!icon.empty()) shell_link->SetIconLocation(icon.c_str(), 0);
  win::com_ptr<IPersistFile> file;
  return SUCCEEDED(shell_link.As(&file)) && SUCCEEDED(file->Save(link.c_str(), TRUE));
}

}  // namespace items_test
