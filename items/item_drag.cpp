#include "items/item_drag.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>

#include "items/data_object.h"
#include "items/box_menus.h"
#include "items/category_data.h"
#include "items/drop_effect.h"
#include "items/folder_view.h"
#include "items/item_sort.h"
#include "items/shell_helpers.h"
#include "items/shell_pidl.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"
#include "win/wait_guard.h"

namespace {

constexpr DWORD kMoveKeys = MK_SHIFT | MK_CONTROL | MK_ALT;
constexpr int kNoImage = 8;  // DROPIMAGE_NOIMAGE
constexpr UINT kPlacementMs = 2000;

drop_target_finder& finder() {
  static drop_target_finder f;
  return f;
}

std::function<void(const item_drag_launch&)>& drag_loop() {
  static std::function<void(const item_drag_launch&)> loop;
  return loop;
}

win::com_ptr<IDropTarget> shell_drop_target(LPCITEMIDLIST pidl) {
  win::com_ptr<IDropTarget> target;
  if (!pidl) return target;
  win::com_ptr<IShellFolder> parent;
  LPCITEMIDLIST child = nullptr;
  if (ILIsEmpty(pidl)) {
    // The desktop folder itself: its own view object.
    if (SUCCEEDED(::SHGetDesktopFolder(parent.GetAddressOf())))
      parent->CreateViewObject(nullptr, IID_IDropTarget, reinterpret_cast<void**>(target.GetAddressOf()));
    return target;
  }
  if (FAILED(::SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(parent.GetAddressOf()), &child)))
    return target;
  parent->GetUIObjectOf(nullptr, 1, &child, IID_IDropTarget, nullptr,
                        reinterpret_cast<void**>(target.GetAddressOf()));
  return target;
}

void no_image_description(IDataObject* data) {
  if (data) set_drop_description(data, kNoImage, L"", L"");
}

// The folder a box's own area stands for: the user's desktop folder for a box that maps no folder or the user's
// desktop (the shell's desktop is the root of its namespace, whose own drop target not every shell gives); the
// box's own folder for any other (the public desktop included), in its normal form. Only a folder of the file
// system: a record that names a shell object ("::{...}", the Recycle Bin's, the Control Panel's) or no full path
// drops nowhere. Null when that folder cannot be reached (a drive or share that is away): a drop or paste then
// goes nowhere, never to another folder.
unique_pidl box_folder_pidl(folder_view& view) {
  unique_pidl out;
  auto category = view.category();
  if (!category) return out;
  const std::wstring& named = category->directory();
  std::wstring folder;
  if (!named.empty() && !normal_folder_path(named, folder)) return out;
  if (folder.empty() || ::CompareStringOrdinal(folder.c_str(), -1, user_desktop_path(), -1, TRUE) == CSTR_EQUAL) {
    if (FAILED(::SHGetFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, out.put()))) out.reset();
  } else if (FAILED(::SHParseDisplayName(folder.c_str(), nullptr, out.put(), 0, nullptr))) {
    out.reset();
  }
  return out;
}

constexpr wchar_t kFolderAwayText[] = L"STRID_DESK_FOLDER_AWAY";

bool in_client(const folder_view& view, POINT pt) {
  RECT client = view.get_client_size();
  return ::PtInRect(&client, pt) != FALSE;
}

// The selected entries with an item, in slot order.
std::vector<item_ptr> selected_apps(const folder_view& view) {
  std::vector<item_ptr> out;
  for (const auto& [slot, e] : view.selection())
    if (e && e->app()) out.push_back(e);
  return out;
}

}  // namespace

// ---- Decisions ----

