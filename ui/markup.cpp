/*
 * Turns layout XML into trees of controls. The builder functions read and parse the text, then run
 * a Parser over the document. It makes a control for a tag, applies its classes and then its own
 * attributes, and descends into its children when it is a box. Resources take effect at the point
 * where they stand in the document, so a class has to come before the elements that use it.
 * Controls travel as raw pointers: whoever receives them must put them in a box, return them or
 * delete them.
 */
#include "ui/markup.h"

#include <tinyxml2.h>

#include <map>
#include <mutex>
#include <vector>

#include "ui/attributes.h"
#include "ui/box.h"
#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/list.h"
#include "ui/rich_edit.h"
#include "ui/slider.h"
#include "ui/res_path.h"
#include "ui/window.h"
#include "win/strings.h"

namespace ui {

namespace {

// The map is a local static, so it exists from the first call on and a Register made during static
// initialisation of another source file finds it ready.
std::map<std::wstring, ControlFactory::Maker>& Makers() {
  static std::map<std::wstring, ControlFactory::Maker> makers = {
      {L"Control", [] { return new Control(); }},   {L"Box", [] { return new Box(); }},
      {L"HBox", [] { return new HBox(); }},         {L"VBox", [] { return new VBox(); }},
      {L"TabBox", [] { return new TabBox(); }},     {L"Label", [] { return new Label(); }},
      {L"Button", [] { return new Button(); }},     {L"CheckBox", [] { return new CheckBox(); }},
      {L"Option", [] { return new Option(); }},     {L"Progress", [] { return new Progress(); }},
      {L"ListBox", [] { return new ListBox(); }},   {L"ListContainerElement", [] { return new ListContainerElement(); }},
      {L"Combo", [] { return new Combo(); }},       {L"RichEdit", [] { return new RichEdit(); }},
      {L"Slider", [] { return new Slider(); }},
  };
  return makers;
}

// tinyxml2 returns null for an attribute that is not there; it becomes an empty string here, so
// callers can pass the result of Attribute() straight in.
std::wstring Wide(const char* text) { return text ? win::to_wide(text) : std::wstring(); }

// Stops files that include themselves or each other. The top file has depth 0, so files of depth 1
// to 8 are read and an Include inside a file of depth 8 is skipped.
constexpr int kMaxIncludeDepth = 8;

// State for one document. An included file gets a Parser of its own, so what it defines locally
// does not come back to the file that includes it.
class Parser {
 public:
  // `window` receives the <Window> attributes (unless `window_attributes` is false) and lends its classes.
  Parser(CreateControlCallback callback, Window* window, bool window_attributes = true)
      : callback_(std::move(callback)), window_(window), window_attributes_(window_attributes) {}

  // The controls of a document, in order.
  bool ParseDocument(const tinyxml2::XMLDocument& doc, std::vector<Control*>& out, int depth) {
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return false;
    if (std::string(root->Name()) == "Window") {
      ApplyWindowAttributes(root);
      ParseChildren(root, nullptr, &out, depth);
    } else if (std::string(root->Name()) == "Global") {
      // Must be set before the children are read, because ParseResource checks it to send classes
      // to GlobalManager.
      global_resources_ = true;
      ParseChildren(root, nullptr, &out, depth);
    } else if (Control* c = ParseElement(root, depth)) {
      out.push_back(c);
    }
    // True means only that there was a root element. An unknown root tag or a <Window> holding
    // nothing but resources leaves `out` as it was, and Create then returns null through Combine.
    return true;
  }

  // On a read or syntax error `out` is untouched. The document can die at the end of the call
  // because names and values are copied into strings.
  bool ParseFile(const std::wstring& xml_path, std::vector<Control*>& out, int depth) {
    std::string bytes;
    if (!ReadLayout(xml_path, bytes)) return false;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
    return ParseDocument(doc, out, depth);
  }

