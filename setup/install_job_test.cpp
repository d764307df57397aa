#include "setup/install_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/app_paths.h"
#include "setup/archive_7z.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/removal.h"
#include "setup/registration.h"
#include "setup/shortcuts.h"
#include "testing/pump.h"
#include "testing/setup/setup_fakes.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/registry.h"

namespace setup {
namespace {

using setup_test::fake_system;
using setup_test::recording_reporter;

std::wstring read_string(const std::wstring& key, const wchar_t* name) {
  win::reg_key k;
  std::wstring value;
  if (!k.open(HKEY_CURRENT_USER, key, KEY_READ) || !k.query_string(name, value)) return L"<missing>";
  return value;
}

bool key_exists(const std::wstring& key) {
  win::reg_key k;
  return k.open(HKEY_CURRENT_USER, key, KEY_READ);
}

void clear_registration() {
  for (const wchar_t* key : {k_uninstall_key, frame::k_app_paths_key, k_run_key})
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

#ifdef SETUP_FIXTURE_DIR
using setup_test::fixture;

class InstallJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    clear_registration();
    dir_ = test_support::make_scratch_subdir(L"apps") + L"\\Tessarine";
    payload_ = fixture(L"good.7z");
  }
  install_request request(bool portable = false) {
    install_request r;
    r.install_dir = dir_;
    r.portable = portable;
    r.version = L"1.0.0.1";
    r.payload = {payload_.data(), payload_.size()};
    return r;
  }
  int run(const install_request& r) {
    reports_ = recording_reporter();
    install_job job(r, system_, reports_);
    already_installed_ = job.already_installed();
    return job.run();
  }
  std::wstring main() const { return dir_ + L"\\tessarine-x64.exe"; }

  win::com_init com_;
  fake_system system_;
  recording_reporter reports_;
  std::wstring dir_;
  std::string payload_;
  bool already_installed_ = false;
};

TEST_F(InstallJob, AFirstInstallationUnpacksRegistersLinksAndStartsTheProgram) {
  EXPECT_EQ(run(request()), 0);
  EXPECT_FALSE(already_installed_);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_finished}));
  EXPECT_TRUE(setup_test::never_goes_down(reports_.progress_values));
  EXPECT_TRUE(path_exists(main()));
  EXPECT_TRUE(path_exists(dir_ + L"\\licenses\\CURL"));

  EXPECT_EQ(read_string(k_uninstall_key, L"DisplayIcon"), main());
  EXPECT_EQ(read_string(k_uninstall_key, L"DisplayVersion"), L"1.0.0.1");
  EXPECT_EQ(read_string(k_uninstall_key, L"InstallLocation"), dir_);
  EXPECT_EQ(read_string(k_uninstall_key, L"UninstallString"), L"\"" + dir_ + L"\\remover.exe\"");
  DWORD size = 0;
  win::reg_key entry;
  ASSERT_TRUE(entry.open(HKEY_CURRENT_USER, k_uninstall_key, KEY_READ));
  ASSERT_TRUE(entry.query_dword(L"EstimatedSize", size));
  EXPECT_EQ(size, folder_size(dir_) >> 10);
  EXPECT_EQ(read_string(frame::k_app_paths_key, L""), main());
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), dir_);
  EXPECT_EQ(read_string(k_run_key, k_run_value), L"\"" + main() + L"\" -fboot");

  const product_links links = links_in(system_.programs, system_.desktop);
  EXPECT_EQ(shortcut_target(links.menu_program), main());
  EXPECT_EQ(shortcut_target(links.menu_uninstall), dir_ + L"\\remover.exe");
  EXPECT_EQ(shortcut_target(links.desktop_program), main());

  EXPECT_EQ(system_.closed, (std::vector<std::wstring>{dir_}));
  EXPECT_EQ(system_.started, (std::vector<std::wstring>{main() + L" -fsetup", main() + L" -pstartService"}));
  EXPECT_EQ(system_.pages, (std::vector<std::wstring>{frame::make_site_url(L"inst")}));
  EXPECT_EQ(system_.task_deletions, 1);
}

TEST_F(InstallJob, AFirstInstallationLeavesALinkOfTheProductsNameThatLeadsElsewhere) {
  const std::wstring other = test_support::make_scratch_subdir(L"other") + L"\\other.exe";
  ASSERT_TRUE(test_support::write_file(other, "MZ another program"));
  const product_links links = links_in(system_.programs, system_.desktop);
  ASSERT_TRUE(create_shortcut(links.desktop_program, other));
  EXPECT_EQ(run(request()), 0);
  EXPECT_TRUE(link_points_at(links.desktop_program, other));
  EXPECT_EQ(shortcut_target(links.menu_program), main());
}

TEST_F(InstallJob, AnInstallationOverAnInstalledCopyMakesNoLinksAndSaysUpdate) {
  ASSERT_EQ(run(request()), 0);
  const product_links links = links_in(system_.programs, system_.desktop);
  ASSERT_TRUE(::DeleteFileW(links.desktop_program.c_str()));
  system_.pages.clear();
  EXPECT_EQ(run(request()), 0);
  EXPECT_TRUE(already_installed_);
  EXPECT_FALSE(path_exists(links.desktop_program));
  EXPECT_EQ(system_.pages, (std::vector<std::wstring>{frame::make_site_url(L"update")}));
}

