/*
 * Exercises the layout builder together with the controls it creates. The tests build a tree from
 * a layout file or an inline string, look controls up by name and then check their attributes,
 * positions after SetPos, or the events that Activate sets off. Expected positions are worked out
 * by hand from padding, margins and gaps, so a change to the box layout rules shows up here as
 * changed numbers. Some tests rely on files, classes and a named colour that they do not define
 * themselves.
 */
#include "ui/markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/box.h"
#include "ui/controls.h"
#include "testing/ui/ui_test_support.h"
#include "ui/window.h"

namespace ui {
namespace {

// The tests use the classes "wide" and "big" and the colour "accent" without defining them, so
// these have to be loaded before a test body runs.
class MarkupTest : public ui_test::ToolkitTest {};

// Null for a null root, for an unknown name and for a control of another type, so one ASSERT_NE
// covers all three.
template <class T>
T* As(Control* root, const wchar_t* name) {
  return root ? dynamic_cast<T*>(root->FindControl(name)) : nullptr;
}

TEST_F(MarkupTest, LayoutFileBecomesControlsFoundByName) {
  WindowBuilder builder;
  // Without a window, the classes of the file land in the parser's local map and are found there
  // first.
  std::unique_ptr<Control> root(builder.Create(L"test/test.xml"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), L"root");
  EXPECT_NE(dynamic_cast<VBox*>(root.get()), nullptr);
  auto* ok = As<Button>(root.get(), L"btn_ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetText(), L"OK");
  EXPECT_EQ(ok->GetFixedHeight(), 44);  // the layout's own class "big" replaces the global one
  auto* title = As<Label>(root.get(), L"title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), L"Test window");  // textid from the language table
  EXPECT_EQ(title->GetTextId(), L"STRID_TEST_TITLE");
  ASSERT_NE(As<CheckBox>(root.get(), L"cb_flag"), nullptr);
  EXPECT_FALSE(As<CheckBox>(root.get(), L"cb_flag")->IsSelected());
  ASSERT_NE(As<Option>(root.get(), L"opt_a"), nullptr);
  EXPECT_EQ(As<Option>(root.get(), L"opt_a")->GetGroup(), L"pages");
  auto* progress = As<Progress>(root.get(), L"progress");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetMaxValue(), 10);
  EXPECT_EQ(progress->GetValue(), 4);
  auto* tabs = As<TabBox>(root.get(), L"tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCount(), 2u);
  // Both pages exist in the tree, but only the current one is visible.
  EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
  EXPECT_FALSE(tabs->GetItemAt(1)->IsVisible());
  EXPECT_EQ(root->FindControl(L"no_such_control"), nullptr);
  EXPECT_EQ(As<Button>(root.get(), L"title"), nullptr);  // a name of another kind
}

TEST_F(MarkupTest, WindowAttributesAndTheWindowsOwnClasses) {
  Window window;  // no native window is needed to take the attributes
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.Create(L"test/test.xml", {}, &window));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(window.GetInitSize().cx, 400);
  EXPECT_EQ(window.GetInitSize().cy, 300);
  EXPECT_EQ(window.GetCaptionRect().bottom, 30);
  // The same 44 as without a window, reached by the other route: the class is stored with
  // Window::AddClass and looked up through the window.
  EXPECT_EQ(As<Button>(root.get(), L"btn_ok")->GetFixedHeight(), 44);  // the window's "big" wins
}

TEST_F(MarkupTest, ClassesFirstThenOwnAttributesUnknownTagsSkippedCustomTagsMade) {
  // Replaces the built-in maker in the static map, so the change outlasts this test: a <Slider>
  // built later in the same process is a Progress too.
  ControlFactory::Register(L"Slider", [] { return new Progress(); });
  int asked = 0;
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.CreateFromString(
      "<VBox>"
      "  <Label name=\"l\" width=\"50\" class=\"wide\"/>"
      "  <Label name=\"g\" class=\"big\"/>"
      "  <Mystery><Label name=\"inside_unknown\"/></Mystery>"
      "  <Fancy name=\"fancy\"/>"
      "  <Slider name=\"slider\" max=\"5\"/>"
      "  <Include source=\"test/part.xml\"/>"
      "  <Include source=\"../../../../outside.xml\"/>"
      "  <Label name=\"last\"/>"
      "</VBox>",
      [&](const std::wstring& tag) -> Control* {
        // Counts the tags that reach the callback, which happens only after the factory has
        // returned null.
        ++asked;
        return tag == L"Fancy" ? new Label() : nullptr;
      }));
  ASSERT_NE(root, nullptr);
  auto* l = root->FindControl(L"l");
  ASSERT_NE(l, nullptr);
  // The element's own width holds although "class" is written after it; the height of 20 comes
  // from the class.
  EXPECT_EQ(l->GetFixedWidth(), 50);
  EXPECT_EQ(l->GetFixedHeight(), 20);
  auto* g = root->FindControl(L"g");  // a global class with a colour given by name
  EXPECT_EQ(g->GetFixedHeight(), 40);
  EXPECT_EQ(g->GetTextColor(), 0xFF112233u);
  // The inner Label is a known tag, but the children of a skipped element are never visited.
  EXPECT_EQ(root->FindControl(L"inside_unknown"), nullptr);
  EXPECT_NE(As<Label>(root.get(), L"fancy"), nullptr);
  EXPECT_EQ(asked, 2);  // Mystery and Fancy; the factory knew the rest
  ASSERT_NE(As<Progress>(root.get(), L"slider"), nullptr);
  EXPECT_EQ(As<Progress>(root.get(), L"slider")->GetMaxValue(), 5);
  EXPECT_NE(root->FindControl(L"included_a"), nullptr);
  EXPECT_NE(root->FindControl(L"included_b"), nullptr);
  auto* box = dynamic_cast<Box*>(root.get());
  ASSERT_NE(box, nullptr);
  // The include that points above the resource root adds nothing and does not stop the parser, so
  // the Label after it is still the last child.
  EXPECT_EQ(box->GetItemAt(box->GetCount() - 1)->GetName(), L"last");
  EXPECT_EQ(builder.CreateFromString("<VBox><Label></VBox>"), nullptr);  // not well-formed
  EXPECT_EQ(builder.Create(L"test/missing.xml"), nullptr);
}

TEST_F(MarkupTest, VerticalBoxSharesTheRestAmongStretchChildren) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.CreateFromString(
      "<VBox padding=\"10,10,10,10\" childmargin=\"5\">"
      "  <Control name=\"a\" height=\"20\"/>"
      "  <Control name=\"b\"/>"
      "  <Control name=\"c\"/>"
      "  <Control name=\"d\" height=\"30\" width=\"40\" halign=\"right\" margin=\"0,5,0,5\"/>"
      "  <Control name=\"hidden\" height=\"50\" visible=\"false\"/>"
      "</VBox>"));
  ASSERT_NE(root, nullptr);
  // Setting the position of the root lays out its children; before this call the positions mean
  // nothing for the test.
  root->SetPos(RECT{0, 0, 200, 200});
  auto pos = [&](const wchar_t* n) { return root->FindControl(n)->GetPos(); };
  // 180 inside; 20 + 40 fixed + 3 × 5 between = 75; 105 left for b and c.
  EXPECT_EQ(pos(L"a").top, 10);
  EXPECT_EQ(pos(L"a").bottom, 30);
  // No width is given, so "a" stretches across from 10 to 200 - 10 = 190.
  EXPECT_EQ(pos(L"a").right, 190);
  // "b" starts at 30 + 5 = 35. Half of 105 is rounded down to 52, giving 87, and "c" gets the
  // remaining 53, from 92 to 145. The hidden child takes neither height nor gap.
  EXPECT_EQ(pos(L"b").top, 35);
  EXPECT_EQ(pos(L"b").bottom, 87);
  EXPECT_EQ(pos(L"c").top, 92);
  EXPECT_EQ(pos(L"c").bottom, 145);
  // 145 + 5 gap + 5 top margin = 155. With height 30 and the bottom margin of 5 the column ends
  // exactly at the padded edge, 190.
  EXPECT_EQ(pos(L"d").top, 155);
  EXPECT_EQ(pos(L"d").bottom, 185);
  // Aligned right: 190 - 40 = 150.
  EXPECT_EQ(pos(L"d").left, 150);
  EXPECT_EQ(pos(L"d").right, 190);
}

