#pragma once
// box_looks: what the look pages of the settings window see of the desktop's boxes. It fills their lists (the
// all-boxes entry with the settings defaults, then one entry per box, each value resolved against the theme) and
// applies an edited box or icon look to one box or to every box. The container unpacks the messages (3055,
// 3049, 3093, 3094, 3074), forwards them to the quick box and saves; this class decides what changes where.
//
// A box look changes colour, border, corner, caption and background picture only on boxes standing on a
// desktop (not tabs), tab bar side and tab font only on boxes with tabs, title font and title side on every
// view it reaches. An icon look for one box changes that box alone (and the directory box of a tab of one).
#include "desk/box_look.h"
#include "desk/box_view.h"
#include "frame/box_themes.h"
#include "frame/private_messages.h"

namespace desk {

class view_registry;

// The pieces of a look that every container of boxes applies: the frame (colour, border, corner, caption,
// background picture), the tab bar (side, font), the title (font, side) and the items (font, arrows, icons only).
// Each changes the fields the look's mask names, in the record and on the element.
void apply_frame_look(const view_ptr& view, const frame::box_theme& look);
void apply_tab_look(const view_ptr& view, const frame::box_theme& look);
void apply_title_look(const view_ptr& view, const frame::box_theme& look);
void apply_icon_look(const view_ptr& view, const frame::icon_theme& look);
// The theme defaults, as a record that keeps every default resolves them.
resolved_look theme_defaults(const theme_values& theme);
// A view's entry in the look lists of the settings (no group set), the unset values from the defaults.
frame::box_theme box_theme_entry(const view_ptr& view, const resolved_look& defaults);
frame::icon_theme icon_theme_entry(const view_ptr& view, const resolved_look& defaults);

class box_looks {
 public:
  // The desktop's lists start with the all-boxes entry and list every box of every desktop; the quick box's
  // (`quick`) list its root and its category tabs in the quick box's group, and a box look changes the root only.
  explicit box_looks(view_registry& views, bool quick = false) : views_(views), quick_(quick) {}

  void fill_box_themes(frame::box_theme_map& out) const;
  // Id 0: every view of every desktop; an id that names no view changes nothing.
  void apply_box_theme(const frame::box_theme& look);
  void fill_icon_themes(frame::icon_theme_map& out) const;
  void apply_icon_theme(const frame::icon_theme& look);
  // The effect behind the boxes (blur, its degree) for every view, in the records and on the elements.
  void apply_effect(int type, int degree);
  // The boxes a category rule can fill: category boxes, directory boxes by their leader tab, the tabs of multi
  // boxes and the current tab of navigation boxes.
  void fill_box_list(frame::box_list& out) const;

 private:
  void apply_box_theme_to(const view_ptr& view, const frame::box_theme& look);
  void visit_for_list(const view_ptr& view, frame::box_list& out) const;

  view_registry& views_;
  bool quick_ = false;
};

}  // namespace desk
