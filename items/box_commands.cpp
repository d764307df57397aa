/*
 * Turns a box's menu commands, keys, wheel turns, side buttons and typed characters into work on
 * the box or into messages for others. The view owns the selection, the icon metrics and the tabs;
 * work that belongs to the container goes there by message, and a box with tabs hands several
 * commands to the tab shown. The handlers return true when the input is used up and false when the
 * caller should go on with it. Keys and menu commands meet in the same helpers, such as undo_redo
 * and the view's paste, and back is reached through kCmdBack from mouse and keyboard alike.
 * Type-ahead keeps its text and the tick of the last character between calls.
 */
#include "items/box_commands.h"

#include <shellapi.h>

#include <cwctype>

#include "frame/private_messages.h"
#include "frame/shell_windows.h"
#include "items/box_menus.h"
#include "items/box_shell_menu.h"
#include "items/file_operations.h"
#include "items/folder_view.h"
#include "items/shell_helpers.h"
#include "win/strings.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"
#include "xlib/xtitle.h"
#include "xlib/xutil.h"
#include "win/wait_guard.h"

namespace {

// While this is null, undo_redo looks for the desktop's own shell view; set_shell_view_source puts
// another lookup in its place.
HWND (*g_shell_view_source)() = nullptr;

// An empty prefix matches nothing, not everything. The length check comes first because the
// comparison reads prefix.size() characters from both strings. It is ordinal and ignores case, so
// "re" matches "Readme" whatever the user's locale.
bool begins_with(const std::wstring& title, const std::wstring& prefix) {
  if (prefix.empty() || title.size() < prefix.size()) return false;
  return ::CompareStringOrdinal(title.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// True only while the text is a single character, so "a" then "A" counts as a repeat but "aa" then
// "a" does not.
bool same_letter(const std::wstring& text, wchar_t ch) {
  return text.size() == 1 && std::towlower(text[0]) == std::towlower(ch);
}

// The selected entries' absolute PIDLs, in slot order; empty when an item has none (an operation then does
// all of the selection or nothing).
pidl_list selected_pidls(folder_view& view) {
  pidl_list out;
  for (auto& e : view.selection()) {
    auto app = e.second ? e.second->app() : nullptr;
    // An entry without an app is skipped and the rest still count, unlike an app without a PIDL,
    // which empties the whole list.
    if (!app) continue;
    LPCITEMIDLIST p = app->pidl();
    if (!p) return {};
    out.push_back(p);
  }
  return out;
}

// Tells the user at the box when a file operation on the selection did nothing; a cancel was the user's own.
void tell_when_failed(folder_view& view, HRESULT hr) {
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) view.tell(L"STRID_DESK_ITEMS_NOT_DONE");
}

// Tells the user at the box when a paste put nothing there (a box whose folder is away said why already).
void tell_when_paste_failed(folder_view& view, HRESULT hr) {
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED) && hr != kPasteFolderAway) view.tell(kDropNotDoneText);
}

// Deletes the selection, or nothing: a selection holding a shell object (This PC, the Recycle Bin) that the
// engine could not delete with the files is refused whole.
HRESULT delete_selection(folder_view& view, bool permanent) {
  const win::user_wait_allowed users_own;  // the user's Delete runs the shell's file operation from this thread
  for (auto& e : view.selection()) {
    auto app = e.second ? e.second->app() : nullptr;
    // The whole selection is checked before anything is deleted. E_INVALIDARG is a failure like
    // others to tell_when_failed, so the user is told of the refusal at the box.
    if (app && app->is_namespace()) return E_INVALIDARG;
  }
  return delete_items(view.get_host(), selected_pidls(view), permanent, false);
}

// These two types show one of several pages, so open_folder and the back button treat them apart
// from plain boxes.
bool is_tabbed(int type) { return type == category_data::type_multi || type == category_data::type_navigation; }

}  // namespace

// Only the sign of delta counts: 120 and 240 both turn 48x48 into 50x50, and -120 gives 46x46, as
// long as the limits allow it. A width under the minimum, or either side over the maximum, gives
// the square limit size, so unequal sides become equal there.
SIZE wheel_icon_size(SIZE size, int delta) {
  const int step = delta > 0 ? 2 : -2;
  SIZE out{size.cx + step, size.cy + step};
  if (out.cx < kMinWheelIconSize) return {kMinWheelIconSize, kMinWheelIconSize};
  if (out.cx > kMaxWheelIconSize || out.cy > kMaxWheelIconSize) return {kMaxWheelIconSize, kMaxWheelIconSize};
  return out;
}

