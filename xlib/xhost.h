#pragma once
// xhost: the one real window under a tree of windowless elements (xwnd). It keeps the ids of its top-level
// elements, paints them through one back buffer into its window (into a per-pixel-alpha surface when the
// window is layered), turns mouse, key, focus, capture, cursor, timer and DPI messages into element messages,
// answers the library's private host messages, offers one tooltip to its elements and bridges OLE drag and
// drop to the element under the cursor.
//
// A derived window (the desktop window, the quick box window, the tip window) puts its own message map in
// front with WIN_CHAIN_MSG_MAP(xhost), may create its own root element with create_root() in its WM_CREATE
// before chaining, sets its window class name in its constructor, and may override the four drag hooks.
//
// Host messages that carry an address, and those that change its top-level list, focus or capture, are honoured
// only when this thread's library code sent them (see xmsg.h): a message sent or posted from another process or
// thread cannot make the host read, write or free an address of its choosing, nor change what it paints.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "win/com.h"
#include "win/window.h"
#include "xlib/xd2d_target.h"
#include "xlib/xsurface.h"
#include "xlib/xmsg.h"

class xwnd;

class xhost : public win::window_impl, public IDropTarget {
 public:
  xhost();
  ~xhost() override;

  WIN_DECLARE_WND_TRAITS(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)