bool same_box_directory(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool is_own_move(int drag_button, bool box_is_target, bool same_directory, DWORD key_state) {
  return drag_button == 1 && box_is_target && same_directory && (key_state & kMoveKeys) == 0;
}

bool inside_shrunk_cell(const RECT& cell, POINT pt, int inset) {
  RECT inner{cell.left + inset, cell.top + inset, cell.right - inset, cell.bottom - inset};
  return ::PtInRect(&inner, pt) != FALSE;
}

int insertion_slot(item_view& view, POINT pt) {
  int slot = -1;
  item_ptr hit = view.hit_test(pt, &slot);
  if (slot < 0) return slot;
  const unsigned arrange = view.arrange_type();
  const bool across = !view.list_view() && (arrange == 1 || arrange == 3);
  const bool down = view.list_view() || arrange == 2 || arrange == 4;
  if (!across && !down) return slot;
  RECT rc;
  if (hit && hit->slot() == slot && view.item_rect(hit, rc)) {
    const int centre = across ? (rc.left + rc.right) / 2 : (rc.top + rc.bottom) / 2;
    return (across ? pt.x : pt.y) >= centre ? slot + 1 : slot;
  }
  item_ptr there = view.item_at(slot);
  if (there && view.item_rect(there, rc)) {
    const bool within = across ? (pt.y >= rc.top && pt.y < rc.bottom) : (pt.x >= rc.left && pt.x < rc.right);
    if (within) return slot + 1;
  }
  return slot;
}

int own_move_anchor(int current_slot, const std::vector<int>& selected_slots) {
  if (current_slot >= 0) return current_slot;
  return selected_slots.empty() ? -1 : selected_slots.front();
}

RECT drag_image_rect(const std::vector<RECT>& cells, const RECT& client) {
  RECT bound{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const RECT& rc : cells) {
    bound.left = std::min(bound.left, rc.left);
    bound.top = std::min(bound.top, rc.top);
    bound.right = std::max(bound.right, rc.right);
    bound.bottom = std::max(bound.bottom, rc.bottom);
  }
  RECT out{};
  if (cells.empty() || !::IntersectRect(&out, &bound, &client)) return RECT{0, 0, 0, 0};
  return out;
}

// ---- Seams ----

void set_drop_target_finder(drop_target_finder f) { finder() = std::move(f); }

win::com_ptr<IDropTarget> find_drop_target(LPCITEMIDLIST pidl) {
  if (finder()) return finder()(pidl);
  return shell_drop_target(pidl);
}

void set_item_drag_loop(std::function<void(const item_drag_launch&)> loop) { drag_loop() = std::move(loop); }

// ---- The drag source ----

namespace {

// A 32-bit top-down bitmap of the selected cells inside `area`, each painted at its place; null when it cannot
// be made.
HBITMAP paint_drag_image(folder_view& view, const std::vector<item_ptr>& entries, const RECT& area) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (!dc) {
    ::DeleteObject(bmp);
    return nullptr;
  }
  HGDIOBJ old = ::SelectObject(dc, bmp);
  for (const item_ptr& e : entries) {
    RECT rc;
    if (!view.item_rect(e, rc)) continue;
    RECT seen;
    if (!::IntersectRect(&seen, &rc, &area)) continue;
    ::OffsetRect(&rc, -area.left, -area.top);
    // The entry's screen buffer is not reused for another target, before or after.
    e->dirty = true;
    view.paint_item(dc, nullptr, e, rc, 0);
    e->dirty = true;
  }
  ::GdiFlush();
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return bmp;
}

}  // namespace

bool drag_selected_items(folder_view& view, POINT press) {
  std::vector<item_ptr> entries = selected_apps(view);
  std::vector<LPCITEMIDLIST> pidls;
  std::vector<RECT> cells;
  std::vector<item_ptr> drawn;
  for (const item_ptr& e : entries) {
    LPCITEMIDLIST pidl = e->app()->pidl();
    if (!pidl) continue;
    pidls.push_back(pidl);
    drawn.push_back(e);
    RECT rc;
    if (view.item_rect(e, rc)) cells.push_back(rc);
  }
  if (pidls.empty()) return false;
  IDataObject* raw = nullptr;
  if (FAILED(create_data_object_from_pidls(pidls, &raw)) || !raw) return false;
  win::com_ptr<IDataObject> data = win::adopt(raw);

  win::com_ptr<IDragSourceHelper> helper;
  if (FAILED(::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                reinterpret_cast<void**>(helper.GetAddressOf())))) {
    return false;
  }
  // Drop description texts are allowed where the helper knows them (not every system's does).
  win::com_ptr<IDragSourceHelper2> helper2;
  if (SUCCEEDED(helper.As(&helper2))) helper2->SetFlags(DSH_ALLOWDROPDESCRIPTIONTEXT);
  const RECT area = drag_image_rect(cells, view.get_client_size());
  item_drag_launch launch;
  launch.data = data.Get();
  if (HBITMAP bmp = paint_drag_image(view, drawn, area)) {
    SHDRAGIMAGE image{};
    image.sizeDragImage = SIZE{area.right - area.left, area.bottom - area.top};
    image.ptOffset = POINT{press.x - area.left, press.y - area.top};
    image.hbmpDragImage = bmp;
    image.crColorKey = CLR_NONE;
    launch.image = image.sizeDragImage;
    launch.offset = image.ptOffset;
    launch.image_taken = SUCCEEDED(helper->InitializeFromBitmap(&image, data.Get()));
    if (!launch.image_taken) ::DeleteObject(bmp);  // once taken, the helper owns it
  }

  x_set_drag_source(view.get_id());
  launch.source_id = x_get_drag_source();
  if (drag_loop()) {
    drag_loop()(launch);
  } else {
    DWORD effect = 0;
    ::SHDoDragDrop(nullptr, data.Get(), nullptr, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  }
  x_set_drag_source(0);
  return true;
}

