#pragma once
// ui::WindowImplBase: the base of the program's skinned windows. The window loads its layout (skin folder + skin
// file, below the resource root) when it is created, then calls InitWindow; it draws its own frame (the layout's
// "caption" area drags the window, its "sizebox" edges resize it), closes with IDCLOSE (8) when the layout's
// "closebtn" is clicked, minimises and maximises with "minbtn", "maxbtn" and "restorebtn", and deletes itself
// after its final message, so it is always created with new.
//
//   class my_box : public ui::WindowImplBase {
//     std::wstring GetSkinFolder() override { return L"my"; }
//     std::wstring GetSkinFile() override { return L"my.xml"; }
//     std::wstring GetWindowClassName() const override { return L"_cls_my_"; }
//     void InitWindow() override { FindControl(L"btn_ok")->AttachClick(...); }
//   };
//   auto* w = new my_box; w->Create(owner, L"title", WS_CAPTION | WS_SYSMENU, 0); w->CenterWindow(); w->ShowWindow();
#include <string>

#include "ui/window.h"

namespace ui {

class Box;

class WindowImplBase : public Window, public IUIMessageFilter {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override;

  virtual std::wstring GetSkinFolder() = 0;
  virtual std::wstring GetSkinFile() = 0;
  // The name of a per-window archive; the program's windows take their skins from the global archive, so it is
  // informational.
  virtual std::wstring GetZIPFileName() const { return std::wstring(); }
  // Where the skin comes from: 1 = the toolkit's resources (the open archive, else the disk). The only kind.
  virtual int GetResourceType() const { return 1; }
  // Runs once the layout is loaded and attached (the controls exist).
  virtual void InitWindow() {}
  // Makes a control for a layout tag the toolkit does not know; null when the window does not know it either.
  virtual Control* CreateControl(const std::wstring& tag) {
    (void)tag;
    return nullptr;
  }

  // IUIMessageFilter: sees every message first; the default handles none.
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

  // Message steps that derived windows may change.
  virtual LRESULT OnCreate(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnNcHitTest(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnGetMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // Clicks on the window's standard buttons (closebtn, minbtn, maxbtn, restorebtn); bubbled up from every control.
  virtual bool OnButtonClick(const EventArgs& args);
};

}  // namespace ui
