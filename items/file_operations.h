#pragma once
// Copying, moving, deleting and renaming items, and putting them on the clipboard, the way the shell does it:
// through its file operation engine (IFileOperation), so the user gets the shell's progress, conflict and undo
// behaviour. Items are absolute PIDLs (the caller keeps them).
//
// Where the engine cannot be had, or answers E_NOTIMPL before anything was done (Wine's does, for every step),
// the same operation runs through SHFileOperationW with the same flags on the items' file-system paths; an item
// without a file-system path keeps the engine's failure. That path also gives new names itself where the
// engine would: a group rename onto a taken name, and a copy into the item's own folder, get "name (2).ext".
// The one exception is a move with progress that its caller may cancel: that road moves by copying
// (items/move_by_copying.h), which a cancel reaches at any moment.
// A rename of one item never gets a number: it goes through the item's folder, which leaves a taken name alone.
//
// A rename's new name is a plain file name (no separator, reserved or control character, not only dots and
// spaces, at most kMaxFileNameLength characters); any other is refused with E_INVALIDARG before anything runs,
// so no rename can take an item into another folder.
//
// Every function answers the HRESULT of the first failing step; an operation the user cancelled, or that
// skipped items, answers HRESULT_FROM_WIN32(ERROR_CANCELLED), never success.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

using pidl_list = std::vector<LPCITEMIDLIST>;

// The two engines; the shell's own unless a caller (a test) gives others.
struct file_engine {
  // Makes an IFileOperation object (CoCreateInstance of CLSID_FileOperation).
  std::function<HRESULT(IFileOperation** out)> make_operation;
  // Runs SHFileOperationW.
  std::function<int(SHFILEOPSTRUCTW& operation)> run_fallback;
  // Renames one item of a folder (IShellFolder::SetNameOf); null: the folder's own.
  std::function<HRESULT(IShellFolder* folder, HWND owner, LPCITEMIDLIST child, const wchar_t* name)> set_name;
};
const file_engine& shell_file_engine();

// The operation flags.
inline constexpr DWORD kCopyMoveFlags = FOF_ALLOWUNDO;                                         // 0x40
inline constexpr DWORD kSilentDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;   // 0x414
inline constexpr DWORD kRenameFlags = FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION;                   // 0x48
inline constexpr DWORD kQuietMoveFlags = FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION | FOF_SILENT | FOF_NOCONFIRMATION |
                                         FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
// The quiet move with the shell's progress shown (a move onto another drive copies, which takes a while).
inline constexpr DWORD kShownMoveFlags = kQuietMoveFlags & ~static_cast<DWORD>(FOF_SILENT);
DWORD delete_flags(bool permanent, bool silent);

// Copies (move false) or moves the items into the destination folder, with undo, dialogs owned by `owner`.
HRESULT copy_or_move_items(HWND owner, IShellItem* destination, const pidl_list& pidls, bool move,
                           const file_engine& engine = shell_file_engine());
// Moves the items into the folder of a PIDL; E_FAIL when that folder cannot be had as a shell item.
HRESULT move_items_to_pidl(HWND owner, LPCITEMIDLIST destination, const pidl_list& pidls,
                           const file_engine& engine = shell_file_engine());
// Moves the items into the folder of a PIDL without any dialog (no owner, no progress, nothing asked, no error
// shown): a name taken in the folder gets a new one, nothing is replaced; with undo.
HRESULT move_items_quietly(LPCITEMIDLIST destination, const pidl_list& pidls,
                           const file_engine& engine = shell_file_engine());
// As move_items_quietly, with the shell's progress shown (owned by no window; it runs on the caller's thread, which
// must not be a thread whose windows must keep answering). With `cancelled` (asked from the caller's thread while
// the move runs; true: give up), the engine hears a cancel through its progress sink at its next step, and
// where the engine cannot be had or takes no sink the items are moved by copying (items/move_by_copying.h: a
// cancel removes the copy being made) instead of SHFileOperationW. On both roads a file-system item is copied
// under a passing name ("<name>~moving") and takes its own (a numbered one when that was taken meanwhile) once
// whole, so a process ended at any moment leaves no copy cut short under a real name; after the engine, a file's
// copy whose original is still there goes, and a folder moved only in part keeps its passing name.
HRESULT move_items_with_progress(LPCITEMIDLIST destination, const pidl_list& pidls,
                                 const std::function<bool()>& cancelled = nullptr,
                                 const file_engine& engine = shell_file_engine());
// Deletes the items: into the recycle bin unless permanent; silent: no confirmation, progress or error dialog.
HRESULT delete_items(HWND owner, const pidl_list& pidls, bool permanent, bool silent,
                     const file_engine& engine = shell_file_engine());
// Gives every item the new name (a taken name becomes a numbered one), with undo, no owner window.
HRESULT rename_items(const pidl_list& pidls, const std::wstring& new_name,
                     const file_engine& engine = shell_file_engine());
// Gives one item the new file name (extension included) through the folder that holds it (SetNameOf, owned by
// `owner`: the shell asks or tells the user about a taken name). Where the folder cannot rename (E_NOTIMPL),
// SHFileOperationW renames the file only when the name is free: a taken one answers
// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) and the item keeps its name.
HRESULT rename_item(HWND owner, LPCITEMIDLIST pidl, const std::wstring& new_name,
                    const file_engine& engine = shell_file_engine());
// Whether a rename may give this name (see above).
bool is_plain_file_name(const std::wstring& name);

// Puts the items' data object on the clipboard with "Preferred DropEffect" DROPEFFECT_MOVE (cut) or
// DROPEFFECT_COPY | DROPEFFECT_LINK (copy); the object goes to the caller too (one reference), so it can tell
// whether the clipboard still holds it. A clipboard another program holds open is waited for a moment
// (win::retry_while_clipboard_busy). OLE must be initialised on the thread.
HRESULT copy_items_to_clipboard(const pidl_list& pidls, bool cut, IDataObject** out);
HRESULT copy_to_clipboard(const pidl_list& pidls, IDataObject** out);
HRESULT cut_to_clipboard(const pidl_list& pidls, IDataObject** out);
