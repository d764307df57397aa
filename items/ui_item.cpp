/*
 * Manages what a grid entry keeps between paints: its pictures, a back buffer made on demand, and
 * texts taken from its desktop item.
 */
#include "items/ui_item.h"

#include <gdiplus.h>

#include "items/app_data.h"
#include "xlib/xsurface.h"

ui_item::ui_item() = default;
// Defined here because destroying cache_ needs the complete xdc type.
ui_item::~ui_item() = default;

void ui_item::reset_images() {
  icon.reset();
  wic_icon.Reset();
  dirty = true;
  drop_cache();
}

xdc& ui_item::cache() {
  if (!cache_) cache_ = std::make_unique<xdc>();
  return *cache_;
}

void ui_item::drop_cache() { cache_.reset(); }

ui_app::ui_app(std::shared_ptr<app_data> app) : app_(std::move(app)) {}
ui_app::~ui_app() = default;

void ui_app::set_slot(int slot) {
  ui_item::set_slot(slot);
  if (app_) app_->set_position(slot);
}

void ui_app::reset_images() {
  ui_item::reset_images();
  got_icon.reset();
  got_wic_icon.Reset();
  if (app_) title.clear();
}

std::wstring ui_app::tooltip_text() {
  // Kept once fetched; an empty tooltip is asked for again next time.
  if (label_text.empty() && app_) label_text = app_->tooltip();
  return label_text;
}
