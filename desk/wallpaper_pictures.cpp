#include "desk/wallpaper_pictures.h"

#include <d2d1.h>
#include <gdiplus.h>

#include <vector>

#include "desk/wallpaper_geometry.h"
#include "desk/wallpaper_source.h"
#include "win/gdi.h"
#include "xlib/win_missing.h"
#include "xlib/xbitmap.h"

namespace desk {

namespace {

// ---- GDI+ ----

void draw_gdi(Gdiplus::Graphics& g, Gdiplus::Image* picture, const std::vector<wallpaper_draw>& draws) {
  // Edge pixels are repeated, not faded into transparency, where a scaled picture is sampled at its border.
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  for (const wallpaper_draw& d : draws) {
    const Gdiplus::Rect target(d.target.left, d.target.top, d.target.right - d.target.left,
                               d.target.bottom - d.target.top);
    g.DrawImage(picture, target, d.source.left, d.source.top, d.source.right - d.source.left,
                d.source.bottom - d.source.top, Gdiplus::UnitPixel, &attributes);
  }
}

// A 32-bit ARGB GDI+ bitmap drawing straight on the pixels of a top-down DIB section, which it owns.
wallpaper_picture dib_canvas(SIZE size) {
  void* bits = nullptr;
  auto dib = std::make_shared<win::unique_hbitmap>(win::create_dib_section32(nullptr, size.cx, -size.cy, &bits));
  if (!*dib || !bits) return {};
  auto* bitmap = new Gdiplus::Bitmap(size.cx, size.cy, size.cx * 4, PixelFormat32bppARGB, static_cast<BYTE*>(bits));
  // The bitmap goes before the pixels it draws on.
  std::shared_ptr<Gdiplus::Bitmap> canvas(bitmap, [dib](Gdiplus::Bitmap* b) { delete b; });
  if (canvas->GetLastStatus() != Gdiplus::Ok) return {};
  wallpaper_picture out;
  out.gdi_pixels = dib->get();
  out.gdi = std::move(canvas);
  return out;
}

void prepare(Gdiplus::Graphics& g) {
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
}

// ---- Direct2D ----

// A factory of the calling thread's own: the pieces are rendered on the renderer's lane, and the drawing layer's
// factory is single-threaded, the UI thread's.
win::com_ptr<ID2D1Factory> own_d2d_factory() {
  win::com_ptr<ID2D1Factory> factory;
  if (auto create = win_missing::d2d_create_factory()) {
    create(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
           reinterpret_cast<void**>(factory.GetAddressOf()));
  }
  return factory;
}

D2D1_RECT_F float_rect(const RECT& r) {
  return D2D1_RECT_F{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                     static_cast<float>(r.bottom)};
}

void draw_d2d(ID2D1RenderTarget* rt, ID2D1Bitmap* picture, const std::vector<wallpaper_draw>& draws) {
  for (const wallpaper_draw& d : draws) {
    const D2D1_RECT_F target = float_rect(d.target);
    const D2D1_RECT_F source = float_rect(d.source);
    rt->DrawBitmap(picture, &target, 1.f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &source);
  }
}

// Frame 0 of the file as 32-bit premultiplied BGRA, made into a bitmap of `rt`; null when it cannot be decoded.
win::com_ptr<ID2D1Bitmap> decode_d2d(IWICImagingFactory* wic, ID2D1RenderTarget* rt, const std::wstring& path) {
  win::com_ptr<IWICBitmapDecoder> decoder;
  win::com_ptr<IWICBitmapFrameDecode> frame;
  win::com_ptr<IWICFormatConverter> converter;
  win::com_ptr<ID2D1Bitmap> bitmap;
  if (FAILED(wic->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            decoder.GetAddressOf())) ||
      FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(wic->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(frame.Get(), win_missing::wic_format_32bpp_pbgra, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
      FAILED(rt->CreateBitmapFromWicBitmap(converter.Get(), nullptr, bitmap.GetAddressOf()))) {
    return {};
  }
  return bitmap;
}

class default_pictures : public Iwallpaper_pictures {
 public:
  wallpaper_picture render(const wallpaper_request& request, int backend) override {
    if (backend != kWallpaperD2d) return render_wallpaper_gdi(request);
    wallpaper_picture out;
    out.wic = render_wallpaper_d2d(request);
    if (!out.wic) return {};
    out.size = request.size;
    out.background = ::GetSysColor(COLOR_BACKGROUND);
    out.area = RECT{0, 0, request.size.cx, request.size.cy};
    return out;
  }
};

}  // namespace

wallpaper_picture render_wallpaper_gdi(const wallpaper_request& request) {
  const SIZE piece = request.size;
  if (piece.cx <= 0 || piece.cy <= 0 || !x_gdiplus_started()) return {};
  wallpaper_picture out;
  out.size = piece;
  out.background = ::GetSysColor(COLOR_BACKGROUND);
  if (!wallpaper_file_exists(request.path)) return out;
  std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromFile(request.path.c_str()));
  if (!picture || picture->GetLastStatus() != Gdiplus::Ok || picture->GetWidth() == 0) return out;
  const SIZE size{static_cast<LONG>(picture->GetWidth()), static_cast<LONG>(picture->GetHeight())};
  // Only the part the picture covers gets pixels of its own; the rest of the piece is the colour.
  const RECT whole{0, 0, piece.cx, piece.cy};
  RECT area{};
  for (const wallpaper_draw& d : wallpaper_draws(piece, size, request.style, request.upper_third_crop)) {
    ::UnionRect(&area, &area, &d.target);
  }
  if (!::IntersectRect(&area, &area, &whole)) return out;
  wallpaper_picture canvas = dib_canvas(SIZE{area.right - area.left, area.bottom - area.top});
  if (!canvas.gdi) return {};
  out.gdi = std::move(canvas.gdi);
  out.gdi_pixels = canvas.gdi_pixels;
  out.area = area;
  Gdiplus::Graphics g(out.gdi.get());
  if (g.GetLastStatus() != Gdiplus::Ok) return {};
  const COLORREF background = out.background;
  g.Clear(Gdiplus::Color(255, GetRValue(background), GetGValue(background), GetBValue(background)));
  prepare(g);
  g.TranslateTransform(static_cast<Gdiplus::REAL>(-area.left), static_cast<Gdiplus::REAL>(-area.top));
  if (request.style == kWallpaperTile) {
    const SIZE block = tile_block(size);
    if (block.cx != size.cx || block.cy != size.cy) {
      Gdiplus::Bitmap tiles(block.cx, block.cy, PixelFormat32bppARGB);
      Gdiplus::Graphics tg(&tiles);
      if (tiles.GetLastStatus() == Gdiplus::Ok && tg.GetLastStatus() == Gdiplus::Ok) {
        prepare(tg);
        tg.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        draw_gdi(tg, picture.get(), wallpaper_draws(block, size, kWallpaperTile, request.upper_third_crop));
        draw_gdi(g, &tiles, wallpaper_draws(piece, block, kWallpaperTile, request.upper_third_crop));
        return out;
      }
    }
  }
  draw_gdi(g, picture.get(), wallpaper_draws(piece, size, request.style, request.upper_third_crop));
  return out;
}

win::com_ptr<IWICBitmapSource> render_wallpaper_d2d(const wallpaper_request& request) {
  const SIZE piece = request.size;
  IWICImagingFactory* wic = x_wic_factory();  // free-threaded
  const win::com_ptr<ID2D1Factory> factory = own_d2d_factory();
  if (piece.cx <= 0 || piece.cy <= 0 || !wic || !factory) return {};
  win::com_ptr<IWICBitmap> canvas;
  if (FAILED(wic->CreateBitmap(piece.cx, piece.cy, win_missing::wic_format_32bpp_pbgra, WICBitmapCacheOnLoad,
                               canvas.GetAddressOf()))) {
    return {};
  }
  D2D1_RENDER_TARGET_PROPERTIES properties{};
  properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
  properties.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  properties.dpiX = properties.dpiY = 96.f;
  properties.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
  properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
  win::com_ptr<ID2D1RenderTarget> rt;
  if (FAILED(factory->CreateWicBitmapRenderTarget(canvas.Get(), &properties, rt.GetAddressOf()))) return {};
  rt->BeginDraw();
  const COLORREF background = ::GetSysColor(COLOR_BACKGROUND);
  const D2D1_COLOR_F fill{GetRValue(background) / 255.f, GetGValue(background) / 255.f,
                          GetBValue(background) / 255.f, 1.f};
  rt->Clear(&fill);
  win::com_ptr<ID2D1Bitmap> picture;
  if (wallpaper_file_exists(request.path)) picture = decode_d2d(wic, rt.Get(), request.path);
  if (picture) {
    const D2D1_SIZE_U pixels = picture->GetPixelSize();
    const SIZE size{static_cast<LONG>(pixels.width), static_cast<LONG>(pixels.height)};
    const SIZE block = tile_block(size);
    win::com_ptr<ID2D1BitmapRenderTarget> tiles;
    win::com_ptr<ID2D1Bitmap> tiled;
    const D2D1_SIZE_F block_size{static_cast<float>(block.cx), static_cast<float>(block.cy)};
    const D2D1_SIZE_U block_pixels{static_cast<UINT32>(block.cx), static_cast<UINT32>(block.cy)};
    if (request.style == kWallpaperTile && (block.cx != size.cx || block.cy != size.cy) &&
        SUCCEEDED(rt->CreateCompatibleRenderTarget(&block_size, &block_pixels, nullptr,
                                                   D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE,
                                                   tiles.GetAddressOf()))) {
      tiles->BeginDraw();
      draw_d2d(tiles.Get(), picture.Get(), wallpaper_draws(block, size, kWallpaperTile, request.upper_third_crop));
      if (SUCCEEDED(tiles->EndDraw()) && SUCCEEDED(tiles->GetBitmap(tiled.GetAddressOf()))) {
        draw_d2d(rt.Get(), tiled.Get(), wallpaper_draws(piece, block, kWallpaperTile, request.upper_third_crop));
      }
    }
    if (!tiled) draw_d2d(rt.Get(), picture.Get(), wallpaper_draws(piece, size, request.style, request.upper_third_crop));
  }
  if (FAILED(rt->EndDraw())) return {};
  return canvas;
}

std::shared_ptr<Iwallpaper_pictures> default_wallpaper_pictures() { return std::make_shared<default_pictures>(); }

}  // namespace desk
