// The version warning (timer 4) and the exit confirmation (WM_COMMAND 10027) through the desktop container, with
// the message box, the two system facts, the web page opener and the usage event injected.
#include "desk/program_prompts.h"

#include <gtest/gtest.h>

#include "desk/desk_container.h"
#include "frame/app_paths.h"
#include "frame/configure.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"

namespace {

using desk_test::container_rig;

// Answers every box at once with a set code and check box state, and keeps what it was asked.
class answering_prompt : public desk::Iprompt {
 public:
  bool show(HWND owner, const POINT*, bool modal, const texts& t, std::function<void(int, bool)> answer) override {
    asked.push_back(t);
    owners.push_back(owner);
    modals.push_back(modal);
    answer(code, ticked);
    return true;
  }
  int code = IDYES;
  bool ticked = false;
  std::vector<texts> asked;
  std::vector<HWND> owners;
  std::vector<bool> modals;
};

class ProgramPrompts : public ::testing::Test {
 protected:
  void start() {
    rig_ = std::make_unique<container_rig>(test_support::make_scratch_subdir(L"cache"));
    c_ = rig_->start_with([this](desk::container_env& env) {
      env.prompts.prompt = prompt_;
      env.prompts.is_64bit_os = [this] { return os_64_; };
      env.prompts.is_native_64bit = [this] { return native_64_; };
      env.prompts.open_url = [this](const std::wstring& url) { urls_.push_back(url); };
      env.prompts.analytics = [this](const std::wstring& c, const std::wstring& a, const std::wstring& l, int v) {
        hits_.push_back(c + L"/" + a + L"/" + l + L"/" + std::to_wstring(v));
      };
    });
  }
  // Whether the host window got WM_CLOSE.
  bool closed() {
    MSG m;
    return ::PeekMessageW(&m, rig_->host(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
  }
  void fire_version_timer() { c_->send_message(WM_TIMER, desk::desk_container::kVersionTimer, 0); }

  std::shared_ptr<answering_prompt> prompt_ = std::make_shared<answering_prompt>();
  bool os_64_ = true, native_64_ = true;
  std::vector<std::wstring> urls_, hits_;
  std::unique_ptr<container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
};

TEST_F(ProgramPrompts, OnlyA32BitBuildOnA64BitSystemIsWarned) {
  struct row {
    bool os_64, native_64, warned;
  };
  for (const row& r : {row{true, true, false}, row{true, false, true}, row{false, false, false},
                       row{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "64-bit system " << r.os_64 << ", 64-bit process " << r.native_64);
    os_64_ = r.os_64;
    native_64_ = r.native_64;
    start();
    prompt_->asked.clear();
    fire_version_timer();
    EXPECT_EQ(prompt_->asked.size(), r.warned ? 1u : 0u);
  }
  // Yes opens the site with the source "sysver"; no opens nothing.
  os_64_ = true;
  native_64_ = false;
  start();
  prompt_->code = IDNO;
  urls_.clear();
  fire_version_timer();
  EXPECT_TRUE(urls_.empty());
  prompt_->code = IDYES;
  fire_version_timer();
  EXPECT_EQ(urls_, std::vector<std::wstring>{frame::make_site_url(L"sysver")});
  EXPECT_FALSE(prompt_->modals.back());
}

TEST_F(ProgramPrompts, ExitAsksUnlessToldNotToAndRemembersTheCheckBox) {
  const frame::configure& config = frame::configure::instance();
  struct row {
    const char* what;
    int stored_before;
    int code;
    bool ticked;
    bool asked, closes;
    int stored_after;
  };
  const row rows[] = {{"not asked again", 1, IDNO, false, false, true, 1},
                      {"yes, ticked", 0, IDYES, true, true, true, 1},
                      {"yes, unticked", 0, IDYES, false, true, true, 0},
                      {"no", 0, IDNO, true, true, false, 0},
                      {"Esc", 0, IDCLOSE, true, true, false, 0}};
  start();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    config.set_exit_popup_not_show(r.stored_before);
    prompt_->asked.clear();
    prompt_->code = r.code;
    prompt_->ticked = r.ticked;
    hits_.clear();
    closed();
    c_->send_message(WM_COMMAND, 10027, MAKELPARAM(200, 300));
    EXPECT_EQ(prompt_->asked.size(), r.asked ? 1u : 0u);
    EXPECT_EQ(closed(), r.closes);
    EXPECT_EQ(config.exit_popup_not_show(), r.stored_after);
    EXPECT_EQ(hits_, r.closes ? std::vector<std::wstring>{L"active/exit/udesk/0"} : std::vector<std::wstring>{});
    if (r.asked) {
      EXPECT_TRUE(prompt_->modals.back());
      EXPECT_EQ(prompt_->owners.back(), rig_->host()) << "a top-level window of this program";
    }
  }
}

TEST(ProgramPromptOwner, AWindowOfAnotherProcessNeverOwnsTheBox) {
  // The shell's desktop window (here: any window of another process, the desktop window itself stands in) is no
  // owner; a child window of this program answers its top-level window.
  EXPECT_EQ(desk::program_prompts::box_owner(nullptr), nullptr);
  HWND top = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  EXPECT_EQ(desk::program_prompts::box_owner(child), top);
  ::DestroyWindow(top);
  HWND shell = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!shell) shell = ::GetShellWindow();
  DWORD pid = 0;
  if (shell) ::GetWindowThreadProcessId(shell, &pid);
  if (shell && pid != ::GetCurrentProcessId()) {
    EXPECT_EQ(desk::program_prompts::box_owner(shell), nullptr);
  }
}

}  // namespace