TEST_F(MarkupTest, HorizontalBoxAutoWidthsAndCentredPlacement) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.CreateFromString(
      "<HBox>"
      "  <Label name=\"text\" text=\"Some words\" width=\"auto\" textpadding=\"4,0,4,0\"/>"
      "  <Control name=\"rest\"/>"
      "  <Button name=\"small\" width=\"30\" height=\"10\" valign=\"center\" margin=\"6,0,0,0\"/>"
      "</HBox>"));
  ASSERT_NE(root, nullptr);
  root->SetPos(RECT{0, 0, 300, 40});
  const RECT text = root->FindControl(L"text")->GetPos();
  const RECT rest = root->FindControl(L"rest")->GetPos();
  const RECT small = root->FindControl(L"small")->GetPos();
  // The text width depends on the font, so the test only asks for more than the left and right
  // text padding, 4 + 4.
  EXPECT_GT(text.right - text.left, 8);
  EXPECT_EQ(rest.left, text.right);
  // "small" takes 270 to 300 and its left margin of 6 stays free, so the stretching "rest" ends at
  // 264.
  EXPECT_EQ(rest.right, small.left - 6);
  EXPECT_EQ(small.right, 300);
  // Centred in the height: (40 - 10) / 2 = 15.
  EXPECT_EQ(small.top, 15);
  EXPECT_EQ(small.bottom, 25);
}

