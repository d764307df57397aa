#pragma once
// ui::Control: the base of every element of a skinned window: a rectangle in the window's client area with a
// name, a text, colours, images, a size rule for the layout of its box, and event handlers.
//
// Sizes: a width or height is a number of pixels (scaled for the DPI when it comes from a layout), kAuto (the
// content's size) or kStretch (the room the box gives; the default).
//
// Events: handlers are attached per event type and run in the order attached. A handler answers true to let the
// event go on (to the next handler, to the bubbled handlers of the boxes around the control, then to the
// control's own handling, such as a check box changing its state after a click); false ends the event there.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Box;
class ImageInfo;
class Render;
class Window;
class Control;

enum EventType {
  kEventNone = 0,
  kEventAll,               // handlers of kEventAll see every event
  kEventMouseEnter,
  kEventMouseLeave,
  kEventMouseButtonDown,
  kEventMouseButtonUp,     // wParam 1 when the button went up over the control
  kEventMouseDoubleClick,
  kEventClick,
  kEventSelect,
  kEventUnSelect,
  kEventValueChange,       // wParam new value, lParam old value
  kEventTextChange,
  kEventResize,            // the position or the size changed
  kEventSetFocus,          // wParam kFocusBackToWindow when the window got the focus back (see below)
  kEventKillFocus,
  kEventReturn,            // Enter pressed on the control
  kEventTabSelect,         // wParam new index, lParam old index
  kEventMouseMove,         // the mouse moved while the button pressed on the control is down
  kEventScrollChange,      // wParam new scroll position, lParam old one
  kEventLast
};

// kEventSetFocus's wParam when the control had the focus inside its window all along and the window itself got
// the keyboard focus back (the user came back from another program): nothing was reached anew.
inline constexpr WPARAM kFocusBackToWindow = 1;

struct EventArgs {
  EventType type = kEventNone;
  Control* sender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT mouse{0, 0};
  wchar_t key = 0;
};

using EventCallback = std::function<bool(const EventArgs&)>;

enum class ControlState { kNormal, kHot, kPushed, kDisabled };

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

