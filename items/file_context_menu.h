#pragma once
// The shell's context menu of a box: the menu of the selected items, or of the box folder's background, mixed
// with the box's own entries. The box takes part through IFileContextMenuExternal: it adds its entries to a
// background menu before the shell fills it, may change the menu after, handles shell verbs itself (rename, for
// instance), and gets the commands outside the shell's id range.
//
// A FileContextMenu is made for one right click, shown once and destroyed. While its popup is open the owner
// window is subclassed so that the shell's owner-drawn sub-menus (IContextMenu2/3) get their messages; the popup
// and the subclass go on every way out of show().
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "items/shell_pidl.h"
#include "win/com.h"

using pidl_list = std::vector<LPCITEMIDLIST>;

// The box's side of a shell menu; every call gets the menu's folder, its children (empty for the background)
// and the menu's point in screen coordinates.
class IFileContextMenuExternal {
 public:
  // A background menu only, before the shell fills it: the box adds entries with ids outside the shell's range.
  virtual void add_entries(LPCITEMIDLIST parent, const pidl_list& children, POINT point, HMENU menu, bool extended) = 0;
  // After the shell filled the menu (shell_menu null when the folder gave none).
  virtual void update_entries(LPCITEMIDLIST parent, const pidl_list& children, POINT point, IContextMenu* shell_menu,
                              HMENU menu) = 0;
  // The user chose a shell entry with this canonical verb; true: the box did it, the shell must not.
  virtual bool handle_verb(LPCITEMIDLIST parent, const pidl_list& children, POINT point, const wchar_t* verb) = 0;
  // The user chose an entry outside the shell's range, or dismissed the menu (0).
  virtual void handle_command(LPCITEMIDLIST parent, const pidl_list& children, POINT point, int command) = 0;

 protected:
  ~IFileContextMenuExternal() = default;
};

class FileContextMenu {
 public:
  // The menu of `children` (single-level PIDLs inside `parent`), or of the background of `parent` when there
  // are none. A folder that cannot be bound gives no shell menu: show() then offers the box's entries alone.
  FileContextMenu(HWND owner, LPCITEMIDLIST parent, const pidl_list& children);
  // The same with a menu the caller already has.
  FileContextMenu(HWND owner, LPCITEMIDLIST parent, const pidl_list& children, IContextMenu* menu);
  ~FileContextMenu();
  FileContextMenu(const FileContextMenu&) = delete;
  FileContextMenu& operator=(const FileContextMenu&) = delete;

  // Shows the popup at `point` (screen) with the shell's entries in [first_id, last_id] and runs what the user
  // chose. `site` (may be null) becomes the shell menu's site. E_FAIL for a null hook or point or an empty id
  // range; a failing QueryContextMenu ends it with that result and shows nothing; otherwise S_OK.
  HRESULT show(IFileContextMenuExternal* hook, int first_id, int last_id, const POINT* point, IUnknown* site,
               bool can_rename, bool extended);

  // The folder's file-system path (for a library, its default save folder): the working folder of an invoked
  // entry. The ANSI form only when every character converts exactly.
  std::optional<std::wstring> folder_path_wide() const;
  std::optional<std::string> folder_path() const;

  bool has_shell_menu() const { return actual_ != nullptr; }

  // The owner's subclass procedure while the popup is open (reference data: the FileContextMenu).
  static LRESULT CALLBACK menu_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                             DWORD_PTR data);
  static constexpr UINT_PTR kSubclassId = 1;

 private:
  void take_menu(IContextMenu* menu);
  void invoke(int offset);

  win::com_ptr<IContextMenu3> menu3_;
  win::com_ptr<IContextMenu2> menu2_;
  win::com_ptr<IContextMenu> menu_;
  IContextMenu* actual_ = nullptr;  // the first of the three that is there
  HWND owner_ = nullptr;
  int first_id_ = 0;
  int last_id_ = 0;
  unique_pidl parent_;
  std::vector<unique_pidl> children_;
  pidl_list child_list_;  // views of children_
};
