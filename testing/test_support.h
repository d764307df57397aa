#pragma once
// Isolation of one test process: every test process gets its own registry root (HKEY_CURRENT_USER is
// redirected to a private key for the whole run) and its own scratch folder; both are removed at exit.
#include <ctime>
#include <string>

namespace test_support {

// A folder of this test process, created on first use, removed with everything in it at exit.
const std::wstring& scratch_dir();

// A fresh empty sub-folder of scratch_dir() (name made unique).
std::wstring make_scratch_subdir(const std::wstring& name);

// Writes bytes to a file; true on success.
bool write_file(const std::wstring& path, const std::string& bytes);
// Removes a file or a folder with what it holds (no questions, no progress).
void remove_tree(const std::wstring& path);
// Makes the file `name` in `folder` holding one byte; its path.
std::wstring make_file(const std::wstring& folder, const std::wstring& name);
// Reads a whole file; false when it cannot be opened.
bool read_file(const std::wstring& path, std::string& bytes);
// Gives a file a last-write time (seconds since 1970); true on success.
bool set_write_time(const std::wstring& path, std::time_t seconds);

// The real key behind the redirected HKEY_CURRENT_USER of this process (for messages).
const std::wstring& registry_root();

// Called by the test main.
void begin_isolation();
void end_isolation();

}  // namespace test_support
