#pragma once
// The desktop's system icons in the program: the container's Isystem_icons over a virtual_folder_helper, whose
// reports (an icon switched on or off, a NameSpace entry come or gone, a changed icon) reach the container.
#include <string>

#include "desk/desk_container.h"
#include "items/virtual_folder_helper.h"

namespace desk {

class system_icons : public Isystem_icons, private Ivirtual_folder_event {
 public:
  system_icons() = default;
  // With the shell's look-ups replaced (tests).
  explicit system_icons(system_icon_lookups lookups) : helper_(std::move(lookups)) {}
  ~system_icons() override = default;

  void start(desk_container& container) override;
  void stop() override;
  void add_item(const std::wstring& path) override { helper_.add_item(path); }
  bool is_visible(const std::wstring& path) override { return helper_.is_visible(path); }

  const virtual_folder_helper& helper() const { return helper_; }

 private:
  void icon_changed(const wchar_t* clsid) override;
  void visibility_changed(const wchar_t* clsid, bool shown) override;

  desk_container* container_ = nullptr;
  virtual_folder_helper helper_;
};

}  // namespace desk
