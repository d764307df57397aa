#pragma once
// The install record: what an installation made in its install folder, kept in that folder as
// "tessarine-install.txt" (UTF-8 text, one entry a line) so that the remover deletes exactly that and nothing of
// the user's or of another program:
//   Tessarine install record 1
//   made-folder                 the installation made the install folder itself
//   folder licenses             a folder it made inside it (parents first)
//   file tessarine-x64.exe      a file it wrote (paths relative to the install folder, "\" between parts)
//   sum 98304 9f86d0...  tessarine-x64.exe
//                               the size and SHA-256 of the file as it was written: the remover deletes a file
//                               only while it is still that file (during an update, old and new are both listed)
//   kept licenses\ZLIB          a file of that name was there and is not the product's: the product's copy was
//                               not put there (the installation's note of what it skipped)
// An update adds what it wrote to what the record held. A reader skips lines it does not know, so a later version
// may add kinds of lines. An install made before the record existed has none: folder_ownership says what of it is
// taken to be the product's then.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace setup {

inline constexpr wchar_t k_record_file[] = L"tessarine-install.txt";

// The size and SHA-256 (64 lower-case hexadecimal digits) of a file as the installation wrote it.
struct file_sum {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const file_sum& other) const { return size == other.size && sha256 == other.sha256; }
};

struct recorded_sum {
  std::wstring path;
  file_sum sum;
};

struct install_record {
  bool made_folder = false;
  std::vector<std::wstring> folders;
  std::vector<std::wstring> files;
  std::vector<std::wstring> kept;
  std::vector<recorded_sum> sums;

  bool has_file(const std::wstring& relative) const;
  // Each adds a path once (paths compared without regard to case).
  void add_folder(const std::wstring& relative);
  void add_file(const std::wstring& relative);
  void add_kept(const std::wstring& relative);
  // A file may have several sums: an update records the new one beside the old until its swap is done, so that
  // either version is known as written, whatever point the swap stops at.
  void add_sum(const std::wstring& relative, const file_sum& sum);
  // Makes `sum` the file's only sum.
  void set_sum(const std::wstring& relative, const file_sum& sum);
  // Whether `sum` is one the record has for the file (false when it has none: a record of an older installer).
  bool has_sum(const std::wstring& relative, const file_sum& sum) const;

  std::string to_text() const;
};

// False when the text is not an install record (its first line is not the record's).
bool parse_install_record(const std::string& text, install_record& record);

// The record's path in an install folder.
std::wstring record_path(const std::wstring& install_dir);

// How the record of a folder reads.
enum class record_state { none, ours, foreign, unreadable };
// Reads the folder's record: none when there is no file of that name, foreign when the file is not a record,
// unreadable when it cannot be read now (another program holds it), ours with `record` filled otherwise.
record_state read_install_record(const std::wstring& install_dir, install_record& record);
// Writes the record (flushed, replacing the old one in one step, through a temporary file of a name nobody has:
// "<record>.<digits>.tmp"); false when it could not be written.
bool write_install_record(const std::wstring& install_dir, const install_record& record);
// The temporary files that writes of the record cut short left in the folder: "<record>.<digits>.tmp" whose text
// begins as a record's does (as far as it got), and an older installer's "<record>.tmp".
std::vector<std::wstring> record_temp_files(const std::wstring& install_dir);

// What of an install folder is the product's. With a record: the files it lists while each is as written, and the
// record. Without one (an install made before the record existed): its main programs. For the removal, a file of a
// main program's name ("tessarine-x64.exe", "tessarine.exe") is the product's only when the record lists it and its
// sum still holds, or, where the record has no sum of it (an older installer's record, or none), its version
// resource is the product's main program's: a user may have a file of that name. A "remover.exe" is the product's
// only when the record lists it as written or its version resource is the product remover's: any other program
// may ship a file of that name. A licence text of the payload's in the folder of an older install (no record, and
// the product's main program beside it) may be the product's: the installation takes it only when its bytes equal
// the payload's.
class folder_ownership {
 public:
  explicit folder_ownership(std::wstring install_dir);

  const std::wstring& install_dir() const { return dir_; }
  record_state state() const { return state_; }
  const install_record& record() const { return record_; }
  // No record, and the product's main program there: an install made before the record existed.
  bool older_install() const { return older_install_; }
  // Whether the installation may replace the file at `relative` as the product's (the main programs always).
  bool owns_file(const std::wstring& relative) const;
  // Whether the file at `relative` is one of the payload's licence texts in the folder of an older install: it is
  // the product's only when its bytes are the payload's.
  bool may_own_by_content(const std::wstring& relative) const;
  // Whether the folder's "remover.exe" (when there is one) is the product's.
  bool owns_remover() const;
  // Whether the file of a main program's name at `relative` is the product's (false when there is none).
  bool owns_main_program(const std::wstring& relative) const;
  // Whether the record lists the file with a sum, and the file has that size and SHA-256 still.
  bool still_as_written(const std::wstring& relative) const;
  // How the file at `relative` compares with the record.
  enum class file_check {
    missing,     // no file of that name
    unrecorded,  // the record has no sum for it (or there is no record)
    as_written,  // its size and SHA-256 are ones the record holds
    changed,     // it is another file now: the user's or another program's
    unreadable,  // it cannot be read now (another program holds it, for writing for instance): not known
  };
  file_check check_file(const std::wstring& relative) const;
  // The product's files the removal may delete, each once `check_file` (and for the main programs
  // `owns_main_program`) says it is the one written (relative paths; the record and the remover are not among
  // them): the record's files, or without a record the main programs' names.
  std::vector<std::wstring> removable_files() const;

 private:
  std::wstring dir_;
  record_state state_ = record_state::none;
  install_record record_;
  bool older_install_ = false;
};

// Whether a relative path names one of the main programs ("tessarine-x64.exe", "tessarine.exe").
bool is_main_program_file(const std::wstring& relative);

// Whether the file's version resource is that of the product's remover (product "Tessarine", file "remover.exe"),
// or of its main program (product "Tessarine", file "tessarine.exe", under either name it is installed as).
bool is_product_remover(const std::wstring& path);
bool is_product_main_program(const std::wstring& path);

// The size and SHA-256 of a file's data as any program reads it: a reparse point that redirects nothing (a
// deduplicated file, a cloud placeholder) is read for its data, one that redirects (a junction, a symbolic link)
// is not read. False when it cannot be read.
bool sum_of_file(const std::wstring& path, file_sum& sum);

// Test seam: how sum_of_file opens a file (CreateFileW for reading with FILE_SHARE_READ, OPEN_EXISTING and these
// flags), for tests that stand in kinds of files this system cannot make. Null: the system's.
using sum_open_fn = std::function<HANDLE(const std::wstring& path, DWORD flags)>;
void set_sum_open(sum_open_fn open);

}  // namespace setup
