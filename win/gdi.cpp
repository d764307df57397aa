/*
 * Creates 32-bit DIB sections and implements the memory DC that gives back its original objects
 * before it is deleted. The first successful select of each kind stores the object it displaced;
 * restore selects those back, and reset does so before DeleteDC. Creating anew and move assignment
 * both go through reset first.
 */
#include "win/gdi.h"

#include <utility>

namespace win {

HBITMAP create_dib_section32(HDC dc, int width, int height, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  // On failure the caller's pointer is set to null rather than left at its old value.
  if (bits) *bits = bitmap ? p : nullptr;
  return bitmap;
}

memory_dc::memory_dc(memory_dc&& other) noexcept : dc_(std::exchange(other.dc_, nullptr)) {
  // The originals belong to the moved DC and must travel with it, or the new owner could not
  // restore them.
  for (int i = 0; i < 4; ++i) originals_[i] = std::exchange(other.originals_[i], nullptr);
}

memory_dc& memory_dc::operator=(memory_dc&& other) noexcept {
  if (this != &other) {
    reset();
    dc_ = std::exchange(other.dc_, nullptr);
    for (int i = 0; i < 4; ++i) originals_[i] = std::exchange(other.originals_[i], nullptr);
  }
  return *this;
}

bool memory_dc::create(HDC compatible_with) {
  reset();
  dc_ = ::CreateCompatibleDC(compatible_with);
  return dc_ != nullptr;
}

// Maps an object to its index in originals_; both pen types share one slot because a DC holds one
// pen.
int memory_dc::slot_of(HGDIOBJ obj) {
  switch (::GetObjectType(obj)) {
    case OBJ_BITMAP:
      return 0;
    case OBJ_FONT:
      return 1;
    case OBJ_BRUSH:
      return 2;
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return 3;
    default:
      return -1;
  }
}

HGDIOBJ memory_dc::select(HGDIOBJ obj) {
  if (dc_ == nullptr || obj == nullptr) return nullptr;
  const int slot = slot_of(obj);
  if (slot < 0) return nullptr;  // regions are copied by SelectObject, nothing to restore
  HGDIOBJ old = ::SelectObject(dc_, obj);
  if (old == nullptr || old == HGDI_ERROR) return nullptr;
  // Only the first displaced object is kept: after selecting bitmap A and then B, the slot still
  // holds the DC's own bitmap, not A.
  if (originals_[slot] == nullptr) originals_[slot] = old;
  return old;
}

void memory_dc::restore() {
  if (dc_ == nullptr) return;
  for (HGDIOBJ& original : originals_) {
    if (original) ::SelectObject(dc_, original);
    // Cleared so that the next select records an original afresh.
    original = nullptr;
  }
}

void memory_dc::reset() {
  if (dc_ == nullptr) return;
  restore();
  ::DeleteDC(dc_);
  dc_ = nullptr;
}

}  // namespace win
