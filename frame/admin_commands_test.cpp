#include "frame/admin_commands.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "frame/schedule_task.h"
#include "testing/frame/schtasks.h"
#include "win/com.h"

namespace {

TEST(AdminCommands, AServiceThatIsNotMadeLeavesTheLogonTask) {
  win::com_init com;
  ASSERT_TRUE(com.ok());
  wchar_t temp[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  // A task name of this process alone: tests run side by side in one prefix.
  const std::wstring name = L"TessarineService" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(test_support::make_task_with_schtasks(name, std::wstring(temp) + name + L".xml"));

  // Inside Program Files, but no service can be made for it (no such file, and a command line too long): the user
  // keeps the task, and is told why.
  const std::wstring program = L"C:\\Program Files\\" + std::wstring(250, L'x') + L"\\tessarine-x64.exe";
  std::wstring printed;
  EXPECT_FALSE(frame::install_service_instead_of_task(program, name.c_str(),
                                                      [&printed](const std::wstring& text) { printed += text; }));
  EXPECT_TRUE(frame::schedule_task_exists(name.c_str()));
  EXPECT_NE(printed.find(L"is not installed"), std::wstring::npos) << testing::PrintToString(printed);
  frame::delete_schedule_task(name.c_str());
}

}  // namespace
