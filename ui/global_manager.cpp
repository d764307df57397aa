/*
 * Keeps the toolkit's process-wide state in one State object, made on first use, and serves
 * resources, images, fonts, texts and graphics factories from it. ReadResource turns a path into
 * an archive entry name or a disk path and returns the bytes; GetImage and LoadLanguage build on
 * it, while LoadImageByWIC reads the archive or the disk itself. An archive has to be open before
 * Startup for the language table to come from it. Both image caches hold weak references under one
 * mutex; the other state has no lock.
 */
#include "ui/global_manager.h"

#include <commctrl.h>
#include <d2d1.h>
#include <dwrite.h>
#include <objbase.h>
#include <versionhelpers.h>
#include <wincodec.h>

#include <map>
#include <mutex>

#include "ui/markup.h"
#include "ui/res_path.h"
#include "ui/zip_archive.h"
#include "win/com.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/monitor_dpi.h"

namespace ui {

namespace {

// CLSID of the WIC imaging factory {CACAF262-9370-4615-A13B-9F5539DA4C0A}.
const CLSID kWICImagingFactoryClsid = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

using D2D1CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
using DWriteCreateFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);

// 64 MiB, or 67108864 bytes. ReadFileBytes refuses larger files, which also keeps the size within
// the DWORD a single ReadFile call takes.
constexpr size_t kMaxResourceSize = 64u << 20;

struct State {
  std::unique_ptr<ZipArchive> zip;
  std::wstring res_path;       // as given to Startup
  std::wstring resource_root;  // res_path + theme path, ending in a separator
  std::wstring program_folder;
  CreateControlCallback create_callback;
  LangTable lang;
  bool adapt_dpi = false;
  int dpi_scale = 100;
  HRESULT com_result = E_FAIL;
  win::unique_hmodule d2d_module;
  win::unique_hmodule dwrite_module;
  win::com_ptr<ID2D1Factory> d2d;
  win::com_ptr<IWICImagingFactory> wic;
  win::com_ptr<IDWriteFactory> dwrite;
  bool d2d_ready = false;
  std::wstring system_font;
  std::map<std::wstring, FontInfo> fonts;
  // Handles that AddFont replaced. Others may still be using them, so they are deleted only in
  // RemoveAllFonts.
  std::vector<HFONT> retired_fonts;
  std::wstring default_font;
  std::map<std::wstring, std::wstring> classes;
  std::map<std::wstring, uint32_t> colors;
  // Guards images and wic_images only. It is not recursive: do not call GetImage while holding it.
  std::mutex image_lock;
  // Weak, so the cache finds images still in use without keeping them alive. Keys are lower-case
  // paths with forward slashes.
  std::map<std::wstring, std::weak_ptr<ImageInfo>> images;
  std::map<std::wstring, std::weak_ptr<ImageInfo>> wic_images;
};

State& S() {
  static State* state = new State();  // lives for the whole process; Shutdown empties it
  return *state;
}

std::wstring ComputeProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(win::module_instance(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // GetModuleFileNameW returns the buffer size when the path did not fit, so only a smaller
    // result is complete. Otherwise the buffer doubles, from 260 to 520 characters and so on.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps the separator: "C:\app\x.exe" gives "C:\app\". ToArchivePath relies on it, so that
  // "C:\app2\x" does not match this folder.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring Slashes(std::wstring_view path) {
  std::wstring result(path);
  for (auto& c : result)
    if (c == L'\\') c = L'/';
  return result;
}

// The archive entry name of a resource path; false when the path cannot name an entry.
bool ToArchivePath(const std::wstring& path, std::wstring& out) {
  std::wstring rel = path;
  if (IsAbsolutePath(path)) {
    const std::wstring& folder = GlobalManager::GetProgramFolder();
    if (folder.empty() || path.size() <= folder.size()) return false;
    // ASCII case and slash direction do not count. With the folder "C:\app\", the path
    // "c:/APP/ui/x.png" matches and leaves "ui/x.png".
    if (AsciiLower(Slashes(path.substr(0, folder.size()))) != AsciiLower(Slashes(folder))) return false;
    rel = path.substr(folder.size());
  }
  return NormalizeArchivePath(rel, out);
}

// The file of a resource path: absolute paths as they are, relative ones below the program's folder.
bool ToDiskPath(const std::wstring& path, std::wstring& out) {
  if (IsAbsolutePath(path)) {
    out = path;
    return true;
  }
  std::wstring rel;
  if (!NormalizeArchivePath(path, rel)) return false;
  for (auto& c : rel)
    if (c == L'/') c = L'\\';
  out = GlobalManager::GetProgramFolder() + rel;
  return true;
}

// Fills bytes only on success; a failure or a short read leaves the caller's string as it was. An
// empty file is a success and gives an empty string.
bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > kMaxResourceSize)
    return false;
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!data.empty() && (!::ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr) ||
                        got != data.size()))
    return false;
  bytes = std::move(data);
  return true;
}

