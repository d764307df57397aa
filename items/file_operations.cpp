#include "items/file_operations.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <optional>

#include "items/com_object.h"
#include "items/data_object.h"
#include "items/file_name_text.h"
#include "items/item_rename.h"
#include "items/move_by_copying.h"
#include "items/shell_helpers.h"
#include "win/com.h"

namespace {

// {3AD05575-8857-4850-9277-11B85BDB8E09}
const CLSID kFileOperation = {0x3ad05575, 0x8857, 0x4850, {0x92, 0x77, 0x11, 0xb8, 0x5b, 0xdb, 0x8e, 0x09}};
// In-process server and handler, local and remote server (23).
constexpr DWORD kEngineContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

const HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

// A list of paths for SHFileOperationW: each zero-terminated, the list ended by one more zero.
std::wstring double_zero(const std::vector<std::wstring>& paths) {
  std::wstring out;
  for (const std::wstring& p : paths) {
    out += p;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

// The items' file-system paths; nothing when one of them has none.
std::optional<std::vector<std::wstring>> paths_of(const pidl_list& pidls) {
  std::vector<std::wstring> out;
  for (LPCITEMIDLIST p : pidls) {
    auto path = pidl_file_system_path(p);
    if (!path) return std::nullopt;
    out.push_back(*path);
  }
  return out;
}

std::wstring folder_of(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring name_of(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool same_path(const std::wstring& a, const std::wstring& b) { return ::lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// A name for `name` in `folder` that no entry there has ("name (2).ext"); the name itself when it is free.
std::wstring free_name_in(const std::wstring& folder, const std::wstring& name) {
  const std::wstring wanted = folder + L"\\" + name;
  if (::GetFileAttributesW(wanted.c_str()) == INVALID_FILE_ATTRIBUTES) return wanted;
  wchar_t unique[MAX_PATH] = {};
  if (!::PathYetAnotherMakeUniqueName(unique, folder.c_str(), nullptr, name.c_str())) return wanted;
  return unique;
}

// The result of one SHFileOperationW run: any non-zero code is a failure, skipped or cancelled items too.
HRESULT run_shell_operation(const file_engine& engine, SHFILEOPSTRUCTW& op) {
  op.fAnyOperationsAborted = FALSE;
  const int code = engine.run_fallback ? engine.run_fallback(op) : ::SHFileOperationW(&op);
  if (code != 0) return HRESULT_FROM_WIN32(static_cast<DWORD>(code));
  return op.fAnyOperationsAborted ? kCancelled : S_OK;
}

// Tells the engine, at its next step, that the operation is cancelled once `cancelled` says so.
class cancel_sink : public com_object<cancel_sink, IFileOperationProgressSink> {
 public:
  explicit cancel_sink(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
  void* find_interface(REFIID riid) {
    return riid == IID_IFileOperationProgressSink ? static_cast<IFileOperationProgressSink*>(this) : nullptr;
  }
  STDMETHODIMP StartOperations() override { return step(); }
  STDMETHODIMP FinishOperations(HRESULT) override { return S_OK; }
  STDMETHODIMP PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return step(); }
  STDMETHODIMP PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  STDMETHODIMP PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return step(); }
  STDMETHODIMP PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  STDMETHODIMP PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return step(); }
  STDMETHODIMP PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  STDMETHODIMP PreDeleteItem(DWORD, IShellItem*) override { return step(); }
  STDMETHODIMP PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override { return S_OK; }
  STDMETHODIMP PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return step(); }
  STDMETHODIMP PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override { return S_OK; }
  STDMETHODIMP UpdateProgress(UINT, UINT) override { return step(); }
  STDMETHODIMP ResetTimer() override { return S_OK; }
  STDMETHODIMP PauseTimer() override { return S_OK; }
  STDMETHODIMP ResumeTimer() override { return S_OK; }

 private:
  HRESULT step() const { return cancelled_() ? kCancelled : S_OK; }
  std::function<bool()> cancelled_;
};

// Runs one operation on the engine: owner, flags, `queue` (which adds the items), perform. When the engine
// cannot be made, or a step before PerformOperations answers E_NOTIMPL, `fallback` runs with the engine's
// result instead. With `cancelled`, the engine hears it through a progress sink; an engine that takes no sink
// hands the operation to `fallback` as well.
HRESULT run_engine(const file_engine& engine, HWND owner, DWORD flags,
                   const std::function<HRESULT(IFileOperation*)>& queue,
                   const std::function<HRESULT(HRESULT engine_result)>& fallback,
                   const std::function<bool()>& cancelled = nullptr) {
  win::com_ptr<IFileOperation> op;
  HRESULT hr = engine.make_operation ? engine.make_operation(op.GetAddressOf()) : E_NOTIMPL;
  if (FAILED(hr) || !op) return fallback(FAILED(hr) ? hr : E_FAIL);
  for (const auto& step : {std::function<HRESULT()>([&] { return op->SetOwnerWindow(owner); }),
                           std::function<HRESULT()>([&] { return op->SetOperationFlags(flags); })}) {
    hr = step();
    if (hr == E_NOTIMPL) return fallback(hr);  // nothing was done yet
    if (FAILED(hr)) return hr;
  }
  DWORD cookie = 0;
  if (cancelled) {
    const win::com_ptr<IFileOperationProgressSink> sink = win::adopt<IFileOperationProgressSink>(new cancel_sink(cancelled));
    hr = op->Advise(sink.Get(), &cookie);
    if (FAILED(hr)) return fallback(hr);  // nothing was done yet; the other road hears the cancel
  }
  hr = queue(op.Get());
  if (hr == E_NOTIMPL) return fallback(hr);
  if (FAILED(hr)) return hr;
  hr = op->PerformOperations();
  if (cancelled) op->Unadvise(cookie);
  if (FAILED(hr)) return hr;
  BOOL aborted = FALSE;
  if (SUCCEEDED(op->GetAnyOperationsAborted(&aborted)) && aborted) return kCancelled;
  return S_OK;
}

HRESULT item_array(const pidl_list& pidls, win::com_ptr<IUnknown>& out) {
  if (pidls.empty()) return E_INVALIDARG;
  win::com_ptr<IShellItemArray> items;
  const HRESULT hr = ::SHCreateShellItemArrayFromIDLists(static_cast<UINT>(pidls.size()),
                                                         const_cast<LPCITEMIDLIST*>(pidls.data()), items.GetAddressOf());
  if (FAILED(hr)) return hr;
  return items.As(&out);
}

}  // namespace

const file_engine& shell_file_engine() {
  static const file_engine engine{
      [](IFileOperation** out) {
        return ::CoCreateInstance(kFileOperation, nullptr, kEngineContext, IID_IFileOperation, reinterpret_cast<void**>(out));
      },
      [](SHFILEOPSTRUCTW& op) { return ::SHFileOperationW(&op); }, nullptr};
  return engine;
}

DWORD delete_flags(bool permanent, bool silent) {
  return (permanent ? 0 : FOF_ALLOWUNDO) | (silent ? kSilentDeleteFlags : FOF_WANTNUKEWARNING);
}

namespace {

HRESULT copy_or_move_with(HWND owner, IShellItem* destination, const pidl_list& pidls, bool move, DWORD flags,
                          const file_engine& engine) {
  if (!destination) return E_INVALIDARG;
  win::com_ptr<IUnknown> items;
  HRESULT hr = item_array(pidls, items);
  if (FAILED(hr)) return hr;
  return run_engine(
      engine, owner, flags,
      [&](IFileOperation* op) { return move ? op->MoveItems(items.Get(), destination) : op->CopyItems(items.Get(), destination); },
      [&](HRESULT engine_result) {
        auto sources = paths_of(pidls);
        auto target = item_file_system_path(destination, nullptr);
        if (!sources || !target) return engine_result;
        // A copy into the item's own folder gets a new name, as the engine gives it; every other target keeps
        // the item's name (a conflict is the shell's to ask about).
        std::vector<std::wstring> targets;
        bool renamed = false;
        for (const std::wstring& s : *sources) {
          const bool own_folder = !move && same_path(folder_of(s), *target);
          targets.push_back(own_folder ? free_name_in(*target, name_of(s)) : *target + L"\\" + name_of(s));
          renamed = renamed || own_folder;
        }
        const std::wstring from = double_zero(*sources);
        const std::wstring to = renamed ? double_zero(targets) : double_zero({*target});
        SHFILEOPSTRUCTW op{};
        op.hwnd = owner;
        op.wFunc = move ? FO_MOVE : FO_COPY;
        op.pFrom = from.c_str();
        op.pTo = to.c_str();
        op.fFlags = static_cast<FILEOP_FLAGS>(flags | (renamed ? FOF_MULTIDESTFILES : 0));
        return run_shell_operation(engine, op);
      });
}

}  // namespace

HRESULT copy_or_move_items(HWND owner, IShellItem* destination, const pidl_list& pidls, bool move,
                           const file_engine& engine) {
  return copy_or_move_with(owner, destination, pidls, move, kCopyMoveFlags, engine);
}

namespace {

// A move with no owner window into the folder of a PIDL.
HRESULT move_unowned(LPCITEMIDLIST destination, const pidl_list& pidls, DWORD flags, const file_engine& engine) {
  win::com_ptr<IShellItem> folder;
  if (!destination ||
      FAILED(::SHCreateItemFromIDList(destination, IID_IShellItem, reinterpret_cast<void**>(folder.GetAddressOf())))) {
    return E_FAIL;
  }
  return copy_or_move_with(nullptr, folder.Get(), pidls, true, flags, engine);
}

}  // namespace

HRESULT move_items_quietly(LPCITEMIDLIST destination, const pidl_list& pidls, const file_engine& engine) {
  return move_unowned(destination, pidls, kQuietMoveFlags, engine);
}

namespace {

// After the engine moved items under passing names ("<name>~moving", see move_items_with_progress): each whole
// copy (its original gone) takes its own name, a free one when that was taken meanwhile; a file's copy whose
// original is still there is cut short, or a copy the engine could not finish, and goes (the original stays); a
// folder moved in part keeps its passing name there, the rest where it was. S_OK when every copy took its name.
HRESULT name_passing_copies(const std::vector<std::wstring>& sources, const std::wstring& target) {
  HRESULT result = S_OK;
  for (const std::wstring& source : sources) {
    const std::wstring passing = target + L"\\" + name_of(source) + kMovingSuffix;
    const DWORD attributes = ::GetFileAttributesW(passing.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (!::MoveFileExW(passing.c_str(), free_name_in(target, name_of(source)).c_str(), 0)) {
        result = HRESULT_FROM_WIN32(::GetLastError());
      }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::DeleteFileW(passing.c_str());
    }
  }
  return result;
}

}  // namespace

HRESULT move_items_with_progress(LPCITEMIDLIST destination, const pidl_list& pidls,
                                 const std::function<bool()>& cancelled, const file_engine& engine) {
  if (!cancelled) return move_unowned(destination, pidls, kShownMoveFlags, engine);
  win::com_ptr<IShellItem> folder;
  if (!destination ||
      FAILED(::SHCreateItemFromIDList(destination, IID_IShellItem, reinterpret_cast<void**>(folder.GetAddressOf())))) {
    return E_FAIL;
  }
  if (pidls.empty()) return E_INVALIDARG;
  const std::optional<std::vector<std::wstring>> sources = paths_of(pidls);
  const std::optional<std::wstring> target = item_file_system_path(folder.Get(), nullptr);
  bool queued = false;
  const HRESULT hr = run_engine(
      engine, nullptr, kShownMoveFlags,
      [&](IFileOperation* op) -> HRESULT {
        // Items of the file system go under passing names and take their own once whole: a process ended while the
        // engine copies (a cancel it answers late, an installer that ends the program) leaves no file cut short
        // under its real name.
        if (!sources || !target) {
          win::com_ptr<IUnknown> items;
          const HRESULT made = item_array(pidls, items);
          return FAILED(made) ? made : op->MoveItems(items.Get(), folder.Get());
        }
        for (size_t i = 0; i < pidls.size(); ++i) {
          win::com_ptr<IShellItem> item;
          HRESULT step = ::SHCreateItemFromIDList(pidls[i], IID_IShellItem, reinterpret_cast<void**>(item.GetAddressOf()));
          if (SUCCEEDED(step)) {
            const std::wstring passing = name_of((*sources)[i]) + kMovingSuffix;
            step = op->MoveItem(item.Get(), folder.Get(), passing.c_str(), nullptr);
          }
          if (FAILED(step)) return step;
        }
        queued = true;
        return S_OK;
      },
      [&](HRESULT engine_result) {
        // SHFileOperationW cannot be cancelled from outside: the copying road can, removing its partial copy.
        if (!sources || !target) return engine_result;
        return move_by_copying(*sources, *target, cancelled);
      },
      cancelled);
  if (!queued) return hr;
  const HRESULT named = name_passing_copies(*sources, *target);
  return FAILED(hr) ? hr : named;
}

HRESULT move_items_to_pidl(HWND owner, LPCITEMIDLIST destination, const pidl_list& pidls, const file_engine& engine) {
  win::com_ptr<IShellItem> folder;
  if (!destination ||
      FAILED(::SHCreateItemFromIDList(destination, IID_IShellItem, reinterpret_cast<void**>(folder.GetAddressOf())))) {
    return E_FAIL;
  }
  return copy_or_move_items(owner, folder.Get(), pidls, true, engine);
}

HRESULT delete_items(HWND owner, const pidl_list& pidls, bool permanent, bool silent, const file_engine& engine) {
  win::com_ptr<IUnknown> items;
  HRESULT hr = item_array(pidls, items);
  if (FAILED(hr)) return hr;
  const DWORD flags = delete_flags(permanent, silent);
  return run_engine(
      engine, owner, flags, [&](IFileOperation* op) { return op->DeleteItems(items.Get()); },
      [&](HRESULT engine_result) {
        auto sources = paths_of(pidls);
        if (!sources) return engine_result;
        const std::wstring from = double_zero(*sources);
        SHFILEOPSTRUCTW op{};
        op.hwnd = owner;
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = static_cast<FILEOP_FLAGS>(flags);
        return run_shell_operation(engine, op);
      });
}

bool is_plain_file_name(const std::wstring& name) {
  return is_valid_file_name_text(name) && name.size() <= kMaxFileNameLength;
}

HRESULT rename_items(const pidl_list& pidls, const std::wstring& new_name, const file_engine& engine) {
  if (!is_plain_file_name(new_name)) return E_INVALIDARG;
  win::com_ptr<IUnknown> items;
  HRESULT hr = item_array(pidls, items);
  if (FAILED(hr)) return hr;
  return run_engine(
      engine, nullptr, kRenameFlags, [&](IFileOperation* op) { return op->RenameItems(items.Get(), new_name.c_str()); },
      [&](HRESULT engine_result) {
        auto sources = paths_of(pidls);
        if (!sources) return engine_result;
        for (const std::wstring& s : *sources) {
          const std::wstring folder = folder_of(s);
          const std::wstring wanted = folder + L"\\" + new_name;
          if (wanted == s) continue;
          // A taken name gets a number, as the engine would give it; the item's own name in other letters is
          // no conflict (the shell's operation does that rename, or says why not).
          const std::wstring target = same_path(wanted, s) ? wanted : free_name_in(folder, new_name);
          const std::wstring from = double_zero({s});
          const std::wstring to = double_zero({target});
          SHFILEOPSTRUCTW op{};
          op.wFunc = FO_RENAME;
          op.pFrom = from.c_str();
          op.pTo = to.c_str();
          op.fFlags = static_cast<FILEOP_FLAGS>(kRenameFlags);
          const HRESULT one = run_shell_operation(engine, op);
          if (FAILED(one)) return one;
        }
        return S_OK;
      });
}

HRESULT rename_item(HWND owner, LPCITEMIDLIST pidl, const std::wstring& new_name, const file_engine& engine) {
  if (!pidl || !is_plain_file_name(new_name)) return E_INVALIDARG;
  win::com_ptr<IShellFolder> folder;
  LPCITEMIDLIST child = nullptr;
  HRESULT hr = ::SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()), &child);
  if (SUCCEEDED(hr) && folder && child) {
    // The full file name as given: the folder adds no extension of its own.
    hr = engine.set_name ? engine.set_name(folder.Get(), owner, child, new_name.c_str())
                         : folder->SetNameOf(owner, child, new_name.c_str(), SHGDN_INFOLDER | SHGDN_FORPARSING, nullptr);
    if (hr != E_NOTIMPL) return hr;
  }
  const auto path = pidl_file_system_path(pidl);
  if (!path) return FAILED(hr) ? hr : E_FAIL;
  const std::wstring wanted = folder_of(*path) + L"\\" + new_name;
  if (wanted == *path) return S_OK;
  // A taken name stays taken: the item keeps its own (its own name in other letters is no conflict).
  if (!same_path(wanted, *path) && ::GetFileAttributesW(wanted.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  }
  const std::wstring from = double_zero({*path});
  const std::wstring to = double_zero({wanted});
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = FO_RENAME;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = static_cast<FILEOP_FLAGS>(FOF_ALLOWUNDO);
  return run_shell_operation(engine, op);
}

HRESULT copy_items_to_clipboard(const pidl_list& pidls, bool cut, IDataObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  win::com_ptr<IDataObject> data;
  HRESULT hr = create_data_object_from_pidls(pidls, data.GetAddressOf());
  if (FAILED(hr)) return hr;
  hr = set_preferred_drop_effect(data.Get(), cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY | DROPEFFECT_LINK);
  if (FAILED(hr)) return hr;
  // Another program may hold the clipboard open for a moment.
  win::retry_while_clipboard_busy([&] {
    hr = ::OleSetClipboard(data.Get());
    return hr != CLIPBRD_E_CANT_OPEN;
  });
  if (FAILED(hr)) return hr;
  *out = data.Detach();
  return S_OK;
}

HRESULT copy_to_clipboard(const pidl_list& pidls, IDataObject** out) { return copy_items_to_clipboard(pidls, false, out); }

HRESULT cut_to_clipboard(const pidl_list& pidls, IDataObject** out) { return copy_items_to_clipboard(pidls, true, out); }