TEST_F(InstallJob, APortableInstallationWritesOnlyTheRunValue) {
  EXPECT_EQ(run(request(true)), 0);
  EXPECT_TRUE(path_exists(main()));
  EXPECT_FALSE(key_exists(k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  EXPECT_EQ(read_string(k_run_key, k_run_value), L"\"" + main() + L"\" -fboot");
  EXPECT_FALSE(path_exists(links_in(system_.programs, system_.desktop).menu_folder));
  EXPECT_FALSE(path_exists(links_in(system_.programs, system_.desktop).desktop_program));
  EXPECT_EQ(system_.task_deletions, 1);
}

TEST_F(InstallJob, AnInstallationThatStopsEndsWithItsErrorThen2AndNothingRegisteredOrStarted) {
  struct Case {
    const char* name;
    std::function<void(install_request&)> prepare;
    std::vector<int> statuses;
    bool folder_made;    // whether the install folder exists afterwards
    bool copies_ended;   // running copies are ended only once the payload is known to be sound
  };
  std::string garbage = fixture(L"garbage.bin");
  std::string unsafe = fixture(L"unsafe-1.7z");
  std::string damaged = fixture(L"damaged.7z");
  win::unique_handle held;
  const Case cases[] = {
      {"no payload", [](install_request& r) { r.payload = {}; }, {8, 2}, false, false},
      {"no archive", [&](install_request& r) { r.payload = {garbage.data(), garbage.size()}; }, {0, 9, 2}, false, false},
      {"unsafe item", [&](install_request& r) { r.payload = {unsafe.data(), unsafe.size()}; }, {0, 3, 2}, false, false},
      {"damaged item", [&](install_request& r) { r.payload = {damaged.data(), damaged.size()}; }, {0, 3, 2}, false, false},
      {"a file in the folder's place",
       [](install_request& r) { ASSERT_TRUE(test_support::write_file(r.install_dir, "file")); }, {0, 4, 2}, false, false},
      // -i named it (a typo, a drive that is away): it is not made, nor is another folder taken.
      {"a folder named that is not there", [](install_request& r) { r.named_dir = r.install_dir; }, {0, 12, 2}, false,
       false},
      {"a folder path too long", [](install_request& r) { r.install_dir += L"\\" + std::wstring(260, L'x'); },
       {0, 4, 2}, false, false},
      // The folder fits, its files do not: refused before anything is ended or written.
      {"a folder of 250 characters",
       [](install_request& r) {
         const std::wstring parent = r.install_dir.substr(0, r.install_dir.rfind(L'\\'));
         r.install_dir = parent + L"\\" + std::wstring(250 - parent.size() - 1, L'x');
         ASSERT_EQ(r.install_dir.size(), 250u);
       },
       {0, 4, 2}, false, false},
      {"a file held open",
       [&](install_request& r) {
         ASSERT_TRUE(::CreateDirectoryW(r.install_dir.c_str(), nullptr));
         ASSERT_TRUE(test_support::write_file(r.install_dir + L"\\tessarine-x64.exe", "old"));
         held.reset(::CreateFileW((r.install_dir + L"\\tessarine-x64.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
       },
       {0, 5, 2}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = test_support::make_scratch_subdir(L"stops") + L"\\Tessarine";
    system_.closed.clear();
    system_.started.clear();
    system_.pages.clear();
    install_request r = request();
    c.prepare(r);
    const bool is_dir_before = is_folder(r.install_dir);
    EXPECT_EQ(run(r), c.statuses[c.statuses.size() - 2]);
    EXPECT_EQ(reports_.statuses, c.statuses);
    EXPECT_EQ(is_folder(r.install_dir), c.folder_made || is_dir_before);
    EXPECT_FALSE(key_exists(k_uninstall_key));
    EXPECT_FALSE(key_exists(frame::k_app_paths_key));
    EXPECT_EQ(read_string(k_run_key, k_run_value), L"<missing>");
    EXPECT_FALSE(path_exists(links_in(system_.programs, system_.desktop).desktop_program));
    EXPECT_TRUE(system_.started.empty());
    EXPECT_TRUE(system_.pages.empty());
    EXPECT_EQ(!system_.closed.empty(), c.copies_ended);
    held.reset();
  }
}

TEST_F(InstallJob, OneInstallationOrRemovalOfAFolderRunsAtATime) {
  // Two silent installers at once would undo each other: the second's clean-up deletes the first's staged files or
  // puts a kept copy back over a file the first swapped in, and the record written last lacks the other's sums. The
  // second one, or a removal, is told and does nothing.
  win::unique_handle hold(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  system_.hold = hold.get();
  int first = -1;
  std::thread running([this, &first] {
    recording_reporter reports;
    first = install_job(request(), system_, reports).run();
  });
  struct let_go {
    HANDLE event;
    std::thread& thread;
    ~let_go() {
      ::SetEvent(event);
      if (thread.joinable()) thread.join();
    }
  } at_end{hold.get(), running};
  // The first one has staged every file and written its record, and ends the running copies before its swap.
  ASSERT_TRUE(test_support::wait_until([this] {
    std::lock_guard<std::mutex> lock(system_.lock);
    return !system_.closed.empty();
  }));
  const std::map<std::wstring, std::string> staged = setup_test::tree(dir_);
  fake_system other;
  recording_reporter second;
  EXPECT_EQ(install_job(request(), other, second).run(), status_busy);
  EXPECT_EQ(second.statuses, (std::vector<int>{status_started, status_busy, status_stopped}));
  recording_reporter removal;
  removal_facts facts;
  facts.default_dir = test_support::make_scratch_subdir(L"data");
  EXPECT_EQ(removal_job(dir_, facts, other, removal).run().refused, status_busy);
  EXPECT_TRUE(setup_test::tree(dir_) == staged);
  EXPECT_TRUE(other.closed.empty());

  ::SetEvent(hold.get());
  running.join();
  EXPECT_EQ(first, 0);
  // The record holds every file it wrote, as written.
  const folder_ownership owner(dir_);
  ASSERT_EQ(owner.state(), record_state::ours);
  for (const std::wstring& file : owner.record().files)
    EXPECT_EQ(owner.check_file(file), folder_ownership::file_check::as_written) << testing::PrintToString(file);
}

// An update over an installed program: the old files, and what each file of the new payload holds.
class InstallUpdate : public InstallJob {
 protected:
  static constexpr const wchar_t* k_files[] = {L"tessarine-x64.exe", L"remover.exe", L"licenses\\CURL",
                                               L"licenses\\OPENSSL"};
  void SetUp() override {
    InstallJob::SetUp();
    ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
    for (const wchar_t* name : k_files)
      ASSERT_TRUE(test_support::write_file(dir_ + L"\\" + name, "old " + std::string(name, name + wcslen(name))));
    ASSERT_TRUE(::SetFileAttributesW(main().c_str(), FILE_ATTRIBUTE_READONLY));
    setup_test::write_record(dir_, {k_files, k_files + 4});
    old_ = setup_test::tree(dir_);
    new_ = setup_test::tree(setup_test::fixture_payload_dir());
    system_.running = 1;
  }
  // The folder's files without the install record.
  std::map<std::wstring, std::string> files() const {
    std::map<std::wstring, std::string> now = setup_test::tree(dir_);
    now.erase(k_record_file);
    return now;
  }
  std::map<std::wstring, std::string> old_;
  std::map<std::wstring, std::string> new_;
};

TEST_F(InstallUpdate, AFailedUpdateLeavesTheOldProgramWholeAndStartsTheEndedCopyAgain) {
  // A file held open anywhere in the order: the files swapped before it go back. The copy that was ended for the
  // swap runs again.
  for (const wchar_t* name : k_files) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    system_.closed.clear();
    system_.started.clear();
    win::unique_handle held(::CreateFileW((dir_ + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(run(request()), status_write_failed);
    held.reset();
    EXPECT_EQ(reports_.statuses, (std::vector<int>{0, 5, 2}));
    EXPECT_TRUE(setup_test::tree(dir_) == old_);
    EXPECT_EQ(::GetFileAttributesW(main().c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(system_.closed, (std::vector<std::wstring>{dir_}));
    EXPECT_EQ(system_.started, (std::vector<std::wstring>{main() + L" "}));
    EXPECT_FALSE(key_exists(k_uninstall_key));
  }
  // A payload whose second file is damaged: found before any copy is ended.
  system_.closed.clear();
  system_.started.clear();
  const std::string damaged = fixture(L"damaged-second.7z");
  install_request r = request();
  r.payload = {damaged.data(), damaged.size()};
  EXPECT_EQ(run(r), status_unzip_failed);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{0, 3, 2}));
  EXPECT_TRUE(setup_test::tree(dir_) == old_);
  EXPECT_TRUE(system_.closed.empty());
  EXPECT_TRUE(system_.started.empty());
}

TEST_F(InstallUpdate, EveryStopAfterTheRunningCopiesWereEndedStartsTheProgramAgain) {
  // An earlier update left a kept copy, so the running copies are ended before it goes back. Whatever stops the
  // installation after that, the program runs again; what stops it for the folder's record or remover ends nothing.
  const std::string damaged = fixture(L"damaged-second.7z");
  win::unique_handle held;
  struct Case {
    const char* name;
    std::function<void(install_request&)> prepare;
    int status;
    bool ended;
  } cases[] = {
      {"a damaged item", [&](install_request& r) { r.payload = {damaged.data(), damaged.size()}; },
       status_unzip_failed, true},
      // Held without delete sharing: readable, but not replaced.
      {"a record that cannot be written",
       [&](install_request&) {
         held.reset(::CreateFileW(record_path(dir_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
         ASSERT_TRUE(held);
       },
       status_write_failed, true},
      {"a file of the record's name that is no record",
       [&](install_request&) { ASSERT_TRUE(test_support::write_file(record_path(dir_), "not a record")); },
       status_write_failed, false},
      {"another program's remover",
       [&](install_request&) {
         ::SetFileAttributesW((dir_ + L"\\remover.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
         ASSERT_TRUE(test_support::write_file(dir_ + L"\\remover.exe", "another program's"));
       },
       status_foreign_remover, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ::SetFileAttributesW(main().c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::MoveFileW(main().c_str(), (main() + k_kept_suffix).c_str()));
    ASSERT_TRUE(test_support::write_file(main(), new_.at(k_main_exe_x64)));
    system_.closed.clear();
    system_.started.clear();
    install_request r = request();
    c.prepare(r);
    EXPECT_EQ(run(r), c.status);
    held.reset();
    EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, c.status, status_stopped}));
    EXPECT_EQ(system_.closed, c.ended ? std::vector<std::wstring>{dir_} : std::vector<std::wstring>{});
    EXPECT_EQ(system_.started, c.ended ? std::vector<std::wstring>{main() + L" "} : std::vector<std::wstring>{});
    EXPECT_TRUE(path_exists(main()));
  }
}

TEST_F(InstallUpdate, AnInstallerEndedAtAnyStepLeavesEachFileOldOrNewAndTheNextOneCompletes) {
  // Four files staged, then four swapped: the job is ended after each of those steps.
  for (int steps = 0; steps <= 8; ++steps) {
    SCOPED_TRACE(steps);
    install_request r = request();
    r.stop_after_steps = steps;
    run(r);
    const std::map<std::wstring, std::string> now = setup_test::tree(dir_);
    for (const wchar_t* name : k_files) {
      ASSERT_TRUE(now.count(name)) << testing::PrintToString(std::wstring(name));
      EXPECT_TRUE(now.at(name) == old_.at(name) || now.at(name) == new_.at(name))
          << testing::PrintToString(std::wstring(name));
    }
    // Until every file is staged, nothing of the old program was touched.
    if (steps <= 4)
      for (const wchar_t* name : k_files) EXPECT_EQ(now.at(name), old_.at(name));
    // The next installation clears what the ended one left and puts every file in.
    EXPECT_EQ(run(request()), 0);
    EXPECT_TRUE(files() == new_);
    // Back to the old program for the next step.
    for (const wchar_t* name : k_files) {
      const std::wstring path = dir_ + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ASSERT_TRUE(test_support::write_file(path, old_.at(name)));
    }
    ASSERT_TRUE(test_support::write_file(record_path(dir_), old_.at(k_record_file)));
    ::SetFileAttributesW(main().c_str(), FILE_ATTRIBUTE_READONLY);
  }
}

TEST_F(InstallUpdate, AFileThatCannotBePutBackKeepsItsOldCopyAndTheNextInstallationMendsIt) {
  // The first file swapped in is then held, so that it cannot be put back when the next one fails.
  archive_7z archive;
  ASSERT_TRUE(archive.open(payload_.data(), payload_.size()));
  progress_counter progress;
  recording_reporter reports;
  staged_payload staged;
  ASSERT_EQ(stage_payload(archive, dir_, progress, reports, staged), step_result::done);
  ASSERT_GE(staged.files.size(), 2u);
  const staged_file& first = staged.files[0];
  win::unique_handle held_second(::CreateFileW(staged.files[1].path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held_second);
  win::unique_handle held_first;
  const step_hook hold_first = [&] {
    if (!held_first)
      held_first.reset(::CreateFileW(first.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    return true;
  };
  std::vector<std::wstring> held;
  EXPECT_EQ(swap_in(staged, reports, hold_first, system_payload_disk(), &held), step_result::failed);
  ASSERT_TRUE(held_first);
  EXPECT_EQ(reports.statuses, (std::vector<int>{status_put_back_failed}));
  EXPECT_EQ(held, (std::vector<std::wstring>{first.path}));
  held_second.reset();
  // While the file is still held, its old copy cannot go back: the next installation stops before it touches
  // anything, and the copy stays.
  const std::wstring first_name = first.path.substr(dir_.size() + 1);
  EXPECT_EQ(run(request()), status_put_back_failed);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_put_back_failed, status_stopped}));
  held_first.reset();
  // The new file stayed in place, and its old copy beside it; every other file is old.
  std::map<std::wstring, std::string> now = setup_test::tree(dir_);
  EXPECT_EQ(now[first_name], new_.at(first_name));
  EXPECT_EQ(now[first_name + k_kept_suffix], old_.at(first_name));
  for (const wchar_t* name : k_files) {
    if (name != first_name) {
      EXPECT_EQ(now[name], old_.at(name)) << testing::PrintToString(std::wstring(name));
    }
  }

  // The next installation puts the old copy back first; it then completes.
  remove_leftovers(archive, folder_ownership(dir_));
  now = setup_test::tree(dir_);
  EXPECT_EQ(now[first_name], old_.at(first_name));
  EXPECT_FALSE(now.count(first_name + k_kept_suffix));
  EXPECT_EQ(run(request()), 0);
  EXPECT_TRUE(files() == new_);
}

TEST_F(InstallUpdate, KeptCopiesGoBackOnceTheRunningCopiesAreEndedAndOneHeldWaitsForTheNextInstallation) {
  // An earlier update's put-back failed: the new main program and a new licence text stayed in place, their old
  // versions kept beside them. The running program holds its file until it is ended.
  const std::wstring text = dir_ + L"\\licenses\\CURL";
  for (const std::wstring& path : {main(), text}) {
    const std::wstring name = path.substr(dir_.size() + 1);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::MoveFileW(path.c_str(), (path + k_kept_suffix).c_str()));
    ASSERT_TRUE(test_support::write_file(path, new_.at(name)));
  }
  const std::map<std::wstring, std::string> mixed = setup_test::tree(dir_);
  win::unique_handle running(::CreateFileW(main().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                           nullptr));
  ASSERT_TRUE(running);
  system_.on_close = [&running] { running.reset(); };

  // Another program holds the licence text: its copy cannot go back and stays beside it, while the main program's
  // goes back; the program that was ended for it runs again.
  win::unique_handle other(::CreateFileW(text.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
  ASSERT_TRUE(other);
  // The job names the held file, and the program the system says holds it.
  setup_test::fake_file_holders holders;
  holders.programs[text] = {L"Other Viewer"};
  install_request held_request = request();
  held_request.holders = &holders;
  reports_ = recording_reporter();
  install_job job(held_request, system_, reports_);
  EXPECT_EQ(job.run(), status_put_back_failed);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_put_back_failed, status_stopped}));
  ASSERT_EQ(job.held_files().size(), 1u);
  EXPECT_EQ(job.held_files()[0].path, text);
  EXPECT_EQ(job.held_files()[0].programs, (std::vector<std::wstring>{L"Other Viewer"}));
  std::map<std::wstring, std::string> expected = mixed;
  expected[k_main_exe_x64] = expected[std::wstring(k_main_exe_x64) + k_kept_suffix];
  expected.erase(std::wstring(k_main_exe_x64) + k_kept_suffix);
  EXPECT_TRUE(setup_test::tree(dir_) == expected);
  EXPECT_EQ(system_.started, (std::vector<std::wstring>{main() + L" "}));

  // Once it lets go, the running copy is ended before its file is touched, and the update goes through.
  other.reset();
  running.reset(::CreateFileW(main().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(running);
  EXPECT_EQ(run(request()), 0);
  EXPECT_TRUE(files() == new_);
}

// Records what reaches the disk: which file each flush is for, and each rename with its flags.
class recording_disk : public Ipayload_disk {
 public:
  bool flush(HANDLE file) override {
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD n = ::GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    std::wstring name = n ? std::wstring(path, n) : L"?";
    name = name.substr(name.find_last_of(L'\\') + 1);
    events.push_back(L"flush " + name);
    return ::FlushFileBuffers(file) != FALSE;
  }
  bool move(const std::wstring& from, const std::wstring& to, DWORD flags) override {
    const std::wstring name = to.substr(to.find_last_of(L'\\') + 1);
    events.push_back(L"move " + name);
    if (!(flags & MOVEFILE_WRITE_THROUGH)) events.push_back(L"not written through: " + name);
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
  }
  std::vector<std::wstring> events;
};

// The system's calls, with paths shown as reparse points of the given tags (junctions, links, deduplicated files),
// which the test's file system cannot make.
class linked_disk : public Ipayload_disk {
 public:
  bool flush(HANDLE file) override { return ::FlushFileBuffers(file) != FALSE; }
  bool move(const std::wstring& from, const std::wstring& to, DWORD flags) override {
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
  }
  DWORD attributes(const std::wstring& path) override {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && reparse_points.count(path) ? attributes | FILE_ATTRIBUTE_REPARSE_POINT
                                                                               : attributes;
  }
  DWORD reparse_tag(const std::wstring& path) override {
    const auto it = reparse_points.find(path);
    return it == reparse_points.end() ? 0 : it->second;
  }
  std::map<std::wstring, DWORD> reparse_points;
};

TEST_F(InstallJob, NothingIsWrittenThroughALinkInTheFolderAndReparsePointsThatRedirectNothingAreFiles) {
  struct Case {
    const char* name;
    DWORD tag;
    bool redirects;
  } cases[] = {
      {"junction", IO_REPARSE_TAG_MOUNT_POINT, true},
      {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
      {"tag unreadable", 0, true},
      {"deduplicated", IO_REPARSE_TAG_DEDUP, false},
      {"cloud placeholder", IO_REPARSE_TAG_CLOUD_1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = test_support::make_scratch_subdir(L"reparse") + L"\\Tessarine";
    ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
    clear_registration();
    // What a cut-short run would have left beside a licence text: behind a junction, another folder's files.
    const std::map<std::wstring, std::string> theirs = {{L"CURL.setup-new", "theirs"}, {L"CURL.setup-old", "theirs too"}};
    for (const auto& [name, bytes] : theirs) ASSERT_TRUE(test_support::write_file(dir_ + L"\\licenses\\" + name, bytes));
    system_.closed.clear();
    linked_disk disk;
    disk.reparse_points = {{dir_ + L"\\licenses", c.tag}};
    install_request r = request();
    r.disk = &disk;
    if (c.redirects) {
      EXPECT_EQ(run(r), status_write_failed);
      EXPECT_TRUE(setup_test::tree(dir_ + L"\\licenses") == theirs);
      EXPECT_TRUE(system_.closed.empty()) << "refused before anything was ended";
      EXPECT_FALSE(path_exists(main()));
      EXPECT_FALSE(key_exists(k_uninstall_key));
    } else {
      EXPECT_EQ(run(r), 0);
      EXPECT_TRUE(path_exists(dir_ + L"\\licenses\\CURL"));
      EXPECT_TRUE(path_exists(main()));
    }
  }
}

TEST_F(InstallUpdate, AKeptCopyGoesBackOnlyWhenTheRecordHoldsItsSumEachByOneRenameOverItsName) {
  // The record holds the old files' sums (and, during an update, the new ones'). A kept copy of other bytes was cut
  // short before it reached the disk, or stayed beside a good update's file when it could not be deleted: it is no
  // old program, and the file stays.
  struct Case {
    const char* name;
    std::string kept;       // the kept copy of the main program
    bool goes_back;
  } cases[] = {
      {"the old file, whole", "", true},
      {"cut short before it was on the disk", std::string(3, '\0'), false},
      {"an older version that a good update left", "older version", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string old_main = old_.at(k_main_exe_x64);
    const std::string kept = c.kept.empty() ? old_main : c.kept;
    ::SetFileAttributesW(main().c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(test_support::write_file(main() + k_kept_suffix, kept));
    ASSERT_TRUE(test_support::write_file(main(), new_.at(k_main_exe_x64)));
    // The new file's sum too, as the update that was cut short recorded it.
    install_record record;
    ASSERT_EQ(read_install_record(dir_, record), record_state::ours);
    file_sum sum;
    ASSERT_TRUE(sum_of_file(main(), sum));
    record.add_sum(k_main_exe_x64, sum);
    ASSERT_TRUE(write_install_record(dir_, record));

    archive_7z archive;
    ASSERT_TRUE(archive.open(payload_.data(), payload_.size()));
    recording_disk disk;
    EXPECT_TRUE(remove_leftovers(archive, folder_ownership(dir_), disk));
    std::string now;
    ASSERT_TRUE(test_support::read_file(main(), now));
    EXPECT_TRUE(now == (c.goes_back ? old_main : new_.at(k_main_exe_x64)))
        << (now == old_main ? "the old file" : now == new_.at(k_main_exe_x64) ? "the new file" : "other bytes");
    EXPECT_FALSE(path_exists(main() + k_kept_suffix));
    // Never is a name moved away: a cut at any point leaves each name a whole file.
    EXPECT_EQ(disk.events, c.goes_back ? std::vector<std::wstring>{L"move tessarine-x64.exe"} : std::vector<std::wstring>{});
  }
}

TEST_F(InstallUpdate, EachNewFileAndEachOldCopyIsOnTheDiskBeforeItsRenameAndEveryRenameIsWrittenThrough) {
  recording_disk disk;
  install_request r = request();
  r.disk = &disk;
  EXPECT_EQ(run(r), 0);
  EXPECT_TRUE(files() == new_);
  const std::vector<std::wstring>& e = disk.events;
  auto at = [&e](const std::wstring& event) { return std::find(e.begin(), e.end(), event) - e.begin(); };
  const std::string all = testing::PrintToString(e);
  for (const wchar_t* path : k_files) {
    std::wstring name = path;
    name = name.substr(name.find_last_of(L'\\') + 1);
    SCOPED_TRACE(testing::PrintToString(name));
    const auto moved = at(L"move " + name);
    ASSERT_LT(moved, static_cast<long long>(e.size())) << all;
    EXPECT_LT(at(L"flush " + name + k_staged_suffix), moved) << all;
    EXPECT_LT(at(L"flush " + name + k_kept_suffix), moved) << all;
  }
  for (const std::wstring& event : e) EXPECT_EQ(event.find(L"not written through"), std::wstring::npos) << all;
}

// An installation, then the removal of what it installed.
class InstallThenRemove : public InstallJob {
 protected:
  void remove() {
    recording_reporter removal_reports;
    removal_facts facts;
    facts.default_dir = test_support::make_scratch_subdir(L"data");
    removal_job(dir_, facts, system_, removal_reports).run();
  }
};

TEST_F(InstallThenRemove, OnlyWhatTheInstallationWroteGoesAndTheFilesOfOthersStayAsTheyWere) {
  const std::map<std::wstring, std::string> payload = setup_test::tree(setup_test::fixture_payload_dir());
  struct Case {
    const char* name;
    std::function<void(const std::wstring& dir)> prepare;
    int installations;
    bool folder_stays;
  } cases[] = {
      // -i names a folder of the user's that has the product's name.
      {"the user's folder of the product's name",
       [](const std::wstring& dir) {
         ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
         ASSERT_TRUE(test_support::write_file(dir + L"\\notes.txt", "my notes"));
       },
       1, true},
      // Another program's licence texts: the one of the same name is neither replaced nor deleted.
      {"a folder shared with another program",
       [](const std::wstring& dir) {
         ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
         ASSERT_TRUE(::CreateDirectoryW((dir + L"\\licenses").c_str(), nullptr));
         ASSERT_TRUE(test_support::write_file(dir + L"\\licenses\\CURL", "their CURL"));
         ASSERT_TRUE(test_support::write_file(dir + L"\\licenses\\OTHER.txt", "theirs"));
       },
       2, true},
      {"a folder the installation made", [](const std::wstring&) {}, 1, false},
      {"a folder an earlier installation made, updated", [](const std::wstring&) {}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = test_support::make_scratch_subdir(L"mine") + L"\\Tessarine";
    c.prepare(dir_);
    const std::map<std::wstring, std::string> before = setup_test::tree(dir_);
    for (int i = 0; i < c.installations; ++i) ASSERT_EQ(run(request()), 0);
    std::map<std::wstring, std::string> installed = setup_test::tree(dir_);
    for (const auto& [name, bytes] : payload) {
      if (!before.count(name)) {
        EXPECT_EQ(installed[name], bytes) << testing::PrintToString(name);
      }
    }
    for (const auto& [name, bytes] : before) EXPECT_EQ(installed[name], bytes) << testing::PrintToString(name);
    // The record names each file written, and notes each one that was another's and stayed.
    install_record record;
    ASSERT_EQ(read_install_record(dir_, record), record_state::ours);
    for (const auto& [name, bytes] : payload) {
      if (bytes == "<folder>") continue;
      const bool others = before.count(name) > 0;
      EXPECT_EQ(record.has_file(name), !others) << testing::PrintToString(name);
      EXPECT_EQ(std::count(record.kept.begin(), record.kept.end(), name), others ? 1 : 0) << testing::PrintToString(name);
    }

    remove();
    EXPECT_EQ(is_folder(dir_), c.folder_stays);
    EXPECT_TRUE(setup_test::tree(dir_) == before) << testing::PrintToString(setup_test::tree(dir_).size());
  }
}

TEST_F(InstallThenRemove, AnotherProgramsRemoverIsNeitherReplacedNorRemoved) {
  // Any program may ship a "remover.exe": one that is neither recorded nor the product's by its version stops the
  // installation before anything is ended or written, and a removal of that folder leaves it.
  ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(dir_ + L"\\remover.exe", "MZ another product's remover"));
  ASSERT_TRUE(test_support::write_file(dir_ + L"\\licenses\\ZLIB", "another product's zlib licence"));
  const std::map<std::wstring, std::string> before = setup_test::tree(dir_);

  EXPECT_EQ(run(request()), status_foreign_remover);
  EXPECT_EQ(reports_.statuses, (std::vector<int>{status_started, status_foreign_remover, status_stopped}));
  EXPECT_TRUE(setup_test::tree(dir_) == before);
  EXPECT_TRUE(system_.closed.empty());
  EXPECT_TRUE(system_.started.empty());
  EXPECT_FALSE(key_exists(k_uninstall_key));

  remove();
  EXPECT_TRUE(setup_test::tree(dir_) == before);
}

TEST_F(InstallThenRemove, ALicenceTextWithoutARecordIsTakenOnlyFromAnOlderInstallAndWithThePayloadsBytes) {
  const std::map<std::wstring, std::string> payload = setup_test::tree(setup_test::fixture_payload_dir());
  const std::wstring text = L"licenses\\CURL";
  struct Case {
    const char* name;
    bool program_beside;  // the main program of an install made before the record existed
    std::string bytes;
    bool taken;
  } cases[] = {
      {"another program's text, alone in its folder", false, "another program's curl licence", false},
      {"the payload's bytes, but no older install", false, payload.at(text), false},
      {"an older install's text as it was shipped", true, payload.at(text), true},
      {"an older install's text, changed since", true, "a curl licence someone changed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = test_support::make_scratch_subdir(L"older") + L"\\Apps";
    ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(join_path(dir_, text), c.bytes));
    if (c.program_beside) {
      ASSERT_TRUE(::CopyFileW(setup_test::main_program_stub().c_str(), main().c_str(), FALSE));
    }
    ASSERT_EQ(run(request()), 0);
    install_record record;
    ASSERT_EQ(read_install_record(dir_, record), record_state::ours);
    EXPECT_EQ(record.has_file(text), c.taken);
    EXPECT_EQ(std::count(record.kept.begin(), record.kept.end(), text), c.taken ? 0 : 1);
    std::map<std::wstring, std::string> now = setup_test::tree(dir_);
    EXPECT_EQ(now[text], c.taken ? payload.at(text) : c.bytes);

    remove();
    now = setup_test::tree(dir_);
    EXPECT_EQ(now.count(text), c.taken ? 0u : 1u);
    if (!c.taken) {
      EXPECT_EQ(now[text], c.bytes);
    }
    EXPECT_FALSE(now.count(k_main_exe_x64));
  }
}

TEST_F(InstallThenRemove, NothingOfAnUpdatedOlderInstallOrOfACutShortRecordStays) {
  const std::map<std::wstring, std::string> payload = setup_test::tree(setup_test::fixture_payload_dir());
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "an older install, updated" : "a record's write cut short");
    dir_ = test_support::make_scratch_subdir(L"left") + L"\\Tessarine";
    if (older) {
      // Made before the record existed: its folder, its program and a licence text as it was shipped.
      ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
      ASSERT_TRUE(::CreateDirectoryW((dir_ + L"\\licenses").c_str(), nullptr));
      ASSERT_TRUE(::CopyFileW(setup_test::main_program_stub().c_str(), main().c_str(), FALSE));
      ASSERT_TRUE(test_support::write_file(dir_ + L"\\licenses\\CURL", payload.at(L"licenses\\CURL")));
    }
    ASSERT_EQ(run(request()), 0);
    if (!older) {
      // An older installer's temporary name, and the unique one of today's.
      ASSERT_TRUE(test_support::write_file(record_path(dir_) + L".tmp", "Tessarine install rec"));
      ASSERT_TRUE(test_support::write_file(record_path(dir_) + L".81985529216486895.tmp", "Tessarine install rec"));
    }
    remove();
    EXPECT_FALSE(path_exists(dir_)) << testing::PrintToString(setup_test::tree(dir_).size());
  }
}

TEST_F(InstallThenRemove, ALinkPlantedBesideTheRecordReachesNothing) {
  // Others may change the folder: a link at the record's former temporary name has its target written through it,
  // and a remover that changes a planted link's attributes changes its target's.
  const std::wstring theirs = test_support::make_scratch_subdir(L"theirs") + L"\\letter.txt";
  ASSERT_TRUE(test_support::write_file(theirs, "the user's letter"));
  ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
  ASSERT_TRUE(::CreateHardLinkW((record_path(dir_) + L".tmp").c_str(), theirs.c_str(), nullptr));
  ASSERT_EQ(run(request()), 0);
  std::string bytes;
  ASSERT_TRUE(test_support::read_file(theirs, bytes));
  EXPECT_EQ(bytes, "the user's letter");

  // A read-only file of several names at a name the installation writes beside its files: its attributes are the
  // other name's too, so they are not changed, and the installation stops before it writes anything.
  ASSERT_TRUE(::SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::wstring staged = main() + k_staged_suffix;
  ASSERT_TRUE(::CreateHardLinkW(staged.c_str(), theirs.c_str(), nullptr));
  EXPECT_EQ(run(request()), status_write_failed);
  EXPECT_EQ(::GetFileAttributesW(theirs.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(::DeleteFileW(staged.c_str()));

  // A link at a name the remover deletes beside a recorded file goes itself; its target keeps its attributes.
  ASSERT_TRUE(::SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::wstring link = main() + k_kept_suffix;
  system_.reparse_points = {{link, IO_REPARSE_TAG_SYMLINK}};
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), theirs.c_str(), nullptr));
  remove();
  EXPECT_EQ(::GetFileAttributesW(theirs.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(test_support::read_file(theirs, bytes));
  EXPECT_EQ(bytes, "the user's letter");
}

TEST_F(InstallJob, AnIncompleteRegistrationIsReportedAndTheInstallationGoesOn) {
  // A volatile parent key takes no lasting sub-key: the entries below it cannot be written.
  struct Case {
    const wchar_t* parent;
    std::vector<int> statuses;
  } cases[] = {
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", {0, 6, 1}},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", {0, 7, 1}},
  };
  for (const Case& c : cases) {
    clear_registration();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, c.parent);
    // Only the last key is volatile: a call that makes several keys makes them all alike.
    win::reg_key lasting;
    ASSERT_TRUE(lasting.create(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion"));
    win::reg_key parent;
    ASSERT_TRUE(parent.create(HKEY_CURRENT_USER, c.parent, KEY_ALL_ACCESS, nullptr, REG_OPTION_VOLATILE));
    system_.started.clear();
    EXPECT_EQ(run(request()), c.statuses[1]);
    EXPECT_EQ(reports_.statuses, c.statuses);
    EXPECT_EQ(system_.started.size(), 2u) << "the program is started all the same";
    parent.close();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, c.parent);
  }
}

TEST_F(InstallJob, AScheduledTaskOfAnotherExistingProgramGoesAfterTheInstallation) {
  const std::wstring other = test_support::make_scratch_subdir(L"old") + L"\\tessarine.exe";
  ASSERT_TRUE(test_support::write_file(other, "MZ"));
  struct Case {
    std::wstring task_program;
    int deletions;  // the unconditional one, and one more for a stale task
  } cases[] = {
      {L"", 1},
      {other, 2},
      {L"C:\\nowhere\\tessarine.exe", 1},  // names no existing file
  };
  for (const Case& c : cases) {
    system_.task_program = c.task_program;
    system_.task_deletions = 0;
    EXPECT_EQ(run(request()), 0);
    EXPECT_EQ(system_.task_deletions, c.deletions) << testing::PrintToString(c.task_program);
  }
  // The new program's own task stays (any letter case).
  std::wstring upper = main();
  for (wchar_t& ch : upper) ch = towupper(ch);
  EXPECT_FALSE(stale_task_goes(upper, true, main()));
  EXPECT_TRUE(stale_task_goes(other, true, main()));
  EXPECT_FALSE(stale_task_goes(other, false, main()));
  EXPECT_FALSE(stale_task_goes(L"", true, main()));
}
#endif

TEST(UpgradeNotice, AnOlderOrUnversionedProgramIsAskedAboutTheThresholdAndNewerAreNot) {
  struct Case {
    const wchar_t* installed;
    bool ask;
  } cases[] = {
      {L"", true},          // no version resource
      {L"0.9.9.9", true},   // below the threshold
      {L"1.0.0.0", false},  // at it
      {L"1.0.0.1", false},  // this project's own build
      {L"2.0.0.0", false},
      {L"1.x", true},       // not a version at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(needs_upgrade_notice(c.installed), c.ask) << testing::PrintToString(std::wstring(c.installed));
}

}  // namespace
}  // namespace setup
