/*
 * Builds the popup menus of a folder view in two steps: plain functions turn a few facts about the
 * view into a list of entries, and append_menu_entries turns that list into Win32 menu items.
 * menu_facts gathers the facts from the view, its parent, its top-level box and its category
 * record. The wrappers at the end chain these steps for a live view. The entry builders touch no
 * window or menu handle, so the rules for what a menu holds stay apart from the drawing. The order
 * of the push_back calls is the order on screen.
 */
#include "items/box_menus.h"

#include "items/category_data.h"
#include "items/folder_view.h"
#include "items/item_sort.h"
#include "items/menu_util.h"
#include "xlib/xbitmap.h"
#include "xlib/xpaint.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace {

// The Sort menu's command of a sort type.
constexpr int sort_command(int sort_type) { return kCmdSortBase + sort_type; }

constexpr wchar_t kLeaderTag[] = L"__catg_leader_";

box_menu_entry item(int id, const wchar_t* text, const wchar_t* picture = L"") { return {id, text, picture}; }
// An entry left at its defaults has id 0 and no text, which is exactly what separator() tests for.
box_menu_entry separator() { return {}; }
box_menu_entry check(int id, const wchar_t* text, bool checked, bool radio) {
  box_menu_entry e{id, text, L""};
  e.checked = checked;
  // The radio flag survives only on a checked entry, so append_menu_entries gives unchecked
  // members of a radio group no special type.
  e.radio = radio && checked;
  return e;
}

std::wstring entry_text(const std::wstring& key) {
  std::wstring text = lang_text(key);
  // A key without a translation shows as the key itself, so the item never ends up blank for that
  // reason.
  return text.empty() ? key : text;
}

int parent_type_of(int id) {
  auto parent = find_folder_view(x_get_parent_id(id));
  return parent ? parent->category_type() : 0;
}

}  // namespace

int view_level(bool list_view, int icon_width) {
  // List view wins over the width: a list with 96 pixel icons is level 0, not 3. Without it,
  // widths 47, 48 and 96 give levels 1, 2 and 3.
  if (list_view) return 0;
  if (icon_width < 48) return 1;
  if (icon_width < 96) return 2;
  return 3;
}

box_menu desktop_menu_entries() {
  // Id 0 does not make this a separator, because the text is set. The id is never used either: an
  // entry with children is appended as a popup.
  box_menu_entry backup = item(0, L"STRID_DESK_BACK", L"backup.png");
  backup.children = {item(kCmdExport, L"STRID_DESK_EXPORT", L"export.png"),
                     item(kCmdImport, L"STRID_DESK_IMPORT", L"import.png")};
  return {item(kCmdCreateBox, L"STRID_DESK_CREATE_BOX", L"add_box.png"),
          item(kCmdAddDirectory, L"STRID_DESK_ADD_DIRECTORY", L"folder.png"),
          item(kCmdRecentBox, L"STRID_DESK_RECENT_BOX", L"recent.png"),
          separator(),
          backup,
          separator(),
          item(kCmdArrange, L"STRID_DESK_ARRANGE_DESKTOP", L"arrange_box.png"),
          separator(),
          item(kCmdSetting, L"STRID_DESK_SETTING", L"setting.png"),
          item(kCmdFeedback, L"STRID_DESK_FEEDBACK", L"feedback.png"),
          separator(),
          item(kCmdExit, L"STRID_DESK_EXIT_DESKTOP", L"exit.png")};
}

box_menu box_menu_entries(const box_menu_facts& f) {
  // The folder test looks at the direct parent, the multi test at the captioned ancestor. They are
  // independent, so a view in a folder whose captioned ancestor is a multi box gets both groups of
  // entries.
  const bool in_folder = f.parent_type == category_data::type_folder;
  const bool in_multi = f.outer_type == category_data::type_multi;
  box_menu m;
  if (f.outer_on_desktop) m.push_back(item(kCmdCreateBox, L"STRID_DESK_CREATE_BOX", L"add_box.png"));
  m.push_back(item(kCmdAddDirectory, L"STRID_DESK_ADD_DIRECTORY", L"folder.png"));
  if (in_folder) m.push_back(item(kCmdAddDirectoryChild, L"STRID_DESK_ADD_DIRECTORY_CHILD", L"add_map_box.png"));
  m.push_back(item(kCmdRecentBox, L"STRID_DESK_RECENT_BOX", L"recent.png"));
  // A leader tab gets no disband entry. For other views the command is the same either way and
  // only text and picture depend on the parent, so the handler of kCmdDisband must tell the cases
  // apart itself.
  if (!f.leader) {
    m.push_back(in_folder ? item(kCmdDisband, L"STRID_DESK_DEL_DIRECTORY_CHILD", L"disband_map_box.png")
                          : item(kCmdDisband, L"STRID_DESK_DISBAND_BOX", L"disband_box.png"));
  }
  if (in_folder) m.push_back(item(kCmdDeleteDirectory, L"STRID_DESK_DEL_DIRECTORY", L"disband_folder.png"));
  if (in_multi) m.push_back(item(kCmdDisbandMulti, L"STRID_DESK_DISBAND_MULTI_BOX", L"disband_multi.png"));
  if (in_multi && f.outer_on_desktop) {
    m.push_back(item(kCmdDetach, L"STRID_DESK_DETACH_BOX", L"detach.png"));
    m.push_back(item(kCmdSeparateMulti, L"STRID_DESK_SEPARATE_MULTI_BOX", L"detach_all.png"));
  }
  // Rename is added unconditionally between this separator and the next, so two separators never
  // meet, whatever the facts are.
  m.push_back(separator());
  if (f.type == category_data::type_category) m.push_back(item(kCmdArrange, L"STRID_DESK_ARRANGE_BOX", L"arrange_box.png"));
  m.push_back(item(kCmdRenameBox, L"STRID_DESK_RENAME_BOX", L"rename.png"));
  m.push_back(separator());
  m.push_back(item(kCmdSetting, L"STRID_DESK_SETTING", L"setting.png"));
  return m;
}

