/*
 * Finds, decodes and draws picture strips through two separate back ends. load() only records what
 * to show; the first use reads the bytes and decodes them, into a GDI+ image for a device context,
 * or into WIC pixels and from those a Direct2D bitmap for a render target. The WIC pixels do not
 * depend on a device, so a new render target costs an upload but no second decode. Pictures
 * holding a Direct2D bitmap are listed in one process-wide set, through which
 * x_drop_device_bitmaps lets go of what was made for a given target.
 */
#include "xlib/xbitmap.h"

#include <gdiplus.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <set>
#include <vector>

#include "win/gdi.h"
#include "xlib/win_missing.h"
#include "xlib/xd2d_target.h"
#include "xlib/xpaint.h"
#include "xlib/xservices.h"

namespace {

// Starts as the program's folder with its trailing separator, "C:\app\x.exe" giving "C:\app\", and
// stays so until set_image_root writes over it. A module path without a separator gives an empty
// root.
std::wstring& root_storage() {
  static std::wstring root = [] {
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
  }();
  return root;
}

// The bytes of an image through the library's services (the program's archive, or the disk).
bool read_image(const std::wstring& path, std::string& bytes) { return x_services().read_resource(path, bytes); }

// Decodes an image with GDI+ into a copy that owns its pixels; null when the bytes are no image.
std::shared_ptr<Gdiplus::Image> decode_gdiplus(const std::string& bytes) {
  if (!x_gdiplus_started() || bytes.empty() || bytes.size() > 64u * 1024 * 1024) return nullptr;
  win::com_ptr<IStream> mem;
  mem.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!mem) return nullptr;
  // GDI+ may read from the stream for as long as the image lives; mem is declared first so that
  // the image is destroyed before it.
  std::shared_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(mem.Get()));
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return nullptr;
  // Keep a copy that owns its pixels (the stream goes away).
  std::shared_ptr<Gdiplus::Bitmap> copy(new Gdiplus::Bitmap(image->GetWidth(), image->GetHeight(),
                                                            PixelFormat32bppPARGB));
  if (copy->GetLastStatus() != Gdiplus::Ok) return nullptr;
  {
    // The inner block ends the Graphics before the copy is handed out. Width and height are passed
    // so that the picture is copied pixel for pixel; without them GDI+ would scale it by its
    // stored resolution.
    Gdiplus::Graphics g(copy.get());
    g.DrawImage(image.get(), 0, 0, image->GetWidth(), image->GetHeight());
  }
  return copy;
}

// The bytes of the image at `percent`: its high-DPI copy above 100 percent when there is one, else the plain one.
bool read_scaled_image(const std::wstring& path, int percent, std::string& bytes) {
  return (percent > 100 && read_image(x_dpi_image_path(path), bytes)) || read_image(path, bytes);
}

IWICImagingFactory* wic() { return x_wic_factory(); }

// The pictures that hold a Direct2D bitmap, so that a target made anew can take back what was made for it.
std::set<xbitmap*>& device_holders() {
  static auto* holders = new std::set<xbitmap*>;  // kept past the end: pictures of other statics leave it last
  return *holders;
}

}  // namespace

// Gathers the pictures first because release_device_bitmap erases them from the set being walked,
// which would invalidate the loop's iterator.
void x_drop_device_bitmaps(std::uint64_t target) {
  std::vector<xbitmap*> made_for;
  for (xbitmap* b : device_holders())
    if (b->device_target() == target) made_for.push_back(b);
  for (xbitmap* b : made_for) b->release_device_bitmap();
}

size_t x_device_bitmap_count() { return device_holders().size(); }

// The services are asked on each call, so a factory they offer later takes precedence over the one
// kept here.
IWICImagingFactory* x_wic_factory() {
  if (IWICImagingFactory* f = x_services().wic_factory()) return f;
  // Made on first use when the toolkit offers none; a failure (COM not ready yet) is tried again later.
  static win::com_ptr<IWICImagingFactory> own;
  if (!own)
    ::CoCreateInstance(win_missing::wic_imaging_factory_clsid, nullptr, CLSCTX_INPROC_SERVER,
                       __uuidof(IWICImagingFactory), reinterpret_cast<void**>(own.GetAddressOf()));
  return own.Get();
}

std::shared_ptr<Gdiplus::Image> x_decode_picture(const std::string& bytes) { return decode_gdiplus(bytes); }

// The static's initializer runs once even when threads race for it, and a failed start is
// remembered as well.
bool x_gdiplus_started() {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;  // kept for the process
  }();
  return started;
}

// Looks for "/" before "\", so a mixed path such as "C:\app\desktop/menu.png" gives
// "C:\app\desktop/dpi@250/menu.png". A bare file name comes back unchanged.
std::wstring x_dpi_image_path(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  if (slash != std::wstring::npos) return path.substr(0, slash) + L"/dpi@250" + path.substr(slash);
  slash = path.rfind(L'\\');
  if (slash != std::wstring::npos) return path.substr(0, slash) + L"\\dpi@250" + path.substr(slash);
  return path;
}

