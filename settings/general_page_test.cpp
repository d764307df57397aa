#include "settings/general_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "frame/configure.h"
#include "frame/registry.h"
#include "frame/service_setup.h"
#include "frame/sgeneral.h"
#include "frame/startup.h"
#include "testing/desk/program_test_support.h"
#include "testing/settings/settings_test_support.h"
#include "win/handle.h"

namespace settings {
namespace {

constexpr wchar_t kExe[] = L"C:\\Program Files\\Tessarine\\tessarine.exe";

// The general page with the service and the elevated copy stood in.
class GeneralPage : public settings_test::settings_window_test {
 protected:
  void SetUp() override {
    settings_window_test::SetUp();
    frame::general_hooks h;
    h.module_path = [this] { return exe; };
    h.chinese_ui = [] { return false; };
    h.service_installed = [this] { return service_installed; };
    h.run_service_command = [this](bool install, HANDLE* process) {
      commands.push_back(install);
      if (!elevation_accepted) return false;
      if (process && real_copy) {
        // The real program with the command, as the elevated copy runs it (only without the elevation).
        std::wstring line = L"\"" + real_program + L"\" " + (install ? L"-pinstService" : L"-premoverService");
        STARTUPINFOW si{sizeof(si)};
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
          return false;
        ::CloseHandle(pi.hThread);
        *process = pi.hProcess;
        return true;
      }
      if (process && copy_exit) {
        // A process that ends with the copy's exit code.
        std::wstring line = L"cmd.exe /c exit " + std::to_wstring(static_cast<int>(*copy_exit));
        STARTUPINFOW si{sizeof(si)};
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                              &pi))
          return false;
        ::CloseHandle(pi.hThread);
        *process = pi.hProcess;
        return true;
      }
      if (process) {
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), copy_ended.get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        *process = copy;
      }
      return true;
    };
    frame::sgeneral::set_hooks(h);
  }
  void TearDown() override {
    settings_window_test::TearDown();
    frame::sgeneral::set_hooks(frame::general_hooks{});
  }
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"general");
  }
  std::shared_ptr<frame::sgeneral> general() { return frame::scenter::instance().general(); }
  std::wstring run_value() {
    std::wstring v = L"<none>";
    frame::reg_read_string(HKEY_CURRENT_USER, frame::sgeneral::kRunKey, frame::sgeneral::kRunValue, v);
    return v;
  }
  // The relaunch note was put into the tip (its timer may have hidden it again on a busy machine).
  bool tip_shown() {
    ui::Control* tip = driver_.find(L"lb_general_tips");
    return tip && tip->GetText() == frame::lang_string(L"STRID_DESK_TIPS_RELAUNCH");
  }
  int sent(UINT msg) { return static_cast<int>(desk_.of(msg).size()); }

  std::wstring exe = kExe;
  bool service_installed = false;
  bool elevation_accepted = true;
  bool real_copy = false;
  std::wstring real_program = program_test::program_path();
  std::optional<DWORD> copy_exit;  // the exit code of a stand-in copy that ends at once
  std::vector<bool> commands;
  // Stands for the elevated copy's process: "ends" when set.
  win::unique_handle copy_ended{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Each switch of the page: what ticking and unticking it stores, and what the desk hears.
TEST_F(GeneralPage, TheSwitchesStoreAtOnceAndTellTheDesk) {
  show();
  const std::wstring quoted = L"\"" + std::wstring(kExe) + L"\" -fboot";
  const struct Case {
    const wchar_t* control;
    std::function<std::wstring()> stored;
    const wchar_t* ticked;
    const wchar_t* unticked;
    UINT message;  // 0: none
  } cases[] = {
      {L"cb_boot", [this] { return run_value(); }, quoted.c_str(), L"<none>", 0},
      {L"cb_auto_expand", [this] { return std::to_wstring(general()->auto_expand()); }, L"1", L"0", frame::kMsgAutoExpand},
      {L"cb_auto_tab", [this] { return std::to_wstring(general()->auto_tab()); }, L"1", L"0", frame::kMsgAutoTab},
      {L"cb_internal_files", [this] { return std::to_wstring(general()->internal_files()); }, L"1", L"0", 0},
      {L"cb_dynamic_wallpaper", [this] { return std::to_wstring(general()->dynamic_wallpaper()); }, L"1", L"0", 0},
      {L"cb_d2d", [this] { return std::to_wstring(general()->d2d()); }, L"1", L"0", 0},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      const bool was = driver_.ticked(c.control);
      const int before = c.message ? sent(c.message) : 0;
      driver_.click(c.control);
      const bool now = driver_.ticked(c.control);
      EXPECT_NE(now, was) << c.control;
      EXPECT_EQ(c.stored(), now ? c.ticked : c.unticked) << c.control;
      if (c.message) {
        ASSERT_EQ(sent(c.message), before + 1) << c.control;
        EXPECT_EQ(desk_.of(c.message).back().wparam, 0u);
        EXPECT_EQ(desk_.of(c.message).back().lparam, 0);
      }
    }
  }
  // The drawing back end applies at the next start: the page says so.
  EXPECT_TRUE(tip_shown());
}