// A row and a column built from the same children with every size, margin and alignment transposed place each
// child transposed: both directions follow one rule.
TEST_F(MarkupTest, RowAndColumnPlaceTheirChildrenAlike) {
  // Sizes and margins are stated relative to the flow, so one table can describe both the row and
  // the column.
  struct Child {
    const char* name;
    int along, across;      // 0 = stretch
    const char* alignment;  // across the flow: start, center or end
    int margin[4];          // start along, start across, end along, end across (a row's left, top, right, bottom)
    bool floating;
  };
  const Child children[] = {
      {"a", 20, 10, "start", {1, 3, 2, 4}, false}, {"b", 0, 0, "start", {5, 0, 0, 7}, false},
      {"c", 15, 0, "center", {0, 0, 3, 1}, false}, {"d", 0, 12, "end", {2, 2, 2, 2}, false},
      {"e", 30, 8, "center", {0, 0, 0, 0}, false}, {"f", 9, 7, "end", {4, 6, 1, 1}, true},
      {"g", 0, 9, "center", {3, 0, 0, 0}, false},
  };
  auto along_name = [](bool row) { return row ? "width" : "height"; };
  auto across_name = [](bool row) { return row ? "height" : "width"; };
  auto box_xml = [&](bool row) {
    // The paddings are transposed as well: left and top change places, and so do right and bottom.
    std::string xml =
        row ? "<HBox padding=\"3,4,5,6\" childmargin=\"2\">" : "<VBox padding=\"4,3,6,5\" childmargin=\"2\">";
    for (const Child& c : children) {
      xml += std::string("<Control name=\"") + c.name + "\"";
      // A zero writes no attribute at all, which is how a child is made to stretch.
      if (c.along) xml += std::string(" ") + along_name(row) + "=\"" + std::to_string(c.along) + "\"";
      if (c.across) xml += std::string(" ") + across_name(row) + "=\"" + std::to_string(c.across) + "\"";
      const std::string a = c.alignment;
      // The closing quote of the alignment value is written together with the margin below, so the
      // two appends belong together.
      xml += row ? std::string(" valign=\"") + (a == "start" ? "top" : a == "end" ? "bottom" : "center")
                 : std::string(" halign=\"") + (a == "start" ? "left" : a == "end" ? "right" : "center");
      const int* m = c.margin;
      // Margins are written left, top, right, bottom. For "a" with {1, 3, 2, 4} the row gets
      // "1,3,2,4" and the column "3,1,4,2".
      const int ltrb[4] = {row ? m[0] : m[1], row ? m[1] : m[0], row ? m[2] : m[3], row ? m[3] : m[2]};
      xml += "\" margin=\"" + std::to_string(ltrb[0]) + "," + std::to_string(ltrb[1]) + "," +
             std::to_string(ltrb[2]) + "," + std::to_string(ltrb[3]) + "\"";
      if (c.floating) xml += " float=\"true\"";
      xml += "/>";
    }
    return xml + (row ? "</HBox>" : "</VBox>");
  };
  WindowBuilder builder;
  std::unique_ptr<Control> row(builder.CreateFromString(box_xml(true)));
  std::unique_ptr<Control> column(builder.CreateFromString(box_xml(false)));
  ASSERT_NE(row, nullptr);
  ASSERT_NE(column, nullptr);
  row->SetPos(RECT{0, 0, 240, 50});
  // The same area with width and height exchanged; otherwise the comparison below would not hold.
  column->SetPos(RECT{0, 0, 50, 240});
  for (const Child& c : children) {
    // Widens the name character by character, which is enough for these plain ASCII names.
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    const RECT r = row->FindControl(name)->GetPos();
    const RECT t = column->FindControl(name)->GetPos();
    EXPECT_EQ(r.left, t.top) << c.name;
    EXPECT_EQ(r.top, t.left) << c.name;
    EXPECT_EQ(r.right, t.bottom) << c.name;
    EXPECT_EQ(r.bottom, t.right) << c.name;
  }
  // The row by hand: 232 inside; the fixed 20 + 15 + 30, margins 18 and 5 gaps of 2 take 93, and the stretch
  // children b, d and g share the 139 left (46, 46, the last one the rest: 47).
  auto pos = [&](const wchar_t* n) { return row->FindControl(n)->GetPos(); };
  // Padding 3 plus the margin of 1. "a" then ends at 24, and its end margin 2, the gap 2 and the
  // start margin 5 of "b" lead to 33.
  EXPECT_EQ(pos(L"a").left, 4);
  EXPECT_EQ(pos(L"b").left, 33);
  EXPECT_EQ(pos(L"b").right, 79);
  EXPECT_EQ(pos(L"d").right - pos(L"d").left, 46);
  // From b's end at 79: "c" covers 81 to 96, "d" 103 to 149 and "e" 153 to 183; gap 2 and margin 3
  // give 188. Adding 47 reaches the padded edge, 240 - 5 = 235. The floating "f" takes no part in
  // this sum.
  EXPECT_EQ(pos(L"g").left, 188);
  EXPECT_EQ(pos(L"g").right, 235);
  EXPECT_EQ(pos(L"d").bottom, 50 - 6 - 2);
}

