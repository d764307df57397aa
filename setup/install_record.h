#pragma once
// The install record: what an installation made in its install folder, kept in that folder as
// "tessarine-install.txt" (UTF-8 text, one entry a line) so that the remover deletes exactly that and nothing of
// the user's or of another program:
//   Tessarine install record 1
//   made-folder                 the installation made the install folder itself
//   folder licenses             a folder it made inside it (parents first)
//   file tessarine-x64.exe      a file it wrote (paths relative to the install folder, "\" between parts)
//   kept licenses\ZLIB          a file of that name was there and is not the product's: the product's copy was
//                               not put there (the installation's note of what it skipped)
// An update adds what it wrote to what the record held. A reader skips lines it does not know, so a later version
// may add kinds of lines. An install made before the record existed has none: folder_ownership says what of it is
// taken to be the product's then.
#include <string>
#include <vector>

namespace setup {

inline constexpr wchar_t k_record_file[] = L"tessarine-install.txt";

struct install_record {
  bool made_folder = false;
  std::vector<std::wstring> folders;
  std::vector<std::wstring> files;
  std::vector<std::wstring> kept;

  bool has_file(const std::wstring& relative) const;
  // Each adds a path once (paths compared without regard to case).
  void add_folder(const std::wstring& relative);
  void add_file(const std::wstring& relative);
  void add_kept(const std::wstring& relative);

  std::string to_text() const;
};

// False when the text is not an install record (its first line is not the record's).
bool parse_install_record(const std::string& text, install_record& record);

// The record's path in an install folder.
std::wstring record_path(const std::wstring& install_dir);

// How the record of a folder reads.
enum class record_state { none, ours, foreign };
// Reads the folder's record: none when there is no file of that name, foreign when the file is not a record
// (or cannot be read), ours with `record` filled otherwise.
record_state read_install_record(const std::wstring& install_dir, install_record& record);
// Writes the record (flushed, replacing the old one in one step); false when it could not be written.
bool write_install_record(const std::wstring& install_dir, const install_record& record);

// What of an install folder is the product's. With a record: the files it lists, and always the programs (the
// main programs and the remover, which the update replaces in any folder it finds them) and the record. Without
// one (an install made before the record existed): the programs, and the payload's licence texts only when the
// folder's "licenses" holds nothing but those names (a folder shared with another program keeps all of its texts).
class folder_ownership {
 public:
  explicit folder_ownership(std::wstring install_dir);

  const std::wstring& install_dir() const { return dir_; }
  record_state state() const { return state_; }
  const install_record& record() const { return record_; }
  // Whether the file at `relative` may be replaced or deleted as the product's.
  bool owns_file(const std::wstring& relative) const;
  // The product's files the removal deletes (relative paths; the record and the remover are not among them).
  std::vector<std::wstring> removable_files() const;

 private:
  std::wstring dir_;
  record_state state_ = record_state::none;
  install_record record_;
  bool legacy_licences_ = false;
};

// Whether a relative path names one of the programs ("tessarine-x64.exe", "tessarine.exe", "remover.exe").
bool is_program_file(const std::wstring& relative);

}  // namespace setup