  // The first control element of a document describes `target` itself: its classes and attributes go to it, its
  // children into it.
  bool ParseInto(const tinyxml2::XMLDocument& doc, Box* target) {
    const tinyxml2::XMLElement* element = doc.RootElement();
    if (element && std::string(element->Name()) == "Window") element = element->FirstChildElement();
    // Resources ahead of the element are handled first, so its own "class" attribute can already
    // name them.
    for (; element && IsResource(element->Name()); element = element->NextSiblingElement()) ParseResource(element);
    if (!element) return false;
    if (const char* cls = element->Attribute("class")) ApplyClasses(target, Wide(cls));
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      if (std::string(a->Name()) == "class") continue;
      target->SetAttribute(Wide(a->Name()), Wide(a->Value()));
    }
    // Children are added to whatever `target` already holds; nothing is removed first.
    ParseChildren(element, target, nullptr, 0);
    return true;
  }

  static bool ReadLayout(const std::wstring& xml_path, std::string& bytes) {
    std::wstring rel;
    if (IsAbsolutePath(xml_path)) return GlobalManager::ReadResource(xml_path, bytes);
    // A relative path must pass normalisation before it is joined to the resource root; otherwise
    // the read fails without touching the resources.
    if (!NormalizeArchivePath(xml_path, rel)) return false;
    return GlobalManager::ReadResource(JoinPath(GlobalManager::GetResourcePath(), rel), bytes);
  }

