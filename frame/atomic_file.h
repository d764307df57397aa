#pragma once
// Whole-file reading and the one atomic writer every data file of the program goes through.
// A save writes a temporary file in the same folder, flushes it to the disk and then replaces the file with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH): a crash or a full disk at any moment leaves
// either the old file or the new one, never a truncated one.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "win/handle.h"

namespace frame {

// The name of the temporary file. The program's own folders take "<file>.tmp" (a file of that name left by a save
// that was cut off is written over). A folder the user chose may hold a file of any name, the user's own
// "<file>.tmp" too: a write there takes a name that nobody uses ("<file>.<digits>.tmp"), made only when no file
// has it, so that no file of the user's is written over or removed.
enum class temp_name { beside, unique };

// Writes the bytes to `path` atomically (see above). False when any step fails; the old file is then untouched
// and the temporary file is removed.
bool write_file_atomic(const std::wstring& path, std::string_view bytes, temp_name temp = temp_name::beside);

// The same for a file written in pieces as they are made (a large document never needs one buffer for all of it):
// open, write any number of times, commit. A writer that is not committed, or whose commit fails, removes its
// temporary file and leaves the old file untouched (except where the test seam below stops the save).
class atomic_file_writer {
 public:
  explicit atomic_file_writer(std::wstring path, temp_name temp = temp_name::beside);
  ~atomic_file_writer();
  atomic_file_writer(const atomic_file_writer&) = delete;
  atomic_file_writer& operator=(const atomic_file_writer&) = delete;

  // Creates the temporary file (temp_name); false when it cannot be made.
  bool open();
  // Appends to the temporary file; false (and every later call false) once a write failed.
  bool write(std::string_view bytes);
  // Flushes the temporary file to the disk and replaces the file with it; false when any step failed.
  bool commit();

 private:
  void abandon();

  std::wstring path_;
  temp_name temp_kind_;
  std::wstring temp_;
  win::unique_handle file_;  // the temporary file while it is written
  bool failed_ = false;
};

// How reading a whole file went.
enum class file_read {
  ok,
  missing,    // no such file (or folder on its path)
  locked,     // another program holds it open without sharing, locks a part of it, or access is denied
  too_large,  // larger than the limit
  failed,     // any other failure
};

// Reads a whole file (opened for reading, others may read and write). False when it cannot be opened or read,
// or when it is larger than `max_size` bytes; `bytes` is then untouched. A read that ends before the file's size
// is made again from the start; one that stays short is a failed read (never a shorter file).
bool read_whole_file(const std::wstring& path, std::string& bytes, std::size_t max_size);
// The same, telling why it failed.
file_read read_whole_file_status(const std::wstring& path, std::string& bytes, std::size_t max_size);

// Creates the folder and every missing parent folder. True when the folder exists afterwards.
bool create_folder_tree(const std::wstring& folder);

// The folder part of a path (everything before its last "\" or "/"); empty when there is none.
std::wstring folder_of(const std::wstring& path);

// Sets a file that could not be read aside, so that nothing overwrites it: renames it to "<path>.bad", or to
// "<path>.bad2" ... "<path>.bad99" when those names are taken. Returns the new name, or empty when the file does
// not exist or cannot be renamed. Callers that fail to load a data file use it before they write fresh defaults.
std::wstring set_file_aside(const std::wstring& path);

// Test seam: called after the temporary file has been written and flushed and before it replaces the target.
// Returning false makes the save stop there as an interrupted one would (the temporary file is left behind).
// Pass an empty function to remove it.
using atomic_write_hook = std::function<bool(const std::wstring& temp_path, const std::wstring& target_path)>;
void set_atomic_write_hook(atomic_write_hook hook);

// Test seam: called in place of each ReadFile of a whole-file read (a share that hands back less than asked).
// Pass an empty function to remove it.
using whole_read_hook = std::function<bool(HANDLE file, void* buffer, unsigned long wanted, unsigned long* got)>;
void set_whole_read_hook(whole_read_hook hook);

}  // namespace frame
