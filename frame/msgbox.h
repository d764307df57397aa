#pragma once
// The program's message box: a skinned window ("msgbox.xml" in the skin folder "msgbox") with a title, a large and
// a small text, up to two buttons, an optional "don't ask again" check box and a feedback link. It never blocks the
// caller: the answer comes through a callback, which runs exactly once, however the box is closed:
//   6 (IDYES)   "btn_yes"
//   7 (IDNO)    "btn_no"
//   8 (IDCLOSE) the close button, Esc, Alt+F4 or the system menu's Close
// A modal box disables its owner while it is open and enables and focuses it again before the callback runs.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/controls.h"
#include "ui/window_impl_base.h"

namespace frame {

class msgbox : public ui::WindowImplBase {
 public:
  using result_callback = std::function<void(int code, bool not_again)>;

  // Shows a new box. `anchor` (a screen point, or null): centre on the work area of the monitor that holds it;
  // without one, centre over the owner (or its work area when the owner is missing or minimised); either way the
  // box stays inside the work area. Empty yes/no texts hide those buttons, an empty not-again text the check box;
  // a yes/no class list restyles that button. Returns the box's window, or null when it could not be made (the
  // callback then never runs).
  static HWND show(HWND owner, const POINT* anchor, result_callback callback, bool modal, const std::wstring& big_text,
                   const std::wstring& small_text, const std::wstring& title, const std::wstring& yes_text,
                   const std::wstring& no_text, const std::wstring& not_again_text,
                   const std::wstring& yes_class = std::wstring(), const std::wstring& no_class = std::wstring(),
                   const std::wstring& window_text = std::wstring());

  // The product's web page that the feedback link opens (an http or https address); without it the link is hidden.
  static void set_site_link(std::function<std::wstring()> provider);
  // The link the feedback button opens now; empty when none is installed.
  static std::wstring site_link();

  std::wstring GetWindowClassName() const override { return L"_cls_msgbox_"; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
  std::wstring GetSkinFolder() override { return L"msgbox"; }
  std::wstring GetSkinFile() override { return L"msgbox.xml"; }
  std::wstring GetZIPFileName() const override { return L"msgbox.zip"; }
  void InitWindow() override;
  // Ends the box with a code: the owner comes back, the box hides, the callback runs once, the window closes.
  void Close(UINT code) override;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  msgbox() = default;
  // Grows the window when the texts need more height than the layout gives.
  void fit_height();

  ui::CheckBox* not_again_ = nullptr;
  result_callback callback_;
  bool close_started_ = false;
};

}  // namespace frame
