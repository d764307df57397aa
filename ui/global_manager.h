#pragma once
// ui::GlobalManager: the process-wide state of the toolkit: the resource archive, the resource root, the language
// table, the DPI scale, the font table, the classes and colours of the global resources, the image caches, and
// the Direct2D, DirectWrite and WIC factories. UI thread only, except where a function says otherwise.
//
// Resource paths: a relative path is looked up in the open archive (ui/res_path.h: "/" and "\" alike, never
// above the archive's root); without an archive it names a file below the program's folder, again never above
// it. An absolute path below the program's folder is looked up in the archive by the part after that folder; any
// other absolute path is read from the disk as it is (a picture the user chose).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/image.h"
#include "ui/lang_table.h"

struct ID2D1Factory;
struct IDWriteFactory;
struct IWICImagingFactory;

namespace ui {

class Control;
class ZipArchive;

// Makes a control for a layout tag the toolkit does not know; null when the callback does not know it either.
using CreateControlCallback = std::function<Control*(const std::wstring& tag)>;

struct FontInfo {
  HFONT handle = nullptr;
  std::wstring face;
  int size = 0;
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

class GlobalManager {
 public:
  // The archive: the resource `resource_id` of type `resource_type` in the program's own file, or a zip file.
  // An archive that is open already is closed first. False when it cannot be opened with the password.
  static bool OpenResZip(UINT resource_id, const wchar_t* resource_type, const std::string& password);
  static bool OpenResZip(const std::wstring& zip_file, const std::string& password);
  static void CloseResZip();
  static bool IsUseZip();

  // Starts the toolkit: resource root = resource path + theme path; DPI awareness (when `adapt_dpi`); COM; the
  // graphics factories; the global resources "global.xml" of the resource root; the language table
  // resource path + language path + "\gdstrings.ini" (falling back to "lang\en-US"); GDI+.
  static void Startup(const std::wstring& resource_path, CreateControlCallback callback, bool adapt_dpi,
                      const std::wstring& theme_path, const std::wstring& language_path);
  // Stops it: closes the archive, frees fonts, images and tables, stops GDI+, drops the factories.
  static void Shutdown();

  // The resource path given to Startup (for example "ui\") and the resource root (ending in a separator).
  static const std::wstring& GetResPath();
  static const std::wstring& GetResourcePath();
  // The folder of the program's file, ending in a separator.
  static const std::wstring& GetProgramFolder();
  // Reads a resource (see above). With `disk_fallback`, a relative path that the open archive lacks is read from
  // the disk too (images do this; layouts and texts come from the archive alone when one is open).
  static bool ReadResource(const std::wstring& path, std::string& bytes, bool disk_fallback = false);

  // Language.
  static const LangTable& GetLangTable();
  // The text of an id with its "\r" and "\n" escapes turned into line breaks; empty when missing.
  static std::wstring GetLangText(const std::wstring& id);
  // Loads the language table `language_path` (like "lang\ja") below the resource path, falling back to
  // "lang\en-US" when it is missing; false when neither could be read.
  static bool LoadLanguage(const std::wstring& language_path);

  // Graphics factories.
  static bool IsD2DReady();
  static ID2D1Factory* GetD2DFactory();
  static IWICImagingFactory* GetWICFactory();
  static IDWriteFactory* GetDWriteFactory();

  // DPI: whether the process is DPI-aware (the adapt flag) and the scale in percent (100 at 96 dpi).
  static bool IsAdaptDpi();
  static int GetDpiScale();
  static void SetDpiScale(int percent);
  // MulDiv(value, scale, 100) when DPI-aware, else the value.
  static int ScaleInt(int value);

  // Images.
  static std::shared_ptr<ImageInfo> GetImage(const std::wstring& path, int scale_percent);
  static std::shared_ptr<ImageInfo> GetImage(const std::wstring& path) { return GetImage(path, GetDpiScale()); }
  static std::shared_ptr<ImageInfo> LoadImageByWIC(const std::wstring& path);
  static std::wstring GetDpiImagePath(const std::wstring& path);
  static void RemoveAllImages();

  // Fonts. AddFont: an empty id becomes the number of fonts in the table; the face "system" is the icon-title
  // font's face (or the fallback face), "@system" its vertical form; the size is the height in pixels as given.
  // A font that replaces one of the same id keeps the old handle alive until Shutdown.
  static HFONT AddFont(const std::wstring& id, const std::wstring& face, int size, bool bold, bool underline,
                       bool italic, bool make_default);
  // The font of the id; the default font for an empty or unknown id; null when there is none.
  static HFONT GetFont(const std::wstring& id);
  static const FontInfo* GetFontInfo(const std::wstring& id);
  static const std::wstring& GetDefaultFontId();
  static std::wstring GetSystemFontName();
  static void RemoveAllFonts();

  // Classes (named attribute lists) and named colours of the global resources.
  static void AddClass(const std::wstring& name, const std::wstring& attributes);
  static std::wstring GetClassAttributes(const std::wstring& name);
  static void AddTextColor(const std::wstring& name, uint32_t argb);
  static bool GetTextColor(const std::wstring& name, uint32_t& argb);
  static void RemoveAllClasses();

  static const CreateControlCallback& GetCreateControlCallback();

  // The archive itself (null when none is open), for code that needs its entries.
  static const ZipArchive* GetZip();
};

}  // namespace ui