// Decides whether a character starts a new search or extends the current one. Within the time
// limit "a" then "p" gives "ap", while "a" then "a" stays "a", which lets type_ahead_pick step on
// to the next title with that letter. The unsigned subtraction holds when the tick count wraps:
// from 0xFFFFFFF0 to 0x10 is 32 ms.
std::wstring type_ahead_text(const std::wstring& text, DWORD last_tick, DWORD now, wchar_t ch) {
  if (now - last_tick >= kTypeAheadMs) return std::wstring(1, ch);
  if (same_letter(text, ch)) return text;
  return text + ch;
}

// Returns an index into titles, or -1 without a match. With "Alpha", "Beta", "Apple" and the
// prefix "a" the matches are 0 and 2: nothing selected gives 0, 0 selected gives 2, and 2 selected
// wraps round to 0. With several matches selected, the first of them sets the place to go on from.
int type_ahead_pick(const std::vector<std::wstring>& titles, const std::vector<bool>& selected,
                    const std::wstring& prefix) {
  std::vector<int> matches;
  for (size_t i = 0; i < titles.size(); ++i)
    if (begins_with(titles[i], prefix)) matches.push_back(static_cast<int>(i));
  if (matches.empty()) return -1;
  for (size_t m = 0; m < matches.size(); ++m) {
    const size_t index = static_cast<size_t>(matches[m]);
    if (index < selected.size() && selected[index]) return m + 1 < matches.size() ? matches[m + 1] : matches[0];
  }
  return matches[0];
}

// Builds the full path of the program, so that starting it needs no search by name. An empty
// string means the system directory could not be read, and open_display_settings then starts
// nothing.
std::wstring display_settings_program() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n == 0) return {};
    // On success n leaves out the terminating zero and is below the buffer size, so the resize
    // cuts off the unused tail. Otherwise n is the size needed and the loop asks again.
    if (n < dir.size()) {
      dir.resize(n);
      break;
    }
    dir.resize(n);  // n counts the terminating zero when the buffer was too small
  }
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir + L"rundll32.exe";
}

void set_shell_view_source(HWND (*source)()) { g_shell_view_source = source; }

// GetKeyState gives the keys as of the message this thread is handling, not as of this instant.
// The high bit, 0x8000, means held down; the low bit is the toggle state and is masked out.
key_mods current_key_mods() {
  key_mods m;
  m.ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  m.shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  m.alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
  return m;
}

// ---- box_commands ----

void box_commands::send_to_container(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The id is looked up again for each message. Without a container, or once its window is gone,
  // the message is dropped silently.
  const int container = view_.container_id();
  if (container && x_is_window(container)) x_send_message(container, msg, wparam, lparam);
}

void box_commands::post_to_container(UINT msg, WPARAM wparam, LPARAM lparam) {
  const int container = view_.container_id();
  if (container && x_is_window(container)) x_post_message(container, msg, wparam, lparam);
}

// May be null, so users of it need a fallback: the new-box commands take this view instead, and
// kCmdDetach passes 0.
std::shared_ptr<folder_view> box_commands::outer_box() const { return find_folder_view(view_.get_top_level_id()); }