box_menu multi_box_menu_entries(bool parent_is_desktop) {
  box_menu m;
  if (parent_is_desktop) m.push_back(item(kCmdCreateBox, L"STRID_DESK_CREATE_BOX", L"add_box.png"));
  m.push_back(item(kCmdAddDirectory, L"STRID_DESK_ADD_DIRECTORY", L"folder.png"));
  if (parent_is_desktop) {
    m.push_back(separator());
    // Here the multi box is itself the view, so its disbanding goes out as kCmdDisband; the box
    // menu uses kCmdDisbandMulti under the same text for a view inside one.
    m.push_back(item(kCmdDisband, L"STRID_DESK_DISBAND_MULTI_BOX", L"disband_box.png"));
  }
  m.push_back(separator());
  m.push_back(item(kCmdSetting, L"STRID_DESK_SETTING", L"setting.png"));
  return m;
}

box_menu view_menu_entries(const box_menu_facts& f) {
  const int level = view_level(f.list_view, f.icon_width);
  const bool desktop = f.type == category_data::type_desktop;
  // Exactly one level matches, but a desktop has no List entry, so a desktop at level 0 shows no
  // size checked.
  box_menu m{check(kCmdViewLarge, L"STRID_DESK_LARGE_ICON", level == 3, true),
             check(kCmdViewMedium, L"STRID_DESK_MID_ICON", level == 2, true),
             check(kCmdViewSmall, L"STRID_DESK_LITTLE_ICON", level == 1, true)};
  if (!desktop) {
    m.push_back(check(kCmdViewList, L"STRID_DESK_LIST_ICON", level == 0, true));
    m.push_back(separator());
    // Outside the desktop, arrange values pair up by direction: 1 and 3 check Horizontal, 2 and 4
    // check Vertical. The desktop branch reads the same field as a switch that is on only at 4.
    m.push_back(check(kCmdHorizontal, L"STRID_DESK_ARRANGE_HORIZON", f.arrange == 1 || f.arrange == 3, true));
    m.push_back(check(kCmdVertical, L"STRID_DESK_ARRANGE_VERTICAL", f.arrange == 2 || f.arrange == 4, true));
  } else {
    m.push_back(separator());
    m.push_back(check(kCmdAutoArrange, L"STRID_DESK_AUTO_ARRANGE_ICON", f.arrange == 4, false));
    m.push_back(separator());
    m.push_back(check(kCmdShowDesktopIcons, L"STRID_DESK_DISPLAY_ICON", true, false));
  }
  return m;
}

box_menu sort_menu_entries(const box_menu_facts& f) {
  // A sort type of 0, the default when the view has no category record, leaves every entry
  // unchecked. These are plain ticks, not radio marks.
  box_menu m{check(sort_command(kSortName), L"STRID_DESK_SORT_NAME", f.sort_type == 1, false),
             check(sort_command(kSortSize), L"STRID_DESK_SORT_SIZE", f.sort_type == 2, false),
             check(sort_command(kSortType), L"STRID_DESK_SORT_TYPE", f.sort_type == 3, false),
             check(sort_command(kSortTime), L"STRID_DESK_SORT_TIME", f.sort_type == 4, false)};
  if (f.type != category_data::type_desktop) {
    m.push_back(separator());
    m.push_back(check(sort_command(kSortGroupByTime), L"STRID_DESK_GROUP_TIME", f.sort_type == 5, false));
  }
  return m;
}