  WIN_BEGIN_MSG_MAP(xhost)
    WIN_MESSAGE_HANDLER(XM_ELEMENT, on_element_message)
    WIN_MESSAGE_HANDLER(XM_ADD_TOP, on_add_top)
    WIN_MESSAGE_HANDLER(XM_REMOVE_TOP, on_remove_top)
    WIN_MESSAGE_HANDLER(XM_SET_FOCUS, on_set_focus_request)
    WIN_MESSAGE_HANDLER(XM_CAPTURE, on_capture_request)
    WIN_MESSAGE_HANDLER(XM_GET_CAPTURE, on_query)
    WIN_MESSAGE_HANDLER(XM_SET_TIP, on_set_tip)
    WIN_MESSAGE_HANDLER(XM_HIT_POINT, on_hit_point)
    WIN_MESSAGE_HANDLER(XM_GET_BACKEND, on_query)
    WIN_MESSAGE_HANDLER(XM_GET_FOCUS, on_query)
    WIN_MESSAGE_HANDLER(XM_CAN_BUFFER, on_query)
    WIN_MESSAGE_HANDLER(XM_APPLY_THEME, on_apply_theme)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_paint)
    WIN_MESSAGE_HANDLER(WM_ERASEBKGND, on_erase_background)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_timer)
    WIN_MESSAGE_RANGE_HANDLER(WM_MOUSEMOVE, WM_MOUSEHWHEEL, on_mouse)
    WIN_MESSAGE_RANGE_HANDLER(WM_KEYDOWN, WM_UNICHAR, on_key)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
    WIN_MESSAGE_HANDLER(WM_CAPTURECHANGED, on_capture_changed)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size)
    WIN_MESSAGE_HANDLER(WM_SETCURSOR, on_set_cursor)
    WIN_MESSAGE_HANDLER(WM_MOUSELEAVE, on_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_DELETEITEM, on_swallow)
    WIN_MESSAGE_HANDLER(WM_NOTIFY, on_notify)
    WIN_MESSAGE_HANDLER(WM_GETMINMAXINFO, on_get_min_max_info)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi_changed)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
  WIN_END_MSG_MAP()

  // The host object of a window, or null.
  static xhost* from_hwnd(HWND hwnd);

  // Makes `element` the root over the client area (parent 0); false when a root exists or it is empty.
  bool create_root(std::shared_ptr<xwnd> element, const std::wstring& name, DWORD style);
  std::shared_ptr<xwnd> root() const { return root_; }
  // Switches the host to Direct2D: a DC render target of the toolkit's factory, bound to the window on each
  // paint; the buffers are dropped and the window redrawn. False, and the host draws as before, when the
  // toolkit's factories are not ready or the target cannot be made.
  bool create_d2d_target();
  // Back to GDI from the next paint on (the buffers made for Direct2D are dropped).
  void release_d2d_target();
  bool has_d2d_target() const { return static_cast<bool>(d2d_); }
  const xd2d_target& d2d_target() const { return d2d_; }
  xd2d_target& d2d_target() { return d2d_; }
  void set_track_flags(DWORD flags) { track_flags_ = flags; }

  // Called when an element is destroyed: every reference to its id goes (focus, capture, hover, the element
  // under a drag, the top-level list).
  void forget_element(int id);

  // State, for derived windows and tests.
  const std::vector<int>& top_level() const { return top_; }
  int focus_id() const { return focus_ ? focus_id_ : 0; }
  int capture_id() const { return captured_ ? capture_id_ : 0; }
  bool nc_capture() const { return nc_capture_; }
  int hovered_id() const { return hovered_id_; }
  int nc_hit_code() const { return nc_hit_; }
  int drag_element() const { return drag_id_; }
  HWND tooltip() const { return tip_; }
  const std::wstring& tooltip_text() const { return tip_text_; }
  bool tooltip_active() const { return tip_active_; }
  const xdc& layered_surface() const { return layered_; }
  const xdc& back_buffer() const { return back_; }
  // The rows of one band of a buffered paint across the window (0: every paint in one piece; a narrower part
  // takes as many more rows). A window none of whose boxes blurs what lies under it paints a large part a band at
  // a time.
  void set_paint_band_rows(int rows) { paint_band_rows_ = rows; }
  static constexpr int kPaintBandRows = 128;
  // The most pieces one paint draws on its own; further invalidated rectangles join the nearest of them.
  static constexpr size_t kPaintPieces = 16;
  // The tooltip and the drop target, made when the window is made unless set_late_services() asked otherwise.
  // A window whose making must end soon (the desktop, with a cache's items still to take) makes them once that
  // is done; until then it shows no tips and takes no drops. Once; does nothing before the window is made.
  void set_late_services() { late_services_ = true; }
  void make_services();
  bool services_made() const { return services_made_; }
  IDropTarget* drop_target() { return this; }
  bool is_drop_target() const { return drop_registered_; }

  // IUnknown / IDropTarget. The host is never freed through Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;

 protected:
  // The window class name; a derived window sets its own in its constructor.
  void set_class_name(const std::wstring& name) { class_name_ = name; }
  win::window_class get_window_class() const override;
  // From outside, besides the system rows: the user's input; the posts of element messages (2048), which act only
  // for a record this thread posted and has not delivered yet (xmsg.h); a scale sent as the system sends it on a
  // change of the display's scale, taken only within what a monitor can have (dpi_in_range).
  win::outside_table outside_messages() const override;

  // Drag hooks: run after the elements were served; the results are not read.
  virtual HRESULT OnDragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect);
  virtual HRESULT OnDragOver(DWORD key_state, POINTL pt, DWORD* effect);
  virtual HRESULT OnDragLeave();
  virtual HRESULT OnDrop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect);

  // Message handlers (also callable by derived windows).
  LRESULT on_element_message(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_add_top(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_remove_top(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_focus_request(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_capture_request(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_query(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_tip(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_hit_point(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_apply_theme(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_erase_background(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_destroy(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_timer(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_key(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_capture_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_cursor(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_swallow(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_notify(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_get_min_max_info(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

  bool route_mouse(int id, UINT msg, WPARAM wparam, LPARAM lparam, bool capture_mode);
  bool route_set_cursor(int id, POINT screen_pt, bool capture_mode);
  void set_hovered(int id);
  int set_focus_element(int id);
  bool paint_elements(HDC target, const RECT& rc);
  // Paints every top-level element through the back buffer into the device context or, when given, the
  // render target; false when the back buffer is unusable.
  bool paint_elements(HDC target, ID2D1RenderTarget* rt, const RECT& rc);
  // Paints every top-level element straight into the layered surface (GDI); false when there is none.
  bool paint_layered_in_place(const RECT& rc);
  void drop_buffers();
  void update_layered();

 private:
  void add_tip_tool(int max_width);
  void clear_drag();
  // The hovered element, when live, is told the mouse left it (WM_NCMOUSELEAVE, WM_MOUSELEAVE); none is
  // hovered afterwards.
  void leave_hovered();
  // The capture ends without a release (the window lost it or its focus); the tooltip goes.
  void forget_capture();
  // The record of one drag message to an element.
  xdrag_info drag_info(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) const;
  // Paints every top-level element into the device context or the render target, clipped to `rc`.
  void paint_tops(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);
  // Paints one piece of a GDI paint into the window's device context, through the system's paint buffer a band
  // at a time where it can (through the back buffer otherwise); a band holds at most as many pixels as a band of
  // rows of `width`.
  void paint_piece(HDC pdc, const RECT& rc, int width);
  // Paints every top-level element through the system's paint buffer over `rc` into the window's device
  // context; false when the system offers none.
  bool paint_buffered(HDC target, const RECT& rc);
  // Whether a visible element draws the blurred picture under it.
  bool tops_blur() const;
  // Makes the layered surface cover the client area; true when it was made anew.
  bool size_layered_surface(const RECT& client);

  std::wstring class_name_ = L"_cls_xhost_";
  HWND tip_ = nullptr;
  win::owner_ended_window tip_guard_;  // the tooltip goes only with the host
  std::wstring tip_text_;
  bool tip_active_ = false;
  std::vector<int> top_;
  xdc back_;
  xdc layered_;
  xbp buffered_paint_;
  xd2d_target d2d_;
  bool in_paint_ = false;
  // The next GDI paint covers the whole client area: nothing was painted yet, the layered surface was made
  // anew or the elements' surfaces were dropped.
  bool paint_whole_ = true;
  int paint_band_rows_ = kPaintBandRows;
  std::shared_ptr<xwnd> default_root_;
  std::shared_ptr<xwnd> root_;
  bool root_created_ = false;
  bool captured_ = false;
  bool nc_capture_ = false;
  int capture_id_ = 0;
  int hovered_id_ = 0;
  bool focus_ = false;
  int focus_id_ = 0;
  int nc_hit_ = 0;
  ULONG drop_refs_ = 1;
  win::com_ptr<IDragSourceHelper> drag_source_helper_;
  win::com_ptr<IDropTargetHelper> drop_target_helper_;
  bool drop_registered_ = false;
  bool late_services_ = false;
  bool services_made_ = false;
  IDataObject* drag_data_ = nullptr;  // no reference kept
  int drag_id_ = 0;
  DWORD track_flags_ = TME_LEAVE;
};
