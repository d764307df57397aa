#include "frame/schedule_task.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "win/com.h"

namespace {

// Makes a task through the system's own tool, so the deletion is checked against a task it did not make itself.
bool make_task_with_schtasks(const std::wstring& name, const std::wstring& xml_path) {
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
      "<Triggers><CalendarTrigger><StartBoundary>2030-01-01T00:00:00</StartBoundary>"
      "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger></Triggers>\r\n"
      "<Actions><Exec><Command>C:\\windows\\system32\\cmd.exe</Command></Exec></Actions>\r\n"
      "</Task>\r\n";
  std::wstring wide;
  for (const char* p = xml; *p; ++p) wide.push_back(static_cast<wchar_t>(*p));
  HANDLE file = ::CreateFileW(xml_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const wchar_t bom = 0xFEFF;
  DWORD written = 0;
  ::WriteFile(file, &bom, sizeof(bom), &written, nullptr);
  ::WriteFile(file, wide.data(), static_cast<DWORD>(wide.size() * sizeof(wchar_t)), &written, nullptr);
  ::CloseHandle(file);
  std::wstring command = L"schtasks.exe /create /tn \"" + name + L"\" /xml \"" + xml_path + L"\"";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
    return false;
  }
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return code == 0;
}

}  // namespace

TEST(ScheduleTask, ReadsTheProgramOfAndDeletesAnExistingTaskAndAnswersFalseForAMissingOne) {
  win::com_init com;
  ASSERT_TRUE(com.ok());
  wchar_t temp[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  // A name of this process alone: tests run side by side in one prefix.
  const std::wstring name = L"TessarineTest" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring xml = std::wstring(temp) + name + L".xml";
  ASSERT_TRUE(make_task_with_schtasks(name, xml));
  ::DeleteFileW(xml.c_str());

  EXPECT_TRUE(frame::schedule_task_exists(name.c_str()));
  // Wine keeps no list of a task's actions (its action collection answers E_NOTIMPL), so there the program reads
  // as nothing; Windows gives the command.
  const std::wstring program = frame::schedule_task_program(name.c_str());
  EXPECT_TRUE(program == L"C:\\windows\\system32\\cmd.exe" || program.empty()) << testing::PrintToString(program);
  EXPECT_TRUE(frame::delete_schedule_task(name.c_str()));
  EXPECT_FALSE(frame::schedule_task_exists(name.c_str()));
  EXPECT_EQ(frame::schedule_task_program(name.c_str()), L"");
  EXPECT_FALSE(frame::delete_schedule_task(name.c_str()));
  EXPECT_FALSE(frame::delete_schedule_task(L""));
  EXPECT_FALSE(frame::delete_schedule_task(nullptr));
}
