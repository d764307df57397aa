/*
 * Turns an item path into icon, thumbnail and overlay pictures on a worker thread while the UI
 * thread only queues and collects. queue() stores the request in requests_ under a unique name and
 * posts that name; run() copies the entry, fills it through extract() and writes it back;
 * finished() removes it and hands it to the listener. That map is shared and guarded by lock_,
 * while the picture caches and shell lookups used by extract() belong to the worker and take no
 * lock. Default icons are made separately on the UI thread, so only the WIC factory is used from
 * both sides.
 */
#include "items/app_icon.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>

#include "items/icon_convert.h"
#include "items/shell_pidl.h"
#include "win/gdi.h"
#include "win/handle.h"

namespace {

// The import libraries of MinGW do not define this interface id.
const IID kIID_IImageList = {0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

// Shared by all app_icon objects, so a task name is not reused within the process. The names are
// plain digits and cannot equal the warm-up task's name.
std::atomic<std::uint64_t> g_request_counter{0};

using create_item_fn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

}  // namespace

app_icon::app_icon() = default;

app_icon::~app_icon() { stop(); }

void app_icon::set_sources(sources replacement) {
  // Only filled members replace the current ones, so a later call can change one source and leave
  // the others alone.
  if (replacement.shell_image) sources_.shell_image = std::move(replacement.shell_image);
  if (replacement.overlay_icon) sources_.overlay_icon = std::move(replacement.overlay_icon);
  if (replacement.shell_icon) sources_.shell_icon = std::move(replacement.shell_icon);
  if (replacement.default_icon) sources_.default_icon = std::move(replacement.default_icon);
  if (replacement.may_have_thumbnail) sources_.may_have_thumbnail = std::move(replacement.may_have_thumbnail);
}

void app_icon::set_wic_factory(IWICImagingFactory* factory) {
  // default_icon_wic() comes here from the UI thread and extract() from the worker; the lock keeps
  // them from creating two factories. The pointer returned is borrowed from factory_.
  std::lock_guard<std::mutex> l(factory_lock_);
  factory_ = factory;
}

IWICImagingFactory* app_icon::wic_factory() {
  std::lock_guard<std::mutex> l(factory_lock_);
  if (!factory_) {
    // A failure leaves factory_ null, so callers get null and the next call tries again. The
    // calling thread must have COM initialised; run() does that for the worker.
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(factory_.GetAddressOf()));
  }
  return factory_.Get();
}

// ---- sizes and keys ----

int app_icon::size_class(int size) {
  if (size <= 0) size = kDefaultIconSize;
  if (size <= 16) return 0;
  if (size <= 32) return 1;
  if (size <= 48) return 2;
  if (size <= 96) return 3;
  // Class 4 is skipped: a size of 100 goes to class 5 and so gets a 256 pixel icon.
  return 5;
}

int app_icon::class_pixels(int size_class) {
  static const int pixels[6] = {16, 32, 48, 96, 128, 256};
  return (size_class >= 0 && size_class < 6) ? pixels[size_class] : kDefaultIconSize;
}

int app_icon::overlay_class(int overlay_size) {
  if (overlay_size < 32) return 0;
  if (overlay_size <= 48) return 1;
  return 2;
}

int app_icon::icon_list_class(int size) {
  if (size <= 16) return 0;
  if (size <= 32) return 1;
  if (size <= 48) return 2;
  return 3;
}

