#include "setup/removal.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "frame/app_paths.h"
#include "frame/text_util.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/registration.h"
#include "setup/shortcuts.h"
#include "testing/setup/setup_fakes.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/registry.h"

namespace setup {
namespace {

using setup_test::fake_system;
using setup_test::recording_reporter;

// A process's view of its folders: what the test gives, and nothing else.
class folder_view : public Isystem_folders {
 public:
  std::wstring environment(const wchar_t* name) override { return find(environment_values, name); }
  std::wstring current_version_64(const wchar_t* value) override { return find(registry, value); }
  std::wstring shell_folder(int csidl) override { return shell.count(csidl) ? shell[csidl] : std::wstring(); }
  std::wstring known_folder(const GUID& id) override {
    for (const auto& [known_id, path] : known)
      if (IsEqualGUID(known_id, id)) return path;
    return {};
  }
  std::map<std::wstring, std::wstring> environment_values;
  std::map<std::wstring, std::wstring> registry;
  std::map<int, std::wstring> shell;
  std::vector<std::pair<GUID, std::wstring>> known;

 private:
  static std::wstring find(const std::map<std::wstring, std::wstring>& values, const wchar_t* name) {
    const auto it = values.find(name);
    return it == values.end() ? std::wstring() : it->second;
  }
};

TEST(Removal, OnlyTheDefaultFolderGoesWhole) {
  removal_facts facts;
  facts.default_dir = L"C:\\Users\\Ann\\AppData\\Roaming\\Tessarine";
  facts.protected_dirs = {L"C:\\Users\\Ann", L"C:\\Users\\Ann\\Desktop", L"C:\\Users\\Ann\\Documents", L"C:\\Windows",
                          L"C:\\Program Files"};
  struct Case {
    const wchar_t* dir;
    removal_scope scope;
  } cases[] = {
      {L"C:\\Users\\Ann\\AppData\\Roaming\\Tessarine", removal_scope::whole_tree},
      {L"c:\\users\\ann\\appdata\\roaming\\tessarine\\", removal_scope::whole_tree},
      // A folder of the product's name may be the user's own (-i names one that exists): only what the
      // installation wrote goes.
      {L"D:\\Apps\\Tessarine", removal_scope::product_files},
      {L"C:\\Users\\Ann\\Documents\\tessarine", removal_scope::product_files},
      {L"D:\\Apps", removal_scope::product_files},  // a folder -i or App Paths named
      {L"D:\\Tessarine2", removal_scope::product_files},
      {L"D:\\", removal_scope::product_files_keep_folder},
      {L"C:\\Users\\Ann", removal_scope::product_files_keep_folder},
      {L"C:\\Users\\Ann\\Desktop\\", removal_scope::product_files_keep_folder},
      {L"C:\\Users\\Ann\\Documents", removal_scope::product_files_keep_folder},
      {L"C:\\windows", removal_scope::product_files_keep_folder},
      {L"C:\\Program Files", removal_scope::product_files_keep_folder},
      {L"", removal_scope::product_files_keep_folder},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plan_removal(c.dir, facts), c.scope) << testing::PrintToString(std::wstring(c.dir));
}

TEST(Removal, TheUsersKnownFoldersAndEveryProgramFilesFolderStayEvenEmpty) {
  const removal_facts facts = system_removal_facts();
  EXPECT_EQ(facts.default_dir, default_install_dir());
  // The user's known folders as the shell names them, and the Program Files folders of this process's view.
  std::vector<std::wstring> expected;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Downloads, &FOLDERID_Music, &FOLDERID_Pictures, &FOLDERID_Videos,
                                  &FOLDERID_Favorites, &FOLDERID_StartMenu, &FOLDERID_Programs, &FOLDERID_Documents,
                                  &FOLDERID_Desktop, &FOLDERID_Profile, &FOLDERID_ProgramFiles,
                                  &FOLDERID_ProgramFilesX86}) {
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path) expected.push_back(path);
    ::CoTaskMemFree(path);
  }
  wchar_t w6432[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"ProgramW6432", w6432, MAX_PATH)) expected.push_back(w6432);
  ASSERT_GE(expected.size(), 12u);
  for (const std::wstring& dir : expected) {
    SCOPED_TRACE(testing::PrintToString(dir));
    EXPECT_EQ(plan_removal(dir, facts), removal_scope::product_files_keep_folder);
  }
  // A 32-bit remover on a 64-bit system is shown the x86 folder as its "Program Files": only the environment or
  // only the registry's 64-bit view may name the 64-bit one, and each is enough.
  struct Case {
    const char* name;
    bool environment;
    bool registry;
  } cases[] = {{"the environment names it", true, false}, {"the registry names it", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_view x86;
    x86.shell[CSIDL_PROGRAM_FILES] = x86.shell[CSIDL_PROGRAM_FILESX86] = L"C:\\Program Files (x86)";
    x86.environment_values[L"ProgramFiles"] = x86.environment_values[L"ProgramFiles(x86)"] = L"C:\\Program Files (x86)";
    if (c.environment) x86.environment_values[L"ProgramW6432"] = L"C:\\Program Files";
    if (c.registry) x86.registry[L"ProgramFilesDir"] = L"C:\\Program Files";
    const removal_facts seen = system_removal_facts(x86);
    for (const wchar_t* dir : {L"C:\\Program Files", L"C:\\Program Files (x86)", L"c:\\program files\\"})
      EXPECT_EQ(plan_removal(dir, seen), removal_scope::product_files_keep_folder)
          << testing::PrintToString(std::wstring(dir));
  }
  // An empty known folder that -i names keeps itself: the removal's own list of known folders has it.
  folder_view user;
  const std::wstring documents = test_support::make_scratch_subdir(L"Documents");
  const std::wstring downloads = test_support::make_scratch_subdir(L"Downloads");
  user.shell[CSIDL_PERSONAL] = documents;
  user.known.push_back({FOLDERID_Downloads, downloads});
  const removal_facts seen = system_removal_facts(user);
  for (const std::wstring& dir : {documents, downloads}) {
    SCOPED_TRACE(testing::PrintToString(dir));
    EXPECT_TRUE(remove_install_folder(dir, plan_removal(dir, seen)).empty());
    EXPECT_TRUE(is_folder(dir));
  }
}

