/*
 * Puts system dialogs, shell calls and the program's own helpers behind one replaceable interface.
 * A caller asks for the current services on each use; an installed object answers if there is one,
 * otherwise a single shared default does. Both live in function-local statics, so they are made on
 * first use, whatever the order of static initialisation.
 */
#include "settings/setting_services.h"

#include <commdlg.h>

#include <shellapi.h>

#include <utility>

#include "frame/shell_windows.h"
#include "frame/system_info.h"
#include "settings/update_wnd.h"
#include "ui/global_manager.h"
#include "ui/window.h"

namespace settings {

namespace {

class program_services : public Isetting_services {
 public:
  void open_url(HWND owner, const std::wstring& url) override {
    // Only web addresses: whatever else could end up here is never handed to the shell to run.
    if (url.rfind(L"https://", 0) != 0 && url.rfind(L"http://", 0) != 0) return;
    ::ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  std::wstring pick_folder(HWND owner) override { return frame::browse_for_folder(owner); }

  std::wstring pick_picture(HWND owner) override {
    wchar_t path[MAX_PATH] = L"";
    // Pairs of label and pattern, each ended by a null; the literal's own terminator after the
    // last \0 gives the double null that ends the list.
    static const wchar_t kFilter[] =
        L"All image files\0*.jpg;*.png;*.bmp\0JPEG (*.jpg)\0*.jpg\0PNG (*.png)\0*.png\0Bitmap files (*.bmp)\0*.bmp\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return ::GetOpenFileNameW(&ofn) ? std::wstring(path) : std::wstring();
  }

  bool copy_folder(HWND owner, const std::wstring& folder, const std::wstring& into) override {
    // The shell's copy with its progress and conflict questions owned by the window. (Its newer interface is not
    // there under Wine; this one is everywhere.)
    std::wstring from = folder, to = into;
    // The shell reads a list of names here, ended by an empty one: c_str() supplies one null, this
    // the second. Without it the shell would read on past the buffer.
    from.push_back(L'\0');
    to.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_COPY;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
    const int rc = ::SHFileOperationW(&op);
    // A cancelled copy can still return 0, so the abort flag is checked too.
    return rc == 0 && !op.fAnyOperationsAborted;
  }

  bool folder_writable(const std::wstring& folder) override { return frame::folder_writable(folder); }

  void open_update(HWND parent, bool show) override { open_update_wnd(parent, show); }

  bool d2d_available() override { return ui::GlobalManager::IsD2DReady(); }

  RECT work_area_of_point(POINT pt) override { return ui::WorkAreaOfPoint(pt); }
};

std::shared_ptr<Isetting_services>& installed() {
  static std::shared_ptr<Isetting_services> services;
  return services;
}

}  // namespace

bool Isetting_services::folder_there(const std::wstring& folder) {
  // A failed query gives 0xFFFFFFFF, which has the directory bit (0x10) set, so failure must be
  // ruled out before that bit is tested.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  return !folder.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::shared_ptr<Isetting_services> program_setting_services() {
  static std::shared_ptr<Isetting_services> services = std::make_shared<program_services>();
  return services;
}

// The reference does not own: replacing the installed services may destroy the object behind it.
Isetting_services& setting_services() {
  if (installed()) return *installed();
  return *program_setting_services();
}

void set_setting_services(std::shared_ptr<Isetting_services> services) { installed() = std::move(services); }

}  // namespace settings