// The key depends on the text alone: class 1 and image 7 give "1-7", hashed as the bytes 31 00 2D
// 00 37 00. Two ints with their signs and the dash need at most 23 characters, so 32 are enough.
std::uint64_t app_icon::overlay_key(int overlay_class, int image_index) {
  wchar_t text[32];
  int n = swprintf(text, 32, L"%d-%d", overlay_class, image_index);
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < n; ++i) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(text[i] & 0xFF),
                                    static_cast<unsigned char>((text[i] >> 8) & 0xFF)};
    for (unsigned char b : bytes) {
      h ^= b;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

bool factory_record::ask() {
  if (unusable_ < kGiveUpAfter) return true;
  // With the factory given up, 63 calls answer false and the 64th true. If that retry fails too,
  // the count runs on and the next one comes at 128.
  return ++skipped_ % kRetryEvery == 0;
}

void factory_record::answered(bool usable) {
  if (usable) {
    unusable_ = 0;
    // Starting from zero gives a later give-up its full run of skips before the first retry.
    skipped_ = 0;
  } else if (unusable_ < kGiveUpAfter) {
    ++unusable_;
  }
}

// ---- UI thread ----

bool app_icon::request(Iextract_icon_event* listener, icon_request& r) { return queue(listener, r, false); }

bool app_icon::request_after_icons(Iextract_icon_event* listener, icon_request& r) {
  return queue(listener, r, true);
}

bool app_icon::queue(Iextract_icon_event* listener, icon_request& r, bool after_icons) {
  if (r.path.empty()) return false;
  // The name is also written to the caller's request, which lets it be matched with the one
  // delivered later.
  r.task_name = std::to_wstring(g_request_counter.fetch_add(1));
  {
    // The entry must be in the map before the task is posted, since the worker may start at once
    // and finds the request only by name. The listener is set before posting for the same reason:
    // run() drops tasks while it is null.
    std::lock_guard<std::mutex> l(lock_);
    requests_[r.task_name] = r;
  }
  listener_ = listener;
  if (after_icons) {
    worker_.post_background_task(this, r.task_name.c_str());
  } else {
    worker_.post_task(this, r.task_name.c_str(), false);
  }
  return true;
}

std::size_t app_icon::waiting() {
  std::lock_guard<std::mutex> l(lock_);
  return requests_.size();
}

void app_icon::stop() {
  // Cleared before the worker is stopped, so that tasks still queued return early from run()
  // instead of extracting.
  listener_ = nullptr;
  worker_.stop();
}

namespace {
const wchar_t kWarmUpTask[] = L"warm-up";
}  // namespace

// Has no entry in requests_. If finished() is called with this name while a listener is set, it
// delivers an empty request, which the listener has to accept.
void app_icon::warm_up() { worker_.post_task(this, kWarmUpTask, false); }

void app_icon::finished(const wchar_t* task) {
  // Read once, so the pointer tested is the pointer called.
  Iextract_icon_event* listener = listener_;
  if (!listener || !task || !*task) return;
  icon_request done;
  {
    // The lock ends before icon_ready() is called: a listener that queues another request or calls
    // waiting() from there takes the same non-recursive mutex.
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it != requests_.end()) {
      done = it->second;
      requests_.erase(it);
    }
  }
  listener->icon_ready(done);
}

std::shared_ptr<Gdiplus::Bitmap> app_icon::default_icon_bitmap(int size) {
  int c = size_class(size);
  // Sizes of one class share a picture: 20 and 30 are both class 1 and use the same 32 pixel icon.
  if (!default_icons_[c]) {
    int pixels = class_pixels(c);
    win::unique_hicon icon(sources_.default_icon ? sources_.default_icon(pixels) : shell_default_icon(pixels));
    if (icon) default_icons_[c] = hicon_to_bitmap(icon.get());
  }
  return default_icons_[c];
}

win::com_ptr<IWICBitmapSource> app_icon::default_icon_wic(int size) {
  int c = size_class(size);
  if (!default_wic_icons_[c]) {
    int pixels = class_pixels(c);
    win::unique_hicon icon(sources_.default_icon ? sources_.default_icon(pixels) : shell_default_icon(pixels));
    if (icon) default_wic_icons_[c] = hicon_to_wic(wic_factory(), icon.get());
  }
  return default_wic_icons_[c];
}

