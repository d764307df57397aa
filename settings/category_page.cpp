/*
 * Fills the page from the rule store and turns what the user does on it into calls on that store.
 * build comes first: it sets the list, the rules and the box entries that add_category_row works
 * from. Rows, labels and box lists carry their rule's id as decimal text in the data ID, which
 * leads back to the rule later. The labels share one editor, so adding, deleting, moving and
 * resetting commit it before they touch the rows.
 */
#include "settings/category_page.h"

#include <list>

#include "frame/scenter.h"
#include "settings/page_binding.h"
#include "settings/setting_wnd.h"
#include "ui/list.h"
#include "ui/markup.h"

namespace settings {

namespace {

constexpr wchar_t kRowName[] = L"le_catg";
constexpr wchar_t kRowLayout[] = L"setting/catg_item.xml";

// Reads an id back from a data ID: "1100" gives 1100. Text that does not start with a number gives
// 0, an id add_category_row refuses.
int number_of(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

}  // namespace

bool category_page::build() {
  setting_wnd& w = window_;
  list_ = find_as<ui::ListBox>(w, L"lb_catglist");
  if (!list_) return false;
  rules_ = frame::scenter::instance().category();

  // The boxes a rule can be bound to, as the desk has them now.
  boxes_.clear();
  // Has to come before the rows, which fill their box lists from boxes_. Without a desk window the
  // map stays empty and the box lists have no entries.
  if (HWND desk = w.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgCategoryBoxes, 0, &boxes_);

  std::list<frame::category_rule> rules;
  rules_->copy_to(rules);
  for (const frame::category_rule& rule : rules) add_category_row(rule);

  edit_ = find_as<ui::RichEdit>(w, L"re_catg");
  if (edit_) {
    auto commit = [this](const ui::EventArgs&) {
      commit_edit();
      return true;
    };
    edit_->AttachKillFocus(commit);
    edit_->AttachReturn(commit);
    list_->AttachEvent(ui::kEventScrollChange, commit);
  }

  bind_click(w, L"btn_catg_add", [this] { add_category(); });
  bind_click(w, L"btn_catg_del", [this] { delete_category(); });
  bind_click(w, L"btn_catg_up", [this] { move_category(true); });
  bind_click(w, L"btn_catg_down", [this] { move_category(false); });
  bind_click(w, L"btn_catg_reset", [this] { reset_categories(); });

  std::shared_ptr<frame::sgeneral> general = frame::scenter::instance().general();
  // The handlers hold the shared pointer by value, so the settings object lives as long as they
  // do.
  bind_check(w, L"cb_organize_arrange", general->organize_arrange(),
             [general](bool on) { general->set_organize_arrange(on); });
  bind_check(w, L"cb_organize_hide", general->organize_hide(), [general](bool on) { general->set_organize_hide(on); });
  bind_check(w, L"cb_auto_arrange", general->auto_arrange(), [general](bool on) { general->set_auto_arrange(on); });
  bind_check(w, L"cb_realtime_arrange", general->realtime_arrange(),
             [general](bool on) { general->set_realtime_arrange(on); });
  bind_check(w, L"cb_mapbox_arrange", general->mapbox_arrange(),
             [general](bool on) { general->set_mapbox_arrange(on); });
  bind_check(w, L"cb_file_rename", general->rename_arrange() != 0,
             [general](bool on) { general->set_rename_arrange(on ? 1 : 0); });
  return true;
}

bool category_page::add_category_row(const frame::category_rule& rule) {
  if (!list_ || rule.id == 0 || frame::scategory::blank_title(rule.title)) return false;
  const int id = rule.id;
  auto* row = new ui::ListContainerElement();
  row->SetDataID(std::to_wstring(id));
  ui::WindowBuilder().FillElement(row, kRowLayout, {}, &window_);

  if (auto* open = dynamic_cast<ui::CheckBox*>(row->FindSubControl(L"cb_open"))) {
    // Set before the handlers are attached, so showing the stored state cannot write to the rule.
    // They capture the id and not rule, which can be a local of the caller, gone by the time of a
    // click.
    open->Selected(rule.open != 0, false);
    open->AttachUnSelect([this, id](const ui::EventArgs&) {
      rules_->set_open(id, 0);
      return true;
    });
    open->AttachSelect([this, id](const ui::EventArgs&) {
      rules_->set_open(id, 1);
      return true;
    });
  }

  const std::pair<const wchar_t*, const std::wstring*> labels[] = {
      {L"ll_name", &rule.title}, {L"ll_keyword", &rule.keywords}, {L"ll_ext", &rule.exts}};
  for (const auto& [name, text] : labels) {
    ui::Control* label = row->FindSubControl(name);
    if (!label) continue;
    label->SetText(*text);
    label->SetToolTipText(*text);
    label->SetDataID(std::to_wstring(id));
    label->AttachDoubleClick([this, label](const ui::EventArgs&) {
      begin_edit(*label);
      return false;
    });
    label->AttachButtonDown([this, label](const ui::EventArgs&) {
      select_row(*label);
      return false;
    });
  }

  if (auto* combo = dynamic_cast<ui::Combo*>(row->FindSubControl(L"cb_box"))) {
    combo->SetDataID(std::to_wstring(id));
    combo->GetListBox()->AttachSelect([this, combo](const ui::EventArgs&) {
      on_box_chosen(*combo);
      return true;
    });
    int selected = -1;
    // The item count before Add is the index the new entry gets. With boxes 1003 and 1004 and
    // arrangeid 1004, the second pass finds a count of 1, so selected becomes 1.
    for (const auto& [box_id, entry] : boxes_) {
      if (static_cast<int>(box_id) == rule.arrangeid) selected = static_cast<int>(combo->GetItemCount());
      combo->Add(make_combo_entry(entry.title, std::to_wstring(box_id), 26));
    }
    combo->SelectItem(selected, false);  // a box that is gone selects nothing
  }
  return list_->Add(row);
}

void category_page::begin_edit(ui::Control& label) {
  if (!edit_ || !list_) return;
  commit_edit();  // another label that was being edited
  // Kept before the label is blanked, as commit_edit puts it back when the new text is refused.
  editing_before_ = label.GetText();
  edit_->SetText(label.GetText());
  label.SetText(std::wstring());
  editing_ = &label;
  edit_->SetVisible(true);
  // Exactly over the label: the editor floats in the list's content, placed by its margins.
  const RECT& at = label.GetPos();
  const RECT& list = list_->GetPos();
  const RECT& padding = list_->GetPadding();
  edit_->SetFixedWidth(at.right - at.left);
  edit_->SetFixedHeight(at.bottom - at.top);
  // Adding the scroll position turns the label's place in view into its place in the content. A
  // label at top 60 in a list at top 40 with padding 5, scrolled by 100, gets the margin 60 - 45 +
  // 100 = 115.
  edit_->SetMargin(RECT{at.left - (list.left + padding.left), at.top - (list.top + padding.top) + list_->GetScrollPos(),
                        0, 0});
  window_.EnsureLayout();
  edit_->SetFocus();
  edit_->SetSelAll();
}

// With no edit going on this only hides the editor. Otherwise the label's data ID gives the rule
// and its name the field to store, and a refused text returns before save.
void category_page::commit_edit() {
  if (!edit_) return;
  // Forgotten first: hiding the editor takes its focus, which commits again.
  ui::Control* label = editing_;
  editing_ = nullptr;
  edit_->SetVisible(false);
  if (!label || !rules_) return;
  const int id = number_of(label->GetDataID());
  const std::wstring text = edit_->GetText();
  const std::wstring& name = label->GetName();
  if (name == L"ll_name") {
    if (!rules_->set_title(id, text)) {
      label->SetText(editing_before_);  // a blank title is not stored: the rule keeps its name
      tell(L"STRID_DESK_CATEGORY_TITLE_BLANK");
      return;
    }
  } else if (name == L"ll_keyword") {
    rules_->set_keywords(id, text);
  } else {
    if (!rules_->set_exts(id, text)) {
      label->SetText(editing_before_);  // dots alone would read back as no list: the rule keeps its list
      tell(L"STRID_DESK_CATEGORY_EXTS_DOTS");
      return;
    }
    // Shown as stored, as the next start reads it back.
    const wchar_t* stored = rules_->exts_of(id);
    label->SetText(stored ? stored : text);
    label->SetToolTipText(stored ? stored : text);
    rules_->save();
    return;
  }
  label->SetText(text);
  label->SetToolTipText(text);
  rules_->save();
}

void category_page::tell(const wchar_t* text_id) { window_.show_tip_in(L"lb_category_tips", text_of(text_id)); }

// The list knows rows, not labels, so the search climbs from the label through its parents to the
// element named kRowName.
void category_page::select_row(ui::Control& label) {
  if (!edit_ || !list_) return;
  for (ui::Control* c = &label; c; c = c->GetParent()) {
    if (c->GetName() != kRowName) continue;
    const int index = list_->GetItemIndex(c);
    if (index >= 0) list_->SelectItem(index, false, true);
    return;
  }
}

void category_page::on_box_chosen(ui::Combo& combo) {
  ui::Control* entry = combo.GetListBox()->GetCurSelItem();
  if (!entry || !rules_) return;
  rules_->set_arrange_id(number_of(combo.GetDataID()), number_of(entry->GetDataID()));
}

void category_page::add_category() {
  commit_edit();
  frame::category_rule rule;
  rule.title = text_of(L"STRID_DESK_CATEGORY_TMP_NAME");
  rule.exts = text_of(L"STRID_DESK_CATEGORY_TMP_EXT");
  rule.keywords = L"*";
  rule.open = 1;
  // The id 0 asks the store to pick one; it returns the id it used, or 0 when none is free.
  rule.id = rules_->add_rule(0, 0, std::wstring(), rule.title, rule.exts, rule.keywords, rule.open);
  if (rule.id == 0) {
    tell(L"STRID_DESK_CATEGORY_NO_FREE_ID");
    return;
  }
  rule.arrangeid = rule.id;
  if (!add_category_row(rule)) return;
  window_.EnsureLayout();
  list_->SelectItem(static_cast<int>(list_->GetCount()) - 1, true, true);
}

void category_page::delete_category() {
  commit_edit();
  ui::Control* row = list_->GetCurSelItem();
  if (!row) return;
  // The id is read while the row still exists: Remove destroys it unless auto destroy is off.
  rules_->remove_rule(number_of(row->GetDataID()));
  list_->Remove(row);
  rules_->save();
}

void category_page::move_category(bool up) {
  commit_edit();
  ui::Control* row = list_->GetCurSelItem();
  if (!row) return;
  const int index = list_->GetItemIndex(row);
  const int count = static_cast<int>(list_->GetCount());
  const int to = up ? index - 1 : index + 1;
  if (to < 0 || to >= count) return;  // at the end already: nothing moves, nothing is saved
  // Remove would otherwise destroy the row that AddAt puts back.
  list_->SetAutoDestroy(false);
  if (up) list_->SelectItem(to, false, false);
  list_->Remove(row);
  // The index still fits after the removal: with rows 0, 1 and 2, moving row 0 down leaves two
  // rows, and adding it at 1 puts it between them.
  list_->AddAt(row, static_cast<size_t>(to));
  list_->SetAutoDestroy(true);
  list_->SelectItem(to, true, true);
  // Keeps the store in the order of the rows, which matters because the first rule that matches a
  // file wins.
  rules_->move_rule(number_of(row->GetDataID()), up);
  rules_->save();
}

void category_page::reset_categories() {
  // Has to precede RemoveAll, which destroys the labels: editing_ would be left pointing at one of
  // them.
  commit_edit();
  list_->RemoveAll();
  rules_->reset_defaults();
  std::list<frame::category_rule> rules;
  rules_->copy_to(rules);
  for (const frame::category_rule& rule : rules) add_category_row(rule);
  rules_->save();
}

}  // namespace settings
