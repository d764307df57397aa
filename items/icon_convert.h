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

// True when a 32-bit picture shows nothing: every byte of every pixel is 0. Read with the rule above such a
// picture is either fully transparent or, without alpha, a black square; neither is worth showing.
bool pixels_blank(const BYTE* bgra, std::size_t pixel_count);

// Whether a picture of width x height can stand for an item asked at `requested` pixels: it must reach a
// quarter of the requested edge (rounded up) in both edges, or with `longer_edge_only` (thumbnails, which keep
// their aspect) in its longer edge, and no edge may be empty.
bool picture_size_usable(int width, int height, int requested, bool longer_edge_only);

// A shell picture worth showing: readable, of a usable size (above) and not blank. A picture that is not
// 32 bits per pixel is only checked for its size.
bool hbitmap_usable(HBITMAP bitmap, int requested, bool longer_edge_only);
// An icon worth showing: its colour picture can be read and is not blank (its size is the shell's own).
bool hicon_usable(HICON icon);

// The alpha handling a WIC bitmap made from this HBITMAP gets: WICBitmapIgnoreAlpha for pictures of other
// depths and for alpha all 0, WICBitmapUseAlpha for straight alpha or unreadable pixels,
// WICBitmapUsePremultipliedAlpha otherwise.
WICBitmapAlphaChannelOption wic_alpha_option(HBITMAP bitmap);

// Empty / null results on any failure. The inputs stay owned by the caller.
std::shared_ptr<Gdiplus::Bitmap> hbitmap_to_bitmap(HBITMAP bitmap);
std::shared_ptr<Gdiplus::Bitmap> hicon_to_bitmap(HICON icon);
win::com_ptr<IWICBitmapSource> hbitmap_to_wic(IWICImagingFactory* factory, HBITMAP bitmap);
win::com_ptr<IWICBitmapSource> hicon_to_wic(IWICImagingFactory* factory, HICON icon);
