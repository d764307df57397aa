/*
 * Finds the windows that make up the desktop and reaches the shell's own objects behind them. The
 * window lookups share one pattern: take the top-level windows in order, keep those of a host
 * class, then look for the view as a direct child. Spawning sends a message to Progman, and
 * waiting repeats that message and the host lookup until a host turns up. Starting a program goes
 * from the desktop's shell view to the shell's automation object, so the COM calls build on each
 * other in a fixed order. Nothing is kept between calls; each function asks the system afresh.
 */
#include "frame/shell_windows.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "frame/app_paths.h"
#include "frame/system_info.h"
#include "win/com.h"
#include "win/handle.h"

namespace frame {
namespace {

// A window that is already gone gives an empty string, which matches neither host class, so
// handles that went stale after the enumeration are passed over.
std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  const int n = ::GetClassNameW(window, name, 256);
  return n > 0 ? std::wstring(name, static_cast<size_t>(n)) : std::wstring();
}

// Looks at direct children only. A null host would make FindWindowExW search the top-level windows
// instead, so callers test is_desktop_host first, which refuses null.
HWND defview_of(HWND host) { return ::FindWindowExW(host, nullptr, k_defview_class, nullptr); }

// The parameter carries the address of the caller's vector. Returning FALSE would end the
// enumeration at this window.
BOOL CALLBACK collect_top(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// Waits for the answer at most one second and gives up early on a hung shell, so the caller cannot
// block for good. The outcome is not reported; callers find out by looking for the host.
void send_spawn_message() {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(find_progman(), k_spawn_workerw_message, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 1000, &result);
}

// Owns one BSTR for the length of a scope. Null text stays a null BSTR and is not a failure; only
// text that could not be allocated sets failed().
class bstr {
 public:
  explicit bstr(const wchar_t* text) : value_(text ? ::SysAllocString(text) : nullptr), failed_(text && !value_) {}
  ~bstr() { ::SysFreeString(value_); }
  bstr(const bstr&) = delete;
  bstr& operator=(const bstr&) = delete;
  BSTR get() const { return value_; }
  bool failed() const { return failed_; }
  // Lends the string without copying it: the VARIANT is valid only while this object lives and
  // must not be cleared, or the string would be freed twice.
  VARIANT variant() const {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = value_;
    return v;
  }

 private:
  // Must stay declared before failed_, whose initializer reads it.
  BSTR value_;
  bool failed_;
};

// IID_IShellDispatch2 and IID_IShellFolderViewDual as the shell defines them.
constexpr IID k_iid_shell_dispatch2 = {0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};
constexpr IID k_iid_folder_view_dual = {0xE7A1AF80, 0x4D96, 0x11CF,
                                        {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};

// The monitor's work area; empty when there is no monitor or it cannot be asked.
RECT work_area_of(HMONITOR monitor) {
  MONITORINFO mi{};
  // GetMonitorInfoW tells the structure's version by its size and fails when this is not set.
  mi.cbSize = sizeof(mi);
  if (!monitor || !::GetMonitorInfoW(monitor, &mi)) return RECT{};
  return mi.rcWork;
}

}  // namespace

bool is_desktop_host_class(const std::wstring& class_name) {
  return class_name == k_workerw_class || class_name == k_progman_class;
}

bool is_desktop_host(HWND window) { return window && is_desktop_host_class(class_of(window)); }

// A snapshot: windows can appear or vanish before the caller gets to them.
std::vector<HWND> top_level_windows() {
  std::vector<HWND> tops;
  ::EnumWindows(collect_top, reinterpret_cast<LPARAM>(&tops));
  return tops;
}

HWND find_progman() { return ::FindWindowW(k_progman_class, nullptr); }

// A host without a view does not end the search, since an empty WorkerW may come before the one
// that holds the view.
HWND find_shell_defview(const std::vector<HWND>& tops) {
  for (HWND top : tops) {
    if (!is_desktop_host(top)) continue;
    if (HWND view = defview_of(top)) return view;
  }
  return nullptr;
}
HWND find_shell_defview() { return find_shell_defview(top_level_windows()); }

// Goes on to the next host when the view lacks the list, so the list may belong to a different
// host than the one find_defview_host returns.
HWND find_desktop_listview(const std::vector<HWND>& tops) {
  for (HWND top : tops) {
    if (!is_desktop_host(top)) continue;
    HWND view = defview_of(top);
    if (!view) continue;
    if (HWND list = ::FindWindowExW(view, nullptr, k_listview_class, k_listview_title)) return list;
  }
  return nullptr;
}
HWND find_desktop_listview() { return find_desktop_listview(top_level_windows()); }

// Returns the host itself, not the view: a WorkerW or Progman, whichever comes first in the list
// with a view under it.
HWND find_defview_host(const std::vector<HWND>& tops) {
  for (HWND top : tops) {
    if (is_desktop_host(top) && defview_of(top)) return top;
  }
  return nullptr;
}
HWND find_defview_host() { return find_defview_host(top_level_windows()); }

bool client_area_animation() {
  BOOL on = FALSE;
  // A failed query counts as off, which keeps spawn_workerw from sending anything.
  if (!::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0)) return false;
  return on != FALSE;
}

// True means that the message was sent, not that a WorkerW now exists.
bool spawn_workerw() {
  if (!client_area_animation()) return false;
  send_spawn_message();
  return true;
}

namespace {

DWORD WINAPI spawn_workerw_thread(void*) {
  spawn_workerw();
  return 0;
}

}  // namespace

void spawn_workerw_ahead() {
  // Closing the handle does not stop the thread; it only gives up this reference, as nobody waits
  // for it. When no thread can be created, nothing is sent.
  if (HANDLE thread = ::CreateThread(nullptr, 0, &spawn_workerw_thread, nullptr, 0, nullptr)) ::CloseHandle(thread);
}

// The first lookup comes before the loop, so a count of 0 still checks once. A count of 20 sleeps
// at most 20 times 50 ms, one second in all, and each message can add up to its own time-out.
// Progman counts as a host too when it holds the view.
HWND wait_for_defview_host(int count) {
  spawn_workerw();
  HWND host = find_defview_host();
  for (int i = 0; i < count && !host; ++i) {
    ::Sleep(50);
    // The setting is read anew in each round, so a change during the wait takes effect.
    if (client_area_animation()) send_spawn_message();
    host = find_defview_host();
  }
  return host;
}

// Goes from the list of shell windows to the desktop's entry, its top-level browser, the active
// view and then `iid`. COM must already be initialized on the calling thread. On success the
// caller owns a reference in `out`; on failure past the first check it is null.
HRESULT desktop_shell_view(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  win::com_ptr<IShellWindows> windows;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&windows));
  if (FAILED(hr)) return hr;
  VARIANT empty;
  ::VariantInit(&empty);
  long hwnd = 0;
  win::com_ptr<IDispatch> dispatch;
  hr = windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, dispatch.GetAddressOf());
  // Compared with S_OK because S_FALSE is a success code too and would slip past FAILED without a
  // desktop window.
  if (hr != S_OK || !dispatch) return E_FAIL;
  win::com_ptr<IShellBrowser> browser;
  hr = ::IUnknown_QueryService(dispatch.Get(), SID_STopLevelBrowser, IID_PPV_ARGS(&browser));
  if (FAILED(hr)) return hr;
  win::com_ptr<IShellView> view;
  hr = browser->QueryActiveShellView(&view);
  if (FAILED(hr)) return hr;
  if (!view) return E_FAIL;
  return view->QueryInterface(iid, out);
}

