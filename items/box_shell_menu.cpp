/*
 * Shows the right-click menu of a box: the shell's menu for selected items, the program's own menu
 * for a multi box, or the shell's background menu of the folder with the program's entries worked
 * in. show picks the kind and hands this object to FileContextMenu, which calls back to add
 * entries, adjust them and deliver the choice. add_entries records the program's sub-menu, and
 * update_entries relies on it to place a separator. Command ids keep the two sides apart: 1 to
 * 1000 belong to the shell, and others go to the view as WM_COMMAND.
 */
#include "items/box_shell_menu.h"

#include "items/item_drag.h"

#include <shlguid.h>
#include <shlobj.h>
#include <versionhelpers.h>

#include <cwctype>
#include <optional>

#include "items/box_menus.h"
#include "items/drop_effect.h"
#include "items/folder_view.h"
#include "items/menu_util.h"
#include "items/shell_helpers.h"
#include "items/shell_view_objects.h"
#include "win/handle.h"
#include "win/wait_guard.h"
#include "xlib/xutil.h"

namespace {

// Starts at 1 because 0 is what a popup menu returns when nothing was chosen. The shell counts its
// commands from zero, so id 1 is its offset 0.
constexpr int kFirstShellId = 1;
constexpr int kLastShellId = 1000;
constexpr int kTextLength = 512;

// An entry classed as other is left as the shell made it.
enum class shell_entry { other, view, arrange, groupby, refresh, paste, pastelink, undo, redo };

// Verbs are compared exactly, case included, unlike the menu texts below.
shell_entry entry_by_verb(const std::wstring& verb) {
  static const std::pair<const wchar_t*, shell_entry> verbs[] = {
      {L"view", shell_entry::view},       {L"arrange", shell_entry::arrange}, {L"groupby", shell_entry::groupby},
      {L"refresh", shell_entry::refresh}, {L"paste", shell_entry::paste},     {L"pastelink", shell_entry::pastelink},
      {L"undo", shell_entry::undo},       {L"redo", shell_entry::redo}};
  for (const auto& v : verbs)
    if (verb == v.first) return v.second;
  return shell_entry::other;
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The text before a tab (the shortcut column), compared without case.
bool text_is(const std::wstring& text, const wchar_t* english) {
  // Without a tab, find returns npos and substr takes the whole text. "&Paste" followed by a tab
  // and "Ctrl+V" is compared as "&paste"; the ampersand stays, so the English pattern must carry
  // it in the same place.
  return lower(text.substr(0, text.find(L'\t'))) == lower(english);
}
bool text_has(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Finds the entry by its label, either by an access key in brackets, as East Asian menus write it,
// or by the English text. Whether there is a sub-menu has to be settled first, because (&P) marks
// grouping among sub-menus but pasting among plain commands.
shell_entry entry_by_text(const std::wstring& text, bool has_sub_menu) {
  if (has_sub_menu) {
    if (text_has(text, L"(&V)") || text_is(text, L"&View")) return shell_entry::view;
    if (text_has(text, L"(&O)") || text_is(text, L"S&ort by")) return shell_entry::arrange;
    if (text_has(text, L"(&P)") || text_is(text, L"Grou&p by")) return shell_entry::groupby;
    return shell_entry::other;
  }
  if (text_has(text, L"(&E)") || text_is(text, L"R&efresh")) return shell_entry::refresh;
  if (text_has(text, L"(&P)") || text_is(text, L"&Paste")) return shell_entry::paste;
  if (text_has(text, L"(&S)") || text_is(text, L"Paste &shortcut")) return shell_entry::pastelink;
  // Undo and redo are known by their shortcut alone, wherever it stands in the text.
  if (text_has(text, L"Ctrl+Z")) return shell_entry::undo;
  if (text_has(text, L"Ctrl+Y")) return shell_entry::redo;
  return shell_entry::other;
}

void set_id(HMENU menu, UINT position, UINT id) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  // With only this flag set, the call changes the id and leaves text, state and sub-menu alone.
  info.fMask = MIIM_ID;
  info.wID = id;
  ::SetMenuItemInfoW(menu, position, TRUE, &info);
}

void replace_by_sub_menu(HMENU menu, UINT position, const std::function<HMENU()>& make, const std::wstring& text) {
  ::DeleteMenu(menu, position, MF_BYPOSITION);
  // Deleting the entry has already destroyed the shell's popup under it. If there is no maker, or
  // it returns null, the entry simply disappears.
  HMENU sub = make ? make() : nullptr;
  // A popup that could not be inserted has no parent menu to destroy it, so it is freed here.
  if (sub && !insert_sub_menu(menu, text.c_str(), sub, position, true)) ::DestroyMenu(sub);
}

}  // namespace

bool windows8_or_later() {
  static const bool answer = ::IsWindows8OrGreater();
  return answer;
}

// Goes through the shell's entries and swaps those the program handles itself: two sub-menus are
// replaced, grouping is removed, and the rest keep their text but get the program's command ids.
// Those ids must lie outside the shell's range, or handle_command would drop them. Entries are
// recognised by verb or by label; only the verb way needs the shell object.
void replace_shell_verbs(HMENU menu, IContextMenu* shell, const verb_replacements& r, bool by_verb) {
  if (!menu || (by_verb && !shell)) return;
  // Runs from the end, because deleting or inserting an entry shifts only the positions behind it,
  // which have been dealt with already.
  for (int pos = ::GetMenuItemCount(menu) - 1; pos >= 0; --pos) {
    const UINT position = static_cast<UINT>(pos);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU;
    if (!::GetMenuItemInfoW(menu, position, TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    const int id = static_cast<int>(info.wID);
    // Leaves the entries outside the shell's range, such as the program's own, untouched.
    if (id < kFirstShellId || id > kLastShellId) continue;
    shell_entry entry = shell_entry::other;
    if (by_verb) {
      wchar_t verb[kTextLength] = {};
      // The verb is asked for by offset, hence the subtraction. GCS_VERBW writes wide characters
      // although the parameter is declared as char, which is why the buffer is cast. An entry that
      // gives no verb stays as it is.
      if (FAILED(shell->GetCommandString(static_cast<UINT_PTR>(id - kFirstShellId), GCS_VERBW, nullptr,
                                         reinterpret_cast<char*>(verb), kTextLength)))
        continue;
      // Guarantees an end to the string even if a handler filled the whole buffer.
      verb[kTextLength - 1] = L'\0';
      entry = entry_by_verb(verb);
    } else {
      wchar_t text[kTextLength] = {};
      ::GetMenuStringW(menu, position, text, kTextLength, MF_BYPOSITION);
      entry = entry_by_text(text, info.hSubMenu != nullptr);
    }
    switch (entry) {
      case shell_entry::view:
        replace_by_sub_menu(menu, position, r.view_menu, r.view_text);
        break;
      case shell_entry::arrange:
        replace_by_sub_menu(menu, position, r.sort_menu, r.sort_text);
        break;
      case shell_entry::groupby:
        ::DeleteMenu(menu, position, MF_BYPOSITION);
        break;
      case shell_entry::refresh:
        set_id(menu, position, kCmdRefresh);
        break;
      // The state comes from the clipboard offer gathered by update_entries, not from what the
      // shell had set.
      case shell_entry::paste:
        ::EnableMenuItem(menu, position, MF_BYPOSITION | (r.paste_enabled ? MF_ENABLED : MF_GRAYED));
        set_id(menu, position, kCmdPaste);
        break;
      case shell_entry::pastelink:
        ::EnableMenuItem(menu, position, MF_BYPOSITION | (r.paste_link_enabled ? MF_ENABLED : MF_GRAYED));
        set_id(menu, position, kCmdPasteLink);
        break;
      case shell_entry::undo:
        set_id(menu, position, kCmdUndo);
        break;
      case shell_entry::redo:
        set_id(menu, position, kCmdRedo);
        break;
      case shell_entry::other:
        break;
    }
  }
}

namespace {

// A box shows a folder if the id lists are equal, or if the box maps the desktop and the folder is
// one of the desktop's forms: the namespace root or a path that is_desktop_folder accepts.
bool box_shows_folder(category_data& box, LPCITEMIDLIST folder) {
  LPCITEMIDLIST own = box.directory_pidl();
  if (own && ::ILIsEqual(own, folder)) return true;
  if (!is_desktop_folder(box.directory().c_str())) return false;
  // An empty id list is the root of the shell namespace, the desktop itself.
  if (folder->mkid.cb == 0) return true;
  const auto path = pidl_file_system_path(folder);
  return path && is_desktop_folder(path->c_str());
}

}  // namespace

// Works out the common folder of the selection and each item's id list relative to it. The folder
// comes from the first item that has an id list and must be one the box shows. The child lists are
// not cloned here, so the caller keeps the items alive while using the result.
menu_items items_for_menu(category_data& box, const std::vector<std::shared_ptr<app_data>>& apps) {
  menu_items out;
  LPCITEMIDLIST first = nullptr;
  for (const auto& a : apps) {
    if (a && (first = a->pidl()) != nullptr) break;
  }
  // An empty list has no last id to cut off, so no parent folder can be derived from it.
  if (!first || first->mkid.cb == 0) return out;
  // ILRemoveLastID shortens the list in place, so it works on a copy and the item's own list stays
  // whole.
  unique_pidl folder(::ILClone(first));
  if (!folder || !::ILRemoveLastID(folder.get()) || !box_shows_folder(box, folder.get())) return out;
  for (const auto& a : apps) {
    if (!a) continue;
    LPCITEMIDLIST child = a->parent_folder(folder.get());
    if (!child) {
      // An item of another folder (the user's and the public desktop in one selection): a menu of part of the
      // selection would act on what the user did not see chosen.
      out.children.clear();
      out.mixed = true;
      return out;
    }
    out.children.push_back(child);
  }
  // Set only at the end: after an early return the folder is null and the children are empty.
  out.folder = std::move(folder);
  return out;
}

// ---- box_shell_menu ----

void box_shell_menu::show(POINT screen_point, const std::vector<item_ptr>& selected, bool extended) {
  auto category = view_.category();
  if (!category) return;
  HWND host = view_.get_host();
  if (!selected.empty()) {
    // The user's right click on items: their menu is the shell's, built from their folder.
    const win::user_wait_allowed users_own;
    std::vector<std::shared_ptr<app_data>> apps;
    for (const item_ptr& e : selected) {
      if (auto app = e ? e->app() : nullptr) apps.push_back(app);
    }
    const menu_items items = items_for_menu(*category, apps);
    // A mixed selection also has no children, so the message is followed by the return below and
    // no menu opens.
    if (items.mixed) view_.tell(L"STRID_DESK_MIXED_SELECTION");
    if (items.children.empty()) return;
    FileContextMenu menu(host, items.folder.get(), items.children);
    menu.show(this, kFirstShellId, kLastShellId, &screen_point, nullptr, true, extended);
    return;
  }
  if (view_.category_type() == category_data::type_multi) {
    win::unique_hmenu menu(::CreatePopupMenu());
    append_multi_box_menu(view_, menu.get());
    // TPM_RETURNCMD makes the call return the chosen id instead of sending it to the host window,
    // so it can be passed to the view together with the point.
    const int chosen = static_cast<int>(::TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_VERTICAL | TPM_RIGHTBUTTON,
                                                         screen_point.x, screen_point.y, 0, host, nullptr));
    view_.send_message(WM_COMMAND, static_cast<WPARAM>(chosen), x_pack_point(screen_point.x, screen_point.y));
    return;
  }
  // The user's right click on a box's empty area: the shell parses the box's folder and makes its background
  // menu. What the program adds to that menu (its own entries, the clipboard's formats) is its own work.
  std::optional<win::user_wait_allowed> users_own(std::in_place);
  // A box that maps the desktop folder shows the file-system desktop's menu, not the namespace root's.
  unique_pidl desktop_directory;
  LPCITEMIDLIST folder = category->directory_pidl();
  if (!view_.is_desktop_view() && is_desktop_folder(category->directory().c_str())) {
    LPITEMIDLIST p = nullptr;
    // The list returned by the shell has to be freed, which the owner declared above does after
    // the menu has closed. If the lookup fails, the box's own id list is used.
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &p))) desktop_directory.reset(p);
    if (desktop_directory) folder = desktop_directory.get();
  }
  if (!folder) return;
  // Shares ownership of the view, so it stays alive while the menu is open and the shell works
  // with the objects below.
  std::shared_ptr<ShellBrowser> browser = std::dynamic_pointer_cast<folder_view>(view_.shared_from_this());
  // Through this site the shell's background entries can reach the view's objects, each found
  // under its service id.
  auto site = ServiceProvider::create();
  site->register_service(SID_SNewMenuClient, NewMenuClient::create(browser, screen_point).Get());
  site->register_service(SID_SFolderView, static_cast<IFolderView2*>(FolderView::create(browser).Get()));
  site->register_service(SID_DefView, ShellView::create(browser).Get());
  // An empty child list asks for the folder's background menu; the callbacks below tell the two
  // kinds apart by the same test.
  FileContextMenu menu(host, folder, {});
  // Ends the permission before the menu is shown, since the callbacks run from there.
  users_own.reset();
  menu.show(this, kFirstShellId, kLastShellId, &screen_point, site.Get(), false, extended);
}

