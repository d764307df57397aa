/*
 * Lets the user edit icon look records held in a local map and sends a changed record to the desk
 * window. build attaches the handlers, fetches the records, fills the box list and shows the first
 * one. show moves current_, and the check boxes, font controls and reset then edit the record it
 * names. Those edits end in apply, which needs the record's mask set beforehand.
 */
#include "settings/icon_theme_page.h"

#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"
#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/list.h"

namespace settings {

using frame::icon_theme;

void store_icon_theme_defaults(frame::icon_theme_map& themes) {
  const auto all = themes.find(0);
  if (all == themes.end()) return;
  const icon_theme& from = all->second;
  const std::int32_t mask = from.mask;
  // Without a theme object the defaults are not stored, but the records below still get the
  // values.
  if (std::shared_ptr<frame::stheme> theme = frame::scenter::instance().theme()) {
    if (mask & icon_theme::kLnkArrow) theme->set_lnk_arrow(from.lnk_arrow);
    if (mask & icon_theme::kOnlyIcon) theme->set_only_icon(from.only_icon);
    if (mask & icon_theme::kItemFont) theme->set_item_font(from.item_font);
  }
  for (auto& [id, look] : themes) {
    if (id == 0) continue;
    if (mask & icon_theme::kLnkArrow) look.lnk_arrow = from.lnk_arrow;
    if (mask & icon_theme::kOnlyIcon) look.only_icon = from.only_icon;
    if (mask & icon_theme::kItemFont) look.item_font = from.item_font;
  }
}

bool icon_theme_page::build() {
  setting_wnd& w = window_;
  auto* boxes = find_as<ui::Combo>(w, L"cb_icon_boxes");
  arrow_ = find_as<ui::CheckBox>(w, L"cb_lnkarrow");
  only_icon_ = find_as<ui::CheckBox>(w, L"cb_onlyicon");

  bind_click(w, L"btn_icon_reset", [this] {
    change(kResetMask, [](icon_theme& t) {
      t.lnk_arrow = 1;
      t.only_icon = 0;
      t.item_font = frame::stheme::default_font();
    });
    // change alters only the record, so the controls have to be filled from it again.
    show(current_);
  });
  if (boxes) {
    boxes->GetListBox()->AttachSelect([this, boxes](const ui::EventArgs&) {
      // The row's data holds the record id in decimal, so "1007" shows record 1007.
      if (ui::Control* row = boxes->GetListBox()->GetCurSelItem())
        show(static_cast<std::uint32_t>(wcstoul(row->GetDataID().c_str(), nullptr, 10)));
      return true;
    });
  }
  bind_check(w, L"cb_lnkarrow", false, [this](bool on) {
    change(icon_theme::kLnkArrow, [on](icon_theme& t) { t.lnk_arrow = on ? 1 : 0; });
  });
  bind_check(w, L"cb_onlyicon", false, [this](bool on) {
    change(icon_theme::kOnlyIcon, [on](icon_theme& t) { t.only_icon = on ? 1 : 0; });
  });
  // The getter hands out the font inside the current record, so an edit lands in themes_ directly.
  // The callback after it therefore only sets the mask and sends.
  item_font_.bind(w, L"cb_icon_font", L"re_icon_font_size", L"re_icon_font_color", L"cb_icon_font_shadow",
                  w.font_names(), [this]() -> frame::font_info* { return current() ? &current()->item_font : nullptr; },
                  [this] {
                    current()->mask = icon_theme::kItemFont;
                    apply(current_);
                  },
                  [this](const wchar_t* why) { window_.show_tip_in(L"lb_icontheme_tips", text_of(why)); });
  if (boxes) {
    themes_.clear();
    // The desk window fills themes_ through the pointer before the send returns. With no desk
    // window the map stays empty and no record is shown.
    if (HWND desk = w.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgIconLooks, 0, &themes_);
    std::vector<look_entry> entries;
    for (const auto& [id, look] : themes_) entries.push_back({id, look.name, look.group});
    fill_look_entries(*boxes, entries);
    if (!themes_.empty()) show(themes_.begin()->first);
  }
  return true;
}

icon_theme* icon_theme_page::current() {
  const auto it = themes_.find(current_);
  return it == themes_.end() ? nullptr : &it->second;
}

// The mask is replaced, not added to: turning the arrow off and then labels off sends kLnkArrow
// first and kOnlyIcon alone afterwards.
void icon_theme_page::change(std::int32_t mask, const std::function<void(icon_theme&)>& edit) {
  icon_theme* look = current();
  if (!look) return;
  edit(*look);
  look->mask = mask;
  apply(current_);
}

void icon_theme_page::apply(std::uint32_t id) {
  const auto it = themes_.find(id);
  if (it == themes_.end()) return;
  if (HWND desk = window_.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgApplyIconLook, 0, &it->second);
  if (id == 0) store_icon_theme_defaults(themes_);
}

// An unknown id leaves current_ and the controls alone. Filling the controls must not count as a
// user's change, or showing a record would send it back.
void icon_theme_page::show(std::uint32_t id) {
  const auto it = themes_.find(id);
  if (it == themes_.end()) return;
  current_ = id;
  if (arrow_) arrow_->Selected(it->second.lnk_arrow != 0, false);
  if (only_icon_) only_icon_->Selected(it->second.only_icon != 0, false);
  item_font_.show(it->second.item_font);
}

}  // namespace settings