HICON app_icon::shell_default_icon(int pixels) {
  wchar_t path[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  // A return of MAX_PATH or more means the buffer was too small. The margin of 16 leaves room for
  // the backslash, the 12 characters of imageres.dll and the terminator.
  if (n == 0 || n >= MAX_PATH - 16) return nullptr;
  OSVERSIONINFOW os{};
  // GetVersionExW fails unless the size is set; nt6 would then be false and only shell32.dll would
  // be tried.
  os.dwOSVersionInfoSize = sizeof(os);
  // Windows NT 6 and later keep the default document icon in imageres.dll.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool nt6 = GetVersionExW(&os) && os.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
  const std::wstring folder(path, n);
  auto extract = [&](const wchar_t* file, int index) -> HICON {
    const std::wstring module = folder + L"\\" + file;
    HICON icon = nullptr;
    UINT id = 0;
    const UINT got = PrivateExtractIconsW(module.c_str(), index, pixels, pixels, &icon, &id, 1, LR_LOADFROMFILE);
    // Compared with exactly 1 because a missing file is reported as 0xFFFFFFFF, which a test for
    // non-zero would take for success.
    return got == 1 ? icon : nullptr;
  };
  // A system whose imageres.dll lacks the icon (or has no such file) still has the older home of it in shell32.dll:
  // a placeholder that can be made once, not tried again for every item of every paint.
  HICON icon = nt6 ? extract(L"imageres.dll", 2) : nullptr;
  return icon ? icon : extract(L"shell32.dll", 0);
}

// ---- worker thread ----

void app_icon::run(const wchar_t* task) {
  if (!task || !*task) return;
  // Handled before the listener test, because warming up is useful before the first request has
  // set a listener.
  if (std::wcscmp(task, kWarmUpTask) == 0) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Classes 0 to 2 serve overlays and icons up to 48 pixels. The jumbo list is fetched when a
    // larger icon first needs it.
    for (int c = 0; c < 3; ++c) image_list(c);
    return;
  }
  if (!listener_) return;
  icon_request r;
  {
    // Works on a copy so that the slow shell calls run without the lock and the UI thread can go
    // on queueing. Without an entry the copy stays empty and extract() returns at once.
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it != requests_.end()) r = it->second;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  extract(r);
  std::lock_guard<std::mutex> l(lock_);
  requests_[task] = r;
}

void app_icon::extract(icon_request& r) {
  if (r.path.empty()) return;
  last_info_ = cached_file_info{};  // the file may have changed since an earlier extraction
  const ULONGLONG now = GetTickCount64();
  // The gap is measured from the start of one extraction to the start of the next. The overlay
  // caches are not dropped here.
  if (now - last_extraction_ > kPicturesKeptMs) {
    list_pictures_.clear();
    list_wic_pictures_.clear();
  }
  last_extraction_ = now;
  // A request without a size (a box whose record held none) asks for the default size: never for 0.
  const int size = r.icon_size > 0 ? r.icon_size : kDefaultIconSize;
  // A type without a thumbnail handler has no thumbnail to extract (the shell would look for one in vain). An
  // icon that may fall back to the system image list skips a factory that has given nothing usable of late.
  const bool icon_with_fallback = r.icon_only && r.fall_back_to_icon;
  // ask() advances the skip count, so it is called just once for each icon that can fall back, and
  // not at all for other requests.
  const bool ask = r.icon_only ? (!icon_with_fallback || factory_record_.ask())
                               : (sources_.may_have_thumbnail ? sources_.may_have_thumbnail(r.path)
                                                              : thumbnail_types_.may_have_thumbnail(r.path));
  HBITMAP raw = !ask                 ? nullptr
                : sources_.shell_image ? sources_.shell_image(r.path, size, r.icon_only)
                                     : shell_image(r.path, size, r.icon_only);
  win::unique_hbitmap picture(raw);
  // Thumbnails keep their aspect: only their longer edge has to reach the size.
  const bool usable = picture && hbitmap_usable(picture.get(), size, !r.icon_only);
  // Only icons that were really asked for and can fall back are recorded; a missing thumbnail says
  // nothing about the factory's icons.
  if (ask && icon_with_fallback) factory_record_.answered(usable);
  if (usable) {
    if (r.wic_mode) {
      r.wic_icon = hbitmap_to_wic(wic_factory(), picture.get());
    } else {
      r.icon = hbitmap_to_bitmap(picture.get());
    }
  }
  // Tests the result rather than the usable flag, so a good bitmap whose conversion failed also
  // falls back.
  if ((r.wic_mode ? !r.wic_icon : !r.icon) && r.fall_back_to_icon) {
    // No usable picture: the item's icon from the system image list. Without one the result stays empty and
    // the box keeps its placeholder, the default icon.
    if (sources_.shell_icon) {
      win::unique_hicon icon(sources_.shell_icon(r.path, size));
      take_icon(r, icon.get());
    } else {
      shell_icon_picture(r, size);
    }
  }
  // Thumbnails get no overlay.
  if (!r.icon_only) return;
  std::uint64_t key = 0;
  win::unique_hicon overlay(sources_.overlay_icon ? sources_.overlay_icon(r.path, r.overlay_size, key)
                                                  : shell_overlay_icon(r.path, r.overlay_size, key));
  if (!overlay) return;
  if (r.wic_mode) {
    // The overlay icon is fetched each time because its key comes with it; the cache saves only
    // the conversion.
    auto it = wic_overlays_.find(key);
    if (it == wic_overlays_.end()) {
      r.wic_overlay = hicon_to_wic(wic_factory(), overlay.get());
      wic_overlays_[key] = r.wic_overlay;
    } else {
      r.wic_overlay = it->second;
    }
  } else {
    auto it = overlays_.find(key);
    if (it == overlays_.end()) {
      r.overlay = hicon_to_bitmap(overlay.get());
      overlays_[key] = r.overlay;
    } else {
      r.overlay = it->second;
    }
  }
}

