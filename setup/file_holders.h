#pragma once
// Which programs hold a file, for the message of an update that cannot put its files back: Windows' Restart Manager
// names them where it can. A test stands in its own list.
#include <string>
#include <vector>

namespace setup {

class Ifile_holders {
 public:
  virtual ~Ifile_holders() = default;
  // The names of the programs that hold `path` open (each its application name, else its image's file name); empty
  // when none is known. A program is named only while it is the process the system reported (same id, same start).
  virtual std::vector<std::wstring> programs_holding(const std::wstring& path) = 0;
};
// The system's answer (Restart Manager; under Wine it may know none).
Ifile_holders& system_file_holders();

// A file the installation could not replace or put back, and who holds it as far as is known.
struct held_file {
  std::wstring path;
  std::vector<std::wstring> programs;
};

// One line a file: `in_use_by` with its first "%s" the file and its second the programs (", " between them), or
// `in_use` with its "%s" the file when no program is known.
std::wstring held_files_text(const std::vector<held_file>& held, const std::wstring& in_use_by,
                             const std::wstring& in_use);

}  // namespace setup
