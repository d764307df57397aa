// The desktop's system icons: the desktop icon settings, the NameSpace entries and icon changes, read from and
// watched in the real registry (HKEY_CURRENT_USER is this test process's own; HKEY_LOCAL_MACHINE values carry
// names of this process only).
#include "items/virtual_folder_helper.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/pump.h"
#include "testing/wait_guard_on.h"
#include "win/registry.h"

using test_support::pump_for;
using test_support::pump_until;

namespace {

using vfh = virtual_folder_helper;

struct event {
  std::wstring kind;  // "icon", "shown", "hidden"
  std::wstring clsid;
  bool operator==(const event& o) const { return kind == o.kind && clsid == o.clsid; }
};

std::ostream& operator<<(std::ostream& os, const event& e) {
  return os << std::string(e.kind.begin(), e.kind.end()) << " " << std::string(e.clsid.begin(), e.clsid.end());
}

class recorder : public Ivirtual_folder_event {
 public:
  void icon_changed(const wchar_t* clsid) override { got.push_back({L"icon", clsid}); }
  void visibility_changed(const wchar_t* clsid, bool shown) override {
    got.push_back({shown ? L"shown" : L"hidden", clsid});
  }
  std::vector<event> got;
};

// Look-ups that name every CLSID and give the icon locations of a table the test changes.
struct fake_shell {
  std::map<std::wstring, std::pair<std::wstring, int>> icons;
  system_icon_lookups lookups() {
    system_icon_lookups l;
    l.display_name = [](const std::wstring& clsid) { return L"name of " + clsid; };
    l.icon_location = [this](const std::wstring& clsid, std::wstring& file, int& index) {
      auto it = icons.find(clsid);
      file = it == icons.end() ? L"" : it->second.first;
      index = it == icons.end() ? 0 : it->second.second;
    };
    return l;
  }
};

std::wstring clsid_of(const wchar_t* parsing_name) { return std::wstring(parsing_name).substr(2); }

void set_panel(HKEY root, const std::wstring& name, DWORD value) {
  win::reg_key k;
  ASSERT_TRUE(k.create(root, vfh::kPanelKey));
  ASSERT_TRUE(k.set_dword(name.c_str(), value));
}

void make_key(const std::wstring& path) {
  win::reg_key k;
  ASSERT_TRUE(k.create(HKEY_CURRENT_USER, path));
}

std::wstring namespace_entry(const std::wstring& clsid) { return std::wstring(vfh::kNamespaceKey) + L"\\" + clsid; }

TEST(SystemIcons, DesktopIconSettingsDecideVisibility) {
  // A CLSID of this process only, so the machine-wide values of other test processes never meet it.
  wchar_t own[64];
  swprintf(own, 64, L"{%08lX-0000-4000-8000-000000000001}", GetCurrentProcessId());
  struct row {
    const wchar_t* what;
    const wchar_t* user_value;  // DWORD "0"/"1", "sz" for a text, null for none
    const wchar_t* machine_value;
    bool shown;
  } rows[] = {
      {L"no values at all", nullptr, nullptr, true},
      {L"user 0", L"0", nullptr, true},
      {L"user 1", L"1", nullptr, false},
      {L"user text", L"sz", nullptr, false},
      {L"machine 0", nullptr, L"0", true},
      {L"machine 1", nullptr, L"1", false},
      {L"user 1 over machine 0", L"1", L"0", false},
      {L"user 0 over machine 1", L"0", L"1", true},
  };
  for (const row& r : rows) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      win::reg_key k;
      if (k.open(root, vfh::kPanelKey)) k.delete_value(own);
    }
    if (r.user_value) {
      win::reg_key k;
      ASSERT_TRUE(k.create(HKEY_CURRENT_USER, vfh::kPanelKey));
      if (std::wstring(r.user_value) == L"sz") {
        ASSERT_TRUE(k.set_string(own, L"0"));
      } else {
        ASSERT_TRUE(k.set_dword(own, r.user_value[0] == L'1' ? 1 : 0));
      }
    }
    if (r.machine_value) set_panel(HKEY_LOCAL_MACHINE, own, r.machine_value[0] == L'1' ? 1 : 0);
    EXPECT_EQ(vfh::read_visibility(own), r.shown) << std::string(r.what, r.what + wcslen(r.what));
  }
  win::reg_key machine;
  if (machine.open(HKEY_LOCAL_MACHINE, vfh::kPanelKey)) machine.delete_value(own);

  // All Control Panel Items follows the Control Panel's value; one CLSID is never shown.
  const std::wstring all_items = L"{21EC2020-3AEA-1069-A2DD-08002B30309D}";
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kControlPanel), 1);
  set_panel(HKEY_CURRENT_USER, all_items, 0);
  EXPECT_FALSE(vfh::read_visibility(all_items));
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kControlPanel), 0);
  set_panel(HKEY_CURRENT_USER, all_items, 1);
  EXPECT_TRUE(vfh::read_visibility(all_items));
  const std::wstring never = L"{26EE0668-A00A-44D7-9371-BEB064C98683}";
  set_panel(HKEY_CURRENT_USER, never, 0);
  EXPECT_FALSE(vfh::read_visibility(never));
  EXPECT_FALSE(vfh::read_visibility(L"{" + std::wstring(300, L'A') + L"}"));
}