TEST_F(MarkupTest, HandlersAnsweringFalseEndTheEvent) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(
      builder.CreateFromString("<VBox><CheckBox name=\"cb\"/><Button name=\"btn\"/></VBox>"));
  auto* cb = As<CheckBox>(root.get(), L"cb");
  auto* btn = As<Button>(root.get(), L"btn");
  std::vector<std::wstring> log;
  // Sits on the parent, so an entry starting with "box:" proves that the click bubbled up.
  root->AttachBubbledEvent(kEventClick, [&](const EventArgs& a) {
    log.push_back(L"box:" + a.sender->GetName());
    return true;
  });
  cb->AttachSelect([&](const EventArgs&) {
    log.push_back(L"select");
    return true;
  });
  cb->AttachUnSelect([&](const EventArgs&) {
    log.push_back(L"unselect");
    return true;
  });
  bool allow = false;
  cb->AttachClick([&](const EventArgs&) {
    // Logged before answering, so a refused click leaves an entry too.
    log.push_back(L"click");
    return allow;
  });
  EXPECT_FALSE(cb->Activate());  // the click handler ends it: no bubbling, no toggle
  EXPECT_FALSE(cb->IsSelected());
  allow = true;
  EXPECT_TRUE(cb->Activate());
  EXPECT_TRUE(cb->IsSelected());
  EXPECT_TRUE(cb->Activate());
  EXPECT_FALSE(cb->IsSelected());
  cb->Selected(true);  // set without events
  // The first "click" is the refused one. Each allowed click then runs the control's own handler,
  // the parent's, and only after that the select or unselect handler. Selected(true) adds nothing.
  EXPECT_EQ(log, (std::vector<std::wstring>{L"click", L"click", L"box:cb", L"select", L"click", L"box:cb",
                                            L"unselect"}));
  log.clear();
  int second = 0;
  // Handlers run in the order they were attached; the first answers false, so the second is not
  // reached and nothing bubbles to the root.
  btn->AttachClick([&](const EventArgs&) { return false; });
  btn->AttachClick([&](const EventArgs&) { return ++second, true; });
  EXPECT_FALSE(btn->Activate());
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(log.empty());
  btn->SetEnabled(false);
  EXPECT_FALSE(btn->Activate());
}

