/*
 * Checks the rename rules with tables of typed text, paths and titles, with no file touched: the
 * paths are plain strings and a set of names plays the disk. The tables cover the single name, the
 * group names and the end of the preselection; each loop prints the row's own data on failure, so
 * a new case needs only a new row. Lengths at the limit are built in code, from
 * kMaxFileNameLength.
 */
#include "items/item_rename.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One single rename: the typed text, the item's full path and the title it is shown under. Whether
// the title equals the file name in old_path decides if the extension is added back.
struct target_case {
  const wchar_t* text;
  const wchar_t* old_path;
  const wchar_t* title;
  const wchar_t* expected;  // L"" : nothing is renamed
};

// The leading \x01 and \x1D are below 30 and are skipped, while a tab or \x1F after a letter makes
// the whole text unusable. Tool.lnk shown as Tool turns Editor into Editor.lnk, but shown as
// Tool.lnk it takes the typed text as it is.
TEST(ItemRename, TheTypedTextBecomesOneBareFileNameOrNothing) {
  const target_case cases[] = {
      // Extensions shown: the text is the name.
      {L"new.txt", L"C:\\d\\old.txt", L"old.txt", L"new.txt"},
      {L"  new.txt", L"C:\\d\\old.txt", L"old.txt", L"new.txt"},
      {L"\x01\x1Dnew.txt", L"C:\\d\\old.txt", L"old.txt", L"new.txt"},
      // Extension hidden: it is added back, also for shortcuts.
      {L"new", L"C:\\d\\old.txt", L"old", L"new.txt"},
      {L"Editor", L"C:\\d\\Tool.lnk", L"Tool", L"Editor.lnk"},
      {L"Editor.lnk", L"C:\\d\\Tool.lnk", L"Tool.lnk", L"Editor.lnk"},
      // A title equal to the file name in other letters shows the extension.
      {L"new.txt", L"C:\\d\\OLD.TXT", L"old.txt", L"new.txt"},
      // Folders and names without an extension.
      {L"y.z", L"C:\\d\\x.y", L"x.y", L"y.z"},
      {L".bashrc", L"C:\\d\\.profile", L".profile", L".bashrc"},
      // Trailing dots are dropped.
      {L"new...", L"C:\\d\\old.txt", L"old.txt", L"new"},
      {L"new.", L"C:\\d\\old", L"old", L"new"},
      // Unchanged, empty, spaces or dots only: nothing.
      {L"old.txt", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"old", L"C:\\d\\old.txt", L"old", L""},
      {L"", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"    ", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"...", L"C:\\d\\old.txt", L"old.txt", L""},
      {L". . .", L"C:\\d\\old.txt", L"old.txt", L""},
      // A path, a reserved or a control character: nothing (the item never leaves its folder).
      {L"..\\escaped.txt", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"Desktop\\..\\escaped.txt", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"sub/new.txt", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"C:new.txt", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a*b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a?b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a\"b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a<b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a>b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a|b", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a\tb", L"C:\\d\\old.txt", L"old.txt", L""},
      {L"a\x1F", L"C:\\d\\old.txt", L"old.txt", L""},
  };
  for (const auto& c : cases) {
    // The expected side is a wchar_t pointer and the result a std::wstring, so the characters are
    // compared and not the addresses.
    EXPECT_EQ(c.expected, rename_target_name(c.text, c.old_path, c.title))
        << "text \"" << c.text << "\" on " << c.old_path << " shown as " << c.title;
  }
}

// Walks the limit from both sides: 255 characters pass and 256 are refused, as are 253 typed
// characters that reach 257 with .txt added. An over-long name is refused, not cut.
TEST(ItemRename, ANameLongerThanAFileSystemTakesIsRefusedWhole) {
  const std::wstring longest(kMaxFileNameLength, L'n');
  EXPECT_EQ(longest, rename_target_name(longest, L"C:\\d\\old", L"old"));
  EXPECT_EQ(L"", rename_target_name(longest + L"n", L"C:\\d\\old", L"old"));
  // The extension added back counts too.
  EXPECT_EQ(L"", rename_target_name(std::wstring(kMaxFileNameLength - 2, L'n'), L"C:\\d\\old.txt", L"old"));
  // A folder far deeper than 260 characters still renames within itself.
  const std::wstring deep = L"C:\\" + std::wstring(300, L'f') + L"\\old.txt";
  // Only the bare name is measured, here 7 characters, however long the folder part is.
  EXPECT_EQ(L"new.txt", rename_target_name(L"new.txt", deep, L"old.txt"));
}

// One group rename. The first member of group is the renamed item, whose extension is taken off
// new_name; expected holds one path per member in the same order, empty where the item keeps its
// name.
struct group_case {
  const char* what;
  std::vector<rename_member> group;
  const wchar_t* new_name;
  std::set<std::wstring> on_disk;
  std::vector<std::wstring> expected;
};

// In the row with names on the disk, b.pdf finds report.pdf and report (2).pdf taken and ends at
// report (3).pdf. In the folder row, x.y is a directory, so its .y is no extension and it becomes
// report; plain then meets that path among those given out and becomes report (2).
TEST(ItemRename, AGroupTakesTheBaseNameEachWithItsOwnExtensionNumbered) {
  // Members that leave out the second value are files, as directory defaults to false.
  const std::vector<rename_member> three = {{L"C:\\d\\a.txt"}, {L"C:\\d\\b.pdf"}, {L"C:\\d\\c.jpg"}};
  const group_case cases[] = {
      {"own extensions", three, L"report.txt", {}, {L"C:\\d\\report.txt", L"C:\\d\\report.pdf", L"C:\\d\\report.jpg"}},
      {"typed without the extension", three, L"report", {},
       {L"C:\\d\\report.txt", L"C:\\d\\report.pdf", L"C:\\d\\report.jpg"}},
      {"same extensions are numbered",
       {{L"C:\\d\\a.txt"}, {L"C:\\d\\b.txt"}, {L"C:\\d\\c.txt"}},
       L"report.txt",
       {},
       {L"C:\\d\\report.txt", L"C:\\d\\report (2).txt", L"C:\\d\\report (3).txt"}},
      {"names taken on the disk", three, L"report.txt", {L"c:\\d\\report.pdf", L"C:\\d\\report (2).pdf"},
       {L"C:\\d\\report.txt", L"C:\\d\\report (3).pdf", L"C:\\d\\report.jpg"}},
      {"folders and files without extension get none",
       {{L"C:\\d\\a.txt"}, {L"C:\\d\\x.y", true}, {L"C:\\d\\plain"}},
       L"report.txt",
       {},
       {L"C:\\d\\report.txt", L"C:\\d\\report", L"C:\\d\\report (2)"}},
      {"an item already so named keeps it",
       {{L"C:\\d\\a.txt"}, {L"C:\\d\\report.pdf"}},
       L"report.txt",
       {L"C:\\d\\report.pdf"},
       {L"C:\\d\\report.txt", L""}},
      {"each stays in its folder",
       {{L"C:\\d\\a.txt"}, {L"C:\\e\\b.pdf"}},
       L"report.txt",
       {},
       {L"C:\\d\\report.txt", L"C:\\e\\report.pdf"}},
      {"a name that cannot be used renames none", three, L"..\\up.txt", {}, {L"", L"", L""}},
      {"nor does an empty one", three, L"", {}, {L"", L"", L""}},
  };
  for (const auto& c : cases) {
    // Compares without letter case, as Windows file systems usually do; the row that stores
    // c:\d\report.pdf with a small drive letter relies on it.
    auto taken = [&](const std::wstring& path) {
      for (const auto& p : c.on_disk)
        if (_wcsicmp(p.c_str(), path.c_str()) == 0) return true;
      return false;
    };
    EXPECT_EQ(c.expected, group_rename_paths(c.group, c.new_name, taken)) << c.what;
  }
}

}  // namespace

