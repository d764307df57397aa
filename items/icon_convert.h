#pragma once
// Conversions of shell pictures (HBITMAP, HICON) into the pictures the boxes draw: GDI+ bitmaps for the GDI
// path, WIC bitmap sources (32bppPBGRA) for the Direct2D path. GDI+ must be started by the caller.
//
// A 32-bit picture's alpha decides how it is read: every alpha byte 0 -> opaque colours; some alpha byte
// smaller than a colour byte of its pixel -> straight alpha; otherwise premultiplied alpha.
#include <windows.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <cstddef>
#include <memory>

#include "win/com.h"

enum class alpha_kind { none, straight, premultiplied };

// Scans pixels in B, G, R, A byte order.
alpha_kind scan_alpha(const BYTE* bgra, std::size_t pixel_count);

// The alpha handling a WIC bitmap made from this HBITMAP gets: WICBitmapIgnoreAlpha for pictures of other
// depths and for alpha all 0, WICBitmapUseAlpha for straight alpha or unreadable pixels,
// WICBitmapUsePremultipliedAlpha otherwise.
WICBitmapAlphaChannelOption wic_alpha_option(HBITMAP bitmap);

// Empty / null results on any failure. The inputs stay owned by the caller.
std::shared_ptr<Gdiplus::Bitmap> hbitmap_to_bitmap(HBITMAP bitmap);
std::shared_ptr<Gdiplus::Bitmap> hicon_to_bitmap(HICON icon);
win::com_ptr<IWICBitmapSource> hbitmap_to_wic(IWICImagingFactory* factory, HBITMAP bitmap);
win::com_ptr<IWICBitmapSource> hicon_to_wic(IWICImagingFactory* factory, HICON icon);
