/*
 * Turns encoded image bytes or files into shared image objects by two routes: GDI+ decodes
 * straight into a pixel array the image owns, while WIC leaves an open decoder in the image for
 * its users. A process-wide GDI+ token gates the first route, so StartGdiplus has to succeed
 * before Decode can give anything but null. A failed step returns null, and the half-built image
 * is released by its shared_ptr.
 */
#include "ui/image.h"

#include <shlwapi.h>

#include <cstring>

#include "ui/gdiplus_api.h"

namespace ui {

namespace {
// Zero means not started. There is no count of starts, so a single StopGdiplus ends GDI+ however
// often StartGdiplus was called.
ULONG_PTR g_gdiplus_token = 0;

// The size of a decoder's first frame; `width` and `height` stay as they are when it cannot be read.
void FirstFrameSize(IWICBitmapDecoder* decoder, int& width, int& height) {
  win::com_ptr<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (SUCCEEDED(decoder->GetFrame(0, frame.GetAddressOf())) && SUCCEEDED(frame->GetSize(&w, &h))) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  }
}
}  // namespace

bool StartGdiplus() {
  if (g_gdiplus_token != 0) return true;
  Gdiplus::GdiplusStartupInput input;
  return Gdiplus::GdiplusStartup(&g_gdiplus_token, &input, nullptr) == Gdiplus::Ok;
}

void StopGdiplus() {
  if (g_gdiplus_token == 0) return;
  Gdiplus::GdiplusShutdown(g_gdiplus_token);
  g_gdiplus_token = 0;
}

bool IsGdiplusRunning() { return g_gdiplus_token != 0; }

// The bitmap has to go before the members do, because it points into pixels_.
ImageInfo::~ImageInfo() {
  // Without GDI+ the wrapper cannot be freed through it any more; it is left to the process's end.
  if (bitmap_ != nullptr && IsGdiplusRunning()) delete bitmap_;
}

std::shared_ptr<ImageInfo> ImageInfo::Decode(const std::wstring& path, std::string_view bytes) {
  // The size is checked before the cast to the 32-bit length below, which would cut off larger
  // values.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF || !IsGdiplusRunning()) return nullptr;
  win::com_ptr<IStream> stream;
  stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!stream) return nullptr;
  // Declared after the stream so that it is destroyed first: GDI+ may read from the stream for as
  // long as the bitmap lives.
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.Get()));
  if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok) return nullptr;
  const int w = static_cast<int>(decoded->GetWidth());
  const int h = static_cast<int>(decoded->GetHeight());
  // The limit keeps the buffer at 16384 x 16384 x 4 bytes, or 1 GiB, at the most.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  auto image = std::make_shared<ImageInfo>();
  image->path_ = path;
  image->width_ = w;
  image->height_ = h;
  image->pixels_.assign(static_cast<size_t>(w) * h, 0);
  Gdiplus::BitmapData data{};
  data.Width = w;
  data.Height = h;
  // Rows are packed without padding: a width of 100 gives 400 bytes a row.
  data.Stride = w * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = image->pixels_.data();
  Gdiplus::Rect rect(0, 0, w, h);
  // With the user buffer flag GDI+ converts into data.Scan0 instead of a buffer of its own, so the
  // pixels outlive the decoded bitmap.
  if (decoded->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                        PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
    return nullptr;
  decoded->UnlockBits(&data);
  return image;
}

std::shared_ptr<ImageInfo> ImageInfo::FromWIC(const std::wstring& path, IWICImagingFactory* factory,
                                              std::string bytes) {
  if (factory == nullptr || bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  auto image = std::make_shared<ImageInfo>();
  image->path_ = path;
  // The bytes move into the image before the stream is made, because InitializeFromMemory does not
  // copy them. They must stay unchanged while the stream is in use.
  image->wic_bytes_ = std::move(bytes);
  if (FAILED(factory->CreateStream(image->wic_stream_.GetAddressOf()))) return nullptr;
  if (FAILED(image->wic_stream_->InitializeFromMemory(reinterpret_cast<BYTE*>(image->wic_bytes_.data()),
                                                      static_cast<DWORD>(image->wic_bytes_.size()))))
    return nullptr;
  if (FAILED(factory->CreateDecoderFromStream(image->wic_stream_.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                              image->decoder_.GetAddressOf())))
    return nullptr;
  // An unreadable frame size is no failure here: the image is returned with 0 x 0.
  FirstFrameSize(image->decoder_.Get(), image->width_, image->height_);
  return image;
}

std::shared_ptr<ImageInfo> ImageInfo::FromWICFile(const std::wstring& path, const std::wstring& file,
                                                  IWICImagingFactory* factory) {
  if (factory == nullptr) return nullptr;
  auto image = std::make_shared<ImageInfo>();
  image->path_ = path;
  if (FAILED(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                image->decoder_.GetAddressOf())))
    return nullptr;
  FirstFrameSize(image->decoder_.Get(), image->width_, image->height_);
  return image;
}

Gdiplus::Bitmap* ImageInfo::GetBitmap() {
  if (bitmap_ != nullptr) return bitmap_;
  if (pixels_.empty() || !IsGdiplusRunning()) return nullptr;
  // This constructor does not copy the pixels, so pixels_ must not be resized while the bitmap
  // exists.
  bitmap_ = new Gdiplus::Bitmap(width_, height_, width_ * 4, PixelFormat32bppPARGB,
                                reinterpret_cast<BYTE*>(pixels_.data()));
  if (bitmap_->GetLastStatus() != Gdiplus::Ok) {
    delete bitmap_;
    bitmap_ = nullptr;
  }
  return bitmap_;
}

}  // namespace ui
