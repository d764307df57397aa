/*
 * Tests the path rules, the judging of security descriptors, the walk up the folders, the refusal
 * to install and the bounded wait for a stop. Most cases come from tables, with descriptors built
 * from SDDL text and with reader, query and sleep functions passed in, so they need no real
 * service, prepared files or waiting. Two tests depend on the machine: one creates a folder below
 * the real Program Files folder and needs the right to do so, the other expects both folders on
 * drive C.
 */
#include "frame/service_setup.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace {

TEST(ServiceSetup, OnlyAProgramInsideProgramFilesMayBeTheService) {
  const std::vector<std::wstring> folders = {L"C:\\Program Files", L"C:\\Program Files (x86)"};
  struct path_case {
    const wchar_t* path;
    bool allowed;
  };
  // The cases with ".." show that resolving comes before comparing: "C:\Program
  // Files\Tessarine\..\..\Temp\tessarine.exe" becomes "C:\Temp\tessarine.exe" and is refused,
  // although its raw text starts with the folder.
  const path_case cases[] = {
      {L"C:\\Program Files\\Tessarine\\tessarine.exe", true},
      {L"c:\\program files\\tessarine\\TESSARINE.EXE", true},
      {L"C:\\Program Files (x86)\\Tessarine\\tessarine.exe", true},
      {L"C:/Program Files/Tessarine/tessarine.exe", true},
      {L"C:\\Program Files\\Tessarine\\.\\tessarine.exe", true},
      {L"\\\\?\\C:\\Program Files\\Tessarine\\tessarine.exe", true},
      // The user's own folders: writable without elevation.
      {L"C:\\users\\me\\AppData\\Roaming\\Tessarine\\tessarine.exe", false},
      {L"C:\\Program Files\\..\\users\\me\\tessarine.exe", false},
      {L"C:\\Program Files\\Tessarine\\..\\..\\Temp\\tessarine.exe", false},
      {L"C:\\Program FilesX\\tessarine.exe", false},
      {L"C:\\Program Files", false},
      {L"C:\\Program Files\\", false},
      {L"D:\\Program Files\\Tessarine\\tessarine.exe", false},
      // UNC, device and relative forms.
      {L"\\\\server\\share\\Program Files\\tessarine.exe", false},
      {L"\\\\?\\UNC\\server\\share\\tessarine.exe", false},
      {L"\\\\.\\C:\\Program Files\\Tessarine\\tessarine.exe", false},
      {L"Program Files\\Tessarine\\tessarine.exe", false},
      {L"C:Program Files\\Tessarine\\tessarine.exe", false},
      {L"\\Program Files\\Tessarine\\tessarine.exe", false},
      {L"", false},
  };
  for (const path_case& c : cases) {
    // Copying character by character narrows the path for the trace message, which works because
    // the paths are plain ASCII.
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(frame::path_inside_folders(c.path, folders), c.allowed);
  }
  // Without folders there is nothing to lie inside, so even a well-formed path is refused.
  EXPECT_FALSE(frame::path_inside_folders(L"C:\\Program Files\\T\\t.exe", {}));
}

// A security descriptor from its SDDL text, freed with LocalFree.
PSECURITY_DESCRIPTOR descriptor_of(const wchar_t* sddl) {
  // Stays null if the text does not parse; the failed expectation is recorded and the test goes on
  // with the null descriptor.
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
      << testing::PrintToString(std::wstring(sddl));
  return sd;
}

// A macro because adjacent string literals are joined by the compiler, which lets the SID stand in
// the middle of the SDDL texts.
#define TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// What Program Files and a folder an installer made there hold on Windows.
constexpr wchar_t k_program_files_sddl[] =
    L"O:" TI L"D:(A;;FA;;;" TI L")(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)";
// OICI without IO means that the entries apply to the folder itself as well as to what it holds,
// so the check does not skip them.
constexpr wchar_t k_installed_sddl[] = L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