// The ShellExecute at the end is called on an object that lives in the shell's process, which is
// why the program starts from there. Each step needs the object from the step before, and the
// first failure ends the attempt without falling back to a direct start.
bool desktop_shell_execute(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                           const wchar_t* directory, int show) {
  if (!file) return false;
  OSVERSIONINFOEXW v{};
  get_os_version(v);
  if (is_windows_xp(v)) {
    const HINSTANCE r = ::ShellExecuteW(nullptr, operation, file, parameters, directory, show);
    // ShellExecuteW returns a number dressed up as a handle: above 32 is success, while 2, for
    // instance, means file not found.
    return reinterpret_cast<INT_PTR>(r) > 32;
  }
  // Declared before the COM pointers so that it is destroyed after them; they have to release
  // their objects while COM is still initialized.
  win::com_init com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!com.ok()) return false;

  win::com_ptr<IShellView> view;
  if (FAILED(desktop_shell_view(IID_PPV_ARGS(&view)))) return false;
  win::com_ptr<IDispatch> background;
  // The background item stands for the folder view as a whole rather than for an icon in it.
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background))) || !background) return false;
  win::com_ptr<IShellFolderViewDual> folder_view;
  if (FAILED(background->QueryInterface(k_iid_folder_view_dual,
                                        reinterpret_cast<void**>(folder_view.GetAddressOf()))) ||
      !folder_view) {
    return false;
  }
  win::com_ptr<IDispatch> application;
  if (FAILED(folder_view->get_Application(&application)) || !application) return false;
  win::com_ptr<IShellDispatch2> shell;
  if (FAILED(application->QueryInterface(k_iid_shell_dispatch2, reinterpret_cast<void**>(shell.GetAddressOf()))) ||
      !shell) {
    return false;
  }

  bstr b_file(file), b_params(parameters), b_dir(directory), b_op(operation);
  // Without this check a failed allocation would look like text that was not given, and the
  // program could start without its arguments.
  if (b_file.failed() || b_params.failed() || b_dir.failed() || b_op.failed()) return false;
  VARIANT v_show;
  ::VariantInit(&v_show);
  v_show.vt = VT_I4;
  v_show.lVal = show;
  return SUCCEEDED(shell->ShellExecute(b_file.get(), b_params.variant(), b_dir.variant(), b_op.variant(), v_show));
}

