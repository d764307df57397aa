#pragma once
// The colour window ("_name_color_", skin "setting/color_wnd.xml"): a small palette the box look page opens from
// its colour button. Its swatches are the children of the container "tb_color"; each one's background colour is a
// named colour of the toolkit's global table. A click on a swatch calls the callback with that colour (0 for a
// name the table lacks) and closes the window. At most one colour window exists: opening another destroys the
// first, whose callback then never runs. The window is owned by its opener and not modal.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/window_impl_base.h"

namespace settings {

inline constexpr wchar_t k_color_wnd_class[] = L"_name_color_";

class color_wnd : public ui::WindowImplBase {
 public:
  using callback = std::function<void(std::uint32_t colour)>;

  // Opens the window over `owner`; the window, or null when it could not be made.
  static HWND show(HWND owner, callback on_pick);
  // This process's colour window, or null.
  static HWND find();

  std::wstring GetWindowClassName() const override { return k_color_wnd_class; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
  std::wstring GetSkinFolder() override { return L"setting"; }
  std::wstring GetSkinFile() override { return L"color_wnd.xml"; }
  std::wstring GetZIPFileName() const override { return L"setting.zip"; }
  int GetResourceType() const override { return 1; }
  void InitWindow() override;
  // Gives the owner back its input and the focus, then closes.
  void Close(UINT code) override;

 private:
  bool on_color(ui::Control* swatch);

  callback on_pick_;
};

}  // namespace settings