void append_menu_entries(HMENU menu, const box_menu& entries, const menu_picture_source& pictures) {
  // build_menu passes on the result of CreatePopupMenu untested; a failed creation ends here and
  // the caller receives null.
  if (!menu) return;
  for (const box_menu_entry& e : entries) {
    if (e.separator()) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = entry_text(e.text_id);
    if (!e.children.empty()) {
      // Children go through build_menu, which calls back into this function, so nesting may be of
      // any depth.
      HMENU sub = build_menu(e.children, pictures);
      // Once appended, the sub-menu belongs to `menu` and is destroyed with it. If appending fails
      // it has no owner, so it is destroyed here, and the rest of the step is skipped because the
      // last position would be an earlier item.
      if (!::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
        ::DestroyMenu(sub);
        continue;
      }
    } else {
      ::AppendMenuW(menu, MF_STRING | (e.checked ? MF_CHECKED : 0), static_cast<UINT_PTR>(e.id), text.c_str());
    }
    // The new item is addressed by position, since a popup has no command id to find it by. With
    // three items in the menu, the new one is at position 2.
    const UINT last = static_cast<UINT>(::GetMenuItemCount(menu) - 1);
    if (e.radio) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      // Only the type is written, so the checked state set by AppendMenuW stays and is drawn as a
      // bullet instead of a tick.
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_STRING | MFT_RADIOCHECK;
      ::SetMenuItemInfoW(menu, last, TRUE, &info);
    }
    if (!e.picture.empty() && pictures) {
      // The same bitmap serves the checked and unchecked states. The menu does not take ownership
      // of it, so it must outlive the menu.
      if (HBITMAP bmp = pictures(e.picture)) ::SetMenuItemBitmaps(menu, last, MF_BYPOSITION, bmp, bmp);
    }
  }
}

HMENU build_menu(const box_menu& entries, const menu_picture_source& pictures) {
  HMENU menu = ::CreatePopupMenu();
  append_menu_entries(menu, entries, pictures);
  return menu;
}

// ---- The menus of a view ----

box_menu_facts menu_facts(const folder_view& view) {
  // Without a category record the defaults stay: not a leader, width 48 and sort type 0, which the
  // View menu shows as medium icons unless the view is a list.
  box_menu_facts f;
  f.type = view.category_type();
  const int id = view.get_id();
  f.parent_type = parent_type_of(id);
  const int outer_id = view.get_top_level_id();
  auto outer = find_folder_view(outer_id);
  f.outer_type = outer ? outer->category_type() : 0;
  f.outer_on_desktop = outer_id && parent_is_desktop_view(outer_id);
  if (auto cat = view.category()) {
    // The tag is compared without regard to case.
    f.leader = ::lstrcmpiW(cat->category_tag().c_str(), kLeaderTag) == 0;
    f.icon_width = cat->icon_size().cx;
    f.sort_type = cat->sort_type();
  }
  f.list_view = view.list_view();
  f.arrange = view.arrange_type();
  return f;
}

menu_picture_source view_pictures(const folder_view& view) {
  const int percent = view.get_dpi();
  const int size = view.scale(16);
  // Scale and size are captured by value, so the returned function does not depend on the view
  // staying alive.
  return [percent, size](const std::wstring& name) -> HBITMAP {
    // The menu pictures lie beside the title buttons' ("desktop/" under the library's image folder).
    auto picture = x_load_bitmap(xbitmap::image_root() + L"desktop/" + name, percent);
    return picture ? picture->icon_bitmap(size) : nullptr;
  };
}

namespace {

void append_sub_menu(HMENU menu, const wchar_t* text_id, const box_menu& entries, const menu_picture_source& pictures) {
  box_menu_entry sub = item(0, text_id, L"logo.png");
  sub.children = entries;
  // The trailing separator sets the sub-menu off from whatever is appended to `menu` afterwards.
  append_menu_entries(menu, {sub, separator()}, pictures);
}

}  // namespace

bool append_program_menu(folder_view& view, HMENU menu, bool extended) {
  if (!menu) return false;
  if (view.is_desktop_view()) {
    // Starting at 1 keeps the entry on when there is no live container window or when it leaves
    // the value alone. The message is sent, not posted, so the local's address is still valid
    // while it is handled.
    int enabled = 1;
    if (view.container_id() && x_is_window(view.container_id()))
      x_send_message(view.container_id(), frame::kMsgMenuEntry, 0, reinterpret_cast<LPARAM>(&enabled));
    if (enabled == 0 && !extended) return false;
    append_sub_menu(menu, L"STRID_DESK_DESKTOP_TITLE", desktop_menu_entries(), view_pictures(view));
    return true;
  }
  append_sub_menu(menu, L"STRID_DESK_DESKTOP_BOX", box_menu_entries(menu_facts(view)), view_pictures(view));
  return true;
}

void append_multi_box_menu(folder_view& view, HMENU menu) {
  // These entries go straight into `menu`, not under a sub-menu of their own.
  append_menu_entries(menu, multi_box_menu_entries(parent_type_of(view.get_id()) == category_data::type_desktop),
                      view_pictures(view));
}

// The null source means no pictures, which leaves the check mark column to the ticks and bullets.
HMENU make_view_menu(const folder_view& view) { return build_menu(view_menu_entries(menu_facts(view)), nullptr); }

HMENU make_sort_menu(const folder_view& view) { return build_menu(sort_menu_entries(menu_facts(view)), nullptr); }