RECT monitor_work_area_of_point(POINT pt) {
  return work_area_of(::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST));
}

RECT monitor_work_area_of_window(HWND window) {
  return work_area_of(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

bool enable_blur_behind(HWND window) {
  win::unique_hmodule user(::LoadLibraryW(L"user32.dll"));
  if (!user) return false;
  // user32 reads this and composition_data as raw memory, so the order and width of the fields
  // must not change.
  struct accent_policy {
    int state;
    int flags;
    int color;
    int animation_id;
  };
  struct composition_data {
    int attribute;
    void* data;
    SIZE_T size;
  };
  using set_fn = BOOL(WINAPI*)(HWND, composition_data*);
  // Looked up by name at run time, so a system without the function only goes without the blur.
  auto fn = reinterpret_cast<set_fn>(
      reinterpret_cast<void*>(::GetProcAddress(user.get(), "SetWindowCompositionAttribute")));
  if (fn) {
    accent_policy accent{3, 0, 0, 0};  // blur behind
    composition_data data{19, &accent, sizeof(accent)};
    fn(window, &data);
  }
  return true;
}

bool force_foreground(HWND window) {
  const DWORD own = ::GetCurrentThreadId();
  const DWORD other = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
  // No foreground window gives thread 0, and a thread cannot be attached to itself; both cases
  // skip the attaching.
  const bool attach = other != 0 && other != own;
  if (attach) ::AttachThreadInput(own, other, TRUE);
  ::SetForegroundWindow(window);
  ::BringWindowToTop(window);
  ::SetActiveWindow(window);
  // Has to undo the attach above, or the two threads would go on sharing their input state.
  if (attach) ::AttachThreadInput(own, other, FALSE);
  return true;
}

std::wstring browse_for_folder(HWND owner) {
  if (is_nt_vista_or_later()) {
    win::com_ptr<IFileDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&dialog)))) return {};
    DWORD options = 0;
    dialog->GetOptions(&options);
    // Adds to the options read before, so the dialog's defaults stay in force.
    dialog->SetOptions(options | FOS_PICKFOLDERS);
    PIDLIST_ABSOLUTE recent = nullptr;
    // Only chooses where the dialog opens; when it fails, the dialog is shown all the same.
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_RECENT, &recent)) && recent) {
      win::com_ptr<IShellItem> item;
      if (SUCCEEDED(::SHCreateShellItem(nullptr, nullptr, recent, &item)) && item) dialog->SetFolder(item.Get());
      ::CoTaskMemFree(recent);
    }
    // Cancelling comes back as a failure code as well.
    if (FAILED(dialog->Show(owner))) return {};
    win::com_ptr<IShellItem> result;
    if (FAILED(dialog->GetResult(&result)) || !result) return {};
    win::unique_cotaskmem_string path;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) return {};
    return path.get();
  }
  wchar_t display[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&bi);
  if (!chosen) return {};
  wchar_t path[MAX_PATH] = {};
  const bool ok = ::SHGetPathFromIDListW(chosen, path) != FALSE;
  ::CoTaskMemFree(chosen);
  return ok ? std::wstring(path) : std::wstring();
}