TEST(SystemIcons, WineNamesThisPcAndTheRecycleBinButNotTheUsersFiles) {
  // The Control Panel's sub-key makes All Control Panel Items a NameSpace entry, under the Control Panel's value.
  const std::wstring all_items = L"{21EC2020-3AEA-1069-A2DD-08002B30309D}";
  make_key(namespace_entry(all_items));
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kControlPanel), 1);
  recorder rec;
  vfh helper;
  {
    // The shell is asked on a lane: the desktop's thread never waits for its answers, and meanwhile an icon the
    // settings show counts as shown.
    test_support::wait_guard_on on;
    ASSERT_TRUE(helper.start(&rec));
    EXPECT_TRUE(helper.is_visible(vfh::kUsersFiles));
    ASSERT_TRUE(test_support::pump_until([&] { return !helper.answers_pending(); }));
    EXPECT_TRUE(on.notes().empty()) << on.described();
  }
  EXPECT_TRUE(helper.is_visible(vfh::kThisPc));
  EXPECT_TRUE(helper.is_visible(vfh::kRecycleBin));
  EXPECT_TRUE(helper.is_visible(L"::{645ff040-5081-101b-9f08-00aa002f954e}"));  // as the desktop folder lists it
  EXPECT_FALSE(helper.is_visible(vfh::kUsersFiles));  // the shell has no name for it
  EXPECT_FALSE(helper.is_visible(L"::" + all_items));
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kControlPanel), 0);
  EXPECT_TRUE(helper.is_visible(L"::" + all_items));
  // Texts that name no CLSID, and CLSIDs the desktop never shows.
  for (const std::wstring& text : {std::wstring(), std::wstring(L":"), std::wstring(L"::"),
                                   std::wstring(L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}"),
                                   std::wstring(L"C:\\file.txt"), L"::{" + std::wstring(300, L'A') + L"}",
                                   std::wstring(L"::{26EE0668-A00A-44D7-9371-BEB064C98683}")}) {
    EXPECT_FALSE(helper.is_visible(text)) << std::string(text.begin(), text.end());
  }
  EXPECT_FALSE(helper.add_item(L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));
  EXPECT_TRUE(vfh::is_virtual(L"::x"));
  EXPECT_FALSE(vfh::is_virtual(L":x"));
}

TEST(SystemIcons, ThePanelValueSwitchesAnIconOffOnce) {
  make_key(vfh::kPanelKey);  // a missing key is not watched
  fake_shell shell;
  recorder rec;
  vfh helper(shell.lookups());
  ASSERT_TRUE(helper.start(&rec));
  ASSERT_GE(helper.panel_key_index(), 0);
  EXPECT_TRUE(helper.is_visible(vfh::kRecycleBin));

  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kRecycleBin), 1);
  ASSERT_TRUE(pump_until([&] { return !rec.got.empty(); }));
  std::vector<event> expect{{L"hidden", clsid_of(vfh::kRecycleBin)}};
  EXPECT_EQ(rec.got, expect);
  EXPECT_FALSE(helper.is_visible(vfh::kRecycleBin));

  // The same value again changes nothing; This PC switched off afterwards is the only report.
  rec.got.clear();
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kRecycleBin), 1);
  set_panel(HKEY_CURRENT_USER, clsid_of(vfh::kThisPc), 1);
  ASSERT_TRUE(pump_until([&] { return !rec.got.empty(); }));
  expect = {{L"hidden", clsid_of(vfh::kThisPc)}};
  EXPECT_EQ(rec.got, expect);
}