 private:
  void ApplyWindowAttributes(const tinyxml2::XMLElement* element) {
    // An included layout shares the window for its classes but must not resize or retitle it.
    if (!window_ || !window_attributes_) return;
    SIZE sz{};
    RECT rc{};
    // Each parse is part of its branch condition, so a malformed value calls no setter and the
    // attribute is ignored. The two title attributes take effect only if the native window already
    // exists.
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      const std::string name = a->Name();
      const std::wstring value = Wide(a->Value());
      if (name == "size" && ParseSize(value, sz)) {
        window_->SetInitSize(GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy));
      } else if (name == "caption" && ParseRect(value, rc)) {
        window_->SetCaptionRect(Scale(rc));
      } else if (name == "sizebox" && ParseRect(value, rc)) {
        window_->SetSizeBox(Scale(rc));
      } else if (name == "roundcorner" && ParseSize(value, sz)) {
        window_->SetRoundCorner(SIZE{GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy)});
      } else if (name == "mininfo" && ParseSize(value, sz)) {
        window_->SetMinInfo(SIZE{GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy)});
      } else if (name == "maxinfo" && ParseSize(value, sz)) {
        window_->SetMaxInfo(SIZE{GlobalManager::ScaleInt(sz.cx), GlobalManager::ScaleInt(sz.cy)});
      } else if (name == "text" && window_->GetHWND()) {
        ::SetWindowTextW(window_->GetHWND(), value.c_str());
      } else if (name == "textid" && window_->GetHWND()) {
        ::SetWindowTextW(window_->GetHWND(), GlobalManager::GetLangText(value).c_str());
      }
    }
  }

  // Layout numbers are written unscaled; each edge goes through ScaleInt separately.
  static RECT Scale(const RECT& r) {
    return RECT{GlobalManager::ScaleInt(r.left), GlobalManager::ScaleInt(r.top), GlobalManager::ScaleInt(r.right),
                GlobalManager::ScaleInt(r.bottom)};
  }

  // One resource element: a font, a class (the window's, or this layout's alone without one) or a colour.
  void ParseResource(const tinyxml2::XMLElement* resource) {
    const std::string tag = resource->Name();
    // Fonts and text colours are registered with GlobalManager even when a window is given, so
    // they reach beyond this layout. Only classes have a narrower home.
    if (tag == "Font") {
      ParseFont(resource);
    } else if (tag == "Class") {
      const std::wstring name = Wide(resource->Attribute("name"));
      const std::wstring value = Wide(resource->Attribute("value"));
      if (global_resources_) GlobalManager::AddClass(name, value);
      else if (window_) window_->AddClass(name, value);
      else if (!name.empty()) local_classes_[name] = value;
    } else if (tag == "TextColor") {
      uint32_t argb = 0;
      // A value that does not parse registers nothing under the name.
      if (ParseColor(Wide(resource->Attribute("value")), argb))
        GlobalManager::AddTextColor(Wide(resource->Attribute("name")), argb);
    }
  }

  static bool IsResource(const std::string& tag) { return tag == "Font" || tag == "Class" || tag == "TextColor"; }

  // Children of `element`: resources, includes and controls (added to `box`, or collected in `out`).
  void ParseChildren(const tinyxml2::XMLElement* element, Box* box, std::vector<Control*>* out, int depth) {
    // Callers pass either `box` or `out`. Document order is kept, which decides both the order of
    // the controls and which classes an element can see.
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
      const std::string tag = child->Name();
      if (IsResource(tag)) {
        ParseResource(child);
      } else if (tag == "Include") {
        if (depth >= kMaxIncludeDepth) continue;
        // Collected first and placed afterwards, so the included controls take the position of the
        // <Include> among its siblings.
        std::vector<Control*> included;
        Parser inner(callback_, window_, false);  // an included file's <Window> attributes do not apply
        // A copy: the included file sees the local classes defined so far and can replace them for
        // itself only.
        inner.local_classes_ = local_classes_;
        // The result is ignored on purpose of the loop: an include that cannot be read adds
        // nothing and the following siblings are still parsed.
        inner.ParseFile(Wide(child->Attribute("source")), included, depth + 1);
        for (Control* c : included) Place(c, box, out);
      } else if (Control* c = ParseElement(child, depth)) {
        Place(c, box, out);
      }
    }
  }

  // Takes charge of `c` in every case: the box gets it, the list gets it, or it is deleted, also
  // when the box refuses it.
  static void Place(Control* c, Box* box, std::vector<Control*>* out) {
    if (box) {
      if (!box->Add(c)) delete c;
    } else if (out) {
      out->push_back(c);
    } else {
      delete c;
    }
  }

  void ParseFont(const tinyxml2::XMLElement* element) {
    const std::wstring id = Wide(element->Attribute("id"));
    const std::wstring face = Wide(element->Attribute("name"));
    // Size 12 stands in when the attribute is absent, and the scaled size is what gets registered.
    int size = element->IntAttribute("size", 12);
    GlobalManager::AddFont(id, face.empty() ? L"system" : face, GlobalManager::ScaleInt(size),
                           element->BoolAttribute("bold", false), element->BoolAttribute("underline", false),
                           element->BoolAttribute("italic", false), element->BoolAttribute("default", false));
  }

  // The first non-null answer wins: factory, then this parser's callback, then the global one. A
  // callback therefore cannot override a registered tag; ControlFactory::Register can.
  Control* Make(const std::wstring& tag) {
    if (Control* c = ControlFactory::Create(tag)) return c;
    if (callback_) {
      if (Control* c = callback_(tag)) return c;
    }
    const CreateControlCallback& global = GlobalManager::GetCreateControlCallback();
    return global ? global(tag) : nullptr;
  }

  Control* ParseElement(const tinyxml2::XMLElement* element, int depth) {
    Control* c = Make(Wide(element->Name()));
    // Returning before the children are visited is what skips the whole subtree of an unknown tag.
    if (!c) return nullptr;
    // Applied ahead of the loop wherever "class" stands in the tag, so with width="50"
    // class="wide" the 50 is set last and stays.
    if (const char* cls = element->Attribute("class")) ApplyClasses(c, Wide(cls));
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      if (std::string(a->Name()) == "class") continue;
      c->SetAttribute(Wide(a->Name()), Wide(a->Value()));
    }
    // Only boxes take children; elements nested in any other control are not read.
    if (auto* box = dynamic_cast<Box*>(c)) ParseChildren(element, box, nullptr, depth);
    return c;
  }

  // The attribute lists of the named classes (space-separated): the window's, else the global ones.
  void ApplyClasses(Control* c, const std::wstring& classes) {
    // Names are applied in the order returned, so of two classes setting the same attribute the
    // later one has the last word.
    for (const std::wstring& name : SplitClassNames(classes)) {
      auto local = local_classes_.find(name);
      if (local != local_classes_.end()) c->ApplyAttributeList(local->second);
      else c->ApplyAttributeList(window_ ? window_->GetClassAttributes(name) : GlobalManager::GetClassAttributes(name));
    }
  }

  CreateControlCallback callback_;
  Window* window_;
  // False for included files and for FillElement.
  bool window_attributes_;
  // Filled only when there is neither a window nor a <Global> root; looked up before the window's
  // or global classes.
  std::map<std::wstring, std::wstring> local_classes_;
  bool global_resources_ = false;
};