// A folder with what an installation leaves (and its record), and the user's own file when asked.
std::wstring installed_folder(const std::wstring& name, bool user_file) {
  const std::wstring dir = test_support::make_scratch_subdir(L"installed") + L"\\" + name;
  EXPECT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
  EXPECT_TRUE(::CreateDirectoryW((dir + L"\\licenses").c_str(), nullptr));
  for (const wchar_t* file : {L"\\tessarine-x64.exe", L"\\remover.exe", L"\\licenses\\CURL"})
    EXPECT_TRUE(test_support::write_file(dir + file, "x"));
  EXPECT_TRUE(::SetFileAttributesW((dir + L"\\remover.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  setup_test::write_record(dir, {k_main_exe_x64, k_remover_exe, L"licenses\\CURL"});
  if (user_file) {
    EXPECT_TRUE(test_support::write_file(dir + L"\\notes.txt", "mine"));
  }
  return dir;
}

TEST(Removal, AnInstallFolderLosesWhatItsScopeAllows) {
  struct Case {
    const char* name;
    removal_scope scope;
    bool user_file;
    bool folder_stays;
  } cases[] = {
      {"whole tree", removal_scope::whole_tree, true, false},
      {"product files beside the user's", removal_scope::product_files, true, true},
      {"product files alone", removal_scope::product_files, false, false},
      {"a folder that stays", removal_scope::product_files_keep_folder, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir = installed_folder(L"Tessarine", c.user_file);
    EXPECT_TRUE(remove_install_folder(dir, c.scope).empty());
    EXPECT_EQ(path_exists(dir), c.folder_stays);
    for (const wchar_t* file : {L"\\tessarine-x64.exe", L"\\remover.exe", L"\\licenses"})
      EXPECT_FALSE(path_exists(dir + file));
    if (c.folder_stays && c.user_file) {
      EXPECT_TRUE(path_exists(dir + L"\\notes.txt"));
    }
  }
  EXPECT_TRUE(remove_install_folder(L"C:\\no such folder", removal_scope::whole_tree).empty());
}

TEST(Removal, OnlyWhatTheRecordSaysWasWrittenGoes) {
  // -i named another program's folder, or Documents: what is not the product's stays. With a record, that is each
  // file it lists while the file is still as written; without one (an install made before the record existed),
  // only the main programs go, and only when their version resource is the product's, since neither a licence text
  // nor a "remover.exe" nor a main program's name shows whose the file is.
  const std::wstring stub = setup_test::main_program_stub();
  std::string product_main;
  ASSERT_TRUE(test_support::read_file(stub, product_main));
  enum record_kind { recorded, without_sums, none };
  struct Case {
    const char* name;
    record_kind record;
    const char* changed;    // a recorded file changed after the installation wrote it, or null
    std::string main;       // what "tessarine-x64.exe" holds when it is not the recorded file (empty: it is)
    std::vector<const wchar_t*> gone;
    std::vector<const wchar_t*> stay;
  } cases[] = {
      {"recorded", recorded, nullptr, "", {L"tessarine-x64.exe", L"licenses\\CURL", L"remover.exe",
       L"tessarine-install.txt"}, {L"licenses\\OPENSSL", L"tessarine.exe"}},
      {"recorded, changed since", recorded, "licenses\\CURL", "", {L"tessarine-x64.exe", L"remover.exe"},
       {L"licenses\\CURL", L"licenses\\OPENSSL", L"tessarine.exe"}},
      {"older install", none, nullptr, product_main, {L"tessarine-x64.exe"},
       {L"licenses\\CURL", L"licenses\\OPENSSL", L"remover.exe", L"tessarine.exe"}},
      {"the user's files of the main programs' names, no record", none, nullptr, "MZ the user's own program", {},
       {L"tessarine-x64.exe", L"tessarine.exe", L"licenses\\CURL", L"remover.exe"}},
      {"an older installer's record, the product's program", without_sums, nullptr, product_main,
       {L"tessarine-x64.exe"}, {L"tessarine.exe"}},
      {"an older installer's record, another program since", without_sums, nullptr, "MZ the user's own program", {},
       {L"tessarine-x64.exe", L"tessarine.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir = installed_folder(L"Apps", false);
    ASSERT_TRUE(test_support::write_file(dir + L"\\licenses\\OPENSSL", "OPENSSL"));
    // A file of the user's that bears the x86 main program's name, which the x64 installation never wrote.
    ASSERT_TRUE(test_support::write_file(dir + L"\\tessarine.exe", "MZ the user's own tessarine.exe"));
    if (!c.main.empty()) {
      ASSERT_TRUE(test_support::write_file(dir + L"\\tessarine-x64.exe", c.main));
    }
    if (c.record == none) {
      ASSERT_TRUE(::DeleteFileW(record_path(dir).c_str()));
    } else if (c.record == without_sums) {
      ASSERT_TRUE(test_support::write_file(record_path(dir), "Tessarine install record 1\r\nmade-folder\r\n"
                                                             "file tessarine-x64.exe\r\nfile remover.exe\r\n"));
    }
    if (c.changed) {
      ASSERT_TRUE(test_support::write_file(join_path(dir, frame::from_utf8(c.changed)), "changed by the user"));
    }
    EXPECT_TRUE(remove_install_folder(dir, removal_scope::product_files).empty());
    for (const wchar_t* name : c.gone) EXPECT_FALSE(path_exists(join_path(dir, name))) << testing::PrintToString(name);
    for (const wchar_t* name : c.stay) EXPECT_TRUE(path_exists(join_path(dir, name))) << testing::PrintToString(name);
  }
}

TEST(Removal, ARecordReachesNothingOutsideItsFolder) {
  // A damaged or altered record: paths that lead out of the folder, and lines of a later version, are passed over.
  const std::wstring dir = installed_folder(L"Apps", false);
  const std::wstring parent = dir.substr(0, dir.rfind(L'\\'));
  const std::wstring outside = parent + L"\\outside.txt";
  ASSERT_TRUE(test_support::write_file(outside, "theirs"));
  const std::string record = "Tessarine install record 1\r\nmade-folder\r\nfile ..\\outside.txt\r\nfile " +
                             frame::to_utf8(outside) + "\r\nfolder ..\r\nsomething-new licenses\\CURL\r\n";
  ASSERT_TRUE(test_support::write_file(dir + L"\\" + k_record_file, record));
  EXPECT_TRUE(remove_install_folder(dir, removal_scope::product_files).empty());
  EXPECT_TRUE(path_exists(outside));
  EXPECT_TRUE(path_exists(dir + L"\\licenses\\CURL")) << "not recorded";
  EXPECT_TRUE(path_exists(dir + L"\\tessarine-x64.exe")) << "not recorded";
  EXPECT_TRUE(path_exists(dir + L"\\remover.exe")) << "neither recorded nor the product's by its version";
  EXPECT_FALSE(path_exists(dir + L"\\" + k_record_file));
}

TEST(Removal, ARecordedPathThroughALinkIsRefusedEvenWithTheRightSum) {
  // Others may make a junction inside an install folder they can change, and write the record: the file it leads
  // to is the user's, even when the record has its very size and digest.
  const std::wstring dir = installed_folder(L"Apps", false);
  const std::wstring link = dir + L"\\link";
  const std::wstring letter = link + L"\\letter.txt";
  ASSERT_TRUE(::CreateDirectoryW(link.c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(letter, "the user's letter"));
  fake_system system;
  system.reparse_points = {{link, IO_REPARSE_TAG_MOUNT_POINT}};
  install_record record;
  ASSERT_EQ(read_install_record(dir, record), record_state::ours);
  record.add_folder(L"link");
  record.add_file(L"link\\letter.txt");
  file_sum sum;
  ASSERT_TRUE(sum_of_file(letter, sum));
  record.add_sum(L"link\\letter.txt", sum);
  ASSERT_TRUE(write_install_record(dir, record));

  EXPECT_TRUE(remove_install_folder(dir, removal_scope::product_files, &system).empty());
  std::string bytes;
  EXPECT_TRUE(test_support::read_file(letter, bytes));
  EXPECT_EQ(bytes, "the user's letter");
  EXPECT_FALSE(path_exists(dir + L"\\tessarine-x64.exe"));

  // A reparse point that redirects nothing (a deduplicated file, a cloud placeholder) is the file itself: it goes.
  // Opened as a reparse point it shows other bytes than its data (here: the stub's), so it is read as any program
  // reads it.
  const std::wstring stub = test_support::make_scratch_subdir(L"stub") + L"\\reparse data";
  ASSERT_TRUE(test_support::write_file(stub, "the reparse point's own bytes"));
  // Installed (and recorded) before the reparse points stand in.
  const std::map<DWORD, std::wstring> folders = {{IO_REPARSE_TAG_DEDUP, installed_folder(L"Apps", false)},
                                                 {IO_REPARSE_TAG_CLOUD_1, installed_folder(L"Apps", false)}};
  set_sum_open([stub](const std::wstring& path, DWORD flags) {
    const std::wstring opened = (flags & FILE_FLAG_OPEN_REPARSE_POINT) && path.find(L"CURL") != std::wstring::npos
                                    ? stub
                                    : path;
    return ::CreateFileW(opened.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         flags & ~FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  });
  for (const auto& [tag, other] : folders) {
    fake_system plain;
    plain.reparse_points = {{other + L"\\licenses", tag}, {other + L"\\licenses\\CURL", tag}};
    EXPECT_TRUE(remove_install_folder(other, removal_scope::product_files, &plain).empty());
    EXPECT_FALSE(path_exists(other + L"\\licenses\\CURL")) << std::hex << tag;
    EXPECT_FALSE(path_exists(other)) << std::hex << tag;
  }
  set_sum_open({});
}

TEST(Removal, AHeldFileKeepsItsFolderAndIsReported) {
  const std::wstring tree = installed_folder(L"Tessarine", false);
  win::unique_handle held(::CreateFileW((tree + L"\\licenses\\CURL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(remove_install_folder(tree, removal_scope::whole_tree), (std::vector<std::wstring>{tree + L"\\licenses"}));
  EXPECT_TRUE(path_exists(tree + L"\\licenses\\CURL"));
  EXPECT_FALSE(path_exists(tree + L"\\tessarine-x64.exe"));
  EXPECT_TRUE(path_exists(tree + L"\\remover.exe")) << "the remover stays with what it could not remove";

  const std::wstring files = installed_folder(L"Apps", false);
  win::unique_handle held_exe(::CreateFileW((files + L"\\tessarine-x64.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held_exe);
  EXPECT_EQ(remove_install_folder(files, removal_scope::product_files),
            (std::vector<std::wstring>{files + L"\\tessarine-x64.exe"}));
  EXPECT_TRUE(path_exists(files));
  EXPECT_TRUE(path_exists(files + L"\\remover.exe"));
}

class RemovalJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    dir_ = installed_folder(L"Tessarine", false);
    facts_.default_dir = test_support::make_scratch_subdir(L"data");
    ASSERT_TRUE(::CreateDirectoryW((facts_.default_dir + L"\\cache").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(facts_.default_dir + L"\\cache\\desk.cache", "boxes"));
    links_ = links_in(system_.programs, system_.desktop);
    create_shortcuts(links_, dir_ + L"\\tessarine-x64.exe", dir_ + L"\\remover.exe");
    ASSERT_TRUE(path_exists(links_.menu_uninstall));
    win::reg_key k;
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, k_uninstall_key) && k.set_string(L"DisplayName", L"Tessarine"));
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, frame::k_app_paths_key) && k.set_string(L"Path", dir_));
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, k_run_key) && k.set_string(k_run_value, boot_command(main())) &&
                k.set_string(k_quick_run_value, boot_command(main()) + L" -mquick") &&
                k.set_string(L"Other", L"kept"));
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, std::wstring(k_product_key) + L"\\config") && k.set_dword(L"dclick", 1));
  }

  removal_report run() {
    reports_ = recording_reporter();
    return removal_job(dir_, facts_, system_, reports_).run();
  }

  static bool key_exists(const std::wstring& key) {
    win::reg_key k;
    return k.open(HKEY_CURRENT_USER, key, KEY_READ);
  }
  std::wstring main() const { return dir_ + L"\\tessarine-x64.exe"; }
  static std::wstring run_value(const wchar_t* name) {
    win::reg_key k;
    std::wstring value;
    if (!k.open(HKEY_CURRENT_USER, k_run_key, KEY_READ) || !k.query_string(name, value)) return L"<missing>";
    return value;
  }
  static bool run_value_exists(const wchar_t* name) {
    win::reg_key k;
    return k.open(HKEY_CURRENT_USER, k_run_key, KEY_READ) && k.has_value(name);
  }

  win::com_init com_;
  fake_system system_;
  recording_reporter reports_;
  removal_facts facts_;
  std::wstring dir_;
  product_links links_;
};

TEST_F(RemovalJob, RemovesFoldersLinksAndRegistryAndReportsInOrder) {
  const removal_report report = run();
  EXPECT_TRUE(report.complete()) << testing::PrintToString(report.text());
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_finished}));
  EXPECT_EQ(reports_.progress_values, (std::vector<int>{10, 50, 60, 70, 100}));
  EXPECT_FALSE(path_exists(dir_));
  EXPECT_FALSE(path_exists(facts_.default_dir));
  for (const std::wstring& link : {links_.menu_program, links_.menu_uninstall, links_.menu_folder, links_.desktop_program})
    EXPECT_FALSE(path_exists(link)) << testing::PrintToString(link);
  EXPECT_FALSE(key_exists(k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  EXPECT_FALSE(key_exists(k_product_key));
  EXPECT_FALSE(run_value_exists(k_run_value));
  EXPECT_FALSE(run_value_exists(k_quick_run_value));
  EXPECT_TRUE(run_value_exists(L"Other"));
  EXPECT_EQ(system_.closed, (std::vector<std::wstring>{dir_}));
  EXPECT_EQ(system_.pages, (std::vector<std::wstring>{frame::make_site_url(L"remover")}));
  EXPECT_EQ(system_.task_deletions, 1);
  EXPECT_TRUE(system_.service_removals.empty()) << "no service: no elevated start";
}

TEST_F(RemovalJob, OnlyLinksToTheInstalledProgramGoAndTheMenuFolderOnlyWhenEmpty) {
  // The user's own file in the Start menu's folder, and a desktop link of the product's name to another program.
  const std::wstring other = test_support::make_scratch_subdir(L"other") + L"\\other.exe";
  ASSERT_TRUE(test_support::write_file(other, "MZ another program"));
  ASSERT_TRUE(test_support::write_file(links_.menu_folder + L"\\mine.txt", "mine"));
  ASSERT_TRUE(::DeleteFileW(links_.desktop_program.c_str()));
  ASSERT_TRUE(create_shortcut(links_.desktop_program, other));
  EXPECT_TRUE(run().complete());
  EXPECT_FALSE(path_exists(links_.menu_program));
  EXPECT_FALSE(path_exists(links_.menu_uninstall));
  EXPECT_TRUE(path_exists(links_.menu_folder + L"\\mine.txt"));
  EXPECT_TRUE(link_points_at(links_.desktop_program, other));
}

TEST_F(RemovalJob, ACopyInAnotherFolderThanTheRegisteredOneTakesOnlyItself) {
  // The registered installation keeps its data, service, entries and settings.
  facts_.registered_dir = installed_folder(L"Registered", false);
  system_.service = true;
  system_.service_program = facts_.registered_dir + L"\\tessarine-x64.exe";
  EXPECT_TRUE(run().complete());
  EXPECT_FALSE(path_exists(dir_ + L"\\tessarine-x64.exe"));
  EXPECT_FALSE(path_exists(links_.menu_program)) << "the copy's own link";
  EXPECT_TRUE(path_exists(facts_.registered_dir + L"\\tessarine-x64.exe"));
  EXPECT_TRUE(path_exists(facts_.default_dir + L"\\cache\\desk.cache"));
  EXPECT_TRUE(system_.service_removals.empty());
  EXPECT_TRUE(key_exists(k_uninstall_key));
  EXPECT_TRUE(key_exists(frame::k_app_paths_key));
  EXPECT_TRUE(key_exists(k_product_key));
  EXPECT_TRUE(run_value_exists(k_run_value));
  EXPECT_EQ(system_.task_deletions, 0);
}

TEST_F(RemovalJob, OnlyTheLogonStartsOfTheRemovedCopyGoAndTheRegisteredProgramsComeBack) {
  // The program writes them with its own path, so they name whichever copy changed them last.
  const std::wstring elsewhere = installed_folder(L"Elsewhere", false) + L"\\tessarine-x64.exe";
  struct Case {
    const char* name;
    bool another_registered;  // the removed folder is a copy beside the registered installation
    std::wstring run_before;  // "Tessarine" before the removal (the quick box's names the removed copy)
    std::wstring run_after;
    std::wstring quick_after;
  } cases[] = {
      {"the registered installation", false, boot_command(L"<removed>"), L"<missing>", L"<missing>"},
      {"the registered installation, another copy started last", false, boot_command(elsewhere),
       boot_command(elsewhere), L"<missing>"},
      {"a copy", true, boot_command(L"<removed>"), boot_command(L"<registered>"),
       boot_command(L"<registered>") + L" -mquick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    facts_.registered_dir.clear();
    if (c.another_registered) facts_.registered_dir = installed_folder(L"Registered", false);
    const std::wstring registered_main = facts_.registered_dir + L"\\tessarine-x64.exe";
    win::reg_key k;
    auto expected = [&](std::wstring value) {
      for (const auto& [mark, path] : {std::pair<std::wstring, std::wstring>{L"<registered>", registered_main},
                                       std::pair<std::wstring, std::wstring>{L"<removed>", main()}}) {
        const size_t at = value.find(mark);
        if (at != std::wstring::npos) value.replace(at, mark.size(), path);
      }
      return value;
    };
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, k_run_key) && k.set_string(k_run_value, expected(c.run_before)));
    EXPECT_TRUE(run().complete());
    EXPECT_EQ(run_value(k_run_value), expected(c.run_after));
    EXPECT_EQ(run_value(k_quick_run_value), expected(c.quick_after));
    EXPECT_EQ(run_value(L"Other"), L"kept");
  }
}

TEST_F(RemovalJob, TheServiceAndTheTaskGoOnlyWhenTheyStartThisCopy) {
  // Whichever copy of the program made them (another installation, another user's) is the one they start: only
  // this copy's are removed, the service by the installed program, elevated.
  const std::wstring other = installed_folder(L"Other", false) + L"\\tessarine-x64.exe";
  enum starts { this_copy, another, gone, not_known };
  struct Case {
    const char* name;
    bool service;
    starts program;  // what the service and the task start (the service's program may not be known)
    bool removed;    // by this copy's program, elevated
    int task_deletions;
    std::vector<std::wstring> left;
  } cases[] = {
      {"this copy's", true, this_copy, true, 1, {}},
      {"another installation's", true, another, false, 0, {}},
      {"a task of a program that is gone", false, gone, false, 1, {}},
      // Not known to be another's, nor removed: named as staying, without asking for elevation.
      {"a service whose program cannot be read", true, not_known, false, 1, {k_service_key_name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::wstring program = c.program == this_copy ? main()
                                 : c.program == another ? other
                                 : c.program == gone    ? dir_ + L"\\gone\\tessarine-x64.exe"
                                                        : L"";
    system_.service = c.service;
    system_.service_program = program;
    system_.task_program = program;
    system_.service_removals.clear();
    system_.task_deletions = 0;
    const std::vector<std::wstring> removals = c.removed ? std::vector<std::wstring>{main()} : std::vector<std::wstring>{};
    const removal_report report = run();
    EXPECT_EQ(system_.service_removals, removals);
    EXPECT_EQ(system_.task_deletions, c.task_deletions);
    EXPECT_EQ(report.left, c.left);
    EXPECT_FALSE(path_exists(main())) << "the program goes whatever the service is";
  }
}

TEST_F(RemovalJob, NothingInstalledIsNoFailure) {
  ASSERT_TRUE(run().complete());
  const removal_report again = run();
  EXPECT_TRUE(again.complete()) << testing::PrintToString(again.text());
  EXPECT_EQ(reports_.progress_values.back(), 100);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_finished}));
}

TEST_F(RemovalJob, WhatStayedIsReportedAndTheRemovalCanBeRunAgain) {
  win::unique_handle held(::CreateFileW((dir_ + L"\\licenses\\CURL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const removal_report report = run();
  EXPECT_EQ(report.left, (std::vector<std::wstring>{dir_ + L"\\licenses\\CURL"}));
  EXPECT_EQ(report.text(), dir_ + L"\\licenses\\CURL");
  EXPECT_TRUE(report.can_run_again);
  EXPECT_EQ(reports_.progress_values.back(), 100);
  // The remover, its Uninstall entry and the App Paths entry it finds the folder by stay; the rest goes.
  EXPECT_TRUE(path_exists(dir_ + L"\\remover.exe"));
  EXPECT_TRUE(key_exists(k_uninstall_key));
  EXPECT_TRUE(key_exists(frame::k_app_paths_key));
  EXPECT_FALSE(path_exists(dir_ + L"\\tessarine-x64.exe"));
  EXPECT_FALSE(path_exists(facts_.default_dir));
  EXPECT_FALSE(run_value_exists(k_run_value));
  EXPECT_FALSE(path_exists(links_.desktop_program));

  // Run again once the file is free: everything goes.
  held.reset();
  const removal_report again = run();
  EXPECT_TRUE(again.complete()) << testing::PrintToString(again.text());
  EXPECT_FALSE(again.can_run_again);
  EXPECT_FALSE(path_exists(dir_));
  EXPECT_FALSE(key_exists(k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
}

TEST_F(RemovalJob, ARemoverThatCannotGoNowStaysWithItsEntriesUntilItIsGone) {
  // The first remover of a silent removal runs from the folder while its copy works; from another drive than the
  // temporary folder it can neither be deleted nor moved away (a file held without delete sharing is the same).
  // Whether it is deleted once it has ended is not known yet: it counts as staying, and so do the entries that
  // find it (the finisher deletes them with it).
  for (bool arranged : {true, false}) {
    SCOPED_TRACE(arranged ? "deleted once it has ended" : "nothing arranged");
    SetUp();
    system_.deletes_after_exit = arranged;
    system_.deletions_after_exit.clear();
    const std::wstring remover = dir_ + L"\\remover.exe";
    ASSERT_TRUE(::SetFileAttributesW(remover.c_str(), FILE_ATTRIBUTE_NORMAL));
    win::unique_handle running(
        ::CreateFileW(remover.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(running);
    const removal_report report = run();
    EXPECT_EQ(system_.deletions_after_exit, (std::vector<std::wstring>{remover + L" | " + dir_}));
    EXPECT_TRUE(path_exists(remover));
    EXPECT_FALSE(path_exists(dir_ + L"\\tessarine-x64.exe"));
    EXPECT_EQ(report.left, (std::vector<std::wstring>{remover}));
    EXPECT_TRUE(report.can_run_again);
    EXPECT_TRUE(key_exists(k_uninstall_key));
    EXPECT_TRUE(key_exists(frame::k_app_paths_key));
    running.reset();
  }
}

TEST_F(RemovalJob, WhatIsNotKnownToBeGoneCountsAsStaying) {
  win::unique_handle held;
  auto text = [this] { return dir_ + L"\\licenses\\CURL"; };
  auto record = [this] { return record_path(dir_); };
  auto named = [](const wchar_t* name) { return [name] { return std::wstring(name); }; };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<std::wstring()> left;
    bool program_stays;
    bool can_run_again;
  } cases[] = {
      // The program stays with the service: it is what removes the service when the removal is run again.
      {"a service removal declined",
       [&] {
         system_.service = true;
         system_.service_program = main();
         system_.service_removal_works = false;
       },
       named(k_service_key_name), true, true},
      // Without its program nothing can remove the service: it is named, and the rest goes.
      {"a service whose program is gone",
       [&] {
         system_.service = true;
         system_.service_program = main();
         ASSERT_TRUE(::DeleteFileW((dir_ + L"\\tessarine-x64.exe").c_str()));
       },
       named(k_service_key_name), false, false},
      {"a scheduled task not deleted", [&] { system_.task_deletion_works = false; }, named(k_task_name_shown), false,
       false},
      // Another program holds the record just now: what it lists is not known.
      {"a record held by another program",
       [&] {
         held.reset(::CreateFileW(record_path(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(held);
       },
       record, true, true},
      // Another program writes a recorded file just now (it lets others delete it): whether it is still the file the
      // installation wrote is not known.
      {"a recorded file held for writing",
       [&] {
         held.reset(::CreateFileW(text().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(held);
       },
       text, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    system_.service = false;
    system_.service_removal_works = true;
    system_.task_deletion_works = true;
    c.prepare();
    const removal_report report = run();
    held.reset();
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.left, (std::vector<std::wstring>{c.left()}));
    EXPECT_EQ(path_exists(dir_ + L"\\tessarine-x64.exe"), c.program_stays);
    EXPECT_EQ(report.can_run_again, c.can_run_again);
    EXPECT_EQ(key_exists(k_uninstall_key), c.can_run_again);
    EXPECT_EQ(path_exists(dir_ + L"\\remover.exe"), c.can_run_again);
  }
}

TEST_F(RemovalJob, ANamedFolderIsRemovedOrRefusedNeverTakenForTheRegisteredOne) {
  // -i, or the folder of the remover that started the copy: a typo, a copy that is gone already, a folder without
  // the program. The registered installation keeps everything, and the refusal is its own status.
  const std::wstring empty = test_support::make_scratch_subdir(L"empty");
  struct Case {
    const char* name;
    std::wstring folder;
    int refused;
  } cases[] = {
      {"not there", dir_ + L" Old", status_folder_missing},
      {"a folder without the program", empty, status_not_installed},
      {"the data folder, the program being registered elsewhere", facts_.default_dir, status_not_installed},
  };
  facts_.registered_dir = dir_;
  facts_.folder_named = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording_reporter reports;
    const removal_report report = removal_job(c.folder, facts_, system_, reports).run();
    EXPECT_EQ(report.refused, c.refused);
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(reports.statuses, (std::vector<int>{status_started, c.refused, status_stopped}));
    EXPECT_TRUE(path_exists(main()));
    EXPECT_TRUE(path_exists(facts_.default_dir + L"\\cache\\desk.cache"));
    EXPECT_TRUE(path_exists(links_.desktop_program));
    EXPECT_TRUE(key_exists(k_uninstall_key));
    EXPECT_TRUE(key_exists(frame::k_app_paths_key));
    EXPECT_TRUE(key_exists(k_product_key));
    EXPECT_EQ(run_value(k_run_value), boot_command(main()));
    EXPECT_TRUE(system_.closed.empty());
    EXPECT_TRUE(system_.pages.empty());
  }
  EXPECT_TRUE(is_folder(empty));
  // The registered folder named is removed.
  EXPECT_TRUE(run().complete());
  EXPECT_FALSE(path_exists(dir_));
  EXPECT_FALSE(key_exists(k_uninstall_key));
}

TEST_F(RemovalJob, ARegisteredFolderThatCannotBeReachedIsStillTheRegisteredOne) {
  // Removing a copy while the registered installation's drive is away: only the copy goes. A registered folder
  // known to be gone (its parent answers) is no installation any more.
  struct Case {
    const char* name;
    std::wstring registered;
    bool data_stays;
  } cases[] = {
      {"its drive is away", L"Q:\\Apps\\Tessarine", true},
      {"known to be gone", test_support::make_scratch_subdir(L"apps") + L"\\Tessarine", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::wstring registered_main = c.registered + L"\\tessarine-x64.exe";
    win::reg_key k;
    ASSERT_TRUE(k.create(HKEY_CURRENT_USER, frame::k_app_paths_key) && k.set_string(L"Path", c.registered) &&
                k.set_string(L"", registered_main));
    const std::wstring data = facts_.default_dir;
    facts_ = system_removal_facts();
    facts_.default_dir = data;
    EXPECT_TRUE(run().complete());
    EXPECT_FALSE(path_exists(main()));
    EXPECT_EQ(path_exists(data + L"\\cache\\desk.cache"), c.data_stays);
    EXPECT_EQ(key_exists(k_uninstall_key), c.data_stays);
    EXPECT_EQ(key_exists(frame::k_app_paths_key), c.data_stays);
    EXPECT_EQ(key_exists(k_product_key), c.data_stays);
    // The logon start this copy wrote names the registered program again.
    EXPECT_EQ(run_value(k_run_value), c.data_stays ? boot_command(registered_main) : L"<missing>");
  }
}

TEST_F(RemovalJob, TheDataFolderStaysWithTheCopyThatUsesIt) {
  // The default folder is the main program's data folder too. While another copy is registered, removing the copy
  // installed there takes its program files only; removing the registered copy leaves a copy installed there with
  // its data.
  for (bool default_copy_removed : {true, false}) {
    SCOPED_TRACE(default_copy_removed ? "the default folder's copy removed" : "the registered copy removed");
    SetUp();
    const std::wstring other = installed_folder(L"Other", false);
    const std::wstring data = default_copy_removed ? dir_ : other;
    ASSERT_TRUE(::CreateDirectoryW((data + L"\\cache").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(data + L"\\cache\\desk.cache", "boxes"));
    facts_.default_dir = data;
    facts_.registered_dir = default_copy_removed ? other : dir_;
    EXPECT_TRUE(run().complete());
    EXPECT_FALSE(path_exists(main()));
    EXPECT_FALSE(path_exists(dir_ + L"\\remover.exe"));
    std::string boxes;
    EXPECT_TRUE(test_support::read_file(data + L"\\cache\\desk.cache", boxes));
    EXPECT_EQ(boxes, "boxes");
    EXPECT_TRUE(path_exists(other + L"\\tessarine-x64.exe"));
    EXPECT_TRUE(path_exists(other + L"\\remover.exe"));
  }
}

}  // namespace
}  // namespace setup