TEST_F(GeneralPage, UntickingAutomaticStartRemovesARunValueThatHeldAnotherCommand) {
  frame::reg_write_string(HKEY_CURRENT_USER, frame::sgeneral::kRunKey, frame::sgeneral::kRunValue,
                          L"\"D:\\Old\\tessarine.exe\" -fboot");
  ASSERT_NE(open(), nullptr);
  // The load step repairs a value of another executable, so the box shows the start as on.
  EXPECT_TRUE(driver_.ticked(L"cb_boot"));
  frame::reg_write_string(HKEY_CURRENT_USER, frame::sgeneral::kRunKey, frame::sgeneral::kRunValue,
                          L"\"D:\\Other\\program.exe\" /start");
  driver_.click(L"cb_boot");
  EXPECT_EQ(run_value(), L"<none>");
}

TEST_F(GeneralPage, TheDoubleClickSwitchIsTheDesksAndFlipsOncePerTick) {
  const frame::configure& config = frame::configure::instance();
  config.set_dclick(false);
  config.set_dclicktip(false);
  show();
  // The box shows what the desk answered to its marked query.
  ASSERT_EQ(desk_.of(frame::kMsgDoubleClickSwitch).size(), 1u);
  EXPECT_TRUE(desk_.of(frame::kMsgDoubleClickSwitch)[0].marked);
  EXPECT_FALSE(driver_.ticked(L"cb_hide_icon"));
  driver_.click(L"cb_hide_icon");
  EXPECT_TRUE(config.dclick());
  EXPECT_TRUE(config.dclicktip());  // switched on: the one-time tip again
  driver_.click(L"cb_hide_icon");
  EXPECT_FALSE(config.dclick());
  const auto messages = desk_.of(frame::kMsgDoubleClickSwitch);
  ASSERT_EQ(messages.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(messages[i].wparam, 1u);
    EXPECT_EQ(messages[i].lparam, 0);
  }
}

TEST_F(GeneralPage, TheLanguageListSelectsTheStoredLanguageInAnyLetterCase) {
  const struct Case {
    const wchar_t* stored;
    int selected;
  } cases[] = {{L"ZH-cn", 0}, {L"en-us", 1}, {L"JA", 2}, {L"zh-hant", 3}, {L"fr-FR", -1}};
  for (const Case& c : cases) {
    general()->set_lang(c.stored);
    ASSERT_NE(open(), nullptr);
    auto* combo = driver_.find_as<ui::Combo>(L"cb_lang");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetItemCount(), 4u);
    EXPECT_EQ(combo->GetCurSel(), c.selected) << c.stored;
    EXPECT_EQ(general()->lang(), c.stored);  // showing it stored nothing
    EXPECT_FALSE(tip_shown());
    ::DestroyWindow(driver_.hwnd());
    driver_.pump();
  }
  // Choosing an entry stores its code and says that it applies at the next start.
  ASSERT_NE(open(), nullptr);
  driver_.choose(L"cb_lang", 2);
  EXPECT_EQ(general()->lang(), L"ja");
  EXPECT_TRUE(tip_shown());
  auto* combo = driver_.find_as<ui::Combo>(L"cb_lang");
  EXPECT_EQ(combo->GetText(), L"Japanese / \u65E5\u672C\u8A9E");
  EXPECT_EQ(combo->GetItem(0)->GetText(), L"Chinese (Simplified) / \u7B80\u4F53\u4E2D\u6587");
}