void xbitmap::set_image_root(const std::wstring& root) {
  std::wstring r = root;
  if (!r.empty() && r.back() != L'\\' && r.back() != L'/') r += L'\\';
  root_storage() = r;
}

const std::wstring& xbitmap::image_root() { return root_storage(); }

// The picture must leave the set of holders here: a pointer left in it would be followed by the
// next x_drop_device_bitmaps.
xbitmap::~xbitmap() {
  release_device_bitmap();
  if (icon_) ::DeleteObject(icon_);
}

// Clears the bitmap together with both marks of its origin and the entry in the set, so that a
// listed picture is one that has a bitmap. wic_image_ stays for the next upload.
void xbitmap::release_device_bitmap() {
  d2d_bitmap_.Reset();
  d2d_target_ = 0;
  d2d_made_on_ = nullptr;
  device_holders().erase(this);
}

std::wstring xbitmap::full_path() const {
  if (full_path_) return name_;
  return image_root() + L"desktop/" + name_;
}

// Opens nothing, so a missing file shows up only when a later draw or size query fails. The
// decoded forms of both back ends are dropped, or one of them would go on drawing the old picture.
int xbitmap::load(const std::wstring& name, int percent, int frames, bool full_path) {
  name_ = name;
  bytes_.reset();
  frames_ = frames < 1 ? 1 : frames;
  full_path_ = full_path;
  image_.reset();
  release_device_bitmap();
  wic_image_.Reset();
  percent_ = percent;
  return 1;
}

// Leaves name_ alone, and decoding refuses an empty name. Without a decoded image, image_ becomes
// null and the first GDI+ use decodes the bytes.
void xbitmap::set_bytes(std::string bytes, std::shared_ptr<Gdiplus::Image> decoded) {
  bytes_ = std::make_shared<const std::string>(std::move(bytes));
  image_ = std::move(decoded);
  release_device_bitmap();
  wic_image_.Reset();
}

// Integer division drops leftover columns on the right: 72 pixels in 3 frames give 24 each, so
// index 2 covers 48 to 72, and a width of 73 gives the same. The index is not checked against
// frames.
RECT xbitmap::frame_rect(int image_cx, int image_cy, int frames, int index) {
  int fw = image_cx / (frames < 1 ? 1 : frames);
  return RECT{index * fw, 0, (index + 1) * fw, image_cy};
}

// Bytes given through set_bytes win over the file, with no fallback to it. A failure is not
// remembered, so the next call tries again.
bool xbitmap::ensure_gdiplus_image() {
  if (image_) return true;
  if (name_.empty()) return false;
  if (bytes_) {
    image_ = decode_gdiplus(*bytes_);
    return image_ != nullptr;
  }
  const std::wstring path = full_path();
  std::string bytes;
  if (percent_ > 100 && read_image(x_dpi_image_path(path), bytes)) image_ = decode_gdiplus(bytes);
  // The plain image stands in for a missing (or broken) high-DPI copy.
  if (!image_ && read_image(path, bytes)) image_ = decode_gdiplus(bytes);
  return image_ != nullptr;
}

SIZE xbitmap::image_size() {
  if (!ensure_gdiplus_image()) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(image_->GetWidth()), static_cast<LONG>(image_->GetHeight())};
}

bool xbitmap::ensure_d2d_bitmap(ID2D1RenderTarget* rt) {
  // A bitmap belongs to the device of the target that made it: another target (the quick box's, or one made
  // anew after the device was lost) gets its own.
  const std::uint64_t target = x_current_d2d_target();
  // Inside a target's paint the serial decides: a bitmap made for 7 is reused under 7 and made
  // anew under 8. With serial 0 the render target's address has to match instead.
  if (d2d_bitmap_ && (target ? d2d_target_ == target : d2d_target_ == 0 && d2d_made_on_ == rt)) return true;
  release_device_bitmap();
  if (name_.empty() || !wic()) return false;
  if (!wic_image_) {
    // The shared bytes as they are (a picture may be 64 MB): the stream only reads them.
    std::string read;
    // read has to live until the pixels are made below, since the WIC stream refers to this memory
    // and does not copy it.
    if (!bytes_ && !read_scaled_image(full_path(), percent_, read)) return false;
    const std::string& bytes = bytes_ ? *bytes_ : read;
    win::com_ptr<IWICStream> stream;
    win::com_ptr<IWICBitmapDecoder> decoder;
    if (FAILED(wic()->CreateStream(stream.GetAddressOf())) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))) ||
        FAILED(wic()->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                              decoder.GetAddressOf())))
      return false;
    win::com_ptr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.GetAddressOf()))) return false;
    win::com_ptr<IWICFormatConverter> conv;
    // Direct2D takes WIC pixels only in certain formats, so palettes and straight alpha are
    // converted to 32-bit premultiplied BGRA here.
    if (FAILED(wic()->CreateFormatConverter(conv.GetAddressOf())) ||
        FAILED(conv->Initialize(frame.Get(), win_missing::wic_format_32bpp_pbgra, WICBitmapDitherTypeNone, nullptr,
                                0.0, WICBitmapPaletteTypeCustom)))
      return false;
    // Decoded now, while the bytes are still there.
    win::com_ptr<IWICBitmap> pixels;
    if (FAILED(wic()->CreateBitmapFromSource(conv.Get(), WICBitmapCacheOnLoad, pixels.GetAddressOf()))) return false;
    wic_image_ = pixels;
  }
  if (FAILED(rt->CreateBitmapFromWicBitmap(wic_image_.Get(), nullptr, d2d_bitmap_.GetAddressOf())) || !d2d_bitmap_) {
    d2d_bitmap_.Reset();
    return false;
  }
  d2d_target_ = target;
  d2d_made_on_ = target ? nullptr : rt;
  device_holders().insert(this);
  return true;
}