// lparam holds a packed screen point. Commands differ in what they pass on: kMsgNewBox gets a
// box's tag and the point in client coordinates, while kMsgNewFolderBox and kMsgRecentBox get a
// box's id and the screen point unchanged. Mixing the two would name the wrong box or place.
bool box_commands::on_command(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const POINT screen = x_unpack_point(lparam);
  POINT client = screen;
  view_.screen_to_client(client);
  const LPARAM client_point = x_pack_point(client.x, client.y);
  const int self = view_.get_id();
  auto outer = outer_box();
  switch (id) {
    case 0:
      return true;  // a dismissed menu
    case XTITLE_BTN_MENU: {
      // With a tab shown, the command goes on unchanged to that tab, which opens the menu at the
      // same screen point.
      if (view_.is_folder_category() && view_.get_current_tab()) {
        x_send_message(view_.get_current_tab(), WM_COMMAND, wparam, lparam);
      } else {
        view_.show_context_menu(screen, {}, false);
      }
      return true;
    }
    case XTITLE_BTN_CLOSE:
      send_to_container(WM_COMMAND, kCmdExit, 0);
      return false;  // the element goes on
    case XTITLE_BTN_LOCK:
      if (auto cat = view_.category()) cat->set_lock(!view_.is_locked());
      post_to_container(frame::kMsgSaveLater, 0, 0);
      return false;  // the element toggles its lock
    case kBtnViewSwitch:
      if (view_.is_folder_category() && view_.get_current_tab()) {
        x_send_message(view_.get_current_tab(), WM_COMMAND, wparam, lparam);
      } else {
        view_.on_view_command(view_.list_view() ? kCmdViewBack : kCmdViewList);
      }
      return true;
    case kCmdRefresh:
      post_to_container(WM_COMMAND, kCmdRefresh, view_.get_tag());
      return true;
    case kCmdPaste:
    case kCmdPasteLink:
      tell_when_paste_failed(view_, view_.paste(id, screen));
      return true;
    case kCmdArrange:
      send_to_container(frame::kMsgOrganize, static_cast<WPARAM>(view_.get_tag()), 1);
      return true;
    case kCmdCreateBox:
      send_to_container(frame::kMsgNewBox, static_cast<WPARAM>(outer ? outer->get_tag() : view_.get_tag()),
                        client_point);
      return true;
    case kCmdAddDirectory:
      send_to_container(frame::kMsgNewFolderBox, static_cast<WPARAM>(outer ? outer->get_id() : self), lparam);
      return true;
    case kCmdAddDirectoryChild:
      send_to_container(frame::kMsgNewBox, static_cast<WPARAM>(view_.get_tag()), client_point);
      return true;
    case kCmdRecentBox:
      send_to_container(frame::kMsgRecentBox, static_cast<WPARAM>(outer ? outer->get_id() : self), lparam);
      return true;
    case kCmdFeedback:
    case kCmdSetting:
    case kCmdExit:
      send_to_container(WM_COMMAND, static_cast<WPARAM>(id), lparam);
      return true;
    case kCmdDisband:
      // The three removals share one message: the first parameter names the box (this view, its
      // parent or the top level) and the second repeats the command, which tells them apart.
      post_to_container(frame::kMsgRemoveBox, static_cast<WPARAM>(self), kCmdDisband);
      return true;
    case kCmdDeleteDirectory:
      post_to_container(frame::kMsgRemoveBox, static_cast<WPARAM>(view_.get_parent_id()), kCmdDeleteDirectory);
      return true;
    case kCmdDisbandMulti:
      post_to_container(frame::kMsgRemoveBox, static_cast<WPARAM>(view_.get_top_level_id()), kCmdDisbandMulti);
      return true;
    case kCmdDetach:
      // Detaching names the tab shown in the outermost box, while kCmdSeparateMulti below names
      // the top-level box itself.
      post_to_container(frame::kMsgDetachTab, static_cast<WPARAM>(outer ? outer->get_current_tab() : 0), kCmdDetach);
      return true;
    case kCmdSeparateMulti:
      post_to_container(frame::kMsgDetachTab, static_cast<WPARAM>(view_.get_top_level_id()), kCmdSeparateMulti);
      return true;
    case kCmdRenameBox:
      rename_box();
      return true;
    case kCmdDisplaySettings:
      open_display_settings();
      return true;
    case kCmdExport:
    case kCmdImport:
      send_to_container(frame::kMsgBackup, 0, id == kCmdExport ? 1 : 0);
      return true;
    case kCmdUndo:
    case kCmdRedo:
      undo_redo(id);
      return true;
    case kCmdBack:
      back(current_key_mods().ctrl);
      return true;
    case kCmdOpenFolder:
      open_folder();
      return true;
    default:
      return false;
  }
}

