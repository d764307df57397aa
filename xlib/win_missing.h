#pragma once
// What the MinGW-w64 headers and import libraries lack for the drawing code of this library, supplied in one
// place: GUIDs that are declared but never defined, and entry points that are not in the import libraries and
// are therefore looked up in the system DLL at run time.
#include <windows.h>

namespace win_missing {

// The GDI+ 1.1 Blur effect {633C80A4-1843-482B-9EF2-BE2834C5FDD4} (gdipluseffects.h declares BlurEffectGuid
// but no MinGW library defines it).
extern const GUID blur_effect_guid;

// Direct2D's Gaussian blur effect {1FEB6D69-2FE6-4AC9-8C58-1D7F93E7A6A5}.
extern const GUID d2d_gaussian_blur;

// WIC's 32-bit premultiplied BGRA pixel format {6FDDC324-4E03-4BFE-B185-3D77768DC910}.
extern const GUID wic_format_32bpp_pbgra;

// The WIC imaging factory class {CACAF262-9370-4615-A13B-9F5539DA4C0A}.
extern const GUID wic_imaging_factory_clsid;

// DrawShadowText of comctl32.dll (version 6), found on first use. Null when the DLL or the entry point is
// missing; the lookup is made once per process.
using draw_shadow_text_fn = int(WINAPI*)(HDC, LPCWSTR, UINT, RECT*, DWORD, COLORREF, COLORREF, int, int);
draw_shadow_text_fn draw_shadow_text();

// D2D1MakeRotateMatrix of d2d1.dll, found on first use; null when missing.
struct d2d_point {
  float x, y;
};
struct d2d_matrix {
  float m11, m12, m21, m22, dx, dy;
};
using make_rotate_matrix_fn = void(WINAPI*)(float angle, d2d_point center, d2d_matrix* matrix);
make_rotate_matrix_fn make_rotate_matrix();

// D2D1CreateFactory of d2d1.dll, found on first use; null when missing. (Looked up so that the library and
// its tests need no import library for d2d1.)
using d2d_create_factory_fn = HRESULT(WINAPI*)(int type, REFIID riid, const void* options, void** factory);
d2d_create_factory_fn d2d_create_factory();

}  // namespace win_missing
