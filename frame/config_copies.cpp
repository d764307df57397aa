/*
 * Plain variables without a lock or any registry access: each copy stays zero or false until a
 * caller sets it, whatever the configuration holds.
 */
#include "frame/config_copies.h"

namespace frame {

namespace {

int g_effect_type = 0;
int g_live_wallpaper = 0;
bool g_display_change = false;

}  // namespace

int cached_effect_type() { return g_effect_type; }
void set_cached_effect_type(int value) { g_effect_type = value; }
int cached_live_wallpaper() { return g_live_wallpaper; }
void set_cached_live_wallpaper(int value) { g_live_wallpaper = value; }
bool cached_display_change() { return g_display_change; }
void set_cached_display_change(bool on) { g_display_change = on; }

}  // namespace frame