HBITMAP app_icon::shell_image(const std::wstring& path, int size, bool icon_only) {
  if (path.empty()) return nullptr;
  // The flag is separate from the address so that a failed lookup is not repeated for each item.
  // The module is not freed, which keeps the stored address valid.
  if (!item_factory_looked_up_) {
    item_factory_looked_up_ = true;
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell) item_factory_entry_ = reinterpret_cast<void*>(GetProcAddress(shell, "SHCreateItemFromParsingName"));
  }
  if (!item_factory_entry_) return nullptr;
  auto create = reinterpret_cast<create_item_fn>(item_factory_entry_);
  win::com_ptr<IShellItemImageFactory> factory;
  if (FAILED(create(path.c_str(), nullptr, IID_IShellItemImageFactory, reinterpret_cast<void**>(factory.GetAddressOf()))) ||
      !factory) {
    return nullptr;
  }
  HBITMAP bitmap = nullptr;
  SIZE edge{size, size};
  // Each flag rules out the other kind of picture: a file without a thumbnail fails here instead
  // of yielding its icon, and extract() decides about falling back.
  if (FAILED(factory->GetImage(edge, icon_only ? SIIGBF_ICONONLY : SIIGBF_THUMBNAILONLY, &bitmap))) return nullptr;
  return bitmap;
}

bool app_icon::file_info(const std::wstring& path, SHFILEINFOW& info) {
  if (path.empty()) return false;
  if (last_info_.path != path) {
    last_info_ = cached_file_info{};
    // Stored before the shell is asked, so a failed lookup is remembered too and the overlay step
    // does not repeat it.
    last_info_.path = path;
    unique_pidl pidl;
    // The overlay index comes only with the icon itself, which is not needed.
    if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, pidl.put(), 0, nullptr)) && pidl &&
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl.get()), 0, &last_info_.info, sizeof(last_info_.info),
                       SHGFI_PIDL | SHGFI_ICON | SHGFI_SYSICONINDEX | SHGFI_OVERLAYINDEX)) {
      last_info_.found = true;
    }
    // The shell hands over ownership of this icon. It is destroyed here and cleared so that the
    // copies given out carry no dead handle.
    if (last_info_.info.hIcon) DestroyIcon(last_info_.info.hIcon);
    last_info_.info.hIcon = nullptr;
  }
  info = last_info_.info;
  return last_info_.found;
}

