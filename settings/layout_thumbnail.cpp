#include "settings/layout_thumbnail.h"

#include <windows.h>

#include "frame/atomic_file.h"
#include "frame/shell_windows.h"
#include "ui/gdiplus_api.h"
#include "win/com.h"

namespace settings {

namespace {

bool file_exists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool make_thumbnail(const std::wstring& image, const std::wstring& thumb) {
  if (image.empty() || thumb.empty()) return false;
  Gdiplus::Bitmap source(image.c_str());
  if (source.GetLastStatus() != Gdiplus::Ok || source.GetWidth() == 0 || source.GetHeight() == 0) return false;
  Gdiplus::Bitmap small(kThumbWidth, kThumbHeight, PixelFormat32bppARGB);
  if (small.GetLastStatus() != Gdiplus::Ok) return false;
  {
    Gdiplus::Graphics g(&small);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.DrawImage(&source, Gdiplus::Rect(0, 0, kThumbWidth, kThumbHeight), 0, 0, static_cast<INT>(source.GetWidth()),
                static_cast<INT>(source.GetHeight()), Gdiplus::UnitPixel);
  }
  // Encoded into memory and put in place whole, so a failed save leaves no broken thumbnail that would stay; the
  // layout folder is the user's: its temporary file takes a name no file has.
  const CLSID png = frame::png_encoder_clsid();
  IStream* made = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &made)) || !made) return false;
  const win::com_ptr<IStream> stream = win::adopt(made);
  std::string bytes;
  return small.Save(stream.Get(), &png, nullptr) == Gdiplus::Ok && win::hglobal_stream_bytes(stream.Get(), bytes) &&
         frame::write_file_atomic(thumb, bytes, frame::temp_name::unique);
}

std::wstring layout_picture(const std::wstring& thumb, const std::wstring& image) {
  if (file_exists(thumb) || !file_exists(image)) return thumb;
  return make_thumbnail(image, thumb) ? thumb : image;
}

}  // namespace settings
