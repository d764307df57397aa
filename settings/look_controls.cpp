/*
 * Collects installed font names, fills the box list of a look page and ties four controls to one
 * font. bind comes first: it finds the controls, fills the face list and attaches the handlers;
 * show then puts a font's values into the same controls without events. The handlers ask `current`
 * for the font at each event, so one binding can serve whichever entry is being edited. The face
 * rows are added in the order of the name set, which lets show turn a position in the set into a
 * row index.
 */
#include "settings/look_controls.h"

#include <algorithm>
#include <iterator>

#include "settings/look_text.h"
#include "settings/page_binding.h"
#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/global_manager.h"
#include "ui/list.h"
#include "ui/rich_edit.h"

namespace settings {

namespace {

// GDI passes an ENUMLOGFONTEXW behind the LOGFONTW pointer, and the full name comes from there.
// Returning 1 keeps the enumeration going; 0 would end it.
int CALLBACK add_font(const LOGFONTW* logfont, const TEXTMETRICW*, DWORD, LPARAM param) {
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logfont);
  std::wstring name(full->elfFullName, wcsnlen(full->elfFullName, LF_FULLFACESIZE));
  if (!name.empty() && name[0] != L'@') reinterpret_cast<font_name_set*>(param)->insert(name);
  return 1;
}

}  // namespace

// The set takes two names as one when neither is less than the other: of "Arial" and "ARIAL" it
// keeps the one inserted first.
bool less_ignoring_case::operator()(const std::wstring& a, const std::wstring& b) const {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
}

font_name_set installed_font_names() {
  font_name_set names;
  HDC dc = ::GetDC(nullptr);
  LOGFONTW lf{};
  // With this character set and an empty face name, GDI lists the fonts of all character sets, so
  // one name can come up several times; the set keeps it once.
  lf.lfCharSet = DEFAULT_CHARSET;
  ::EnumFontFamiliesExW(dc, &lf, add_font, reinterpret_cast<LPARAM>(&names), 0);
  ::ReleaseDC(nullptr, dc);
  return names;
}

void fill_look_entries(ui::Combo& combo, std::vector<look_entry> entries) {
  // The sort is stable, so ids stay ascending within a group: ids 1, 2, 3 in groups 1, 0, 1 become
  // 2, 1, 3, and the border goes on the row of id 1.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const look_entry& a, const look_entry& b) { return a.group < b.group; });
  uint32_t border = 0xFF2F6FED;
  ui::GlobalManager::GetTextColor(L"blue2_normal", border);
  std::int32_t group = 0;
  for (const look_entry& e : entries) {
    ui::ListContainerElement* row = make_combo_entry(e.name, std::to_wstring(e.id), kLookRowHeight);
    if (e.group != group) {
      row->SetBorderSize(1);
      row->SetBorderColor(border);
      group = e.group;
    }
    combo.Add(row);
  }
  if (!entries.empty()) combo.SelectItem(0, false);
}

void font_controls::bind(ui::Window& window, const wchar_t* face, const wchar_t* size, const wchar_t* colour,
                         const wchar_t* shadow, const font_name_set& names,
                         std::function<frame::font_info*()> current, std::function<void()> apply,
                         std::function<void(const wchar_t* text_id)> refused) {
  // Only the address is kept: the set must outlive this object and stay unchanged, or show would
  // select the wrong row.
  names_ = &names;
  face_ = find_as<ui::Combo>(window, face);
  size_ = find_as<ui::RichEdit>(window, size);
  colour_ = find_as<ui::RichEdit>(window, colour);
  shadow_ = find_as<ui::CheckBox>(window, shadow);
  if (face_) {
    for (const std::wstring& name : names) {
      ui::ListContainerElement* row = make_combo_entry(name, name, kLookRowHeight);
      row->SetToolTipText(name);
      face_->Add(row);
    }
    ui::Combo* combo = face_;
    auto take = [current, apply](ui::Control* row) {
      frame::font_info* font = current();
      if (!font || !row) return;
      font->face = row->GetText();
      apply();
    };
    combo->GetListBox()->AttachSelect([combo, take](const ui::EventArgs&) {
      take(combo->GetListBox()->GetCurSelItem());
      return true;
    });
    // Choosing the face that is selected already selects nothing new, yet the user chose it: it is sent again.
    combo->GetListBox()->AttachBubbledEvent(ui::kEventClick, [combo, take](const ui::EventArgs& args) {
      if (args.sender && args.sender == combo->GetListBox()->GetCurSelItem()) take(args.sender);
      return true;
    });
  }
  if (size_) {
    ui::RichEdit* field = size_;
    // Runs on Enter and again on the loss of the focus, and calls `apply` even for an unchanged
    // size. The field is rewritten from the font either way: "012" becomes "12", and a refused "5"
    // gives way to the old size.
    auto commit = [field, current, apply, refused](const ui::EventArgs&) {
      frame::font_info* font = current();
      if (!font) return true;
      if (const std::optional<int> v = parse_font_size(field->GetText())) {
        font->size = *v;
        apply();
      } else if (refused) {
        refused(L"STRID_DESK_TIPS_FONT_SIZE");
      }
      field->SetText(std::to_wstring(font->size));
      return true;
    };
    field->AttachKillFocus(commit);
    field->AttachReturn(commit);
  }
  if (colour_) {
    ui::RichEdit* field = colour_;
    auto commit = [field, current, apply, refused](const ui::EventArgs&) {
      frame::font_info* font = current();
      if (!font) return true;
      if (const std::optional<std::uint32_t> v = parse_font_colour_text(field->GetText())) {
        font->color = *v;
        apply();
      } else if (refused) {
        refused(L"STRID_DESK_TIPS_COLOR_FORM");
      }
      // Also brings accepted text into one form: "#a1b2c3" is shown as "#A1B2C3".
      field->SetText(font_colour_text(font->color));
      return true;
    };
    field->AttachKillFocus(commit);
    field->AttachReturn(commit);
  }
  if (shadow_) {
    // The check box writes 0 or 2, while show ticks it for any value but 0.
    auto set = [current, apply](int value) {
      frame::font_info* font = current();
      if (!font) return;
      font->shadow = value;
      apply();
    };
    shadow_->AttachUnSelect([set](const ui::EventArgs&) {
      set(0);
      return true;
    });
    shadow_->AttachSelect([set](const ui::EventArgs&) {
      set(2);
      return true;
    });
  }
}

void font_controls::show(const frame::font_info& font) const {
  if (face_ && names_) {
    // The lookup ignores letter case, so a stored "arial" selects the row "Arial".
    const auto it = names_->find(font.face);
    if (it != names_->end()) face_->SelectItem(static_cast<int>(std::distance(names_->begin(), it)), false);
  }
  if (size_) size_->SetText(std::to_wstring(font.size));
  if (colour_) colour_->SetText(font_colour_text(font.color));
  if (shadow_) shadow_->Selected(font.shadow != 0, false);
}

}  // namespace settings
