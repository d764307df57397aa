#pragma once
// Layouts: XML files that describe a window's controls.
//
//   <Window size="420,210" caption="0,0,0,40" sizebox="0,0,0,0" mininfo="300,150">
//     <Font id="title" name="system" size="14" bold="true"/>
//     <Class name="btn_main" value="bkcolor='#FF2F6FED' normaltextcolor='#FFFFFFFF'"/>
//     <TextColor name="muted" value="#FF80868F"/>
//     <VBox bkcolor="#FFFFFFFF">
//       <Label name="title" textid="STRID_DESK_DESKTOP_TITLE" height="auto" font="title"/>
//       <Include source="common/footer.xml"/>
//     </VBox>
//   </Window>
//
// The controls of the file are the control elements below <Window> (or the file's root element when that is a
// control). Tags are looked up in the ControlFactory (Control, Box, HBox, VBox, TabBox, Label, Button, CheckBox,
// Option, Progress, ListBox, ListContainerElement, Combo, RichEdit, Slider and whatever other parts of the program
// register), then in the creation callback. Elements of
// unknown tags are skipped with their children. Attributes are applied in order, except that "class" goes first so
// that the element's own attributes win over its classes'. Paths (Include, images) are relative to the resource
// root and never above it.
#include <functional>
#include <string>

#include "ui/global_manager.h"

namespace ui {

class Box;
class Control;
class Window;

class ControlFactory {
 public:
  using Maker = std::function<Control*()>;
  // Registers the maker of a tag (a later registration of the same tag replaces the earlier one).
  static void Register(const std::wstring& tag, Maker maker);
  // A new control of the tag; null for an unknown tag.
  static Control* Create(const std::wstring& tag);
};

class WindowBuilder {
 public:
  // Builds the controls of a layout file (path relative to the resource root). With a window, the attributes of
  // <Window> and the file's fonts, classes and colours go to it. The result is the file's first control (a box
  // around all of them when there are several); null when the file cannot be read or holds no control.
  Control* Create(const std::wstring& xml_path, CreateControlCallback callback = {}, Window* window = nullptr);
  // The same from the text of a layout (UTF-8).
  Control* CreateFromString(const std::string& xml, CreateControlCallback callback = {}, Window* window = nullptr);
  // Adds the controls of a layout file to `box`; false when the file cannot be read or parsed.
  bool Fill(Box* box, const std::wstring& xml_path, CreateControlCallback callback = {}, Window* window = nullptr);
  bool FillFromString(Box* box, const std::string& xml, CreateControlCallback callback = {}, Window* window = nullptr);
  // Fills `box` as the layout's first control: that element's classes and attributes (its name too) go to `box`
  // itself and its children into it; a list row made in code takes its look and content from a row layout this
  // way. False when the file cannot be read or holds no control.
  bool FillElement(Box* box, const std::wstring& xml_path, CreateControlCallback callback = {},
                   Window* window = nullptr);

  // Reads the global resources (fonts, classes, colours) of a file such as "global.xml"; false when it cannot be
  // read or parsed.
  static bool LoadGlobalResources(const std::wstring& xml_path);
  static bool LoadGlobalResourcesFromString(const std::string& xml);
};

}  // namespace ui