HICON app_icon::shell_overlay_icon(const std::wstring& path, int overlay_size, std::uint64_t& key) {
  SHFILEINFOW info{};
  if (!file_info(path, info)) return nullptr;
  const int c = overlay_class(overlay_size);
  IImageList* list = image_list(c);
  if (!list) return nullptr;
  int image = -1;
  // The top byte is the overlay index and the rest the image index: 0x0200002A means overlay 2 on
  // image 42.
  const int overlay = static_cast<int>((static_cast<unsigned>(info.iIcon) >> 24) & 0xFF);
  if (FAILED(list->GetOverlayImage(overlay, &image)) || image < 0) return nullptr;
  // The class is part of the key because the same image index in lists of different sizes gives
  // different pictures.
  key = overlay_key(c, image);
  HICON icon = nullptr;
  if (FAILED(list->GetIcon(image, ILD_NORMAL, &icon))) return nullptr;
  return icon;
}

IImageList* app_icon::image_list(int list_class) {
  if (list_class < 0 || list_class > 3) return nullptr;
  if (!image_lists_[list_class]) {
    static const int lists[4] = {SHIL_SMALL, SHIL_LARGE, SHIL_EXTRALARGE, SHIL_JUMBO};
    // On failure the slot stays null, so callers get null and the next call asks again. The
    // pointer returned is borrowed from the slot.
    SHGetImageList(lists[list_class], kIID_IImageList,
                   reinterpret_cast<void**>(image_lists_[list_class].GetAddressOf()));
  }
  return static_cast<IImageList*>(image_lists_[list_class].Get());
}

void app_icon::take_icon(icon_request& r, HICON icon) {
  // The icon is only borrowed; callers keep ownership and free it. A rejected icon leaves the
  // result as it was.
  if (!icon || !hicon_usable(icon)) return;
  if (r.wic_mode) {
    r.wic_icon = hicon_to_wic(wic_factory(), icon);
  } else {
    r.icon = hicon_to_bitmap(icon);
  }
}

void app_icon::shell_icon_picture(icon_request& r, int size) {
  SHFILEINFOW info{};
  const int list_class = icon_list_class(size);
  IImageList* list = file_info(r.path, info) ? image_list(list_class) : nullptr;
  if (list) {
    // Without the overlay byte, 0x0200002A and 0x0000002A both become index 42, so items that
    // differ only in overlay share a picture. In list class 3 the key is 0x30000002A.
    const auto index = static_cast<std::uint32_t>(info.iIcon) & 0x00FFFFFFu;
    const std::uint64_t key = (static_cast<std::uint64_t>(list_class) << 32) | index;
    if (r.wic_mode) {
      auto it = list_wic_pictures_.find(key);
      if (it != list_wic_pictures_.end()) {
        r.wic_icon = it->second;
        return;
      }
    } else {
      auto it = list_pictures_.find(key);
      if (it != list_pictures_.end()) {
        r.icon = it->second;
        return;
      }
    }
    HICON raw = nullptr;
    if (SUCCEEDED(list->GetIcon(static_cast<int>(index), ILD_TRANSPARENT, &raw)) && raw) {
      win::unique_hicon icon(raw);
      take_icon(r, icon.get());
      // Only a successful conversion is cached; otherwise control falls through to the plain icon
      // and a later item tries the list again.
      if (r.wic_mode && r.wic_icon) {
        list_wic_pictures_[key] = r.wic_icon;
        return;
      }
      if (!r.wic_mode && r.icon) {
        list_pictures_[key] = r.icon;
        return;
      }
    }
  }
  // The image list of the size is missing or gave nothing: the shell's small or large icon.
  win::unique_hicon plain(plain_shell_icon(r.path, size));
  take_icon(r, plain.get());
}

// Knows two sizes only: up to 16 gives the small icon, from 17 the large one however big the
// request. The caller owns the handle; a path that cannot be parsed gives null.
HICON app_icon::plain_shell_icon(const std::wstring& path, int size) {
  unique_pidl pidl;
  if (FAILED(SHParseDisplayName(path.c_str(), nullptr, pidl.put(), 0, nullptr)) || !pidl) return nullptr;
  const auto* item = reinterpret_cast<LPCWSTR>(pidl.get());
  SHFILEINFOW plain{};
  if (!SHGetFileInfoW(item, 0, &plain, sizeof(plain),
                      SHGFI_PIDL | SHGFI_ICON | (size <= 16 ? SHGFI_SMALLICON : SHGFI_LARGEICON))) {
    return nullptr;
  }
  return plain.hIcon;
}
