#include "settings/layout_page.h"

#include <atomic>
#include <list>
#include <thread>

#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "settings/layout_thumbnail.h"
#include "settings/page_binding.h"
#include "settings/setting_services.h"
#include "settings/setting_wnd.h"
#include "ui/global_manager.h"
#include "ui/list.h"
#include "ui/markup.h"
#include "win/own_messages.h"

namespace settings {

namespace {

constexpr wchar_t kRowLayout[] = L"setting/layout_item.xml";

void delete_if_there(const std::wstring& path) {
  if (!path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) ::DeleteFileW(path.c_str());
}

}  // namespace

WPARAM layout_page::last_token_ = 0;

bool layout_page::build() {
  setting_wnd& w = window_;
  list_ = find_as<ui::ListBox>(w, L"lb_layout");
  if (!list_) return false;
  std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
  auto post_desk = [&w](UINT message, LPARAM lparam) {
    if (HWND desk = w.desk_hwnd()) win::post_own(desk, message, 0, lparam);
  };

  bind_click(w, L"btn_export", [post_desk] { post_desk(frame::kMsgBackup, 1); });
  bind_click(w, L"btn_import", [post_desk] { post_desk(frame::kMsgBackup, 0); });
  if (auto* path = find_as<ui::RichEdit>(w, L"re_layout")) path->SetReadOnly(true);
  show_base_folder();
  bind_click(w, L"btn_layout_path", [this] { choose_layout_folder(); });
  bind_check(w, L"cb_auto_load_layout", layouts->auto_load() != 0,
             [layouts](bool on) { layouts->set_auto_load(on ? 1 : 0); });
  bind_check(w, L"cb_layout", layouts->auto_backup(), [layouts](bool on) { layouts->set_auto_backup(on); });

  std::list<frame::layout_entry> saved;
  layouts->copy_to(saved);
  std::vector<std::wstring> names;
  for (const frame::layout_entry& entry : saved) {
    if (add_layout_row(entry.name)) names.push_back(entry.name);
  }
  look_at_folder(names, true);

  bind_click(w, L"btn_backup", [this] { save_layout(); });
  bind_click(w, L"btn_apply_layout", [this] { apply_layout(); });
  bind_click(w, L"btn_delete_layout", [this] { delete_layout(); });
  return true;
}

bool layout_page::add_layout_row(const std::wstring& name) {
  if (!list_ || name.empty()) return false;
  auto* row = new ui::ListContainerElement();
  row->SetDataID(name);
  row->SetToolTipText(name);  // the row takes the mouse for its picture and label
  row->AttachClick([this, row](const ui::EventArgs&) {
    if (list_) list_->SelectItem(list_->GetItemIndex(row), false, true);
    return false;  // selected here, without taking the focus
  });
  ui::WindowBuilder().FillElement(row, kRowLayout, {}, &window_);
  if (ui::Control* label = row->FindSubControl(L"ll_layout")) {
    label->SetText(name);
    label->SetToolTipText(name);
  }
  return list_->Add(row);  // its picture comes with the look at the folder
}

void layout_page::on_layout_saved(const std::wstring& name) {
  if (list_ && add_layout_row(name)) look_at_folder({name}, false);
}

// One look at the layout folder, shared by the page and the thread that looks.
struct layout_page::folder_look {
  WPARAM token = 0;
  std::wstring chosen;  // the folder chosen for the layouts (empty: not asked)
  bool remove = false;  // the layouts `names` are deleted: their files when the folder is there, then their rows
  std::vector<std::wstring> names, thumbs, images, backups;
  // Written by the thread before `done`: whether the chosen folder is away, and per row its picture's path and the
  // picture decoded (null: nothing to show).
  bool away = false;
  std::vector<std::wstring> pictures;
  std::vector<std::shared_ptr<ui::ImageInfo>> decoded;
  std::atomic<bool> done{false};
};

void layout_page::look_at_folder(const std::vector<std::wstring>& names, bool whether_away, bool remove) {
  std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
  auto look = std::make_shared<folder_look>();
  look->token = ++last_token_;
  if (whether_away || remove) look->chosen = layouts->path();
  look->remove = remove;
  for (const std::wstring& name : names) {
    look->names.push_back(name);
    look->thumbs.push_back(layouts->thumb_path(name));
    look->images.push_back(layouts->image_path(name));
    look->backups.push_back(layouts->backup_path(name));
  }
  if (!remove && look->chosen.empty() && look->names.empty()) return;
  looks_[look->token] = look;
  Isetting_services* services = &setting_services();  // the services outlive every window
  const HWND window = window_.GetHWND();
  // The folder may lie on a share that does not answer: it is looked at, the missing thumbnails made and the
  // pictures decoded on a thread of its own, never on the window's.
  std::thread([look, services, window] {
    look->away = !look->chosen.empty() && !services->folder_there(look->chosen);
    for (std::size_t i = 0; look->remove && !look->away && i < look->names.size(); ++i) {
      for (const std::wstring* path : {&look->images[i], &look->thumbs[i], &look->backups[i]}) delete_if_there(*path);
    }
    for (std::size_t i = 0; !look->remove && i < look->names.size(); ++i) {
      const std::wstring picture = look->away ? std::wstring() : layout_picture(look->thumbs[i], look->images[i]);
      look->pictures.push_back(picture);
      look->decoded.push_back(picture.empty() ? nullptr : ui::GlobalManager::GetImage(picture));
    }
    look->done = true;
    win::post_own(window, setting_wnd::kMsgLayoutFolderLooked, look->token, 0);  // refused when the window is gone
  }).detach();
}

void layout_page::on_folder_looked(WPARAM token) {
  // Only the answer of a look under way, once it is there: a post of anyone else changes nothing.
  const auto it = looks_.find(token);
  if (it == looks_.end() || !it->second->done) return;
  const std::shared_ptr<folder_look> look = std::move(it->second);
  looks_.erase(it);
  if (look->away) window_.show_tip_in(L"lb_layout_tips", text_of(L"STRID_DESK_LAYOUT_FOLDER_AWAY"));
  if (look->remove) {
    // Its files lie in the folder that is away: the entry stays, or they would be listed nowhere.
    if (look->away) return;
    std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
    for (const std::wstring& name : look->names) {
      layouts->remove(name);
      for (std::size_t r = 0; list_ && r < list_->GetCount(); ++r) {
        if (ui::Control* row = list_->GetItemAt(r); row && row->GetDataID() == name) {
          list_->Remove(row);
          break;
        }
      }
    }
    return;
  }
  if (!list_) return;
  for (std::size_t i = 0; i < look->names.size(); ++i) {
    // A picture that could not be read is not asked for again when the row paints (its folder may not answer).
    if (!look->decoded[i]) continue;
    pictures_.push_back(look->decoded[i]);
    for (std::size_t r = 0; r < list_->GetCount(); ++r) {
      ui::Control* row = list_->GetItemAt(r);
      if (!row || row->GetDataID() != look->names[i]) continue;
      if (auto* box = dynamic_cast<ui::Box*>(row)) {
        if (ui::Control* picture = box->FindSubControl(L"cl_layout")) picture->SetBkImage(look->pictures[i]);
      }
    }
  }
}

void layout_page::show_base_folder() {
  if (auto* path = find_as<ui::RichEdit>(window_, L"re_layout")) {
    const std::wstring base = frame::scenter::instance().layout()->base_folder();
    path->SetText(base);
    path->SetToolTipText(base);
  }
}

layout_folder_change layout_page::choose_layout_folder() {
  Isetting_services& services = setting_services();
  HWND owner = window_.GetHWND();
  const layout_folder_change change = change_layout_folder(services, owner, services.pick_folder(owner));
  if (change == layout_folder_change::moved) show_base_folder();
  if (const wchar_t* tip = layout_folder_tip(change)) window_.show_tip_in(L"lb_layout_tips", text_of(tip));
  return change;
}

void layout_page::apply_layout() {
  ui::Control* row = list_ ? list_->GetCurSelItem() : nullptr;
  if (!row) return;
  const std::wstring name = row->GetDataID();
  HWND desk = window_.desk_hwnd();
  if (!desk) return;
  // Sent with a token: the desk answers at once that it is reading the layout (0: refused, the desktop stays as it
  // was) and later, with this token, how it went. Only the newest apply's answer counts.
  const WPARAM token = ++last_token_;
  pending_apply_ = token;
  const LRESULT answer = frame::send_with_pointer(desk, frame::kMsgApplyLayout, token, name.c_str());
  if (answer == frame::kLayoutApplyStarted || pending_apply_ != token) return;
  on_apply_answered(token, answer);
}

void layout_page::on_apply_answered(WPARAM token, LRESULT answer) {
  if (token == 0 || token != pending_apply_) return;
  pending_apply_ = 0;
  if (answer == frame::kLayoutApplied) return;
  const wchar_t* why = answer == frame::kLayoutApplyFolderAway ? L"STRID_DESK_LAYOUT_FOLDER_AWAY"
                                                               : L"STRID_DESK_BACKUP_REFUSED";
  window_.show_tip_in(L"lb_layout_tips", text_of(why));
}

void layout_page::save_layout() {
  // Sent, so that the page hears at once whether the save is under way; the desk answers later, with this save's
  // token, how it went (its row comes with the desk's 3062 meanwhile). Only the newest save's answer counts.
  HWND desk = window_.desk_hwnd();
  const WPARAM token = ++last_token_;
  pending_save_ = token;
  const LRESULT answer = desk ? win::send_own(desk, frame::kMsgSaveLayout, token, 1) : 0;
  if (answer == frame::kLayoutSaveStarted || pending_save_ != token) return;
  on_save_answered(token, answer);
}

void layout_page::on_save_answered(WPARAM token, LRESULT answer) {
  if (token == 0 || token != pending_save_) return;
  pending_save_ = 0;
  if (answer == frame::kLayoutSaved) return;
  const wchar_t* why = answer == frame::kLayoutNoFreeName ? L"STRID_DESK_LAYOUT_NO_FREE_NAME"
                                                          : L"STRID_DESK_LAYOUT_NOT_SAVED";
  window_.show_tip_in(L"lb_layout_tips", text_of(why));
}

void layout_page::delete_layout() {
  ui::Control* row = list_ ? list_->GetCurSelItem() : nullptr;
  if (!row) return;
  // The folder is looked at and the files deleted on a thread (the folder may not answer); the row and the entry
  // go when it answers, or stay with a tip when the folder is away.
  look_at_folder({row->GetDataID()}, true, true);
}

}  // namespace settings