TEST_F(GeneralPage, ARefusedElevationSetsTheServiceBoxBackBothWays) {
  elevation_accepted = false;
  show();
  EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
  driver_.click(L"cb_boot_scheduler");
  EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
  ::DestroyWindow(driver_.hwnd());
  driver_.pump();
  service_installed = true;
  show();
  EXPECT_TRUE(driver_.ticked(L"cb_boot_scheduler"));
  driver_.click(L"cb_boot_scheduler");
  EXPECT_TRUE(driver_.ticked(L"cb_boot_scheduler"));
  EXPECT_EQ(commands, (std::vector<bool>{true, false}));  // install, then remove: each asked once
}

// A program outside Program Files may not be the service: the switch is shown disabled with the reason beside it,
// unless the service is there already (it can always be removed).
TEST_F(GeneralPage, OutsideProgramFilesTheServiceSwitchIsDisabledAndSaysWhy) {
  exe = L"C:\\users\\me\\AppData\\Roaming\\Tessarine\\tessarine.exe";
  const std::wstring why = frame::lang_string(L"STRID_DESK_SERVICE_OUTSIDE_PROGRAM_FILES");
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "service there" : "no service");
    service_installed = installed;
    show();
    auto* box = driver_.find_as<ui::CheckBox>(L"cb_boot_scheduler");
    ASSERT_NE(box, nullptr);
    ui::Control* note = driver_.find(L"lb_service_note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(box->IsEnabled(), installed);
    EXPECT_EQ(note->IsVisible(), !installed);
    if (!installed) {
      EXPECT_EQ(note->GetText(), why);
      EXPECT_EQ(box->GetToolTipText(), why);
      driver_.click(L"cb_boot_scheduler");
      EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
      EXPECT_TRUE(commands.empty()) << "no elevation asked for what cannot work";
    }
    ::DestroyWindow(driver_.hwnd());
    driver_.pump();
  }
  // Inside Program Files the switch is offered.
  exe = kExe;
  service_installed = false;
  show();
  EXPECT_TRUE(driver_.find(L"cb_boot_scheduler")->IsEnabled());
  EXPECT_FALSE(driver_.find(L"lb_service_note")->IsVisible());
}

// The real program run with the command ends with the reason of its failure, and the page tells it: here the copy
// lies in the build folder, not under Program Files (the page's own check was told otherwise).
TEST_F(GeneralPage, TheElevatedCopysFailureIsToldWithItsReason) {
  real_copy = true;
  show();
  driver_.find(L"lb_general_tips")->SetText(L"");
  driver_.click(L"cb_boot_scheduler");
  ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->general().service_copy_running(); }, 60000));
  EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
  EXPECT_EQ(driver_.find(L"lb_general_tips")->GetText(),
            frame::lang_string(L"STRID_DESK_SERVICE_OUTSIDE_PROGRAM_FILES"));
  // A refused elevation is told too.
  elevation_accepted = false;
  driver_.find(L"lb_general_tips")->SetText(L"");
  driver_.click(L"cb_boot_scheduler");
  EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
  EXPECT_EQ(driver_.find(L"lb_general_tips")->GetText(), frame::lang_string(L"STRID_DESK_SERVICE_NOT_STARTED"));
}

