/*
 * Lets the user edit the look of one box, or of all boxes through record 0, and passes each edit
 * on to the desk window. A control's handler changes the current record in themes_, sets its mask
 * to the changed field and calls apply, which sends the record; for record 0 the change also
 * becomes the default and is copied into the other records. build must run first, because it finds
 * the controls, attaches the handlers and has the desk fill themes_. A background picture takes a
 * longer way: a detached thread decodes it, and a posted message brings the answer back to the
 * window's thread, where the record is changed.
 */
#include "settings/box_theme_page.h"

#include <atomic>
#include <thread>

#include "frame/picture_path.h"
#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "settings/color_wnd.h"
#include "settings/look_text.h"
#include "settings/page_binding.h"
#include "settings/setting_services.h"
#include "settings/setting_wnd.h"
#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/global_manager.h"
#include "ui/list.h"
#include "ui/rich_edit.h"
#include "ui/slider.h"
#include "xlib/xbitmap.h"
#include "xlib/xservices.h"
#include "win/own_messages.h"

namespace settings {

namespace {

using frame::box_theme;

// Compares ordinally, by code units with case folded, so the result does not depend on the user's
// locale. It serves paths: one retyped in another letter case counts as the same picture and
// starts no new check.
bool same_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The order is the stored value: index 1, left, is saved as tab_position or title_position 1, and
// show selects the row by the same number. Moving an entry would change the meaning of sides
// already stored.
const wchar_t* const kSideTexts[] = {L"STRID_DESK_TAB_POS_TOP", L"STRID_DESK_TAB_POS_LEFT",
                                     L"STRID_DESK_TAB_POS_BOTTOM", L"STRID_DESK_TAB_POS_RIGHT"};

// Why a path cannot be a box's background picture (a language id), or null when it may be: an empty path clears
// the picture; any other must name an existing file on a local drive, which is then decoded off the window's
// thread (box_theme_page::check_picture).
const wchar_t* picture_refusal(const std::wstring& path) {
  if (path.empty()) return nullptr;
  // A picture on another computer is refused before anything is opened, even to see whether it is there.
  if (!frame::is_local_picture_path(path)) return frame::k_picture_not_local_tip;
  // One call answers both questions: a path that does not exist yields INVALID_FILE_ATTRIBUTES,
  // and a folder carries the directory bit. Both get the same tip. Whether the file really is a
  // picture is left to the decoding thread.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return L"STRID_DESK_TIPS_PICTURE_MISSING";
  return nullptr;
}

void fill_sides(ui::Combo& combo) {
  for (int i = 0; i < 4; ++i) combo.Add(make_combo_entry(text_of(kSideTexts[i]), std::to_wstring(i), kLookRowHeight));
}

}  // namespace

// Leaves the record's id, name and group alone, so it still stands for the same box. The caller
// must still apply the record; nothing is sent here.
void reset_box_theme(box_theme& look, const frame::font_info& default_font) {
  look.box_color = box_theme_page::kResetColor;
  look.border_color = box_theme_page::kBorderColor;
  look.tab_position = 0;
  look.title_position = 0;
  look.corner = 0;
  look.show_caption = 1;
  look.bk_image.clear();
  look.tab_font = default_font;
  look.title_font = default_font;
  look.mask = box_theme_page::kResetMask;
}

// Reads record 0 and its mask, so the mask must name the changed fields before this runs. Without
// a record 0 nothing happens.
void store_box_theme_defaults(frame::box_theme_map& themes) {
  const auto all = themes.find(0);
  if (all == themes.end()) return;
  const box_theme& from = all->second;
  const std::int32_t mask = from.mask;
  std::shared_ptr<frame::stheme> theme = frame::scenter::instance().theme();
  std::shared_ptr<frame::sgeneral> general = frame::scenter::instance().general();
  // Both settings objects are needed before a default is stored. Without them the copy into the
  // other records below still takes place.
  if (theme && general) {
    if (mask & box_theme::kColor) {
      theme->set_box_color(static_cast<int>(from.box_color));
      // The opacity is stored as a setting of its own: a box_color of 0x80000000 gives 128 here.
      theme->set_box_alpha(static_cast<int>(from.box_color >> 24));
    }
    // The default keeps only whether there is a border, while the records below receive the colour
    // itself.
    if (mask & box_theme::kBorder) theme->set_show_border(from.border_color != 0);
    if (mask & box_theme::kTabPosition) general->set_tab_vertical(from.tab_position);
    if (mask & box_theme::kTitlePosition) general->set_title_vertical(from.title_position);
    if (mask & box_theme::kCorner) theme->set_round_corner(from.corner);
    if (mask & box_theme::kCaption) theme->set_show_caption(from.show_caption);
    if (mask & box_theme::kImage) theme->set_bk_image(from.bk_image);
    if (mask & box_theme::kTabFont) theme->set_tab_font(from.tab_font);
    if (mask & box_theme::kTitleFont) theme->set_title_font(from.title_font);
  }
  // Only the masked fields are copied, so a box keeps its own values elsewhere: with kCorner
  // alone, its colour and fonts stay. The masks of the other records are not touched.
  for (auto& [id, look] : themes) {
    if (id == 0) continue;
    if (mask & box_theme::kColor) look.box_color = from.box_color;
    if (mask & box_theme::kBorder) look.border_color = from.border_color;
    if (mask & box_theme::kTabPosition) look.tab_position = from.tab_position;
    if (mask & box_theme::kTitlePosition) look.title_position = from.title_position;
    if (mask & box_theme::kCorner) look.corner = from.corner;
    if (mask & box_theme::kCaption) look.show_caption = from.show_caption;
    if (mask & box_theme::kImage) look.bk_image = from.bk_image;
    if (mask & box_theme::kTabFont) look.tab_font = from.tab_font;
    if (mask & box_theme::kTitleFont) look.title_font = from.title_font;
  }
}

// A control that is not found leaves its pointer null, and later uses test for that. The handlers
// are attached before the records arrive; until then current() is null and change does nothing.
// The result is true even when controls are missing.
bool box_theme_page::build() {
  setting_wnd& w = window_;
  boxes_ = find_as<ui::Combo>(w, L"cb_boxes");
  colour_button_ = find_as<ui::Button>(w, L"btn_boxcolor");
  colour_text_ = find_as<ui::RichEdit>(w, L"re_boxcolor");
  tab_side_ = find_as<ui::Combo>(w, L"cb_tab_pos");
  title_side_ = find_as<ui::Combo>(w, L"cb_title_pos");
  round_ = find_as<ui::CheckBox>(w, L"cb_round");
  caption_ = find_as<ui::CheckBox>(w, L"cb_caption");
  picture_ = find_as<ui::RichEdit>(w, L"re_bk");

  bind_click(w, L"btn_theme_reset", [this] {
    if (box_theme* look = current()) {
      reset_box_theme(*look, frame::stheme::default_font());
      // Applied before it is shown: with the reset mask on record 0, this also resets the defaults
      // and the other records.
      apply(current_);
      show(current_);
    }
  });
  if (boxes_) {
    ui::Combo* combo = boxes_;
    combo->GetListBox()->AttachSelect([this, combo](const ui::EventArgs&) {
      // The row's data id is the record id in decimal. The row number would not do, since a row's
      // position is not its id: row 1 may be box 1000.
      if (ui::Control* row = combo->GetListBox()->GetCurSelItem())
        show(static_cast<std::uint32_t>(wcstoul(row->GetDataID().c_str(), nullptr, 10)));
      return true;
    });
  }
  bind_click(w, L"btn_boxcolor", [this] {
    if (!current()) return;
    // The colour window may answer after this window is gone. The lambda holds a bare this, so the
    // weak flag has to be tested before the page is touched.
    std::weak_ptr<void> alive = window_.GetWeakFlag();
    color_wnd::show(window_.GetHWND(), [this, alive](std::uint32_t colour) {
      if (!alive.expired()) set_box_rgb(colour);
    });
  });
  bind_text(w, L"re_boxcolor", L"", [this](ui::RichEdit&) { on_colour_text(); });
  if (auto* slider = find_as<ui::Slider>(w, L"sr_alpha")) {
    slider->AttachValueChange([this](const ui::EventArgs& args) {
      if (auto* sender = dynamic_cast<ui::Progress*>(args.sender)) on_alpha(sender->GetValue());
      return true;
    });
  }
  if (tab_side_) {
    fill_sides(*tab_side_);
    ui::Combo* combo = tab_side_;
    combo->GetListBox()->AttachSelect([this, combo](const ui::EventArgs&) {
      const int side = combo->GetCurSel();
      change(box_theme::kTabPosition, [side](box_theme& t) { t.tab_position = side; });
      return true;
    });
  }
  if (title_side_) {
    fill_sides(*title_side_);
    ui::Combo* combo = title_side_;
    combo->GetListBox()->AttachSelect([this, combo](const ui::EventArgs&) {
      const int side = combo->GetCurSel();
      change(box_theme::kTitlePosition, [side](box_theme& t) { t.title_position = side; });
      return true;
    });
  }
  const font_name_set& names = w.font_names();
  // The font controls edit the record in place through the first callback; the second sets the
  // mask and sends. The second dereferences current() untested, so it may run only while a record
  // is current.
  tab_font_.bind(w, L"cb_tab_font", L"re_tab_font_size", L"re_tab_font_color", L"cb_tab_font_shadow", names,
                 [this]() -> frame::font_info* { return current() ? &current()->tab_font : nullptr; },
                 [this] {
                   current()->mask = box_theme::kTabFont;
                   apply(current_);
                 },
                 [this](const wchar_t* why) { tell(why); });
  title_font_.bind(w, L"cb_title_font", L"re_title_font_size", L"re_title_font_color", L"cb_title_font_shadow",
                   names, [this]() -> frame::font_info* { return current() ? &current()->title_font : nullptr; },
                   [this] {
                     current()->mask = box_theme::kTitleFont;
                     apply(current_);
                   },
                   [this](const wchar_t* why) { tell(why); });
  bind_check(w, L"cb_border", false, [this](bool on) {
    // Zero means no border. Ticking the box stores the fixed colour, so a different border colour
    // the record had before is not brought back.
    change(box_theme::kBorder, [on](box_theme& t) { t.border_color = on ? kBorderColor : 0; });
  });
  bind_check(w, L"cb_round", false, [this](bool on) {
    change(box_theme::kCorner, [on](box_theme& t) { t.corner = on ? kCornerRadius : 0; });
  });
  bind_check(w, L"cb_caption", false, [this](bool on) {
    change(box_theme::kCaption, [on](box_theme& t) { t.show_caption = on ? 1 : 0; });
  });
  bind_click(w, L"btn_bk_file", [this] { choose_picture(); });
  // An over-long path shows cut at its end: the toolkit's edit draws its own end ellipsis.
  bind_text(w, L"re_bk", L"", [this](ui::RichEdit&) { on_picture_text(); });

  if (boxes_) {
    themes_.clear();
    // The desk writes straight into themes_ through this address, and the records are read right
    // after the send. The map is emptied first so that no old record remains.
    if (HWND desk = w.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgBoxLooks, 0, &themes_);
    std::vector<look_entry> entries;
    for (const auto& [id, look] : themes_) entries.push_back({id, look.name, look.group});
    fill_look_entries(*boxes_, entries);
    if (!themes_.empty()) show(themes_.begin()->first);
  }
  return true;
}

void box_theme_page::tell(const wchar_t* text_id) { window_.show_tip_in(L"lb_boxtheme_tips", text_of(text_id)); }

box_theme* box_theme_page::current() {
  // Looks the record up anew on each call, so callers need not keep a pointer into the map. Null
  // means that no record is current, as before the desk has filled the list.
  const auto it = themes_.find(current_);
  return it == themes_.end() ? nullptr : &it->second;
}

void box_theme_page::change(std::int32_t mask, const std::function<void(box_theme&)>& edit) {
  box_theme* look = current();
  if (!look) return;
  edit(*look);
  // The mask is replaced, not added to, so a send names only the field just edited and not those
  // of earlier edits. The old value is not compared: choosing the same side again sends again.
  look->mask = mask;
  apply(current_);
}

void box_theme_page::apply(std::uint32_t id) {
  const auto it = themes_.find(id);
  if (it == themes_.end()) return;
  // The message carries the address of the record inside themes_, so the record must stay in place
  // until the send returns.
  if (HWND desk = window_.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgApplyBoxLook, 0, &it->second);
  // Runs even when there is no desk window. The copies it makes in the other records are not sent
  // one by one; the desk gets record 0 only.
  if (id == 0) store_box_theme_defaults(themes_);
}

void box_theme_page::show(std::uint32_t id) {
  const auto it = themes_.find(id);
  if (it == themes_.end()) return;
  // Set before the controls are filled, so that an edit from here on goes to the record being
  // shown.
  current_ = id;
  const box_theme& look = it->second;
  show_box_color(look.box_color);
  // The top byte is the opacity: 0x32000000 puts the slider at 50. The false here and below keeps
  // the controls from raising events, which would send the look back as if the user had changed
  // it.
  if (auto* slider = find_as<ui::Slider>(window_, L"sr_alpha")) slider->SetValue(look.box_color >> 24, false);
  if (auto* border = find_as<ui::CheckBox>(window_, L"cb_border")) border->Selected(look.border_color != 0, false);
  if (tab_side_) tab_side_->SelectItem(look.tab_position, false);
  if (title_side_) title_side_->SelectItem(look.title_position, false);
  if (round_) round_->Selected(look.corner != 0, false);
  if (caption_) caption_->Selected(look.show_caption != 0, false);
  if (picture_) {
    picture_->SetText(look.bk_image);
    picture_->SetToolTipText(look.bk_image);
  }
  tab_font_.show(look.tab_font);
  title_font_.show(look.title_font);
}

void box_theme_page::show_box_color(std::uint32_t colour) {
  if (colour_button_) {
    wchar_t text[16];
    // The button shows the colour opaque, whatever the box's opacity: 0x322F6FED becomes
    // "#FF2F6FED". The colour is registered under the name "sw_#FF2F6FED" because the button takes
    // a colour by name.
    swprintf(text, 16, L"#%02X%02X%02X%02X", 0xFFu, colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
    const std::wstring name = std::wstring(L"sw_") + text;
    ui::GlobalManager::AddTextColor(name, 0xFF000000u | (colour & 0xFFFFFF));
    colour_button_->SetBkColor(name);
  }
  if (colour_text_) colour_text_->SetText(box_colour_text(colour));
}

void box_theme_page::set_box_rgb(std::uint32_t colour) {
  box_theme* look = current();
  if (!look) return;
  // The opacity stays the record's own and the top byte of the argument is dropped: 0x32000000
  // with 0xFF2F6FED gives 0x322F6FED.
  const std::uint32_t next = (look->box_color & 0xFF000000u) | (colour & 0x00FFFFFFu);
  if (next == look->box_color) return;
  show_box_color(next);
  look->box_color = next;
  look->mask = box_theme::kColor;
  apply(current_);
}

void box_theme_page::on_colour_text() {
  box_theme* look = current();
  if (!look || !colour_text_) return;
  if (const std::optional<std::uint32_t> rgb = parse_colour_text(colour_text_->GetText())) {
    set_box_rgb(*rgb);
  } else {
    tell(L"STRID_DESK_TIPS_COLOR_FORM");
  }
  // A text of another form changes nothing; the field shows the colour again.
  if ((look = current())) colour_text_->SetText(box_colour_text(look->box_color));
}

void box_theme_page::on_alpha(double value) {
  box_theme* look = current();
  if (!look || value < 0) return;
  // The fraction is cut off: 128.9 becomes 128, and a black box gets 0x80000000. Negative values
  // are turned away above, since converting them to unsigned is undefined.
  const std::uint32_t alpha = static_cast<std::uint32_t>(value) & 0xFF;
  const std::uint32_t next = alpha << 24 | (look->box_color & 0x00FFFFFFu);
  // Slider moves within the same whole number end here and send nothing.
  if (next == look->box_color) return;
  look->box_color = next;
  look->mask = box_theme::kColor;
  apply(current_);
}

void box_theme_page::choose_picture() {
  if (!current()) return;
  const std::wstring path = setting_services().pick_picture(window_.GetHWND());
  // An empty path means that nothing was picked. It must not reach check_picture, where an empty
  // path clears the picture.
  if (path.empty()) return;
  check_picture(path);
}

void box_theme_page::on_picture_text() {
  box_theme* look = current();
  if (!look || !picture_) return;
  const std::wstring text = picture_->GetText();
  // Nothing is checked or sent when the field still names the stored picture.
  if (same_ignoring_case(text, look->bk_image)) return;
  check_picture(text);
}

// One check of a picture a box's look is to take, shared by the page and the thread that decodes it.
struct box_theme_page::picture_check {
  // The path, box and token are filled in before the thread starts and only read afterwards, so
  // they need no lock.
  std::wstring path;
  std::uint32_t box = 0;   // the look it is for
  WPARAM token = 0;        // what the answer carries
  bool decodes = false;    // written by the thread before `done`
  std::atomic<bool> done{false};
};

void box_theme_page::check_picture(const std::wstring& path) {
  picture_check_.reset();  // a check under way is forgotten: its answer changes nothing
  if (const wchar_t* refused = picture_refusal(path)) {
    refuse_picture(current_, refused);
    return;
  }
  if (path.empty()) {
    take_picture(current_, path);
    return;
  }
  auto check = std::make_shared<picture_check>();
  check->path = path;
  // The box is noted now because the user may select another one before the answer comes.
  check->box = current_;
  // Counted up for each check, so a late answer to an earlier one is told apart: after picking A
  // (1) and then B (2), the answer for A carries 1 and is dropped.
  check->token = ++picture_checks_;
  picture_check_ = check;
  Ixservices* services = &x_services();  // the services outlive every window
  // The thread gets the window handle, the services and a share of the check, but no pointer to
  // the page, so the page may be destroyed while the file is being read.
  const HWND window = window_.GetHWND();
  // The file is read and decoded on a thread of its own: a big or broken file never stalls the window.
  std::thread([check, services, window] {
    std::string bytes;
    check->decodes = services->read_picture_file(check->path, bytes) && x_decode_picture(bytes) != nullptr;
    // Must be set after decodes and before the post. The atomic store makes decodes visible to the
    // window's thread, and an answer handled while done is still false would be dropped with no
    // second one to follow.
    check->done = true;
    win::post_own(window, setting_wnd::kMsgPictureChecked, check->token, 0);  // refused when the window is gone
  }).detach();
}

void box_theme_page::on_picture_checked(WPARAM token) {
  // Only the answer of the check under way, once it is there: a post of anyone else changes nothing.
  if (!picture_check_ || token != picture_check_->token || !picture_check_->done) return;
  // Moving the check out ends it before the result is used, so a second post with the same token
  // finds nothing under way. The local share keeps path and box alive during the calls below.
  const std::shared_ptr<picture_check> check = std::move(picture_check_);
  if (check->decodes) {
    take_picture(check->box, check->path);
  } else {
    refuse_picture(check->box, L"STRID_DESK_TIPS_PICTURE_UNREADABLE");
  }
}

void box_theme_page::take_picture(std::uint32_t box, const std::wstring& path) {
  const auto it = themes_.find(box);
  if (it == themes_.end()) return;
  it->second.bk_image = path;
  // Set here and not when the check began, because other edits may have changed the record's mask
  // in the meantime.
  it->second.mask = box_theme::kImage;
  apply(box);
  // If the user has moved on from box 1000 to 1007, record 1000 is changed and sent, but the
  // controls go on showing 1007.
  if (box == current_) show(current_);
}

void box_theme_page::refuse_picture(std::uint32_t box, const wchar_t* text_id) {
  // The field shows the stored picture again.
  const auto it = themes_.find(box);
  // The field is restored only while it belongs to the refused box; otherwise it shows another
  // record's path and must stay. The tip appears either way.
  if (picture_ && box == current_ && it != themes_.end()) picture_->SetText(it->second.bk_image);
  tell(text_id);
}

}  // namespace settings
