#include "xlib/win_missing.h"

#include "xlib/xutil.h"

namespace win_missing {

const GUID blur_effect_guid = {0x633c80a4, 0x1843, 0x482b, {0x9e, 0xf2, 0xbe, 0x28, 0x34, 0xc5, 0xfd, 0xd4}};
const GUID d2d_gaussian_blur = {0x1feb6d69, 0x2fe6, 0x4ac9, {0x8c, 0x58, 0x1d, 0x7f, 0x93, 0xe7, 0xa6, 0xa5}};
const GUID wic_format_32bpp_pbgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};
const GUID wic_imaging_factory_clsid = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

namespace {

// An entry point of a system DLL: the module the process has loaded already, or else the DLL loaded from the
// system folder only (never from the program's or the current folder) and kept for the life of the process.
FARPROC system_proc(const wchar_t* dll, const char* name) {
  HMODULE module = ::GetModuleHandleW(dll);
  if (!module) module = load_system_library(dll);
  return module ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace

draw_shadow_text_fn draw_shadow_text() {
  static const draw_shadow_text_fn fn =
      reinterpret_cast<draw_shadow_text_fn>(system_proc(L"comctl32.dll", "DrawShadowText"));
  return fn;
}

make_rotate_matrix_fn make_rotate_matrix() {
  static const make_rotate_matrix_fn fn =
      reinterpret_cast<make_rotate_matrix_fn>(system_proc(L"d2d1.dll", "D2D1MakeRotateMatrix"));
  return fn;
}

d2d_create_factory_fn d2d_create_factory() {
  static const d2d_create_factory_fn fn =
      reinterpret_cast<d2d_create_factory_fn>(system_proc(L"d2d1.dll", "D2D1CreateFactory"));
  return fn;
}

}  // namespace win_missing