void box_shell_menu::add_entries(LPCITEMIDLIST, const pidl_list& children, POINT, HMENU menu, bool extended) {
  // Cleared first, so that a handle from an earlier menu is not taken for one in this menu.
  program_menu_ = nullptr;
  // The program's sub-menu is looked up as the last entry but one: with five entries it is
  // position 3.
  if (children.empty() && append_program_menu(view_, menu, extended))
    program_menu_ = ::GetSubMenu(menu, ::GetMenuItemCount(menu) - 2);
}

void box_shell_menu::update_entries(LPCITEMIDLIST, const pidl_list& children, POINT, IContextMenu* shell_menu,
                                    HMENU menu) {
  // A menu for selected items keeps the shell's entries unchanged.
  if (!children.empty()) return;
  verb_replacements r;
  // Only a way to build each sub-menu is handed over; it is built when the matching shell entry is
  // found.
  r.view_menu = [this] { return make_view_menu(view_); };
  r.sort_menu = [this] { return make_sort_menu(view_); };
  r.view_text = lang_text(L"STRID_DESK_VIEW");
  r.sort_text = lang_text(L"STRID_DESK_SORT");
  const LRESULT offer = view_.clipboard_offer();
  r.paste_enabled = (offer & kOfferPaste) != 0;
  r.paste_link_enabled = (offer & kOfferPasteLink) != 0;
  replace_shell_verbs(menu, shell_menu, r, by_verb_);
  // The shell put its entries above the program's sub-menu: a line between them.
  for (int pos = 1, n = ::GetMenuItemCount(menu); program_menu_ && pos < n; ++pos) {
    // The sub-menu is found by its handle, because the shell's entries have moved it from where it
    // was added. The search starts at 1, as a sub-menu at the very top has nothing above it to be
    // parted from.
    if (::GetSubMenu(menu, pos) != program_menu_) continue;
    MENUITEMINFOW above{};
    above.cbSize = sizeof(above);
    above.fMask = MIIM_FTYPE;
    // Skipped if a separator already stands above, so that no double line appears.
    if (::GetMenuItemInfoW(menu, static_cast<UINT>(pos - 1), TRUE, &above) && !(above.fType & MFT_SEPARATOR))
      ::InsertMenuW(menu, static_cast<UINT>(pos), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    break;
  }
}

// Takes over two verbs and returns true for them; false leaves the verb to the caller.
bool box_shell_menu::handle_verb(LPCITEMIDLIST parent, const pidl_list&, POINT, const wchar_t* verb) {
  if (!verb) return false;
  if (::lstrcmpiW(verb, L"viewcustomwizard") == 0) {
    // Opens the properties of the folder at the page for customizing it.
    shell_execute_pidl(view_.get_host(), L"properties", L"customize", nullptr, parent);
    return true;
  }
  if (::lstrcmpiW(verb, L"rename") == 0) {
    // The rename is done in the view. The verb counts as handled even when there is no context
    // item.
    if (item_ptr item = view_.context_item()) view_.request_rename(item, false);
    return true;
  }
  return false;
}

void box_shell_menu::handle_command(LPCITEMIDLIST, const pidl_list&, POINT point, int command) {
  // Choices in this range are the shell's own commands and need nothing from the view.
  if (command >= kFirstShellId && command <= kLastShellId) return;
  // The mask keeps the high word of wParam, where WM_COMMAND carries a notification code, at zero.
  view_.send_message(WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(command) & 0xFFFF), x_pack_point(point.x, point.y));
}
