#pragma once
// Owning wrappers for GDI objects and device contexts.
//
//   win::unique_hbitmap bmp(CreateCompatibleBitmap(screen, cx, cy));
//   win::memory_dc mem(screen);                  // CreateCompatibleDC
//   mem.select(bmp.get());                       // the DC's original bitmap comes back when `mem` goes
//   { win::select_object keep(dc, font); ... }   // one selection undone at the end of the scope
//   win::window_dc wdc(hwnd);                    // GetDC / ReleaseDC
//   win::paint_dc pdc(hwnd);                     // BeginPaint / EndPaint (in WM_PAINT)
//   win::unique_hbitmap dib(win::create_dib_section32(nullptr, cx, -cy, &bits));  // top-down 32-bit pixels
#include <windows.h>

#include "win/handle.h"

namespace win {

namespace handle_traits {
template <class T>
struct gdi_object {
  using type = T;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { ::DeleteObject(h); }
};
struct gdi_dc {
  using type = HDC;
  static type invalid() { return nullptr; }
  static bool is_valid(type h) { return h != nullptr; }
  static void close(type h) { ::DeleteDC(h); }
};
}  // namespace handle_traits

// An object selected into a DC must be deselected (see memory_dc / select_object) before its wrapper goes.
using unique_hbitmap = unique_any<handle_traits::gdi_object<HBITMAP>>;
using unique_hfont = unique_any<handle_traits::gdi_object<HFONT>>;
using unique_hbrush = unique_any<handle_traits::gdi_object<HBRUSH>>;
using unique_hpen = unique_any<handle_traits::gdi_object<HPEN>>;
using unique_hrgn = unique_any<handle_traits::gdi_object<HRGN>>;
using unique_hpalette = unique_any<handle_traits::gdi_object<HPALETTE>>;
using unique_hdc = unique_any<handle_traits::gdi_dc>;  // DeleteDC: CreateCompatibleDC / CreateDCW

// A 32-bit BI_RGB DIB section of width x height pixels, compatible with `dc` (null = the screen); a negative
// height makes it top-down. `bits`, when not null, receives the pixels. Null on failure.
HBITMAP create_dib_section32(HDC dc, int width, int height, void** bits = nullptr);

// Selects an object into a DC for one scope and puts the previous one back.
class select_object {
 public:
  select_object(HDC dc, HGDIOBJ obj) : dc_(dc), old_(dc && obj ? ::SelectObject(dc, obj) : nullptr) {}
  ~select_object() {
    if (dc_ && old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  select_object(const select_object&) = delete;
  select_object& operator=(const select_object&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A memory DC (CreateCompatibleDC) that remembers the DC's original bitmap, font, brush and pen: select() swaps
// an object in, and the originals are put back before the DC is deleted, so the selected objects can then be
// deleted safely.
class memory_dc {
 public:
  memory_dc() = default;
  explicit memory_dc(HDC compatible_with) { create(compatible_with); }
  memory_dc(memory_dc&& other) noexcept;
  memory_dc& operator=(memory_dc&& other) noexcept;
  memory_dc(const memory_dc&) = delete;
  memory_dc& operator=(const memory_dc&) = delete;
  ~memory_dc() { reset(); }

  // Deletes the current DC (restoring its originals) and makes a new one; null `compatible_with` = the screen.
  bool create(HDC compatible_with);
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

  // Selects a bitmap, font, brush or pen; the first selection of each kind remembers the original.
  // Returns the object that was selected before (like SelectObject), null on failure.
  HGDIOBJ select(HGDIOBJ obj);
  // Puts every original object back (the DC then holds none of the objects selected with select()).
  void restore();
  // restore() and DeleteDC.
  void reset();

 private:
  static int slot_of(HGDIOBJ obj);
  HDC dc_ = nullptr;
  HGDIOBJ originals_[4] = {};  // bitmap, font, brush, pen
};

// GetDC / ReleaseDC of a window (null window = the screen).
class window_dc {
 public:
  explicit window_dc(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~window_dc() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  window_dc(const window_dc&) = delete;
  window_dc& operator=(const window_dc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// BeginPaint / EndPaint.
class paint_dc {
 public:
  explicit paint_dc(HWND hwnd) : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
  ~paint_dc() { ::EndPaint(hwnd_, &ps_); }
  paint_dc(const paint_dc&) = delete;
  paint_dc& operator=(const paint_dc&) = delete;
  HDC get() const { return dc_; }
  const PAINTSTRUCT& paint_struct() const { return ps_; }
  const RECT& paint_rect() const { return ps_.rcPaint; }

 private:
  HWND hwnd_;
  HDC dc_ = nullptr;
  PAINTSTRUCT ps_{};
};

}  // namespace win