// Several controls need a common parent, so they are wrapped in a new VBox; a single one is
// returned without a wrapper.
Control* Combine(std::vector<Control*>& controls) {
  if (controls.empty()) return nullptr;
  if (controls.size() == 1) return controls.front();
  auto* box = new VBox();
  for (Control* c : controls) box->Add(c);
  return box;
}

}  // namespace

void ControlFactory::Register(const std::wstring& tag, Maker maker) {
  // Empty makers are refused because Create calls what it finds, and calling an empty
  // std::function throws.
  if (!tag.empty() && maker) Makers()[tag] = std::move(maker);
}

Control* ControlFactory::Create(const std::wstring& tag) {
  auto& makers = Makers();
  auto it = makers.find(tag);
  return it == makers.end() ? nullptr : it->second();
}

Control* WindowBuilder::Create(const std::wstring& xml_path, CreateControlCallback callback, Window* window) {
  std::vector<Control*> controls;
  Parser parser(std::move(callback), window);
  // Failure and a file without controls look the same to the caller: both give null.
  if (!parser.ParseFile(xml_path, controls, 0)) return nullptr;
  return Combine(controls);
}

Control* WindowBuilder::CreateFromString(const std::string& xml, CreateControlCallback callback, Window* window) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return nullptr;
  std::vector<Control*> controls;
  Parser parser(std::move(callback), window);
  if (!parser.ParseDocument(doc, controls, 0)) return nullptr;
  return Combine(controls);
}

bool WindowBuilder::Fill(Box* box, const std::wstring& xml_path, CreateControlCallback callback, Window* window) {
  if (!box) return false;
  // Collected before anything is added, so a file that cannot be read or parsed leaves `box`
  // unchanged.
  std::vector<Control*> controls;
  Parser parser(std::move(callback), window);
  if (!parser.ParseFile(xml_path, controls, 0)) return false;
  for (Control* c : controls)
    if (!box->Add(c)) delete c;
  return true;
}

bool WindowBuilder::FillFromString(Box* box, const std::string& xml, CreateControlCallback callback, Window* window) {
  if (!box) return false;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
  std::vector<Control*> controls;
  Parser parser(std::move(callback), window);
  if (!parser.ParseDocument(doc, controls, 0)) return false;
  for (Control* c : controls)
    if (!box->Add(c)) delete c;
  return true;
}

bool WindowBuilder::FillElement(Box* box, const std::wstring& xml_path, CreateControlCallback callback,
                                Window* window) {
  if (!box) return false;
  std::string bytes;
  if (!Parser::ReadLayout(xml_path, bytes)) return false;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
  // Without an explicit window the box's own one supplies the classes; its size and title stay as
  // they are, since window attributes are turned off.
  Parser parser(std::move(callback), window ? window : box->GetWindow(), false);
  return parser.ParseInto(doc, box);
}

bool WindowBuilder::LoadGlobalResources(const std::wstring& xml_path) {
  std::string bytes;
  // The path goes to ReadResource as given; it is not joined to the resource root here.
  if (!GlobalManager::ReadResource(xml_path, bytes)) return false;
  return LoadGlobalResourcesFromString(bytes);
}

bool WindowBuilder::LoadGlobalResourcesFromString(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
  std::vector<Control*> stray;
  Parser parser({}, nullptr);
  const bool ok = parser.ParseDocument(doc, stray, 0);
  // Only the resources are wanted. Controls found in the document were still created, so they are
  // freed here.
  for (Control* c : stray) delete c;
  return ok;
}

}  // namespace ui
