#pragma once
// Extracts the pictures of desktop items away from the UI thread: for a path and a size the item's icon (or
// thumbnail) and the shell's overlay picture, as GDI+ bitmaps or as WIC bitmap sources. Also hands out a
// default file icon per size class that a box shows until the real icon arrives.
//
// Requests are queued by name on the UI thread, extracted on the job's own worker thread and returned to one
// listener on the UI thread through Iextract_icon_event. The shell sources (item image factory, overlay image
// lists, default icon file) can be replaced before the first request, which the tests do.
//
// The item's picture comes from the shell's image factory; a thumbnail is asked for only when the item's type
// has a thumbnail handler (thumbnail_types), else the pass finds no picture without asking. A picture that
// cannot stand for the item (none, a degenerate one far smaller than asked, or a blank one, as Wine's factory
// and some thumbnail handlers give) counts as a failure: the item's icon from the system image list of the size
// is used instead, and when that fails too the result stays empty, so the box keeps the default icon it was
// given as placeholder. A factory that gave only such pictures for a run of icons is skipped for icons
// (factory_record), and items that show one image of the system image list share one converted picture.
#include <windows.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <wincodec.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "items/multi_thread.h"
#include "items/thumbnail_types.h"
#include "win/com.h"

struct IImageList;

// One extraction: the request and, once done, its result. Copied by value.
struct icon_request {
  bool wic_mode = false;         // true: WIC bitmap sources (Direct2D hosts); false: GDI+ bitmaps
  std::wstring path;             // parsing name of the item
  int icon_size = 0;             // edge of the square asked of the shell; 0 or less: the default size
  int overlay_size = 0;          // selects the shell image list of the overlay
  bool icon_only = true;         // true: icon and overlay; false: thumbnail only, no overlay
  bool final_icon_only = true;   // the icon-only value wanted in the end
  // False: a picture the shell's factory cannot give is left empty instead of falling back to the system image
  // list's icon (a thumbnail asked for an item that already shows that icon).
  bool fall_back_to_icon = true;
  std::shared_ptr<Gdiplus::Bitmap> icon;
  std::shared_ptr<Gdiplus::Bitmap> overlay;
  std::shared_ptr<Gdiplus::Bitmap> placeholder;
  win::com_ptr<IWICBitmapSource> wic_icon;
  win::com_ptr<IWICBitmapSource> wic_overlay;
  win::com_ptr<IWICBitmapSource> wic_placeholder;
  std::wstring task_name;        // set by app_icon::request
};

class Iextract_icon_event {
 public:
  // UI thread; an empty request when the task's entry was gone.
  virtual void icon_ready(icon_request& request) = 0;

 protected:
  ~Iextract_icon_event() = default;
};

// Whether the shell's item image factory is worth asking for an icon. Some shells (Wine's) give only pictures
// that cannot stand for the item, each at a cost, before the system image list's icon is taken anyway: after
// kGiveUpAfter unusable icons in a row the factory is skipped for icons, and tried again once every kRetryEvery
// icons, so that a factory that recovers is used again. Thumbnails are always asked for.
class factory_record {
 public:
  static constexpr int kGiveUpAfter = 16;
  static constexpr int kRetryEvery = 64;
  // Before an icon: whether to ask the factory.
  bool ask();
  // After asking: whether the factory's picture was usable.
  void answered(bool usable);

 private:
  int unusable_ = 0;
  int skipped_ = 0;
};

class app_icon : public Imulti_thread_event {
 public:
  static constexpr int kDefaultIconSize = 48;

  // Where the pictures come from. Each returns a handle the caller owns, or null.
  struct sources {
    // The item's picture as a square of `size` pixels: icon only, or thumbnail only.
    std::function<HBITMAP(const std::wstring& path, int size, bool icon_only)> shell_image;
    // The overlay picture for the item, with its cache key (equal keys: the same picture).
    std::function<HICON(const std::wstring& path, int overlay_size, std::uint64_t& key)> overlay_icon;
    // The item's icon from the system image list of the size, used when the picture above is not usable.
    std::function<HICON(const std::wstring& path, int size)> shell_icon;
    // The default file icon of an edge of `pixels`.
    std::function<HICON(int pixels)> default_icon;
    // Whether the shell may have a thumbnail of the item; a thumbnail is not asked for when it may not.
    std::function<bool(const std::wstring& path)> may_have_thumbnail;
  };

  app_icon();
  ~app_icon();
  app_icon(const app_icon&) = delete;
  app_icon& operator=(const app_icon&) = delete;

  // Before the first request (UI thread). Sources left empty keep the shell's own.
  void set_sources(sources replacement);
  // The WIC factory for WIC mode (the drawing layer's); without one the job makes its own on first use.
  void set_wic_factory(IWICImagingFactory* factory);