constexpr int kStretch = -1;
constexpr int kAuto = -2;

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The layout tag of the class ("Control", "Label", "Button", ...).
  virtual std::wstring GetType() const { return L"Control"; }

  // Identity and texts.
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  const std::wstring& GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  // The text of a language id (its escapes resolved); remembered as the control's text id.
  void SetTextId(const std::wstring& id);
  const std::wstring& GetTextId() const { return text_id_; }
  const std::wstring& GetToolTipText() const { return tooltip_; }
  void SetToolTipText(const std::wstring& text) { tooltip_ = text; }
  // A value the program keeps with the control (list entries carry their key here).
  const std::wstring& GetDataID() const { return data_id_; }
  void SetDataID(const std::wstring& id) { data_id_ = id; }
  UINT_PTR GetUserDataBase() const { return user_data_; }
  void SetUserDataBase(UINT_PTR data) { user_data_ = data; }

  // Attributes as written in layouts; unknown names are ignored. Derived classes handle theirs and pass the rest
  // on. SetClass applies the attribute lists of the named classes (space-separated), the window's first, then the
  // global ones.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  void ApplyAttributeList(const std::wstring& list);
  void SetClass(const std::wstring& classes);

  // State.
  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible itself and inside visible boxes.
  bool IsReallyVisible() const;
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  bool IsKeyboardEnabled() const { return keyboard_enabled_; }
  void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
  ControlState GetState() const { return state_; }
  void SetState(ControlState state);
  bool IsFocused() const;
  void SetFocus();
  // Takes the mouse and keyboard as a push button does (the window keeps the caption free over it).
  virtual bool IsInteractive() const;
  // Can hold the keyboard focus.
  virtual bool IsFocusable() const { return false; }

  // Geometry (client coordinates of the window).
  const RECT& GetPos() const { return rect_; }
  virtual void SetPos(const RECT& rect);
  int GetFixedWidth() const { return fixed_width_; }
  int GetFixedHeight() const { return fixed_height_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  int GetMinWidth() const { return min_width_; }
  int GetMaxWidth() const { return max_width_; }
  int GetMinHeight() const { return min_height_; }
  int GetMaxHeight() const { return max_height_; }
  void SetMinWidth(int v) { min_width_ = v; }
  void SetMaxWidth(int v) { max_width_ = v; }
  void SetMinHeight(int v) { min_height_ = v; }
  void SetMaxHeight(int v) { max_height_ = v; }
  const RECT& GetMargin() const { return margin_; }
  void SetMargin(const RECT& margin);
  HAlign GetHorAlign() const { return halign_; }
  VAlign GetVerAlign() const { return valign_; }
  void SetHorAlign(HAlign a) { halign_ = a; }
  void SetVerAlign(VAlign a) { valign_ = a; }
  // A floating control is placed by its margin's left and top inside its box, outside the box's flow.
  bool IsFloat() const { return float_; }
  void SetFloat(bool f) { float_ = f; }
  // The size the control wants inside `available` (kStretch stays kStretch; kAuto is measured).
  virtual SIZE EstimateSize(SIZE available);
  // The control's width or height clamped to its minimum and maximum.
  int ClampWidth(int w) const;
  int ClampHeight(int h) const;

  // Looks.
  // A colour given as a value forgets the name; one given as text (a colour name of the global resources or
  // "#AARRGGBB", as layouts write it) keeps that text, so a colour picker can tell which named colour it is.
  void SetBkColor(uint32_t argb);
  bool SetBkColor(const std::wstring& name_or_value);
  uint32_t GetBkColor() const { return bk_color_; }
  const std::wstring& GetBkColorName() const { return bk_color_name_; }
  void SetStateColor(ControlState state, uint32_t argb);
  void SetBorderColor(uint32_t argb);
  void SetBorderSize(int size);
  int GetBorderSize() const { return border_size_; }
  void SetBorderRound(SIZE round);
  void SetBkImage(const std::wstring& image);
  const std::wstring& GetBkImage() const { return bk_image_; }
  void SetStateImage(ControlState state, const std::wstring& image);
  void SetTextColor(uint32_t argb);
  uint32_t GetTextColor() const { return text_color_; }
  void SetStateTextColor(ControlState state, uint32_t argb);
  void SetFont(const std::wstring& font_id);
  const std::wstring& GetFont() const { return font_; }
  // DT_* flags of the text.
  void SetTextStyle(UINT style);
  UINT GetTextStyle() const { return text_style_; }
  void SetTextPadding(const RECT& padding);
  const RECT& GetTextPadding() const { return text_padding_; }
  void SetCursorHand(bool hand) { cursor_hand_ = hand; }
  bool IsCursorHand() const { return cursor_hand_; }

  // Tree.
  Window* GetWindow() const { return window_; }
  Box* GetParent() const { return parent_; }
  // Called when the control joins a window's tree (or leaves it, with nulls).
  virtual void SetWindow(Window* window, Box* parent);
  // The control with this name: itself or, for boxes, a control inside.
  virtual Control* FindControl(const std::wstring& name);
  // The deepest control under a point that takes the mouse (null when none).
  virtual Control* FindControlAt(POINT pt);

  // Repaint and re-layout.
  void Invalidate();
  // Asks the window to lay out again (the size rule or the content changed).
  void Arrange();

  // Painting: background colour and image, state image, text, border.
  virtual void Paint(Render& render, const RECT& dirty);
  virtual void PaintBkColor(Render& render);
  virtual void PaintBkImage(Render& render);
  virtual void PaintStatusImage(Render& render);
  virtual void PaintText(Render& render);
  virtual void PaintBorder(Render& render);
  // Draws an image description ("file.png" or "file='x.png' dest='l,t,r,b' source='..' fade='128'") into the
  // control's rectangle; false when there is no such image.
  bool DrawImage(Render& render, const std::wstring& description);

  // Events.
  void AttachEvent(EventType type, EventCallback callback);
  void AttachBubbledEvent(EventType type, EventCallback callback);
  void DetachEvent(EventType type);
  bool HasEventHandler(EventType type) const;
  void AttachAllEvents(EventCallback cb) { AttachEvent(kEventAll, std::move(cb)); }
  void AttachMouseEnter(EventCallback cb) { AttachEvent(kEventMouseEnter, std::move(cb)); }
  void AttachMouseLeave(EventCallback cb) { AttachEvent(kEventMouseLeave, std::move(cb)); }
  void AttachButtonDown(EventCallback cb) { AttachEvent(kEventMouseButtonDown, std::move(cb)); }
  void AttachButtonUp(EventCallback cb) { AttachEvent(kEventMouseButtonUp, std::move(cb)); }
  void AttachDoubleClick(EventCallback cb) { AttachEvent(kEventMouseDoubleClick, std::move(cb)); }
  void AttachClick(EventCallback cb) { AttachEvent(kEventClick, std::move(cb)); }
  void AttachSelect(EventCallback cb) { AttachEvent(kEventSelect, std::move(cb)); }
  void AttachUnSelect(EventCallback cb) { AttachEvent(kEventUnSelect, std::move(cb)); }
  void AttachValueChange(EventCallback cb) { AttachEvent(kEventValueChange, std::move(cb)); }
  void AttachTextChange(EventCallback cb) { AttachEvent(kEventTextChange, std::move(cb)); }
  void AttachResize(EventCallback cb) { AttachEvent(kEventResize, std::move(cb)); }
  void AttachSetFocus(EventCallback cb) { AttachEvent(kEventSetFocus, std::move(cb)); }
  void AttachKillFocus(EventCallback cb) { AttachEvent(kEventKillFocus, std::move(cb)); }
  void AttachReturn(EventCallback cb) { AttachEvent(kEventReturn, std::move(cb)); }
  void AttachTabSelect(EventCallback cb) { AttachEvent(kEventTabSelect, std::move(cb)); }

  // Raises an event: the control's handlers, then the bubbled handlers of its boxes from the nearest outwards.
  // False when a handler ended the event.
  bool FireEvent(EventType type, WPARAM wparam = 0, LPARAM lparam = 0);
  bool FireEvent(EventArgs args);
  // Input from the window: raises the event, then runs the control's own handling unless a handler ended it.
  virtual void HandleEvent(const EventArgs& args);
  // What a click or Enter or Space does (buttons click, check boxes toggle); false when nothing happened or a
  // handler ended the event.
  virtual bool Activate();
  // Input that only some controls take (lists scroll with the wheel, edits take keys): true when the control used
  // it. The wheel goes to the control under the mouse and then to its boxes outwards; keys go to the focused
  // control (WM_KEYDOWN, WM_KEYUP, WM_CHAR) before the window's own keys (Tab, Enter, Space).
  virtual bool OnMouseWheel(int delta, POINT pt) {
    (void)delta;
    (void)pt;
    return false;
  }
  virtual bool OnKey(UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)msg;
    (void)wparam;
    (void)lparam;
    return false;
  }

 protected:
  // The control's own handling of input events that no handler ended.
  virtual void DoEvent(const EventArgs& args) { (void)args; }
  // The rectangle for the text: the control's rectangle less its text padding.
  RECT GetTextRect() const;
  std::shared_ptr<ImageInfo> LoadImage(const std::wstring& file);
  uint32_t CurrentTextColor() const;
  HFONT GetHFont() const;

  Window* window_ = nullptr;
  Box* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  std::wstring text_id_;
  std::wstring tooltip_;
  std::wstring data_id_;
  UINT_PTR user_data_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool keyboard_enabled_ = true;
  bool float_ = false;
  bool cursor_hand_ = false;
  ControlState state_ = ControlState::kNormal;
  RECT rect_{0, 0, 0, 0};
  RECT margin_{0, 0, 0, 0};
  RECT text_padding_{0, 0, 0, 0};
  bool text_padding_set_ = false;
  int fixed_width_ = kStretch;
  int fixed_height_ = kStretch;
  int min_width_ = 0;
  int max_width_ = 0x3FFFFFFF;
  int min_height_ = 0;
  int max_height_ = 0x3FFFFFFF;
  HAlign halign_ = HAlign::kLeft;
  VAlign valign_ = VAlign::kTop;
  uint32_t bk_color_ = 0;
  std::wstring bk_color_name_;
  std::map<ControlState, uint32_t> state_colors_;
  uint32_t border_color_ = 0;
  int border_size_ = 0;
  SIZE border_round_{0, 0};
  std::wstring bk_image_;
  std::map<ControlState, std::wstring> state_images_;
  uint32_t text_color_ = 0xFF000000;
  std::map<ControlState, uint32_t> state_text_colors_;
  std::wstring font_;
  UINT text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  std::map<EventType, std::vector<EventCallback>> events_;
  std::map<EventType, std::vector<EventCallback>> bubbled_events_;
  std::map<std::wstring, std::shared_ptr<ImageInfo>> images_;
  std::shared_ptr<bool> alive_;
};

}  // namespace ui