// The end is an index into the title: a.b.txt has its last dot at 5 only when counted with both
// parts, so
TEST(ItemRename, ThePreselectionStopsBeforeAShownExtension) {
  struct row {
    const wchar_t* title;
    const wchar_t* path;
    bool shortcut;
    bool folder;
    size_t end;
  };
  // The extension is left out of the selection only if the title equals the file name, so old for
  // old.txt is selected whole while OLD.TXT stops at 3. The shortcut and folder flags each
  // override that.
  const row rows[] = {
      {L"a.b.txt", L"C:\\d\\a.b.txt", false, false, 3},      // the last dot
      {L".profile", L"C:\\d\\.profile", false, false, 8},    // a leading dot only: the whole title
      {L"x.y", L"C:\\d\\x.y", false, true, 3},               // folders whole
      {L"Tool", L"C:\\d\\Tool.lnk", true, false, 4},         // shortcuts whole
      {L"Tool.lnk", L"C:\\d\\Tool.lnk", true, false, 8},
      {L"old", L"C:\\d\\old.txt", false, false, 3},          // extension hidden: the whole title
      {L"OLD.TXT", L"C:\\d\\old.txt", false, false, 3},      // the title is the file name, in another case
      {L"README", L"C:\\d\\README", false, false, 6},
  };
  for (const row& r : rows) EXPECT_EQ(rename_selection_end(r.title, r.path, r.shortcut, r.folder), r.end) << r.title;
  // A title of 70000 characters is capped at 65535; the empty path gives no file name, so no
  // extension is looked for.
  EXPECT_EQ(rename_selection_end(std::wstring(70000, L'a'), L"", false, false), 0xFFFFu);
}