// Makes the process DPI-aware if asked, then derives the scale. Awareness comes first, because
// Windows reports a virtual 96 dpi to a process that is not aware. Without awareness the scale
// stays 100.
void SetUpDpi(bool adapt) {
  State& s = S();
  s.adapt_dpi = false;
  s.dpi_scale = 100;
  if (!adapt) return;
  if (::IsProcessDPIAware()) {
    s.adapt_dpi = true;
  } else {
    // Looked up at run time, since SetProcessDpiAwareness exists only from Windows 8.1 on;
    // otherwise SetProcessDPIAware below is tried.
    win::unique_hmodule shcore(::LoadLibraryExW(L"Shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (shcore) {
      auto set_awareness =
          reinterpret_cast<SetProcessDpiAwarenessFn>(::GetProcAddress(shcore.get(), "SetProcessDpiAwareness"));
      if (set_awareness && SUCCEEDED(set_awareness(2))) s.adapt_dpi = true;
    }
    if (!s.adapt_dpi && ::SetProcessDPIAware()) s.adapt_dpi = true;
  }
  if (!s.adapt_dpi) return;
  UINT dpi = 0;
  // The primary monitor starts at (0,0), so this asks for its dpi. The screen DC is the second
  // source and 96 the last resort.
  if (!win::monitor_dpi(::MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONEAREST), dpi)) dpi = 0;
  if (dpi == 0) {
    win::window_dc screen(nullptr);
    dpi = screen ? static_cast<UINT>(::GetDeviceCaps(screen.get(), LOGPIXELSX)) : 96;
  }
  // Integer division: 120 dpi gives 125, 144 dpi gives 150.
  s.dpi_scale = dpi ? static_cast<int>(dpi * 100 / 96) : 100;
}

// Sets d2d_ready only when all three factories exist. An early return leaves those made before it
// in place, so GetWICFactory can be non-null while IsD2DReady is false. COM must be initialized
// first, because the WIC factory comes from CoCreateInstance.
void CreateFactories() {
  State& s = S();
  s.d2d_ready = false;
  s.d2d_module.reset(::LoadLibraryExW(L"d2d1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  s.dwrite_module.reset(::LoadLibraryExW(L"DWrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  auto create_d2d = s.d2d_module ? reinterpret_cast<D2D1CreateFactoryFn>(
                                       ::GetProcAddress(s.d2d_module.get(), "D2D1CreateFactory"))
                                 : nullptr;
  auto create_dwrite = s.dwrite_module ? reinterpret_cast<DWriteCreateFactoryFn>(
                                             ::GetProcAddress(s.dwrite_module.get(), "DWriteCreateFactory"))
                                       : nullptr;
  if (!create_d2d || !create_dwrite) return;
  D2D1_FACTORY_OPTIONS options{};
  if (FAILED(create_d2d(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &options,
                        reinterpret_cast<void**>(s.d2d.GetAddressOf()))))
    return;
  if (FAILED(::CoCreateInstance(kWICImagingFactoryClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(s.wic.GetAddressOf()))))
    return;
  if (FAILED(create_dwrite(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                           reinterpret_cast<IUnknown**>(s.dwrite.GetAddressOf()))))
    return;
  s.d2d_ready = true;
}

std::wstring FallbackFace() {
  // Microsoft YaHei from Windows Vista on, NSimSun before.
  return ::IsWindowsVistaOrGreater() ? L"\u5FAE\u8F6F\u96C5\u9ED1" : L"\u65B0\u5B8B\u4F53";
}

}  // namespace

// Closing comes first, so a failed open leaves no archive and empty image caches. The resource's
// memory belongs to the module and stays mapped while that is loaded, so nothing is freed here.
bool GlobalManager::OpenResZip(UINT resource_id, const wchar_t* resource_type, const std::string& password) {
  CloseResZip();
  HMODULE module = win::module_instance();
  HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(resource_id), resource_type);
  if (res == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module, res);
  const DWORD size = ::SizeofResource(module, res);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return false;
  auto zip = std::make_unique<ZipArchive>();
  if (!zip->OpenMemory(data, size, password)) return false;
  S().zip = std::move(zip);
  return true;
}