TEST_F(MarkupTest, OptionsOfAGroupSelectOneAndSwitchTheirTabBox) {
  Window window;
  WindowBuilder builder;
  // A plain pointer, because the tree is handed to the window below and the test does not delete
  // it.
  Control* root = builder.Create(L"test/test.xml", {}, &window);
  ASSERT_TRUE(window.AttachRoot(root));
  auto* a = As<Option>(root, L"opt_a");
  auto* b = As<Option>(root, L"opt_b");
  auto* tabs = As<TabBox>(root, L"tabs");
  EXPECT_TRUE(a->IsSelected());
  // The handler is attached after the layout is built, so the initial page does not appear in this
  // list.
  std::vector<std::pair<WPARAM, LPARAM>> switches;
  tabs->AttachTabSelect([&](const EventArgs& e) {
    switches.emplace_back(e.wParam, e.lParam);
    return true;
  });
  int unselected_a = 0;
  a->AttachUnSelect([&](const EventArgs&) { return ++unselected_a, true; });
  EXPECT_TRUE(b->Activate());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // The option that loses the selection gets its own unselect event, though only the other one was
  // activated.
  EXPECT_EQ(unselected_a, 1);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(root->FindControl(L"page_a")->IsVisible());
  EXPECT_TRUE(root->FindControl(L"page_b")->IsVisible());
  // One switch: wParam holds the index of the new page, 1, and lParam that of the page left, 0.
  EXPECT_EQ(switches, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}));
  EXPECT_TRUE(b->Activate());  // selecting the selected option again changes nothing
  EXPECT_EQ(switches.size(), 1u);
  EXPECT_EQ(window.GetOptionGroup(L"pages").size(), 2u);
}