TEST(ServiceSetup, OnlyAdministratorsSystemAndTrustedInstallerMayChangeWhatTheServiceRuns) {
  struct sd_case {
    const char* name;
    const wchar_t* sddl;
    bool file_safe;
    bool folder_safe;
  };
  // In SDDL "WD" means WRITE_DAC in the rights field but Everyone in the account field. Mask
  // 0x1200e9 is 0x1200a9 plus 0x40, the bit that counts only for a folder, so that row alone has
  // two different answers.
  const sd_case cases[] = {
      {"Program Files", k_program_files_sddl, true, true},
      {"made by an installer", k_installed_sddl, true, true},
      {"users may read and run", L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;WD)", true, true},
      {"a denial grants nothing", L"O:BAD:(A;;FA;;;BA)(D;;FA;;;BU)", true, true},
      {"users may modify", L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)", false, false},
      {"authenticated users may write", L"O:BAD:(A;;FA;;;BA)(A;;FW;;;AU)", false, false},
      {"everyone may add files", L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;WD)", false, false},
      {"users may delete", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", false, false},
      {"users may change the permissions", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", false, false},
      {"users may take ownership", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", false, false},
      {"users hold generic write", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false, false},
      {"users may delete a folder's files (on a file: run it)", L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)", true, false},
      {"a user owns it", L"O:BUD:(A;;FA;;;BA)", false, false},
  };
  for (const sd_case& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR sd = descriptor_of(c.sddl);
    EXPECT_EQ(frame::only_administrators_may_change(sd, false), c.file_safe);
    EXPECT_EQ(frame::only_administrators_may_change(sd, true), c.folder_safe);
    ::LocalFree(sd);
  }
  // A null descriptor is what a reader returns on failure, so it must refuse.
  EXPECT_FALSE(frame::only_administrators_may_change(nullptr, false));
  // No DACL at all: everyone may do anything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  PSID administrators = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
  // Administrators own this descriptor, so only the null DACL can cause the refusal. The
  // descriptor stores a pointer to the SID, which therefore must not be freed before the checks
  // are done.
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, administrators, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(frame::only_administrators_may_change(&open, false));
  EXPECT_FALSE(frame::only_administrators_may_change(&open, true));
  ::LocalFree(administrators);
}

TEST(ServiceSetup, EveryFolderFromTheProgramUpToProgramFilesIsLookedAt) {
  const std::vector<std::wstring> folders = {L"C:\\Program Files", L"C:\\Program Files (x86)"};
  const std::wstring program = L"C:\\Program Files\\Vendor\\Tessarine\\tessarine-x64.exe";
  // The expected order of reading: the file first, then its folders upwards, ending with Program
  // Files itself.
  const std::vector<std::wstring> chain = {program, L"C:\\Program Files\\Vendor\\Tessarine",
                                           L"C:\\Program Files\\Vendor", L"C:\\Program Files"};
  // Each one in turn open to users: refused; all locked: allowed. A descriptor that cannot be read refuses.
  for (size_t open = 0; open <= chain.size() + 1; ++open) {
    // With four entries in chain, open from 0 to 3 gives users the right to modify that entry, 4
    // matches none so that all are locked, and 5 makes the second read fail.
    SCOPED_TRACE(open);
    std::vector<std::wstring> asked;
    const auto read = [&](const std::wstring& path) -> PSECURITY_DESCRIPTOR {
      asked.push_back(path);
      const size_t at = asked.size() - 1;
      // The second read fails, not the first, which shows that an unreadable folder refuses even
      // after the file itself has passed.
      if (open == chain.size() + 1 && at == 1) return nullptr;  // unreadable
      return descriptor_of(at == open ? L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)" : k_installed_sddl);
    };
    const bool allowed = frame::program_safe_for_service(program, folders, read);
    EXPECT_EQ(allowed, open == chain.size());
    // The whole order is compared only on success, since a refusal ends the walk early: with open
    // at 0 just one path is read.
    if (allowed) EXPECT_EQ(asked, chain);
  }
  // Outside Program Files nothing is read and nothing allowed.
  int reads = 0;
  // The counter proves that the path is refused by its text before the reader is called.
  EXPECT_FALSE(frame::program_safe_for_service(L"C:\\Users\\me\\tessarine-x64.exe", folders,
                                               [&](const std::wstring&) -> PSECURITY_DESCRIPTOR {
                                                 ++reads;
                                                 return descriptor_of(k_installed_sddl);
                                               }));
  EXPECT_EQ(reads, 0);
}

TEST(ServiceSetup, AProgramThatUsersMayChangeIsNotMadeTheService) {
  // A folder of this process alone under Program Files, made by the user (as some programs make one for their
  // users): it lies inside Program Files, but its owner is not an administrator.
  const std::vector<std::wstring> folders = frame::program_files_folders();
  ASSERT_FALSE(folders.empty());
  const std::wstring dir = folders[0] + L"\\TessarineUserFolder" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring program = dir + L"\\tessarine-x64.exe";
  // A folder left by an earlier process with the same id is accepted.
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  HANDLE file = ::CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  // Establishes that the path check passes, so the refusal below has to come from the rights on
  // the file and its folders.
  ASSERT_TRUE(frame::path_inside_folders(program, folders));

  std::wstring printed;
  const auto print = [&printed](const std::wstring& text) { printed += text; };
  // The reader is left at its default, so the real descriptors of the new file and folder are
  // judged.
  EXPECT_FALSE(frame::install_service(program, print));
  EXPECT_NE(printed.find(L"may be changed by users other than administrators"), std::wstring::npos)
      << testing::PrintToString(printed);
  // Holds only on a machine where the service was not installed before the test.
  EXPECT_FALSE(frame::service_installed(print));
  // Takes the service away again if the refusal did not work. The checks above are EXPECT and not
  // ASSERT, so this and the deletion of the file and folder still run after a failure.
  if (frame::service_installed(print)) frame::remove_service(print, 5);
  ::DeleteFileW(program.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

TEST(ServiceSetup, TheSystemsProgramFilesFolders) {
  std::vector<std::wstring> folders = frame::program_files_folders();
  // Two entries, in the order in which program_files_folders asks for them; the comparisons below
  // ignore case.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(CompareStringOrdinal(folders[0].c_str(), -1, L"C:\\Program Files", -1, TRUE), CSTR_EQUAL);
  EXPECT_EQ(CompareStringOrdinal(folders[1].c_str(), -1, L"C:\\Program Files (x86)", -1, TRUE), CSTR_EQUAL);
}

TEST(ServiceSetup, TheStopWaitIsBounded) {
  struct wait_case {
    const char* name;
    DWORD first;
    int pending_polls;  // polls answering STOP_PENDING before STOPPED; -1: pending for ever
    bool query_fails;
    DWORD last;
    int sleeps;
    std::wstring printed;
  };
  // With pending_polls at 2, the first two polls answer STOP_PENDING and print a dot each, and the
  // third answers STOPPED without one: three sleeps, two dots. The case that never stops uses up
  // all 30 polls.
  const wait_case cases[] = {
      {"stopped at once", SERVICE_STOPPED, 0, false, SERVICE_STOPPED, 0, L""},
      {"stops after three polls", SERVICE_STOP_PENDING, 2, false, SERVICE_STOPPED, 3, L".."},
      {"never stops", SERVICE_STOP_PENDING, -1, false, SERVICE_STOP_PENDING, 30, std::wstring(30, L'.')},
      {"status unreadable", SERVICE_STOP_PENDING, -1, true, SERVICE_STOP_PENDING, 1, L""},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    int sleeps = 0, polls = 0;
    std::wstring printed;
    const DWORD last = frame::wait_while_stopping(
        c.first,
        [&](DWORD& state) {
          // The state is left untouched, so the wait returns the first one; one sleep is counted
          // because sleeping comes before asking.
          if (c.query_fails) return false;
          // A negative pending_polls short-circuits the test, so the state stays STOP_PENDING
          // however often it is asked.
          state = c.pending_polls < 0 || polls++ < c.pending_polls ? SERVICE_STOP_PENDING : SERVICE_STOPPED;
          return true;
        },
        [&sleeps] { ++sleeps; }, 30, [&printed](const std::wstring& t) { printed += t; });
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(printed, c.printed);
  }
}

}  // namespace