// ---- The drop side ----

win::com_ptr<IDropTarget> box_drop::box_target() {
  // Asked once a drag: a folder that cannot be reached is not parsed again at every move of the mouse.
  if (!folder_asked_) {
    folder_asked_ = true;
    unique_pidl folder = box_folder_pidl(view_);
    folder_away_ = !folder;
    if (folder) folder_target_ = find_drop_target(folder.get());
  }
  return folder_target_;
}

void box_drop::clear() {
  folder_asked_ = false;
  folder_away_ = false;
  folder_target_.Reset();
  button_ = 0;
  target_.reset();
  drop_target_.Reset();
  entered_ = false;
  valid_ = false;
  view_.set_insert_mark_item(nullptr);
  view_.set_drop_highlight_item(nullptr);
}

bool box_drop::source_shows_same_folder(int source_id) const {
  auto source = find_folder_view(source_id);
  if (!source || !source->category() || !view_.category()) return false;
  // Only boxes of one container keep their items in one place: a drag between the desktop and the quick box is a
  // drop from elsewhere for each, whatever folders they show.
  if (source->container_id() != view_.container_id()) return false;
  return same_box_directory(source->category()->directory(), view_.category()->directory());
}

item_ptr box_drop::target_at(POINT pt, win::com_ptr<IDropTarget>& drop_target) {
  int slot = -1;
  item_ptr item = view_.hit_test(pt, &slot);
  if (!item || !item->app()) return nullptr;
  RECT cell;
  if (view_.is_auto_arranged() && view_.item_rect(item, cell) && !inside_shrunk_cell(cell, pt, view_.scale(5)))
    return nullptr;
  // What is being dragged is never its own target.
  if (view_.input().is_selected(item) || view_.current_item() == item) return nullptr;
  drop_target = find_drop_target(item->app()->pidl());
  return drop_target ? item : nullptr;
}

bool box_drop::enter(xdrag_info& info) {
  button_ = (info.key_state & MK_RBUTTON) ? 2 : 1;
  return over(info);
}

bool box_drop::over(xdrag_info& info) {
  const win::user_wait_allowed users_own;  // the user's drag: the box's folder and its drop target are asked
  DWORD dummy = 0;
  DWORD& effect = info.effect ? *info.effect : dummy;
  POINT pt{info.point.x, info.point.y};
  if (!view_.screen_to_client(pt) || !in_client(view_, pt)) {
    no_image_description(info.data);
    return false;
  }
  win::com_ptr<IDropTarget> found;
  item_ptr item = target_at(pt, found);
  if (valid_ && target_ != item && entered_ && drop_target_) {
    drop_target_->DragLeave();
    target_.reset();
    drop_target_.Reset();
    entered_ = false;
    valid_ = false;
  }
  if (!valid_ || target_ != item) {
    if (!item) found = box_target();
    target_ = item;
    drop_target_ = found;
    entered_ = false;
    valid_ = true;
  }
  const POINTL at = info.point;
  if (drop_target_) {
    HRESULT hr = entered_ ? drop_target_->DragOver(info.key_state, at, &effect)
                          : drop_target_->DragEnter(info.data, info.key_state, at, &effect);
    if (FAILED(hr)) {
      effect = 0;
    } else {
      entered_ = true;
      if (!target_ && info.source_id != 0 && source_shows_same_folder(info.source_id) &&
          (info.key_state & kMoveKeys) == 0) {
        no_image_description(info.data);
      }
    }
  } else {
    effect = 0;
  }
  item_ptr mark;
  if (view_.is_auto_arranged() && !target_) {
    item_ptr at_slot = view_.item_at(insertion_slot(view_, pt));
    if (at_slot && !view_.input().is_selected(at_slot)) mark = at_slot;
  }
  view_.set_insert_mark_item(mark);
  view_.set_drop_highlight_item(target_);
  view_.auto_scroll(true);
  last_keys_ = info.key_state;
  return true;
}

void box_drop::leave() {
  if (valid_ && entered_ && drop_target_) drop_target_->DragLeave();
  clear();
}

