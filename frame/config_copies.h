#pragma once
// Process-wide copies of three configuration values that are read on hot paths (every paint of the desktop root,
// every foreground change) where a registry read each time would cost too much: the box background effect
// (effectType), the live wallpaper switch (liveWallpaper) and the display check (displayChange). The desktop
// root and the message window set them from the configuration when they start and clear them when they go; the
// advanced settings page sets them together with the stored value, so the change holds at once. UI thread only.
namespace frame {

int cached_effect_type();
void set_cached_effect_type(int value);
int cached_live_wallpaper();
void set_cached_live_wallpaper(int value);
bool cached_display_change();
void set_cached_display_change(bool on);

}  // namespace frame
