#pragma once
// ui::ImageInfo: one decoded image of the toolkit, shared by everyone who draws it (the image cache of
// GlobalManager holds it weakly).
//
// An image holds either its pixels (decoded once, 32-bit premultiplied BGRA, top-down rows) or a WIC bitmap
// decoder (images loaded for Direct2D), or both. The pixels do not depend on GDI+ staying started: GetBitmap()
// wraps them in a GDI+ bitmap on demand.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/com.h"

namespace Gdiplus {
class Bitmap;
}

namespace ui {

class ImageInfo {
 public:
  ImageInfo() = default;
  ~ImageInfo();
  ImageInfo(const ImageInfo&) = delete;
  ImageInfo& operator=(const ImageInfo&) = delete;

  // Decodes PNG, BMP, JPEG, GIF (first frame), ICO or TIFF bytes with GDI+ (which must be started). Null when the
  // bytes are no image.
  static std::shared_ptr<ImageInfo> Decode(const std::wstring& path, std::string_view bytes);
  // An image that holds a WIC decoder over `bytes` (kept alive with the image). Null on failure.
  static std::shared_ptr<ImageInfo> FromWIC(const std::wstring& path, IWICImagingFactory* factory, std::string bytes);
  // An image that holds a WIC decoder of a file.
  static std::shared_ptr<ImageInfo> FromWICFile(const std::wstring& path, const std::wstring& file,
                                                IWICImagingFactory* factory);

  const std::wstring& GetPath() const { return path_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  bool HasPixels() const { return !pixels_.empty(); }
  // Premultiplied BGRA, GetWidth() × GetHeight() values, rows top-down.
  const uint32_t* GetPixels() const { return pixels_.data(); }
  // A GDI+ bitmap over the pixels, made on first use and owned by the image; null without pixels or GDI+.
  Gdiplus::Bitmap* GetBitmap();
  IWICBitmapDecoder* GetWICDecoder() const { return decoder_.Get(); }

 private:
  std::wstring path_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  Gdiplus::Bitmap* bitmap_ = nullptr;
  std::string wic_bytes_;
  win::com_ptr<IWICStream> wic_stream_;
  win::com_ptr<IWICBitmapDecoder> decoder_;
};

// GDI+ for the toolkit: started by GlobalManager::Startup, stopped by Shutdown. IsGdiplusRunning() tells drawing
// code whether GDI+ calls are allowed.
bool StartGdiplus();
void StopGdiplus();
bool IsGdiplusRunning();

}  // namespace ui
