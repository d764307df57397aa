#pragma once
// The drawn entries of an item grid. A `ui_item` is one cell's content: its title, the measured sizes of the
// title, the pictures drawn and a back buffer that keeps the drawn icon and title between paints. A `ui_app`
// is the entry of one desktop item (`app_data`); a plain `ui_item` is used for the captions of groups.
//
// Entries are held by shared pointers in the grid's slot map; every entry knows its own slot.
#include <windows.h>
#include <wincodec.h>

#include <memory>
#include <string>

#include "win/com.h"

namespace Gdiplus {
class Bitmap;
}
class xdc;
class app_data;

class ui_item {
 public:
  ui_item();
  virtual ~ui_item();
  ui_item(const ui_item&) = delete;
  ui_item& operator=(const ui_item&) = delete;

  // Stores the slot (a `ui_app` also writes it into its item's position).
  virtual void set_slot(int slot) { slot_ = slot; }
  // Forgets the drawn pictures and the back buffer; the entry is drawn anew at its next paint.
  virtual void reset_images();
  // The tooltip text of the entry.
  virtual std::wstring tooltip_text() { return label_text; }
  // The desktop item behind the entry (null for captions).
  virtual std::shared_ptr<app_data> app() const { return nullptr; }

  int slot() const { return slot_; }

  std::wstring title;        // drawn under or beside the icon
  std::wstring label_text;   // tooltip text
  int text_width = 0;        // measured title: one line (list view) or wrapped in the cell (icon view)
  int text_height = 0;
  int two_line_height = 0;   // two lines of title text in the title font
  bool measured = false;     // the three above hold the title's measure (made when the grid first asks)
  int margin = 2;            // 2 pixels at the view's scale
  bool dimmed = false;       // drawn at 100/255 opacity (a hidden file that the shell shows)
  bool dirty = true;         // the back buffer must be drawn again

  // Pictures currently drawn.
  std::shared_ptr<Gdiplus::Bitmap> icon;
  std::shared_ptr<Gdiplus::Bitmap> overlay;
  win::com_ptr<IWICBitmapSource> wic_icon;
  win::com_ptr<IWICBitmapSource> wic_overlay;

  // The back buffer (made on first paint).
  xdc& cache();
  void drop_cache();
  bool has_cache() const { return cache_ != nullptr; }

 private:
  int slot_ = -1;
  std::unique_ptr<xdc> cache_;
};

class ui_app : public ui_item {
 public:
  explicit ui_app(std::shared_ptr<app_data> app);
  ~ui_app() override;

  void set_slot(int slot) override;
  void reset_images() override;
  std::wstring tooltip_text() override;
  std::shared_ptr<app_data> app() const override { return app_; }

  bool cut = false;  // drawn at 100/255 opacity
  // The pictures last delivered for the entry (placeholder or extracted); taken as the drawn ones when their
  // size matches the view's icon size.
  std::shared_ptr<Gdiplus::Bitmap> got_overlay;
  std::shared_ptr<Gdiplus::Bitmap> got_icon;
  win::com_ptr<IWICBitmapSource> got_wic_overlay;
  win::com_ptr<IWICBitmapSource> got_wic_icon;
  SIZE requested_size{0, 0};  // the view's icon size when the pictures were asked for

 private:
  std::shared_ptr<app_data> app_;
};

using item_ptr = std::shared_ptr<ui_item>;