// Keys that need a selection return false without one, so the caller can still use them. A key
// that was acted on returns true even if its operation failed; the failure is told at the box.
bool box_commands::on_key_down(UINT vk, key_mods mods) {
  const bool has_selection = !view_.selection().empty();
  const bool no_tab = view_.get_current_tab() == 0;
  switch (vk) {
    case VK_BACK:
      if (auto nav = find_navigation_box(view_.get_id())) {
        x_send_message(nav->get_id(), WM_COMMAND, kCmdBack, 0);
        return true;
      }
      return false;
    case VK_ESCAPE:
    case VK_SPACE:
      // The preview needs a selection and no modifier key. It takes the first selected entry in
      // slot order, and gets the key code as well because two keys lead here.
      if (!has_selection || !mods.none()) return false;
      view_.preview_item(view_.selection().begin()->second, static_cast<int>(vk));
      return true;
    case VK_DELETE:
      if (!has_selection) return false;
      tell_when_failed(view_, delete_selection(view_, mods.shift));
      return true;
    case VK_F5:
      if (!no_tab) return false;
      post_to_container(WM_COMMAND, kCmdRefresh, view_.get_tag());
      return true;
    default:
      break;
  }
  // Tested before the ctrl_only check because this chord also holds Shift. The key is used up even
  // when the box has no category and no folder can be made.
  if (mods.ctrl && mods.shift && !mods.alt && vk == 'N') {
    if (auto cat = view_.category(); cat && FAILED(view_.new_folder(cat->directory()))) {
      view_.tell(L"STRID_DESK_NEW_FOLDER_FAILED");
    }
    return true;
  }
  if (!mods.ctrl_only()) return false;
  switch (vk) {
    case 'D':
      if (!has_selection) return false;
      tell_when_failed(view_, delete_selection(view_, false));
      return true;
    case 'C':
    case 'X': {
      if (!has_selection) return false;
      // Nothing here reads the data object; the smart pointer just takes the reference handed out
      // and releases it when the case ends.
      win::com_ptr<IDataObject> data;
      const pidl_list pidls = selected_pidls(view_);
      tell_when_failed(view_, vk == 'C' ? copy_to_clipboard(pidls, data.GetAddressOf())
                                        : cut_to_clipboard(pidls, data.GetAddressOf()));
      return true;
    }
    case 'V':
      if (!no_tab) return false;
      // A paste from the keyboard has no mouse position to go by, so it passes kNoPoint where the
      // menu command passes its screen point.
      tell_when_paste_failed(view_, view_.paste(kCmdPaste, kNoPoint));
      return true;
    case 'Z':
      undo_redo(kCmdUndo);
      return true;
    case 'Y':
      undo_redo(kCmdRedo);
      return true;
    default:
      return false;
  }
}

// Alt+Enter arrives as a system key and shows the properties of the selection. With a selection
// but no category the key is still used up, though nothing opens.
bool box_commands::on_sys_key_down(UINT vk, key_mods) {
  if (vk != VK_RETURN || view_.selection().empty()) return false;
  auto cat = view_.category();
  if (!cat) return true;
  std::vector<std::shared_ptr<app_data>> apps;
  for (auto& e : view_.selection()) {
    if (auto app = e.second ? e.second->app() : nullptr) apps.push_back(app);
  }
  menu_items items = items_for_menu(*cat, apps);
  // A mixed selection is told to the user, but this does not end the call: the children that were
  // gathered still get their properties shown.
  if (items.mixed) view_.tell(L"STRID_DESK_MIXED_SELECTION");
  if (!items.children.empty())
    show_properties(items.folder.get(), items.children.data(), view_.get_host(), static_cast<UINT>(items.children.size()));
  return true;
}

// In list view Ctrl+wheel is used up without changing the size, so it does not go on to act as a
// plain wheel turn.
bool box_commands::on_wheel(int delta, WPARAM keys) {
  if (!(keys & MK_CONTROL)) return false;
  if (!view_.list_view()) icon_size_step(delta);
  return true;
}

bool box_commands::on_xbutton(WORD button) {
  if (button != XBUTTON1) return false;
  if (is_tabbed(view_.category_type())) {
    // Sent as a command to the view itself, so on_command reads the Ctrl key and passes it to
    // back.
    view_.send_message(WM_COMMAND, kCmdBack, 0);
  } else if (auto nav = find_navigation_box(view_.get_id())) {
    x_send_message(nav->get_id(), WM_COMMAND, kCmdBack, 0);
  }
  return true;
}

void box_commands::on_char(wchar_t ch) {
  // Drops control characters, such as 8 for Backspace, 13 for Enter, 27 for Escape and 1 to 26 for
  // Ctrl with a letter. A space is 32 and passes, so titles with spaces can be typed.
  if (ch < L' ') return;
  const DWORD now = view_.tick_count();
  type_ahead_ = type_ahead_text(type_ahead_, type_ahead_tick_, now, ch);
  // The tick moves with each accepted character, so the limit applies to the gap between two keys
  // and not to the whole word.
  type_ahead_tick_ = now;
  std::vector<item_ptr> entries;
  std::vector<std::wstring> titles;
  std::vector<bool> selected;
  const slot_map chosen = view_.selection();
  for (auto& e : view_.items()) {
    // Skipping entries makes the positions differ from the slots. The three lists therefore grow
    // together, and the picked index is looked up in entries, not in the view's items.
    if (!e.second || !e.second->app()) continue;  // captions are not picked
    entries.push_back(e.second);
    titles.push_back(e.second->title);
    selected.push_back(chosen.count(e.first) != 0 && chosen.at(e.first) == e.second);
  }
  const int pick = type_ahead_pick(titles, selected, type_ahead_);
  if (pick < 0) return;
  const item_ptr& e = entries[static_cast<size_t>(pick)];
  view_.ensure_visible(e);
  view_.select_item(e, true, true);
}

