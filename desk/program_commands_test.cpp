// The real tessarine.exe runs its -p commands: the logon task "Tessarine" and the Windows service "Tessarine",
// with the exit code each ends with and what it leaves behind. The task and the service belong to the whole
// machine, so these tests run one at a time (a ctest resource lock), and each removes what it made: a service left
// with automatic start would be started again whenever the prefix starts.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/desk/program_test_support.h"
#include "frame/admin_commands.h"
#include "frame/schedule_task.h"
#include "frame/service_setup.h"
#include "frame/startup.h"
#include "testing/frame/schtasks.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/registry.h"

namespace {

using unique_service = win::unique_any<win::handle_traits::null_invalid<SC_HANDLE, ::CloseServiceHandle>>;

constexpr wchar_t k_name[] = L"Tessarine";
constexpr wchar_t k_service_key[] = L"System\\CurrentControlSet\\Services\\Tessarine";

// What a run of the program printed and how it ended.
struct run_result {
  DWORD code = STILL_ACTIVE;
  std::string output;
};

// Runs `exe` with `arguments`, its standard output going to a file.
run_result run(const std::wstring& exe, const std::wstring& arguments) {
  run_result r;
  const std::wstring out_path = test_support::make_scratch_subdir(L"out") + L"\\stdout.txt";
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  win::unique_handle out(CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return r;
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out.get();
  si.hStdError = out.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return r;
  if (WaitForSingleObject(pi.hProcess, 100000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, &r.code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  out.reset();
  test_support::read_file(out_path, r.output);
  return r;
}

bool task_exists() {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return GetFileAttributesW((std::wstring(system) + L"\\tasks\\Tessarine").c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_task() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ASSERT_TRUE(test_support::make_task_with_schtasks(k_name, std::wstring(temp) + L"tessarine_task_test.xml"));
  ASSERT_TRUE(task_exists());
}

// The service's configuration as the registry holds it.
struct service_config {
  bool exists = false;
  std::wstring image_path, object_name, display_name, description;
  DWORD type = 0, start = 0, error_control = 0;
};

service_config read_service_config() {
  service_config c;
  win::reg_key key;
  if (!key.open(HKEY_LOCAL_MACHINE, k_service_key, KEY_READ)) return c;
  c.exists = true;
  key.query_string(L"ImagePath", c.image_path);
  key.query_string(L"ObjectName", c.object_name);
  key.query_string(L"DisplayName", c.display_name);
  key.query_string(L"Description", c.description);
  key.query_dword(L"Type", c.type);
  key.query_dword(L"Start", c.start);
  key.query_dword(L"ErrorControl", c.error_control);
  return c;
}

// The service's state; 0 when it does not exist.
DWORD service_state() {
  unique_service manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  unique_service service(manager ? OpenServiceW(manager.get(), k_name, SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

bool wait_for_state(DWORD state, DWORD ms = 60000) {
  for (const ULONGLONG end = GetTickCount64() + ms; service_state() != state;) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

// Stops the service, waits for its process to end, and deletes it; nothing when there is none.
void remove_service_now() {
  unique_service manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  unique_service service(manager ? OpenServiceW(manager.get(), k_name, SERVICE_ALL_ACCESS) : nullptr);
  if (!service) return;
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  win::unique_handle process;
  if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                           &size) &&
      status.dwProcessId) {
    process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, status.dwProcessId));
  }
  SERVICE_STATUS ignored{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored);
  if (process && WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) TerminateProcess(process.get(), 99);
  DeleteService(service.get());
}

// Makes the service "Tessarine" stopped, as another installation left it, running `exe`.
void make_stopped_service(const std::wstring& exe) {
  unique_service manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);
  const std::wstring line = L"\"" + exe + L"\" -pservice";
  unique_service service(CreateServiceW(manager.get(), k_name, L"Tessarine Service", SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                        line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(service) << GetLastError();
}

// The rights of an installation an administrator made: owned by the Administrators, whom alone (with SYSTEM) they
// let change it. Wine keeps no rights on files (each is the user's, whatever is set), so the service's checks read
// these for the copy and its folders.
PSECURITY_DESCRIPTOR administrators_only(const std::wstring&) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
                                                       SDDL_REVISION_1, &sd, nullptr);
  return sd;
}

frame::service_printer print_into(std::wstring& printed) {
  return [&printed](const std::wstring& text) { printed += text; };
}

class ProgramCommands : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  // The service goes first: Wine keeps the file of a running program.
  void TearDown() override {
    clean();
    copy_.reset();
  }
  // The copy under Program Files, made for this test.
  const program_test::program_files_copy& program_copy() {
    if (!copy_) copy_.emplace();
    return *copy_;
  }
  static void clean() {
    remove_service_now();
    win::com_init com;
    frame::delete_schedule_task(k_name);
  }
  bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

 private:
  std::optional<program_test::program_files_copy> copy_;
};

TEST_F(ProgramCommands, TheLogonTaskCommands) {
  const std::wstring exe = program_test::program_path();
  // Wine's scheduler cannot make logon triggers: the command fails and leaves no task.
  run_result r = run(exe, L"-pcreateSchedulerTask");
  EXPECT_EQ(r.code, 2u) << r.output;
  EXPECT_FALSE(task_exists());
  EXPECT_TRUE(contains(r.output, "RegisterTask failed w/err 0x80004001")) << r.output;

  make_task();
  r = run(exe, L"-pdeleteSchedulerTask");
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_FALSE(task_exists());
  // Nothing to delete: the wanted state holds.
  r = run(exe, L"-pdeleteschedulertask");
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_FALSE(task_exists());
}

TEST_F(ProgramCommands, AProgramOutsideProgramFilesIsNotMadeTheService) {
  make_task();
  const run_result r = run(program_test::program_path(), L"-pinstService");
  EXPECT_EQ(r.code, static_cast<DWORD>(frame::exit_service_outside_program_files));
  EXPECT_TRUE(contains(r.output, "does not lie inside the Program Files folder")) << r.output;
  EXPECT_FALSE(read_service_config().exists);
  EXPECT_TRUE(task_exists()) << "a refused install keeps the user's logon task";
}

// A copy under Program Files that others than administrators may change (Wine gives every file the user's full
// rights) is refused with its own reason, and the logon task stays.
TEST_F(ProgramCommands, AProgramOthersMayChangeIsNotMadeTheService) {
  const program_test::program_files_copy& copy = program_copy();
  ASSERT_TRUE(copy.ok());
  if (frame::program_safe_for_service(copy.exe(), frame::program_files_folders()))
    GTEST_SKIP() << "only administrators may change the copy under Program Files here";
  make_task();
  const run_result r = run(copy.exe(), L"-pinstService");
  EXPECT_EQ(r.code, static_cast<DWORD>(frame::exit_service_unprotected)) << r.output;
  EXPECT_TRUE(contains(r.output, "may be changed by users other than administrators")) << r.output;
  EXPECT_FALSE(read_service_config().exists);
  EXPECT_TRUE(task_exists());
}

TEST_F(ProgramCommands, TheServiceReplacesTheTaskRunsAndIsRemoved) {
  const program_test::program_files_copy& copy = program_copy();
  ASSERT_TRUE(copy.ok());
  make_task();

  // "instService" for the copy, read as an administrator's installation: the service manager runs the copy.
  win::com_init com;  // as the program's command has it
  ASSERT_TRUE(com.ok());
  std::wstring printed;
  EXPECT_TRUE(frame::install_service_instead_of_task(copy.exe(), k_name, print_into(printed), administrators_only))
      << testing::PrintToString(printed);
  EXPECT_FALSE(task_exists());
  const service_config c = read_service_config();
  ASSERT_TRUE(c.exists);
  EXPECT_EQ(c.image_path, L"\"" + copy.exe() + L"\" -pservice");
  EXPECT_EQ(c.type, 0x110u);
  EXPECT_EQ(c.start, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(c.error_control, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(c.object_name, L"LocalSystem");
  EXPECT_EQ(c.display_name, L"Tessarine Service");
  EXPECT_EQ(c.description, L"Tessarine Quick Start Service");
  EXPECT_TRUE(wait_for_state(SERVICE_RUNNING)) << service_state();

  // The program removes its running service.
  run_result r = run(copy.exe(), L"-premoverService");
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_TRUE(contains(r.output, "Stopping Tessarine Service.")) << r.output;
  EXPECT_TRUE(contains(r.output, "Tessarine Service stopped.")) << r.output;
  EXPECT_TRUE(contains(r.output, "Tessarine Service removed.")) << r.output;
  // The service manager lets its entry go once the service's own process has closed its handles.
  EXPECT_TRUE(test_support::wait_until([] { return !read_service_config().exists; }));
  EXPECT_EQ(service_state(), 0u);

  // No service: nothing to do, nothing printed.
  r = run(copy.exe(), L"-premoverService");
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.output, "");
}

TEST_F(ProgramCommands, AnExistingServiceIsPointedAtTheRunningProgramAndStarted) {
  const program_test::program_files_copy& copy = program_copy();
  ASSERT_TRUE(copy.ok());
  // Left by an installation in another place.
  make_stopped_service(L"C:\\Program Files\\Old Tessarine\\tessarine.exe");
  ASSERT_EQ(service_state(), static_cast<DWORD>(SERVICE_STOPPED));

  win::com_init com;  // as the program's command has it
  ASSERT_TRUE(com.ok());
  std::wstring printed;
  EXPECT_TRUE(frame::install_service_instead_of_task(copy.exe(), k_name, print_into(printed), administrators_only))
      << testing::PrintToString(printed);
  EXPECT_EQ(read_service_config().image_path, L"\"" + copy.exe() + L"\" -pservice");
  EXPECT_TRUE(wait_for_state(SERVICE_RUNNING)) << service_state();
}

TEST_F(ProgramCommands, StartServiceStartsAStoppedServiceAndIsContentWithoutOne) {
  const program_test::program_files_copy& copy = program_copy();
  ASSERT_TRUE(copy.ok());
  run_result r = run(copy.exe(), L"-pstartService");
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_FALSE(read_service_config().exists) << "startService installs nothing";

  // A stopped service of the copy: what "startService" does for it, read as an administrator's installation.
  make_stopped_service(copy.exe());
  std::wstring printed;
  EXPECT_TRUE(frame::install_service(copy.exe(), print_into(printed), administrators_only))
      << testing::PrintToString(printed);
  EXPECT_TRUE(wait_for_state(SERVICE_RUNNING)) << service_state();
  r = run(copy.exe(), L"-premoverService");
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_TRUE(test_support::wait_until([] { return !read_service_config().exists; }));
}

}  // namespace
