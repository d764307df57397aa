#pragma once
// ui::Window: a top-level window that shows a tree of controls, routes the mouse and keyboard to them and paints
// them into a back buffer. ui::IUIMessageFilter: an object that sees a window's messages before the window.
//
// Life cycle: Create() makes the native window; Close(code) ends it through WM_CLOSE; OnFinalMessage runs once
// the native window is gone (WindowImplBase deletes itself there). A window shown with ShowModalFake disables its
// owner; however it closes (Close, WM_CLOSE from the system menu or Alt+F4, or being destroyed), it enables the
// owner again (when it was the one that disabled it) and gives it the focus.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/weak_callback.h"
#include "win/window.h"

namespace ui {

class IUIMessageFilter {
 public:
  virtual ~IUIMessageFilter() = default;
  // Sets `handled` to keep the message from the window; the result is then the message's answer.
  virtual LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
};

// Where a window of `size` goes when centred on `reference` and kept inside `work_area`: a window that sticks out
// is pushed back so that its right or bottom edge meets the work area's, but never past the work area's left or
// top edge (a window larger than the work area keeps its top-left corner inside).
POINT CenterRectInArea(SIZE size, const RECT& reference, const RECT& work_area);

// The work area of the monitor nearest to a screen point, or to a window.
RECT WorkAreaOfPoint(POINT pt);
RECT WorkAreaOfWindow(HWND hwnd);

class Window : public win::window_impl, public nbase::SupportWeakCallback {
 public:
  Window();
  ~Window() override;

  // The window class this window registers and uses.
  virtual std::wstring GetWindowClassName() const { return L"_cls_ui_window_"; }
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }

  // Creates the native window. `layered` is accepted for callers that ask for a layered look: the window is drawn
  // opaque. An empty `rect` lets the layout give the size. Null on failure.
  HWND Create(HWND owner, const std::wstring& title, DWORD style, DWORD ex_style, bool layered = false,
              const RECT& rect = RECT{0, 0, 0, 0});
  HWND GetHWND() const { return hwnd(); }
  // The window object of a native window of this toolkit (null for any other window).
  static Window* FromHWND(HWND hwnd);

  // Ends the window with a code: enables and focuses a fake-modal owner, hides the window and posts WM_CLOSE
  // with the code in wParam.
  virtual void Close(UINT code = IDOK);
  bool IsClosing() const { return closing_; }
  UINT GetCloseCode() const { return close_code_; }

  void ShowWindow(bool show = true, bool take_focus = true);
  // Disables the owner and shows the window; the caller goes on at once (no modal loop).
  void ShowModalFake(HWND owner);
  bool IsFakeModal() const { return fake_modal_; }
  // Centres the window over its owner (when it has one that is visible and not minimised) or else over the work
  // area of its monitor, kept inside that work area.
  void CenterWindow();
  // Centres the window on the work area of the monitor that holds a screen point, kept inside it.
  void CenterOnWorkAreaOf(POINT screen_point);
  // Big and small window icon from an icon resource of the program.
  void SetIcon(UINT resource_id);
  void Resize(int cx, int cy);

  // The tree: the window owns its root.
  bool AttachRoot(Control* root);
  // Hands the root (out of this window's tree) back to the caller; null when there is none.
  Control* DetachRoot();
  Control* GetRoot() const { return root_.get(); }
  Control* FindControl(const std::wstring& name) const;
  Control* FindControl(POINT client_point);

  // Layout and painting.
  void Invalidate(const RECT& rect);
  void NeedUpdate();
  // Lays the tree out now when something asked for it.
  void EnsureLayout();
  // Paints the client area (the part in `dirty`) into a device context.
  void PaintTo(HDC dc, const RECT& dirty);

