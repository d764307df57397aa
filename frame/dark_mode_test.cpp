/*
 * Runs frame::dark_mode against a made-up system: fake_system hands out a source whose functions
 * lead to the fake entry points, and most of those log their call in one shared list. A test
 * builds a dark_mode from that source, calls init() and compares the state and the list with a
 * table row. The list and the fake version are globals that outlive a test, so they are set or
 * cleared before they are relied on. The last test uses the shared instance and a real window
 * instead.
 */
#include "frame/dark_mode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_window.h"

namespace {

// What the fake entry points were called with, in order.
std::vector<std::wstring> calls;
// Globals rather than members of fake_system, because the entry points are plain function pointers
// and cannot carry an object.
DWORD fake_major = 10, fake_build = 19041;
bool fake_apps_dark = true;

void WINAPI fake_version(DWORD* major, DWORD* minor, DWORD* build) {
  *major = fake_major;
  *minor = 0;
  *build = fake_build;
}
bool WINAPI fake_apps_use_dark() {
  calls.push_back(L"apps_use_dark");
  return fake_apps_dark;
}
bool WINAPI fake_allow_window(HWND, bool allow) {
  calls.push_back(allow ? L"allow(true)" : L"allow(false)");
  return true;
}
// Ordinal 135 in both of its forms: the argument is read as a byte, which both forms fill.
bool WINAPI fake_app_switch(bool value) {
  calls.push_back(L"switch(" + std::to_wstring(static_cast<unsigned char>(value)) + L")");
  return true;
}
void WINAPI fake_flush() { calls.push_back(L"flush"); }
void WINAPI fake_refresh() { calls.push_back(L"refresh"); }
// A sub_ids that is not null adds ",ids" to the entry; no expected row has it, so passing one
// fails the comparison.
HRESULT WINAPI fake_set_theme(HWND, LPCWSTR sub_app, LPCWSTR sub_ids) {
  calls.push_back(std::wstring(L"theme(") + (sub_app ? sub_app : L"null") + (sub_ids ? L",ids" : L"") + L")");
  return S_OK;
}

// A system whose version and uxtheme exports are chosen by the test.
struct fake_system {
  bool has_version = true;
  bool uxtheme_loads = true;
  std::set<int> missing_ordinals;
  bool contrast_read = true;
  bool contrast_on = false;