// A copy under Program Files whose file or folders others than administrators may change (Wine gives every file the
// user's full rights): the page offers the switch, the real program refuses, and the page tells its reason.
TEST_F(GeneralPage, AProgramOthersMayChangeIsToldAsTheCopysReason) {
  program_test::program_files_copy copy;
  ASSERT_TRUE(copy.ok());
  if (frame::program_safe_for_service(copy.exe(), frame::program_files_folders()))
    GTEST_SKIP() << "only administrators may change the copy here: the command would make the service";
  exe = copy.exe();
  real_program = copy.exe();
  real_copy = true;
  show();
  ASSERT_TRUE(driver_.find(L"cb_boot_scheduler")->IsEnabled());
  driver_.find(L"lb_general_tips")->SetText(L"");
  driver_.click(L"cb_boot_scheduler");
  ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->general().service_copy_running(); }, 60000));
  EXPECT_FALSE(driver_.ticked(L"cb_boot_scheduler"));
  EXPECT_EQ(driver_.find(L"lb_general_tips")->GetText(), frame::lang_string(L"STRID_DESK_SERVICE_UNPROTECTED"));
}

// Each way the elevated copy can end, and what the page then tells: the reason of its failure, nothing when it did
// its work.
TEST_F(GeneralPage, EachExitCodeOfTheElevatedCopyIsToldAsItsReason) {
  const struct {
    DWORD code;
    const wchar_t* id;  // null: nothing told
  } cases[] = {
      {frame::exit_ok, nullptr},
      {frame::exit_service_outside_program_files, L"STRID_DESK_SERVICE_OUTSIDE_PROGRAM_FILES"},
      {frame::exit_service_path_too_long, L"STRID_DESK_SERVICE_PATH_TOO_LONG"},
      {frame::exit_service_denied, L"STRID_DESK_SERVICE_DENIED"},
      {frame::exit_service_unprotected, L"STRID_DESK_SERVICE_UNPROTECTED"},
      {frame::exit_service_failed, L"STRID_DESK_SERVICE_FAILED"},
      {frame::exit_command_failed, L"STRID_DESK_SERVICE_FAILED"},
      {0xC0000005, L"STRID_DESK_SERVICE_FAILED"},  // the copy crashed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    copy_exit = c.code;
    show();
    driver_.find(L"lb_general_tips")->SetText(L"");
    driver_.click(L"cb_boot_scheduler");
    ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->general().service_copy_running(); }));
    EXPECT_EQ(driver_.find(L"lb_general_tips")->GetText(), c.id ? frame::lang_string(c.id) : std::wstring());
    ::DestroyWindow(driver_.hwnd());
    driver_.pump();
  }
}

TEST_F(GeneralPage, WhenTheElevatedCopyEndsTheBoxSaysWhetherTheServiceIsThere) {
  const struct Case {
    bool installed_after;  // what the copy left
    bool box_after;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    service_installed = false;
    ::ResetEvent(copy_ended.get());
    show();
    driver_.click(L"cb_boot_scheduler");
    EXPECT_TRUE(driver_.ticked(L"cb_boot_scheduler"));  // the user's choice while the copy runs
    EXPECT_TRUE(driver_.window()->general().service_copy_running());
    service_installed = c.installed_after;
    ::SetEvent(copy_ended.get());
    ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->general().service_copy_running(); }));
    EXPECT_EQ(driver_.ticked(L"cb_boot_scheduler"), c.box_after);
    EXPECT_EQ(commands.size(), 1u);  // the box was set without events: nothing else was started
    commands.clear();
    ::DestroyWindow(driver_.hwnd());
    driver_.pump();
  }
}

TEST_F(GeneralPage, WithoutDirect2DTheSwitchIsHiddenAndItsValueUntouched) {
  services_->d2d = false;
  show();
  auto* box = driver_.find_as<ui::CheckBox>(L"cb_d2d");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->IsVisible());
  driver_.click(box);
  DWORD value = 7;
  EXPECT_FALSE(frame::reg_read_dword(HKEY_CURRENT_USER, general()->key_path(), frame::sgeneral::kD2d, value));
  services_->d2d = true;
  ::DestroyWindow(driver_.hwnd());
  driver_.pump();
  show();
  EXPECT_TRUE(driver_.find(L"cb_d2d")->IsVisible());
}

}  // namespace
}  // namespace settings