  // Window attributes of a layout.
  SIZE GetInitSize() const { return init_size_; }
  void SetInitSize(int cx, int cy);
  const RECT& GetCaptionRect() const { return caption_; }
  void SetCaptionRect(const RECT& rect) { caption_ = rect; }
  const RECT& GetSizeBox() const { return size_box_; }
  void SetSizeBox(const RECT& rect) { size_box_ = rect; }
  SIZE GetRoundCorner() const { return round_corner_; }
  void SetRoundCorner(SIZE round) { round_corner_ = round; }
  SIZE GetMinInfo() const { return min_info_; }
  void SetMinInfo(SIZE size) { min_info_ = size; }
  SIZE GetMaxInfo() const { return max_info_; }
  void SetMaxInfo(SIZE size) { max_info_ = size; }
  // The folder (below the resource root) in which the window's images are looked up first.
  const std::wstring& GetResourceFolder() const { return resource_folder_; }
  void SetResourceFolder(const std::wstring& folder) { resource_folder_ = folder; }

  // Classes of this window's layout; GetClassAttributes falls back to the global classes.
  void AddClass(const std::wstring& name, const std::wstring& attributes);
  std::wstring GetClassAttributes(const std::wstring& name) const;

  bool AddMessageFilter(IUIMessageFilter* filter);
  bool RemoveMessageFilter(IUIMessageFilter* filter);

  Control* GetFocusControl() const { return focus_; }
  void SetFocusControl(Control* control);
  Control* GetHotControl() const { return hot_; }

  // Option groups of this window.
  void AddOptionGroup(const std::wstring& group, Control* option);
  void RemoveOptionGroup(const std::wstring& group, Control* option);
  std::vector<Control*> GetOptionGroup(const std::wstring& group) const;

  // Called by controls: a control is going away / was hidden or disabled (the window forgets it as hot, pressed
  // or focused control; a focused control that was hidden or disabled gets kEventKillFocus).
  void ReapControl(Control* control);
  void OnControlHidden(Control* control);

 protected:
  // The window's message handling; derived windows handle what they need and pass the rest on to their base.
  // The base runs the message filters, then its own handling of painting and input, then the default procedure.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // Runs once after the native window is gone.
  virtual void OnFinalMessage(HWND hwnd) { (void)hwnd; }

  // Enables and focuses the owner that ShowModalFake disabled.
  void RestoreOwner();

  bool process_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                              DWORD map_id) override;
  win::window_class get_window_class() const override;
  // From outside, besides the system rows: the user's input, a plain close request (wParam 0, as Alt+F4 and the
  // task list give it: the window closes as by its close button; a window whose work must not be cut short refuses
  // it in its handler), and the taskbar's window menu (WM_SYSCOMMAND to close, minimise, maximise or restore).
  win::outside_table outside_messages() const override;
  DWORD default_style() const override { return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; }
  DWORD default_ex_style() const override { return 0; }
  void on_final_message(HWND hwnd) override;

 private:
  bool HandleCore(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void UpdateHot(Control* control, POINT pt);
  void OnButtonDown(POINT pt, bool double_click);
  void OnButtonUp(POINT pt);
  void MoveFocus(bool backwards);
  void ClearPointersTo(Control* control, bool with_descendants);
  // Shows the tooltip text of the control under the mouse (none: no tip).
  void UpdateToolTip(Control* control);

  std::unique_ptr<Control> root_;
  std::vector<IUIMessageFilter*> filters_;
  std::map<std::wstring, std::wstring> classes_;
  std::map<std::wstring, std::vector<Control*>> option_groups_;
  Control* hot_ = nullptr;
  Control* pressed_ = nullptr;
  Control* focus_ = nullptr;
  Control* activating_ = nullptr;
  bool mouse_tracking_ = false;
  bool layout_dirty_ = false;
  bool closing_ = false;
  UINT close_code_ = 0;
  bool fake_modal_ = false;
  bool disabled_owner_ = false;
  HWND modal_owner_ = nullptr;
  SIZE init_size_{0, 0};
  RECT caption_{0, 0, 0, 0};
  RECT size_box_{0, 0, 0, 0};
  SIZE round_corner_{0, 0};
  SIZE min_info_{0, 0};
  SIZE max_info_{0, 0};
  std::wstring resource_folder_;
  HWND tooltip_ = nullptr;
  win::owner_ended_window tip_guard_;  // the tooltip takes orders from this thread only and goes with the window
  Control* tip_control_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
};

}  // namespace ui