bool GlobalManager::OpenResZip(const std::wstring& zip_file, const std::string& password) {
  CloseResZip();
  auto zip = std::make_unique<ZipArchive>();
  if (!zip->OpenFile(zip_file, password)) return false;
  S().zip = std::move(zip);
  return true;
}

// The caches go with the archive, because their keys can be entry names, and the same name in the
// next archive could mean another picture.
void GlobalManager::CloseResZip() {
  S().zip.reset();
  RemoveAllImages();
}

bool GlobalManager::IsUseZip() { return S().zip != nullptr; }

const ZipArchive* GlobalManager::GetZip() { return S().zip.get(); }

void GlobalManager::Startup(const std::wstring& resource_path, CreateControlCallback callback, bool adapt_dpi,
                            const std::wstring& theme_path, const std::wstring& language_path) {
  State& s = S();
  StartGdiplus();
  s.res_path = resource_path;
  s.resource_root = WithTrailingSeparator(JoinPath(resource_path, theme_path));
  s.create_callback = std::move(callback);
  SetUpDpi(adapt_dpi);
  // Needed before CreateFactories. The result is kept, because Shutdown may call CoUninitialize
  // only after a success; S_FALSE counts as one.
  s.com_result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  CreateFactories();
  WindowBuilder::LoadGlobalResources(s.resource_root + L"global.xml");
  // Without a usable default font from global.xml, a system font of 12 pixels becomes the default;
  // at a scale of 150 it gets 18. The empty id makes AddFont number it.
  if (s.default_font.empty() || !s.fonts.count(s.default_font)) AddFont(L"", L"system", ScaleInt(12), false, false, false, true);
  LoadLanguage(language_path);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
}

// The factories are released before CoUninitialize, as COM objects must not outlive their
// apartment. Resetting com_result keeps a second call from uninitializing COM twice.
void GlobalManager::Shutdown() {
  State& s = S();
  CloseResZip();
  RemoveAllFonts();
  RemoveAllImages();
  RemoveAllClasses();
  s.lang.Clear();
  s.create_callback = nullptr;
  StopGdiplus();
  s.wic.Reset();
  s.dwrite.Reset();
  s.d2d.Reset();
  s.d2d_ready = false;
  if (SUCCEEDED(s.com_result)) ::CoUninitialize();
  s.com_result = E_FAIL;
}

const std::wstring& GlobalManager::GetResPath() { return S().res_path; }

const std::wstring& GlobalManager::GetResourcePath() { return S().resource_root; }

const std::wstring& GlobalManager::GetProgramFolder() {
  State& s = S();
  if (s.program_folder.empty()) s.program_folder = ComputeProgramFolder();
  return s.program_folder;
}

// A path that cannot name an entry, such as an absolute one outside the program's folder, goes on
// to the disk even with an archive open. disk_fallback matters only when the path names an entry
// that cannot be read.
bool GlobalManager::ReadResource(const std::wstring& path, std::string& bytes, bool disk_fallback) {
  State& s = S();
  std::wstring entry;
  if (s.zip && ToArchivePath(path, entry)) {
    if (s.zip->Read(entry, bytes)) return true;
    if (!disk_fallback) return false;
  }
  std::wstring file;
  return ToDiskPath(path, file) && ReadFileBytes(file, bytes);
}

const LangTable& GlobalManager::GetLangTable() { return S().lang; }

std::wstring GlobalManager::GetLangText(const std::wstring& id) {
  if (id.empty()) return {};
  return S().lang.GetText(id);
}

// English is tried only when the wanted file cannot be read, not when parsing it fails. If neither
// is readable the old table is cleared, so texts of the former language do not linger.
bool GlobalManager::LoadLanguage(const std::wstring& language_path) {
  State& s = S();
  std::string bytes;
  bool found = !language_path.empty() &&
               ReadResource(JoinPath(JoinPath(s.res_path, language_path), L"gdstrings.ini"), bytes);
  if (!found) found = ReadResource(JoinPath(s.res_path, L"lang\\en-US\\gdstrings.ini"), bytes);
  if (!found) {
    s.lang.Clear();
    return false;
  }
  return s.lang.Load(bytes);
}

