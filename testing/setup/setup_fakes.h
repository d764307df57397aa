#pragma once
// Test aids of the setup tests: a system that records what the jobs ask of it instead of starting programs or
// touching the user's menus, a reporter that records the progress and status reports, and the test archives.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "setup/file_holders.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/setup_status.h"
#include "setup/setup_system.h"
#include "testing/test_support.h"

namespace setup_test {

class fake_system : public setup::Isetup_system {
 public:
  // Scratch folders standing in for the Start menu's programs folder and the desktop.
  fake_system()
      : programs(test_support::make_scratch_subdir(L"programs")), desktop(test_support::make_scratch_subdir(L"desktop")) {}

  int close_running_copies(const std::wstring& dir) override {
    record(closed, dir);
    if (on_close) on_close();
    if (hold) ::WaitForSingleObject(hold, 60000);
    return running;
  }
  void pause(DWORD) override {}
  bool start_program(const std::wstring& path, const std::wstring& parameters, int) override {
    record(started, path + L" " + parameters);
    return true;
  }
  void open_page(const std::wstring& url) override { record(pages, url); }
  std::wstring programs_folder() override { return programs; }
  std::wstring desktop_folder() override { return desktop; }
  std::wstring schedule_task_program() override { return task_program; }
  bool delete_schedule_task() override {
    std::lock_guard<std::mutex> hold(lock);
    ++task_deletions;
    return task_deletion_works;
  }
  service_facts product_service() override {
    std::lock_guard<std::mutex> hold(lock);
    return {service, service_program};
  }
  bool remove_service(const std::wstring& main_exe) override {
    record(service_removals, main_exe);
    if (service_removal_works) service = false;
    return service_removal_works;
  }
  bool delete_after_exit(const std::wstring& file, const std::wstring& folder) override {
    record(deletions_after_exit, file + L" | " + folder);
    return deletes_after_exit;
  }

  DWORD file_attributes(const std::wstring& path) override {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    std::lock_guard<std::mutex> hold(lock);
    if (attributes != INVALID_FILE_ATTRIBUTES && reparse_points.count(path)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
  }
  DWORD reparse_tag(const std::wstring& path) override {
    std::lock_guard<std::mutex> hold(lock);
    const auto it = reparse_points.find(path);
    return it == reparse_points.end() ? setup::reparse_tag(path) : it->second;
  }

  std::wstring programs;
  std::wstring desktop;
  // Paths shown as reparse points with their tags (junctions, links, deduplicated files...), which the test's file
  // system cannot make.
  std::map<std::wstring, DWORD> reparse_points;
  std::wstring task_program;
  bool service = false;
  // The program the service starts; empty: it cannot be read.
  std::wstring service_program;
  // Whether the elevated service removal is done (false: declined, failed or not ended in time).
  bool service_removal_works = true;
  bool task_deletion_works = true;
  // How many copies close_running_copies answers it ended, and what ending them does (a test's copy lets go of
  // the files it held).
  int running = 0;
  std::function<void()> on_close;
  // When set, the work waits in close_running_copies until this event is set (the test holds it running).
  HANDLE hold = nullptr;

  std::mutex lock;
  std::vector<std::wstring> closed;
  std::vector<std::wstring> started;
  std::vector<std::wstring> pages;
  std::vector<std::wstring> service_removals;
  // "<file> | <folder>" for each deletion after the first remover's exit; whether it is arranged.
  std::vector<std::wstring> deletions_after_exit;
  bool deletes_after_exit = true;
  int task_deletions = 0;

 private:
  void record(std::vector<std::wstring>& list, const std::wstring& what) {
    std::lock_guard<std::mutex> hold(lock);
    list.push_back(what);
  }
};

// Stands in for the system's list of programs that hold a file: the names given for a path, none for any other.
class fake_file_holders : public setup::Ifile_holders {
 public:
  std::vector<std::wstring> programs_holding(const std::wstring& path) override {
    const auto found = programs.find(path);
    return found == programs.end() ? std::vector<std::wstring>() : found->second;
  }
  std::map<std::wstring, std::vector<std::wstring>> programs;
};

class recording_reporter : public setup::Isetup_reporter {
 public:
  void progress(int value) override { progress_values.push_back(value); }
  void status(int code) override { statuses.push_back(code); }
  std::vector<int> progress_values;
  std::vector<int> statuses;
};

// Every file below a folder (relative path → bytes), and its folders (relative path → "<folder>").
inline void collect_tree(const std::wstring& dir, const std::wstring& relative,
                         std::map<std::wstring, std::string>& out) {
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[rel] = "<folder>";
      collect_tree(dir + L"\\" + name, rel, out);
    } else {
      std::string bytes;
      test_support::read_file(dir + L"\\" + name, bytes);
      out[rel] = bytes;
    }
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}
inline std::map<std::wstring, std::string> tree(const std::wstring& dir) {
  std::map<std::wstring, std::string> out;
  collect_tree(dir, L"", out);
  return out;
}

// Writes the record an installation that made `dir` (and its "licenses") writes for the files it put there, each
// with its sum as the file is now.
inline void write_record(const std::wstring& dir, const std::vector<std::wstring>& files) {
  setup::install_record record;
  record.made_folder = true;
  record.add_folder(setup::k_licenses_folder);
  for (const std::wstring& file : files) {
    record.add_file(file);
    setup::file_sum sum;
    EXPECT_TRUE(setup::sum_of_file(setup::join_path(dir, file), sum)) << testing::PrintToString(file);
    record.set_sum(file, sum);
  }
  EXPECT_TRUE(setup::write_install_record(dir, record));
}

#ifdef SETUP_MAIN_PROGRAM_STUB
// A program with the main program's version resource (testing/setup/main_program_stub.cpp), on drive Z:.
inline std::wstring main_program_stub() {
  std::wstring path = L"Z:";
  for (const char* p = SETUP_MAIN_PROGRAM_STUB; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}
#endif

// The reports never go down.
inline bool never_goes_down(const std::vector<int>& values) {
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[i - 1]) return false;
  return true;
}

#ifdef SETUP_FIXTURE_DIR
// A test archive made by testdata/make_fixtures.py, read into memory.
inline std::string fixture(const std::wstring& name) {
  std::string bytes;
  EXPECT_TRUE(test_support::read_file(std::wstring(SETUP_FIXTURE_DIR) + L"\\" + name, bytes)) << "no fixture";
  return bytes;
}
inline std::wstring fixture_payload_dir() { return std::wstring(SETUP_FIXTURE_DIR) + L"\\payload"; }
#endif

}  // namespace setup_test
