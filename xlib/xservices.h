#pragma once
// What the desktop window library needs from the layers below it: the UI toolkit's language table, scale, drawing
// factories and resource archive, the window theme and the shut-down dialog. The program's start-up installs the
// real answers with x_set_services() (xlib/xruntime.h); until then (and in tests) the defaults below answer: no
// texts, the screen's scale, no Direct2D, files read from the disk, nothing to theme, no dialog.
#include <windows.h>

#include <string>

struct ID2D1Factory;
struct IWICImagingFactory;

// The bytes of a file straight from the disk (at most the size a resource may have); false when there is none.
bool x_read_file(const std::wstring& path, std::string& bytes);

class Ixservices {
 public:
  virtual ~Ixservices() = default;
  // The text of a key such as "STRID_DESK_CLOSE" in the current language table; empty when unknown.
  virtual std::wstring text(const std::wstring& key) = 0;
  // The toolkit's current scale percent (100 at 96 dots per inch).
  virtual int dpi_percent() = 0;
  // True when the Direct2D, WIC and DirectWrite factories exist.
  virtual bool d2d_ready() = 0;
  // Borrowed factory pointers (no reference is added); null when not ready.
  virtual ID2D1Factory* d2d_factory() = 0;
  virtual IWICImagingFactory* wic_factory() = 0;
  // The bytes of an image: a relative path or one below the program's folder names a resource of the program
  // (its UI archive, else the file), any other absolute path a file on the disk (a picture the user chose).
  // False when there is none; `bytes` is then untouched.
  virtual bool read_resource(const std::wstring& path, std::string& bytes) = 0;
  // The bytes of a picture file the user chose (a box's background), straight from the disk. Called on a worker
  // thread, never on the UI thread, and only for a path on a local drive.
  virtual bool read_picture_file(const std::wstring& path, std::string& bytes) { return x_read_file(path, bytes); }
  // Applies the current dark or light window theme to a window.
  virtual void apply_theme(HWND hwnd) = 0;
  // Shows the system's shut-down dialog (Alt+F4 on the desktop).
  virtual void shutdown_dialog() = 0;
  // True when the desktop draws a shadow under icon labels.
  virtual bool listview_shadow() = 0;
};

// The answers used when nobody installed any: no language texts, the primary screen's scale, no Direct2D, files
// straight from the disk.
class xservices_default : public Ixservices {
 public:
  std::wstring text(const std::wstring& key) override;
  int dpi_percent() override;
  bool d2d_ready() override { return false; }
  ID2D1Factory* d2d_factory() override { return nullptr; }
  IWICImagingFactory* wic_factory() override { return nullptr; }
  bool read_resource(const std::wstring& path, std::string& bytes) override;
  void apply_theme(HWND) override {}
  void shutdown_dialog() override {}
  bool listview_shadow() override { return true; }
};

// Installs the services (not owned; null goes back to the defaults). UI thread.
void x_set_services(Ixservices* services);
// The installed services, or the defaults.
Ixservices& x_services();