bool GlobalManager::IsD2DReady() { return S().d2d_ready; }
ID2D1Factory* GlobalManager::GetD2DFactory() { return S().d2d.Get(); }
IWICImagingFactory* GlobalManager::GetWICFactory() { return S().wic.Get(); }
IDWriteFactory* GlobalManager::GetDWriteFactory() { return S().dwrite.Get(); }

bool GlobalManager::IsAdaptDpi() { return S().adapt_dpi; }
int GlobalManager::GetDpiScale() { return S().dpi_scale; }
void GlobalManager::SetDpiScale(int percent) { S().dpi_scale = percent > 0 ? percent : 100; }

// MulDiv rounds to the nearest integer: 5 at 150 percent is 7.5 and gives 8, where plain division
// would give 7.
int GlobalManager::ScaleInt(int value) {
  const State& s = S();
  return s.adapt_dpi ? ::MulDiv(value, s.dpi_scale, 100) : value;
}

// The ui:: prefix picks the free function; the bare name would find this member and recurse
// without end.
std::wstring GlobalManager::GetDpiImagePath(const std::wstring& path) { return ui::GetDpiImagePath(path); }

// Looks in the cache, then reads and decodes with the lock released. Above 100 percent the DPI
// variant is tried first, under its own key; if it gives no image, the function calls itself at
// 100, which ends the recursion. That call needs the mutex free.
std::shared_ptr<ImageInfo> GlobalManager::GetImage(const std::wstring& path, int scale_percent) {
  if (path.empty()) return nullptr;
  State& s = S();
  std::wstring p = path;
  std::wstring entry;
  if (s.zip && ToArchivePath(path, entry)) p = entry;
  if (scale_percent > 100) p = ui::GetDpiImagePath(p);
  const std::wstring key = AsciiLower(Slashes(p));
  {
    std::lock_guard<std::mutex> guard(s.image_lock);
    auto it = s.images.find(key);
    if (it != s.images.end()) {
      if (auto live = it->second.lock()) return live;
    }
  }
  std::string bytes;
  std::shared_ptr<ImageInfo> image;
  if (ReadResource(p, bytes, true)) image = ImageInfo::Decode(p, bytes);
  if (!image) return scale_percent > 100 ? GetImage(path, 100) : nullptr;
  std::lock_guard<std::mutex> guard(s.image_lock);
  // Dropping expired entries on each insert keeps the map from growing with every image ever
  // loaded.
  for (auto it = s.images.begin(); it != s.images.end();) it = it->second.expired() ? s.images.erase(it) : ++it;
  s.images[key] = image;
  return image;
}

// Like GetImage, but with its own cache, as these records carry a WIC decoder. A path that names
// an archive entry is not looked for on the disk, and the DPI variant is tried only when the
// process is DPI-aware.
std::shared_ptr<ImageInfo> GlobalManager::LoadImageByWIC(const std::wstring& path) {
  State& s = S();
  IWICImagingFactory* wic = s.wic.Get();
  if (wic == nullptr || path.empty()) return nullptr;
  std::wstring p = path;
  std::wstring entry;
  const bool in_zip = s.zip && ToArchivePath(path, entry);
  if (in_zip) p = entry;
  // The key is the plain path even when the DPI variant gets loaded, so a live image is returned
  // whatever the scale is now.
  const std::wstring key = AsciiLower(Slashes(p));
  {
    std::lock_guard<std::mutex> guard(s.image_lock);
    auto it = s.wic_images.find(key);
    if (it != s.wic_images.end()) {
      if (auto live = it->second.lock()) return live;
    }
  }
  const bool high_dpi = s.adapt_dpi && s.dpi_scale > 100;
  std::shared_ptr<ImageInfo> image;
  if (in_zip) {
    std::string bytes;
    bool got = high_dpi && s.zip->Read(ui::GetDpiImagePath(p), bytes);
    if (!got) got = s.zip->Read(p, bytes);
    if (got) image = ImageInfo::FromWIC(p, wic, std::move(bytes));
  } else {
    std::wstring file;
    if (high_dpi && ToDiskPath(ui::GetDpiImagePath(p), file)) image = ImageInfo::FromWICFile(p, file, wic);
    if (!image && ToDiskPath(p, file)) image = ImageInfo::FromWICFile(p, file, wic);
  }
  if (!image) return nullptr;
  std::lock_guard<std::mutex> guard(s.image_lock);
  for (auto it = s.wic_images.begin(); it != s.wic_images.end();)
    it = it->second.expired() ? s.wic_images.erase(it) : ++it;
  s.wic_images[key] = image;
  return image;
}