TEST_F(MarkupTest, APageIsFilledOnItsFirstResizeWhenItIsFirstShown) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.Create(L"test/test.xml"));
  auto* tabs = As<TabBox>(root.get(), L"tabs");
  auto* page_b = As<VBox>(root.get(), L"page_b");
  int built = 0;
  page_b->AttachResize([&](const EventArgs&) {
    // The child count serves as the "already built" mark: resize events keep coming, but the page
    // is empty only the first time.
    if (page_b->GetCount() == 0) {
      ++built;
      WindowBuilder pages;
      pages.Fill(page_b, L"test/part.xml");
    }
    return true;
  });
  root->SetPos(RECT{0, 0, 400, 300});
  EXPECT_EQ(built, 0);  // hidden pages are not laid out
  tabs->SelectItem(1);
  // Lays the tabs out at once, which gives the newly shown page its first resize.
  tabs->ArrangeChildren();
  EXPECT_EQ(built, 1);
  const RECT inside = root->FindControl(L"included_a")->GetPos();
  // The controls added inside the resize handler are positioned in the same pass, so the page
  // needs no second layout to look right.
  EXPECT_EQ(inside.top, page_b->GetPos().top);
  EXPECT_EQ(inside.bottom - inside.top, 10);
  tabs->SelectItem(0);
  tabs->ArrangeChildren();
  tabs->SelectItem(1);
  // A different width, 410 instead of 400, makes the visible page resize again; the handler finds
  // children and leaves them alone.
  root->SetPos(RECT{0, 0, 410, 300});
  EXPECT_EQ(built, 1);  // built once
}

// A colour picker reads which named colour a swatch of its layout shows.
TEST_F(MarkupTest, AControlKeepsTheNameOfTheColourItsLayoutGaveIt) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.CreateFromString(
      "<VBox><Control name=\"named\" bkcolor=\"accent\"/><Control name=\"value\" bkcolor=\"#FF445566\"/>"
      "<Control name=\"bad\" bkcolor=\"no_such_colour\"/></VBox>"));
  ASSERT_NE(root, nullptr);
  Control* named = root->FindControl(L"named");
  EXPECT_EQ(named->GetBkColorName(), L"accent");
  // The name is resolved to its colour when the layout is read, and both the name and the value
  // are kept.
  EXPECT_EQ(named->GetBkColor(), 0xFF112233u);
  // A literal colour given as text is kept as the name as well, in the form it was written.
  EXPECT_EQ(root->FindControl(L"value")->GetBkColorName(), L"#FF445566");
  EXPECT_EQ(root->FindControl(L"value")->GetBkColor(), 0xFF445566u);
  // A name that cannot be resolved leaves the control without colour and without name, and it is
  // still created.
  EXPECT_EQ(root->FindControl(L"bad")->GetBkColorName(), L"");
  EXPECT_EQ(root->FindControl(L"bad")->GetBkColor(), 0u);
  EXPECT_FALSE(named->SetBkColor(std::wstring(L"no_such_colour")));  // an unknown name changes nothing
  EXPECT_EQ(named->GetBkColorName(), L"accent");
  named->SetBkColor(0xFF000000u);  // a plain value names no colour
  EXPECT_EQ(named->GetBkColorName(), L"");
  EXPECT_TRUE(named->SetBkColor(std::wstring(L"accent")));
  EXPECT_EQ(named->GetBkColorName(), L"accent");
}

TEST_F(MarkupTest, AHandlerMayDeleteItsOwnControl) {
  WindowBuilder builder;
  std::unique_ptr<Control> root(builder.CreateFromString("<VBox><Button name=\"gone\"/></VBox>"));
  auto* box = dynamic_cast<Box*>(root.get());
  auto* gone = As<Button>(root.get(), L"gone");
  int bubbled = 0;
  root->AttachBubbledEvent(kEventClick, [&](const EventArgs&) { return ++bubbled, true; });
  // Removing the sender destroys the control while its click is still being handled, so nothing
  // after this may use `gone` except the Activate call already running.
  gone->AttachClick([&](const EventArgs& e) {
    box->Remove(e.sender);
    return true;
  });
  // False although the handler answered true: the control no longer exists, so its click goes no
  // further and the parent's handler is not called.
  EXPECT_FALSE(gone->Activate());
  EXPECT_EQ(box->GetCount(), 0u);
  EXPECT_EQ(bubbled, 0);
}

}  // namespace
}  // namespace ui