bool xbitmap::draw(HDC dc, ID2D1RenderTarget* rt, int index, const RECT& dst, BYTE alpha, int radius,
                   const RECT* clip) {
  if (rt) {
    if (!ensure_d2d_bitmap(rt)) return false;
    D2D1_SIZE_U px = d2d_bitmap_->GetPixelSize();
    RECT s = frame_rect(static_cast<int>(px.width), static_cast<int>(px.height), frames_, index);
    D2D1_RECT_F src{float(s.left), float(s.top), float(s.right), float(s.bottom)};
    D2D1_RECT_F d{float(dst.left), float(dst.top), float(dst.right), float(dst.bottom)};
    float opacity = alpha / 255.f;
    if (clip) {
      win::com_ptr<ID2D1Factory> factory;
      rt->GetFactory(factory.GetAddressOf());
      win::com_ptr<ID2D1RoundedRectangleGeometry> geometry;
      D2D1_ROUNDED_RECT rr{{float(clip->left), float(clip->top), float(clip->right), float(clip->bottom)},
                           float(radius), float(radius)};
      win::com_ptr<ID2D1Layer> layer;
      if (factory && SUCCEEDED(factory->CreateRoundedRectangleGeometry(&rr, geometry.GetAddressOf())) &&
          SUCCEEDED(rt->CreateLayer(nullptr, layer.GetAddressOf()))) {
        D2D1_LAYER_PARAMETERS lp{{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}, geometry.Get(),
                                 D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}, 1.f, nullptr,
                                 D2D1_LAYER_OPTIONS_NONE};
        rt->PushLayer(&lp, layer.Get());
        rt->DrawBitmap(d2d_bitmap_.Get(), &d, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &src);
        rt->PopLayer();
        return true;
      }
    }
    // Also reached when the geometry or the layer could not be made: the picture is then drawn
    // unclipped rather than not at all.
    rt->DrawBitmap(d2d_bitmap_.Get(), &d, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &src);
    return true;
  }
  if (!dc || !ensure_gdiplus_image()) return false;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  RECT s = frame_rect(static_cast<int>(image_->GetWidth()), static_cast<int>(image_->GetHeight()), frames_, index);
  // Only the alpha entry differs from the identity matrix: alpha 128 multiplies each pixel's
  // opacity by 128/255, about 0.5.
  Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, alpha / 255.f, 0},
                             {0, 0, 0, 0, 1}}};
  Gdiplus::ImageAttributes attributes;
  attributes.SetColorMatrix(&m, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
  if (clip) {
    Gdiplus::GraphicsPath path;
    add_rounded_rect_path(*clip, radius * 2, path);
    g.SetClip(&path, Gdiplus::CombineModeReplace);
  }
  Gdiplus::Rect d(dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top);
  Gdiplus::Status st = g.DrawImage(image_.get(), d, s.left, s.top, s.right - s.left, s.bottom - s.top,
                                   Gdiplus::UnitPixel, &attributes);
  g.ResetClip();
  return st == Gdiplus::Ok;
}

// Goes through the GDI+ path, as the result is a plain GDI bitmap. A successful call with another
// size deletes the earlier handle, so callers must not hold on to it or delete it themselves.
HBITMAP xbitmap::icon_bitmap(int size) {
  if (!ensure_gdiplus_image()) return nullptr;
  if (icon_ && size == icon_size_) return icon_;
  void* bits = nullptr;
  HBITMAP bmp = create_dib(size, size, true, &bits);
  if (bmp) {
    win::memory_dc mem(nullptr);
    mem.select(bmp);
    draw(mem.get(), nullptr, 0, RECT{0, 0, size, size}, 255, 0, nullptr);
    mem.restore();
    if (icon_) ::DeleteObject(icon_);
    icon_ = bmp;
    icon_size_ = size;
  }
  return icon_;
}