void box_drop::drop(xdrag_info& info) {
  const win::user_wait_allowed users_own;  // the user's drop goes to the folder's drop target
  DWORD dummy = 0;
  DWORD& effect = info.effect ? *info.effect : dummy;
  const DWORD offered = effect;
  effect = 0;
  POINT pt{info.point.x, info.point.y};
  const bool inside = view_.screen_to_client(pt) && in_client(view_, pt);
  if (!info.data || !inside || !valid_ || !drop_target_) {
    if (inside && valid_ && !target_ && folder_away_) view_.tell(kFolderAwayText);
    clear();
    return;
  }
  auto source = find_folder_view(info.source_id);
  if (source && is_own_move(button_, !target_, source_shows_same_folder(info.source_id), info.key_state)) {
    move_from(source, pt);
    clear();
    return;
  }
  const POINTL at = info.point;
  if (!entered_) {
    DWORD first = offered;
    entered_ = SUCCEEDED(drop_target_->DragEnter(info.data, last_keys_, at, &first)) && first != 0;
  }
  if (entered_) {
    DWORD result = offered;
    const HRESULT hr = drop_target_->Drop(info.data, info.key_state, at, &result);
    if (SUCCEEDED(hr)) {
      const int count = static_cast<int>(drop_file_count(info.data));
      view_.add_drop_placements(1, &pt, count);
      view_.set_timer(kPlacementTimer, kPlacementMs);
      effect = result;
    } else if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      view_.tell(kDropNotDoneText);  // the files stayed where they were (or went only in part)
    }
  }
  clear();
}

void box_drop::move_from(const std::shared_ptr<folder_view>& source, POINT pt) {
  auto target = std::dynamic_pointer_cast<folder_view>(view_.shared_from_this());
  std::vector<item_ptr> moving = selected_apps(*source);
  std::vector<int> slots;
  for (const item_ptr& e : moving) slots.push_back(e->slot());
  item_ptr current = source->current_item();
  const int d = own_move_anchor(current && current->app() ? current->slot() : -1, slots);
  int c = insertion_slot(view_, pt);
  if (c < 0) c = view_.free_slot(0);
  if (!moving.empty() && (source.get() != &view_ || c != d)) {
    view_.select_item(nullptr, false, false);
    const bool target_auto = view_.is_auto_arranged();
    const bool fill = !target_auto && !view_.item_at(c);
    view_.clear_sorted();
    for (const item_ptr& e : moving) {
      int slot;
      if (target_auto) {
        slot = c++;
      } else {
        slot = c + (e->slot() - d);
        if (fill || slot < 0) slot = view_.free_slot(std::max(slot, 0));
      }
      source->move_app_to(e->app(), target, slot, true);
    }
    view_.relayout(true);
  }
  if (source->is_auto_arranged()) {
    source->renumber_slots();
    source->invalidate(nullptr, XPART_CONTENT);
  }
  if (view_.is_auto_arranged()) view_.renumber_slots();
  view_.set_focus();
}

// ---- Paste and the clipboard ----

HRESULT paste_into_box(folder_view& view, int command, POINT screen) {
  // The user's paste: the clipboard is read, the folder parsed and the files handed to its drop target.
  const win::user_wait_allowed users_own;
  POINT pt = screen;
  if (screen.x != kNoPoint.x || screen.y != kNoPoint.y) view.screen_to_client(pt);
  if (!clipboard_has_drop_format()) return S_FALSE;  // nothing a box takes: nothing to tell
  win::com_ptr<IDataObject> data;
  if (FAILED(win::get_clipboard_data_object(data.GetAddressOf()))) return E_FAIL;
  const unique_pidl folder = box_folder_pidl(view);
  if (!folder) {
    view.tell(kFolderAwayText);
    return kPasteFolderAway;
  }
  win::com_ptr<IDropTarget> target = find_drop_target(folder.get());
  if (!target) return E_FAIL;
  bool unreadable = false;
  const std::optional<DWORD> preferred = preferred_drop_effect(data.Get(), &unreadable);
  // A cut is pasted by its effect: one that cannot be read now (another program holds the clipboard) is not taken
  // for a copy. The paste is not done, and the box command tells that.
  if (unreadable && command != kCmdPasteLink) return E_FAIL;
  const DWORD keys = paste_key_state(command == kCmdPasteLink, preferred);
  // Counted before the drop: the shell empties the clipboard once it has moved the files of a cut.
  const int files = static_cast<int>(drop_file_count(data.Get()));
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // The effect tells what the folder did: none when it refused the files or its operation failed.
  if (!simulate_drop(target.Get(), data.Get(), keys, POINTL{0, 0}, &effect) || effect == DROPEFFECT_NONE)
    return E_FAIL;
  view.add_drop_placements(1, &pt, files);
  view.set_timer(kPlacementTimer, kPlacementMs);
  return S_OK;
}

bool clipboard_has_drop_format() {
  for (FORMATETC f : drop_formats(false))
    if (::IsClipboardFormatAvailable(f.cfFormat)) return true;
  return false;
}

