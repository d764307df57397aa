#pragma once
// The category page ("vcategory", "setting/category.xml"): the category rules as rows of a list ("lb_catglist",
// rows from "setting/catg_item.xml", row element "le_catg"), edited in place by one floating editor ("re_catg")
// that a double click puts over a label, buttons that add, delete, move and reset rules, a box list per rule
// (filled once from the desk, message 3074), and the switches of automatic arranging.
//
// Written at once: texts committed in the editor, deletions, moves, a reset, the switches. Kept back until the
// window goes (setting_wnd::save_rules, however it goes): a new rule, a rule's open switch, its box binding.
// A title committed blank (empty or only spaces) is not stored: the label gets its previous title back and a
// tip says why, as it does when "add" finds no free rule id. An
// extension list is stored as the next start reads it back (trailing dots dropped); dots alone are refused with
// a tip.
#include <memory>
#include <string>

#include "frame/private_messages.h"
#include "frame/scategory.h"

namespace ui {
class Combo;
class Control;
class ListBox;
class RichEdit;
}  // namespace ui

namespace settings {

class setting_wnd;

class category_page {
 public:
  explicit category_page(setting_wnd& window) : window_(window) {}
  category_page(const category_page&) = delete;
  category_page& operator=(const category_page&) = delete;

  // Binds the page; false (nothing bound) without "lb_catglist".
  bool build();
  // One row for a rule, at the end; false without the list, for id 0 or a blank title.
  bool add_category_row(const frame::category_rule& rule);
  // Commits what the editor holds (the window does it before it saves the rules).
  void commit_edit();

  // The boxes the desk listed when the page was built (box id -> entry).
  const frame::box_list& box_titles() const { return boxes_; }
  ui::ListBox* list() const { return list_; }
  ui::RichEdit* editor() const { return edit_; }
  // The label being edited, null when none.
  ui::Control* editing_label() const { return editing_; }

 private:
  void begin_edit(ui::Control& label);
  void select_row(ui::Control& label);
  void on_box_chosen(ui::Combo& combo);
  void add_category();
  void delete_category();
  void move_category(bool up);
  void reset_categories();
  // Why a change was refused, in the page's tip label.
  void tell(const wchar_t* text_id);

  setting_wnd& window_;
  std::shared_ptr<frame::scategory> rules_;
  ui::ListBox* list_ = nullptr;
  ui::RichEdit* edit_ = nullptr;
  ui::Control* editing_ = nullptr;
  std::wstring editing_before_;
  frame::box_list boxes_;
};

}  // namespace settings
