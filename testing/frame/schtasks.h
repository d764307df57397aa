#pragma once
// Test aid: makes a scheduled task through the system's own tool (schtasks /create /xml), so code that removes
// tasks is checked against a task it did not make itself. Wine's scheduler makes only daily triggers, so the task
// runs cmd.exe once a day from 2030 on.
#include <windows.h>

#include <string>

namespace test_support {

// True when schtasks made the task `name`; the definition goes through the file `xml_path`, deleted again.
inline bool make_task_with_schtasks(const std::wstring& name, const std::wstring& xml_path) {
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
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
  DWORD code = 1;
  if (started) {
    ::WaitForSingleObject(pi.hProcess, 60000);
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::DeleteFileW(xml_path.c_str());
  return started && code == 0;
}

}  // namespace test_support