// Tries the installer first and the ordinary shell link second. A missing msi.dll, a missing
// function or a shortcut that is not advertised leads to the second way.
bool resolve_shortcut(const wchar_t* link, wchar_t* target, wchar_t* arguments, wchar_t* directory, DWORD flags) {
  if (!link) return false;
  // An advertised (installer) shortcut names a component instead of a file.
  win::unique_hmodule msi(::LoadLibraryW(L"msi.dll"));
  if (msi) {
    using target_fn = UINT(WINAPI*)(LPCWSTR, LPWSTR, LPWSTR, LPWSTR);
    using path_fn = int(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, DWORD*);
    auto get_target =
        reinterpret_cast<target_fn>(reinterpret_cast<void*>(::GetProcAddress(msi.get(), "MsiGetShortcutTargetW")));
    auto get_path =
        reinterpret_cast<path_fn>(reinterpret_cast<void*>(::GetProcAddress(msi.get(), "MsiGetComponentPathW")));
    // A GUID in braces has 38 characters, so 39 leaves room for the terminator.
    wchar_t product[39] = {}, feature[MAX_PATH] = {}, component[39] = {};
    if (get_target && get_path && get_target(link, product, feature, component) == ERROR_SUCCESS) {
      wchar_t path[MAX_PATH] = {};
      DWORD size = MAX_PATH;
      const int state = get_path(product, component, path, &size);
      // Only `target` is filled on this route; `arguments` and `directory` keep what the caller
      // had in them.
      if (target) lstrcpynW(target, path, MAX_PATH);
      return state == 3;  // INSTALLSTATE_LOCAL
    }
  }
  win::com_init com;
  win::com_ptr<IShellLinkW> shell_link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shell_link)))) {
    return false;
  }
  win::com_ptr<IPersistFile> file;
  // The link must be loaded before it can be resolved or asked for its parts.
  if (FAILED(shell_link.As(&file)) || FAILED(file->Load(link, STGM_READ))) return false;
  if (FAILED(shell_link->Resolve(nullptr, flags))) return false;
  if (target && FAILED(shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_UNCPRIORITY))) return false;
  if (arguments && FAILED(shell_link->GetArguments(arguments, MAX_PATH))) return false;
  if (directory && FAILED(shell_link->GetWorkingDirectory(directory, MAX_PATH))) return false;
  return true;
}

std::wstring get_recent_folder() { return shell_folder_path(CSIDL_RECENT); }

CLSID png_encoder_clsid() {
  return CLSID{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
}

}  // namespace frame