void GlobalManager::RemoveAllImages() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.image_lock);
  s.images.clear();
  s.wic_images.clear();
}

std::wstring GlobalManager::GetSystemFontName() {
  State& s = S();
  if (s.system_font.empty()) {
    LOGFONTW lf{};
    if (::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0)) s.system_font = lf.lfFaceName;
  }
  return s.system_font;
}

// The font is created before the table changes, so a failure returns null and leaves any old font
// in place. A false make_default never clears the default.
HFONT GlobalManager::AddFont(const std::wstring& id_in, const std::wstring& face_in, int size, bool bold,
                             bool underline, bool italic, bool make_default) {
  State& s = S();
  const std::wstring id = id_in.empty() ? std::to_wstring(s.fonts.size()) : id_in;
  std::wstring face = face_in;
  if (face == L"system") {
    face = GetSystemFontName();
    if (face.empty()) face = FallbackFace();
  } else if (face == L"@system") {
    const std::wstring system = GetSystemFontName();
    face = L"@" + (system.empty() ? FallbackFace() : system);
  }
  LOGFONTW lf{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // Cuts the face to the 31 characters and terminator that LOGFONTW holds; FontInfo keeps the full
  // name.
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  lf.lfCharSet = DEFAULT_CHARSET;
  // Negative asks for the character height; positive would mean the cell height.
  lf.lfHeight = -size;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline ? TRUE : FALSE;
  lf.lfItalic = italic ? TRUE : FALSE;
  HFONT font = ::CreateFontIndirectW(&lf);
  if (font == nullptr) return nullptr;
  auto it = s.fonts.find(id);
  if (it != s.fonts.end() && it->second.handle) s.retired_fonts.push_back(it->second.handle);
  FontInfo info;
  info.handle = font;
  info.face = face;
  info.size = size;
  info.bold = bold;
  info.underline = underline;
  info.italic = italic;
  // Assigning to an existing id reuses its map node, so a FontInfo pointer handed out earlier now
  // shows the new font.
  s.fonts[id] = info;
  if (make_default) s.default_font = id;
  return font;
}

HFONT GlobalManager::GetFont(const std::wstring& id) {
  const FontInfo* info = GetFontInfo(id);
  return info ? info->handle : nullptr;
}

// The pointer goes into the map: adding fonts leaves it valid, RemoveAllFonts does not. Ids are
// never empty, because AddFont numbers them, so without a default the second lookup finds nothing.
const FontInfo* GlobalManager::GetFontInfo(const std::wstring& id) {
  State& s = S();
  auto it = s.fonts.find(id.empty() ? s.default_font : id);
  if (it == s.fonts.end()) it = s.fonts.find(s.default_font);
  return it == s.fonts.end() ? nullptr : &it->second;
}

const std::wstring& GlobalManager::GetDefaultFontId() { return S().default_font; }

// Deletes the retired handles too, so every HFONT from AddFont is invalid afterwards.
void GlobalManager::RemoveAllFonts() {
  State& s = S();
  for (auto& [id, info] : s.fonts)
    if (info.handle) ::DeleteObject(info.handle);
  for (HFONT f : s.retired_fonts) ::DeleteObject(f);
  s.fonts.clear();
  s.retired_fonts.clear();
  s.default_font.clear();
}

void GlobalManager::AddClass(const std::wstring& name, const std::wstring& attributes) {
  if (!name.empty()) S().classes[name] = attributes;
}

std::wstring GlobalManager::GetClassAttributes(const std::wstring& name) {
  const State& s = S();
  auto it = s.classes.find(name);
  return it == s.classes.end() ? std::wstring() : it->second;
}

void GlobalManager::AddTextColor(const std::wstring& name, uint32_t argb) {
  if (!name.empty()) S().colors[name] = argb;
}

// An unknown name leaves argb as it was, so a caller can preset a default.
bool GlobalManager::GetTextColor(const std::wstring& name, uint32_t& argb) {
  const State& s = S();
  auto it = s.colors.find(name);
  if (it == s.colors.end()) return false;
  argb = it->second;
  return true;
}

void GlobalManager::RemoveAllClasses() {
  S().classes.clear();
  S().colors.clear();
}

const CreateControlCallback& GlobalManager::GetCreateControlCallback() { return S().create_callback; }

}  // namespace ui