  // UI thread. False (nothing queued) for an empty path; otherwise names the request (a process-wide running
  // number), stores a copy, stores the listener and queues the task.
  bool request(Iextract_icon_event* listener, icon_request& request);
  // The same, extracted only when no request() waits: a thumbnail pass never holds up an icon queued later.
  bool request_after_icons(Iextract_icon_event* listener, icon_request& request);
  // UI thread: requests queued or under way whose answer has not been delivered yet.
  std::size_t waiting();
  // Clears the listener and stops the worker; queued tasks extract nothing, done ones are not reported.
  void stop();
  // UI thread: has the worker make the shell's system image lists now, so the first request does not wait for
  // them (the shell builds them once per process, which takes a noticeable time).
  void warm_up();

  // UI thread: the default icon of the size's class, made once per class (empty when it cannot be made; the
  // next call tries again).
  std::shared_ptr<Gdiplus::Bitmap> default_icon_bitmap(int size);
  win::com_ptr<IWICBitmapSource> default_icon_wic(int size);

  // Size class of a default icon: <=16 -> 0, 17-32 -> 1, 33-48 -> 2, 49-96 -> 3, from 97 -> 5; a size of 0
  // or less counts as kDefaultIconSize.
  static int size_class(int size);
  // Edge of a class's default icon: 16, 32, 48, 96, 128, 256.
  static int class_pixels(int size_class);
  // The shell image list of an overlay size: below 32 -> 0 (small), 32-48 -> 1 (large), above -> 2 (extra large).
  static int overlay_class(int overlay_size);
  // The system image list of an item icon of `size`: up to 16 -> 0 (small), 17-32 -> 1 (large), 33-48 -> 2
  // (extra large), above -> 3 (jumbo).
  static int icon_list_class(int size);
  // FNV-1a 64 over the UTF-16 text "<class>-<image index>".
  static std::uint64_t overlay_key(int overlay_class, int image_index);

  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;

 private:
  bool queue(Iextract_icon_event* listener, icon_request& r, bool after_icons);
  void extract(icon_request& r);
  IWICImagingFactory* wic_factory();
  // The shell's own sources.
  HBITMAP shell_image(const std::wstring& path, int size, bool icon_only);
  HICON shell_overlay_icon(const std::wstring& path, int overlay_size, std::uint64_t& key);
  // The item's icon from the system image list, converted for the request's mode. Items that share an image of
  // the list (all files of a type, shortcuts to one program) share one converted picture.
  void shell_icon_picture(icon_request& r, int size);
  // A usable icon converted for the request's mode into its result; nothing for none or an unusable one.
  void take_icon(icon_request& r, HICON icon);
  // The plain icon of the shell's file information, for an item without an image list entry.
  static HICON plain_shell_icon(const std::wstring& path, int size);
  // The system image list of a class of icon_list_class (0-2 are also the overlay classes); fetched once.
  IImageList* image_list(int list_class);
  // The shell's file information of an item (system image index with the overlay index in its top byte), asked
  // once per extraction: the item's icon and its overlay both read it. False when the shell has none.
  bool file_info(const std::wstring& path, SHFILEINFOW& info);
  static HICON shell_default_icon(int pixels);

  sources sources_;
  std::atomic<Iextract_icon_event*> listener_{nullptr};
  std::mutex lock_;
  std::map<std::wstring, icon_request> requests_;
  // UI thread.
  std::shared_ptr<Gdiplus::Bitmap> default_icons_[6];
  win::com_ptr<IWICBitmapSource> default_wic_icons_[6];
  // Worker thread.
  win::com_ptr<IUnknown> image_lists_[4];
  void* item_factory_entry_ = nullptr;
  bool item_factory_looked_up_ = false;
  thumbnail_types thumbnail_types_;
  factory_record factory_record_;
  // The converted pictures of system image list entries, by list class and index. An image list entry keeps its
  // picture until the shell rebuilds its icon cache, after which the desktop asks for its icons again: the
  // pictures are kept while requests come one after another and dropped after kPicturesKeptMs without any.
  static constexpr ULONGLONG kPicturesKeptMs = 2000;
  std::map<std::uint64_t, std::shared_ptr<Gdiplus::Bitmap>> list_pictures_;
  std::map<std::uint64_t, win::com_ptr<IWICBitmapSource>> list_wic_pictures_;
  ULONGLONG last_extraction_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Gdiplus::Bitmap>> overlays_;
  std::map<std::uint64_t, win::com_ptr<IWICBitmapSource>> wic_overlays_;
  struct cached_file_info {
    std::wstring path;
    bool found = false;
    SHFILEINFOW info{};
  } last_info_;
  // Either thread: set before use, or made once under the lock.
  std::mutex factory_lock_;
  win::com_ptr<IWICImagingFactory> factory_;
  multi_thread worker_;  // last: destroyed first, so no extraction runs while the members above go
};