  // The functions capture this, so the fake_system must outlive the dark_mode that is made from
  // its source.
  frame::dark_mode::source source() {
    frame::dark_mode::source s;
    s.version_numbers = [this]() -> frame::dark_mode::version_numbers_fn {
      return has_version ? fake_version : nullptr;
    };
    s.load_uxtheme = [this] { return uxtheme_loads; };
    s.uxtheme_entry = [this](const char* name) -> FARPROC {
      // An ordinal arrives as a small integer in place of the pointer, so it must be told apart
      // before the name is read as a string.
      if (!IS_INTRESOURCE(name)) {
        return std::string(name) == "SetWindowTheme" ? reinterpret_cast<FARPROC>(fake_set_theme) : nullptr;
      }
      const int ordinal = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
      if (missing_ordinals.count(ordinal)) return nullptr;
      switch (ordinal) {
        case 104: return reinterpret_cast<FARPROC>(fake_refresh);
        case 132: return reinterpret_cast<FARPROC>(fake_apps_use_dark);
        case 133: return reinterpret_cast<FARPROC>(fake_allow_window);
        case 135: return reinterpret_cast<FARPROC>(fake_app_switch);
        case 136: return reinterpret_cast<FARPROC>(fake_flush);
      }
      return nullptr;
    };
    s.high_contrast = [this](HIGHCONTRASTW& state) {
      // The flags are filled in even when the read is reported as failed, so that a test can show
      // they are then ignored.
      state.dwFlags = contrast_on ? HCF_HIGHCONTRASTON : 0;
      return contrast_read;
    };
    return s;
  }
};

using app_switch = frame::dark_mode::app_switch;

// Each row is a system version and what init() must make of it. 0xF00047BA has 0x47BA = 18362 in
// its low 16 bits, so it is expected to behave like build 18362.
TEST(DarkMode, InitTurnsOnFromBuild17763WithTheSwitchFormOfTheBuild) {
  struct init_case {
    const char* name;
    DWORD major, build;
    bool has_version;
    int missing_ordinal;  // 0: none
    bool enabled;
    app_switch form;
    std::vector<std::wstring> calls;
  };
  const init_case cases[] = {
      {"1803", 10, 17134, true, 0, false, app_switch::none, {}},
      {"1809: older switch", 10, 17763, true, 0, true, app_switch::allow_app, {L"switch(1)"}},
      {"1903: newer switch", 10, 18362, true, 0, true, app_switch::set_app_mode, {L"switch(1)"}},
      {"2004: newer switch", 10, 19041, true, 0, true, app_switch::set_app_mode, {L"switch(1)"}},
      {"flags in the high bits", 10, 0xF00047BA, true, 0, true, app_switch::set_app_mode, {L"switch(1)"}},
      {"Windows 8.1", 6, 19041, true, 0, false, app_switch::none, {}},
      {"no version entry", 10, 19041, false, 0, false, app_switch::none, {}},
  };
  for (const init_case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    fake_major = c.major;
    fake_build = c.build;
    fake_system sys;
    sys.has_version = c.has_version;
    frame::dark_mode d(sys.source());
    d.init();
    EXPECT_EQ(d.enabled(), c.enabled);
    EXPECT_EQ(d.switch_form(), c.form);
    EXPECT_EQ(calls, c.calls);
    d.init();  // once only
    EXPECT_EQ(calls, c.calls);
  }
  // Any export missing, or uxtheme not loading: off, and nothing switched.
  fake_major = 10;
  fake_build = 19041;
  // Each ordinal is taken away alone; the empty list shows that the app switch is not called when
  // another export is missing.
  for (int missing : {104, 132, 133, 135, 136}) {
    SCOPED_TRACE(missing);
    calls.clear();
    fake_system sys;
    sys.missing_ordinals = {missing};
    frame::dark_mode d(sys.source());
    d.init();
    EXPECT_FALSE(d.enabled());
    EXPECT_TRUE(calls.empty());
  }
  calls.clear();
  fake_system no_library;
  // The entry points could still be found here, so only the failed load can keep dark mode off.
  no_library.uxtheme_loads = false;
  frame::dark_mode d(no_library.source());
  d.init();
  EXPECT_FALSE(d.enabled());
  EXPECT_TRUE(calls.empty());
}

TEST(DarkMode, ApplyGivesTheDarkThemeOnlyToDarkAppsWithoutHighContrast) {
  struct apply_case {
    const char* name;
    bool apps_dark, contrast_read, contrast_on;
    const wchar_t* theme;
  };
  const apply_case cases[] = {
      {"dark apps", true, true, false, L"theme(DarkMode_Explorer)"},
      {"dark apps, high contrast", true, true, true, L"theme(null)"},
      {"dark apps, contrast unreadable", true, false, true, L"theme(DarkMode_Explorer)"},
      {"light apps", false, true, false, L"theme(null)"},
  };
  fake_major = 10;
  fake_build = 19041;
  for (const apply_case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_system sys;
    sys.contrast_read = c.contrast_read;
    sys.contrast_on = c.contrast_on;
    fake_apps_dark = c.apps_dark;
    frame::dark_mode d(sys.source());
    d.init();
    // Drops the switch(1) that init() logged, so that only the calls made by apply() are compared.
    calls.clear();
    EXPECT_TRUE(d.apply(reinterpret_cast<HWND>(0x1234)));
    // Only the last entry depends on the row: allow(true) is expected for light apps and high
    // contrast too, and the choice shows in the theme alone.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"refresh", L"apps_use_dark", L"allow(true)", L"flush", c.theme}));
  }
  // Off: nothing is called.
  fake_system sys;
  sys.missing_ordinals = {136};
  frame::dark_mode off(sys.source());
  off.init();
  calls.clear();
  EXPECT_FALSE(off.apply(reinterpret_cast<HWND>(0x1234)));
  EXPECT_TRUE(calls.empty());
}

// Takes instance() instead of a fake_system, so what it expects depends on the uxtheme of the
// machine that runs it.
TEST(DarkMode, UnderWineStaysOffAndApplyChangesNothing) {
  frame::dark_mode& d = frame::dark_mode::instance();
  d.init();
  EXPECT_FALSE(d.enabled()) << "Wine's uxtheme lacks the dark-mode ordinals";
  EXPECT_EQ(d.switch_form(), app_switch::none);
  HWND window = test_support::make_plain_window(L"dark_mode_test", DefWindowProcW, WS_POPUP, nullptr, L"", 10);
  ASSERT_NE(window, nullptr);
  // A failure here does not end the test, so the window is still destroyed.
  EXPECT_FALSE(d.apply(window));
  DestroyWindow(window);
}

}  // namespace