void box_commands::icon_size_step(int delta) {
  auto cat = view_.category();
  if (!cat) return;
  const SIZE size = wheel_icon_size(cat->icon_size(), delta);
  // Compares the scaled width with the one in use and stops when they agree, for example when the
  // size is already at a limit. Nothing is then laid out or saved, and the parent is not stepped
  // either.
  if (view_.scale(size.cx) == view_.icon_size().cx) return;
  cat->set_icon_size(size);
  view_.update_item_metrics(true);
  auto parent = find_folder_view(view_.get_parent_id());
  // A folder-category parent takes the same step from its own size, and so on upwards, so nested
  // boxes follow the wheel together.
  if (parent && parent->is_folder_category()) parent->commands().icon_size_step(delta);
  post_to_container(frame::kMsgSaveLater, 0, 0);
}

void box_commands::undo_redo(int id) {
  // The placement and its 2000 ms timer are set before the command goes out, so they are in place
  // by the time the shell acts on it.
  view_.add_drop_placements(1, nullptr, 1);
  view_.set_timer(kPlacementTimer, 2000);
  HWND shell_view = g_shell_view_source ? g_shell_view_source() : frame::find_shell_defview();
  // A hung shell, or another program's window of the same class, never holds the desktop's thread.
  DWORD_PTR result = 0;
  // Without a shell view nothing is sent. A timeout is not reported, and the result is not read.
  if (shell_view) {
    ::SendMessageTimeoutW(shell_view, WM_COMMAND, id == kCmdUndo ? kShellUndo : kShellRedo, 0, SMTO_ABORTIFHUNG,
                          kShellCommandWaitMs, &result);
  }
}

// A multi box passes the command to its tab, a navigation box asks the container to act on the
// page shown, and other types do nothing.
void box_commands::back(bool ctrl) {
  const int type = view_.category_type();
  const int tab = view_.get_current_tab();
  if (type == category_data::type_multi) {
    if (tab) x_send_message(tab, WM_COMMAND, kCmdBack, 0);
    return;
  }
  if (type != category_data::type_navigation) return;
  if (ctrl) {
    // Every pass closes the page shown then: the tab is read again each time.
    const int tabs = view_.get_tab_count();
    // Starting at 1 leaves one page: four tabs give three passes. The message is sent and not
    // posted because the next pass must see the tab that is shown after the close.
    for (int i = 1; i < tabs; ++i) {
      const int shown = view_.get_current_tab();
      if (!shown) break;
      send_to_container(WM_COMMAND, kCmdBack, shown);
    }
  } else {
    post_to_container(WM_COMMAND, kCmdBack, tab);
  }
}

void box_commands::open_folder() {
  const win::user_wait_allowed users_own;  // the title strip's folder button opens the box's folder in the shell
  if (is_tabbed(view_.category_type())) {
    if (int tab = view_.get_current_tab()) x_send_message(tab, WM_COMMAND, kCmdOpenFolder, 0);
    return;
  }
  // A box without a category or without a folder PIDL opens nothing.
  auto cat = view_.category();
  if (LPCITEMIDLIST folder = cat ? cat->directory_pidl() : nullptr)
    shell_execute_pidl(view_.get_host(), L"", L"", L"", folder);
}

// Climbs from this view while the parent is a folder category, so the rename starts on the
// outermost box of that chain. A page inside such a box renames the box, and a box without such a
// parent renames itself. The limit of 1000 steps ends the loop should the parents form a circle.
void box_commands::rename_box() {
  std::shared_ptr<folder_view> target = find_folder_view(view_.get_id());
  for (int guard = 0; target && guard < 1000; ++guard) {
    auto parent = find_folder_view(target->get_parent_id());
    if (!parent || !parent->is_folder_category()) break;
    target = parent;
  }
  if (target) x_post_message(target->get_id(), XM_TITLE_RENAME, 0, 0);
}

bool box_commands::open_display_settings() {
  const std::wstring program = display_settings_program();
  if (program.empty()) return false;
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(view_.get_host(), L"open", program.c_str(),
                                                          kDisplaySettingsParameters, nullptr, SW_SHOW));
  // ShellExecuteW reports success with a value above 32; smaller ones are error codes, such as 2
  // for a file not found.
  return result > 32;
}
