/*
 * Checks the splitting of class names with a table of inputs: empty text, only spaces, repeated
 * and outer spaces, and a tab that must stay inside a name.
 */
#include "ui/attributes.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Attributes, ClassNamesSplitAtSpacesOnly) {
  const struct {
    const wchar_t* classes;
    std::vector<std::wstring> names;
  } cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"big", {L"big"}},
      {L"  big   wide ", {L"big", L"wide"}},
      {L"big\twide", {L"big\twide"}},  // only the space character separates
  };
  for (const auto& c : cases) EXPECT_EQ(SplitClassNames(c.classes), c.names) << c.classes;
}

}  // namespace
}  // namespace ui
