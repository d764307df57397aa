#pragma once
// plain_view: the box view this layer carries. A box element (xbox: frame, title strip, scroll bar, moving and
// resizing) that shows the items of its category record in a grid of slots, each with its icon and label; or,
// for a desktop view (category type 3), the loose items of a monitor in columns, without a frame.
//
// It asks its container for item icons with message 3027 at the first paint of each item, reports a double
// click on an item (3051) and on the empty desktop (3044), and answers the container's 3052 (a box scales its
// rectangle by the two ratios its desktop view changed by) and 776 (cut marks).
#include <windows.h>

#include <deque>
#include <memory>
#include <vector>

#include "desk/box_view.h"
#include "xlib/xbox.h"

namespace Gdiplus {
class Bitmap;
}

namespace desk {

class plain_view : public xbox, public Ibox_view {
 public:
  plain_view() = default;
  ~plain_view() override;

  WIN_BEGIN_MSG_MAP(plain_view)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_paint)
    WIN_MESSAGE_HANDLER(WM_LBUTTONDBLCLK, on_double_click)
    WIN_MESSAGE_HANDLER(WM_LBUTTONDOWN, on_button_down)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_view_size)
    WIN_MESSAGE_HANDLER(3052, on_display_change)
    WIN_MESSAGE_HANDLER(WM_DRAWCLIPBOARD, on_cut_mark)
    WIN_MESSAGE_HANDLER(XM_FIRST_PAINT, on_first_paint)
    WIN_CHAIN_MSG_MAP(xbox)
  WIN_END_MSG_MAP()

  // Ibox_view.
  xwnd& element() override { return *this; }
  std::shared_ptr<category_data> category() const override { return category_; }
  void set_category(std::shared_ptr<category_data> category) override { category_ = std::move(category); }
  void set_container_id(int id) override { container_id_ = id; }
  int container_id() const override { return container_id_; }
  void child_views(view_list& out) override;
  bool add_app(const std::shared_ptr<app_data>& item) override;
  void add_app_item(const std::shared_ptr<app_data>& item) override;
  void remove_app(const std::shared_ptr<app_data>& item) override;
  void update_app(const std::shared_ptr<app_data>& item) override;
  void rename_app(const std::shared_ptr<app_data>& item, const std::wstring& new_path) override;
  void set_app_icon(const std::shared_ptr<app_data>& item, const icon_request& icons) override;
  void begin_rename_app(const std::shared_ptr<app_data>& item) override;
  void set_cut(int slot, bool cut) override;
  int take_drop_placement(POINT* point, bool remove) override;
  void clear_sorted() override { sorted_ = false; }
  void relayout(bool resort) override;
  bool empty() const override { return entries_.empty(); }
  void select_none_and_home() override;
  void fit_child_rect(RECT& rc) override;

  // Json::Ijsonizable: {"category", "folders"}; reading registers with the container (arg1 parent id, arg2
  // container id).
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override;

  // Queues a pending drop placement (the next file of the view's folder lands here).
  void add_drop_placements(int kind, int count);

  // For tests and the benchmark: items shown, and how many of them have been painted with their own icon.
  size_t shown_count() const { return entries_.size(); }
  size_t icons_painted() const { return icons_painted_; }
  // The item at a slot (null when none).
  std::shared_ptr<app_data> item_at_slot(int slot) const;
  bool is_cut(int slot) const;

  // Draws an item's picture scaled into `dest` (half transparent when cut) on a DC of the element's surface.
  static void draw_picture(HDC dc, Gdiplus::Bitmap& picture, const RECT& dest, bool cut);

  // Stores the element's place and roll-up state in the category record (before it is written).
  void sync_category();

 private:
  struct entry {
    std::shared_ptr<app_data> item;
    std::shared_ptr<Gdiplus::Bitmap> icon;
    bool requested = false;
    bool painted_icon = false;
    bool cut = false;
  };

  LRESULT on_paint(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_double_click(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_button_down(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_view_size(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_display_change(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_cut_mark(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_first_paint(UINT, WPARAM, LPARAM, bool&);

  SIZE cell_size() const;
  int icon_edge() const;
  bool vertical() const;  // slots run down columns (desktop view)
  int per_line() const;   // slots per row (horizontal) or per column (vertical)
  RECT slot_rect(int slot) const;  // client coordinates, scroll offset applied
  int slot_at(POINT client) const;
  entry* find_entry(const app_data* item);
  int free_slot() const;
  void place(const std::shared_ptr<app_data>& item, int slot);
  void update_extent();

  std::shared_ptr<category_data> category_;
  int container_id_ = 0;
  std::vector<entry> entries_;  // in slot order
  std::deque<int> drop_placements_;
  bool sorted_ = false;
  size_t icons_painted_ = 0;
};

}  // namespace desk