TEST(SystemIcons, NameSpaceChangesAreComparedByContent) {
  make_key(vfh::kNamespaceKey);
  fake_shell shell;
  recorder rec;
  vfh helper(shell.lookups());
  ASSERT_TRUE(helper.start(&rec));
  ASSERT_GE(helper.namespace_names_index(), 0);
  const std::wstring a = L"{00000000-0000-0000-0000-00000000000A}", b = L"{00000000-0000-0000-0000-00000000000B}",
                     c = L"{00000000-0000-0000-0000-00000000000C}", d = L"{00000000-0000-0000-0000-00000000000D}";
  struct row {
    const char* what;
    std::vector<std::wstring> remove, add;
    std::vector<event> expect;
  } rows[] = {
      {"add one", {}, {a}, {{L"shown", a}}},
      {"replace one by another", {a}, {b}, {{L"hidden", a}, {L"shown", b}}},
      {"remove one, add two", {b}, {c, d}, {{L"hidden", b}, {L"shown", c}, {L"shown", d}}},
      {"remove one", {c}, {}, {{L"hidden", c}}},
  };
  for (const row& r : rows) {
    // All changes of a row land before this thread looks at its messages again, so one rescan sees them all.
    for (const std::wstring& n : r.remove) {
      ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, namespace_entry(n).c_str()), ERROR_SUCCESS);
    }
    for (const std::wstring& n : r.add) make_key(namespace_entry(n));
    rec.got.clear();
    ASSERT_TRUE(pump_until([&] { return rec.got.size() >= r.expect.size() && helper.pending_rescans() == 0; }))
        << r.what;
    EXPECT_EQ(rec.got, r.expect) << r.what;
  }
  EXPECT_EQ(helper.namespace_names().count(d), 1u);
  EXPECT_EQ(helper.namespace_names().count(a), 0u);
}

TEST(SystemIcons, AChangedIconIsReportedFirstDifferenceFirst) {
  const std::wstring pc = clsid_of(vfh::kThisPc), bin = clsid_of(vfh::kRecycleBin);
  const std::wstring bin_icon_key = std::wstring(vfh::kClsidKey) + L"\\" + bin + L"\\DefaultIcon";
  make_key(bin_icon_key);
  fake_shell shell;
  shell.icons[pc] = {L"C:\\windows\\system32\\shell32.dll", -16};
  shell.icons[bin] = {L"C:\\windows\\system32\\shell32.dll", -32};
  recorder rec;
  vfh helper(shell.lookups());
  ASSERT_TRUE(helper.start(&rec));

  // A different letter case is the same file.
  shell.icons[pc].first = L"C:\\WINDOWS\\system32\\SHELL32.dll";
  shell.icons[bin].second = -33;
  win::reg_key k;
  ASSERT_TRUE(k.open(HKEY_CURRENT_USER, bin_icon_key));
  ASSERT_TRUE(k.set_string(nullptr, L"full"));
  ASSERT_TRUE(pump_until([&] { return !rec.got.empty(); }));
  std::vector<event> expect{{L"icon", bin}};
  EXPECT_EQ(rec.got, expect);

  // Both changed: the scan stops at the first one; the next change reports the other.
  rec.got.clear();
  shell.icons[pc].second = -17;
  shell.icons[bin].second = -32;
  ASSERT_TRUE(k.set_string(nullptr, L"empty"));
  ASSERT_TRUE(pump_until([&] { return !rec.got.empty(); }));
  expect = {{L"icon", pc}};
  EXPECT_EQ(rec.got, expect);
  rec.got.clear();
  ASSERT_TRUE(k.set_string(nullptr, L"full"));
  ASSERT_TRUE(pump_until([&] { return !rec.got.empty(); }));
  expect = {{L"icon", bin}};
  EXPECT_EQ(rec.got, expect);
}

TEST(SystemIcons, StopAndDestructionLeaveNoTimerBehind) {
  make_key(vfh::kNamespaceKey);
  fake_shell shell;
  recorder rec;
  const size_t before = vfh::all_timer_entries();
  {
    vfh helper(shell.lookups());
    ASSERT_TRUE(helper.start(&rec));
    // Two reports of the watcher, each with its own timer; the set has really changed meanwhile.
    make_key(namespace_entry(L"{00000000-0000-0000-0000-0000000000E1}"));
    helper.subkeys_changed(helper.namespace_names_index());
    helper.subkeys_changed(helper.namespace_names_index());
    EXPECT_EQ(helper.pending_rescans(), 2u);
    EXPECT_EQ(helper.timer_entries(), 2u);
    helper.stop();
    EXPECT_EQ(helper.pending_rescans(), 0u);
    EXPECT_EQ(helper.timer_entries(), 0u);
    pump_for(2 * vfh::kRescanDelayMs);
    EXPECT_TRUE(rec.got.empty());
  }
  {
    auto helper = std::make_unique<vfh>(shell.lookups());
    ASSERT_TRUE(helper->start(&rec));
    helper->subkeys_changed(helper->namespace_names_index());
    helper->subkeys_changed(helper->namespace_names_index());
    EXPECT_EQ(vfh::all_timer_entries(), before + 2);
    helper.reset();
    EXPECT_EQ(vfh::all_timer_entries(), before);
    pump_for(2 * vfh::kRescanDelayMs);
  }
  EXPECT_TRUE(rec.got.empty());
}

}  // namespace
