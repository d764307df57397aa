#include "setup/install_record.h"

#include <windows.h>

#include <sstream>

#include "frame/atomic_file.h"
#include "frame/text_util.h"
#include "setup/install_paths.h"

namespace setup {
namespace {

constexpr char k_header[] = "Tessarine install record 1";
// A record is a few hundred bytes; anything far larger is not one.
constexpr size_t k_max_record_size = 1 << 20;

bool same_name(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void add_once(std::vector<std::wstring>& list, const std::wstring& relative) {
  if (relative.empty()) return;
  for (const std::wstring& known : list)
    if (same_name(known, relative)) return;
  list.push_back(relative);
}

bool listed(const std::vector<std::wstring>& list, const std::wstring& relative) {
  for (const std::wstring& known : list)
    if (same_name(known, relative)) return true;
  return false;
}

// "licenses/ZLIB" and "licenses\ZLIB" alike.
std::wstring with_backslashes(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// Whether the folder holds only names of the payload's licence texts (and the names an installation writes
// beside them).
bool holds_only_licence_texts(const std::wstring& licenses) {
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(join_path(licenses, L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool only = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    bool known = false;
    for (const wchar_t* licence : k_licence_files)
      for (const wchar_t* suffix : {L"", L".setup-new", L".setup-old"})
        known = known || same_name(name, std::wstring(licence) + suffix);
    if (!known || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) only = false;
  } while (only && ::FindNextFileW(find, &found));
  ::FindClose(find);
  return only;
}

}  // namespace

bool install_record::has_file(const std::wstring& relative) const { return listed(files, with_backslashes(relative)); }
void install_record::add_folder(const std::wstring& relative) { add_once(folders, with_backslashes(relative)); }
void install_record::add_file(const std::wstring& relative) { add_once(files, with_backslashes(relative)); }
void install_record::add_kept(const std::wstring& relative) { add_once(kept, with_backslashes(relative)); }

std::string install_record::to_text() const {
  std::string text = std::string(k_header) + "\r\n";
  if (made_folder) text += "made-folder\r\n";
  for (const std::wstring& f : folders) text += "folder " + frame::to_utf8(f) + "\r\n";
  for (const std::wstring& f : files) text += "file " + frame::to_utf8(f) + "\r\n";
  for (const std::wstring& f : kept) text += "kept " + frame::to_utf8(f) + "\r\n";
  return text;
}

bool parse_install_record(const std::string& text, install_record& record) {
  record = install_record();
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != k_header) return false;
      first = false;
      continue;
    }
    const size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank);
    const std::wstring path = blank == std::string::npos ? std::wstring() : frame::from_utf8(line.substr(blank + 1));
    if (kind == "made-folder") record.made_folder = true;
    else if (kind == "folder") record.add_folder(path);
    else if (kind == "file") record.add_file(path);
    else if (kind == "kept") record.add_kept(path);
  }
  return !first;
}

std::wstring record_path(const std::wstring& install_dir) { return join_path(install_dir, k_record_file); }

record_state read_install_record(const std::wstring& install_dir, install_record& record) {
  record = install_record();
  std::string bytes;
  switch (frame::read_whole_file_status(record_path(install_dir), bytes, k_max_record_size)) {
    case frame::file_read::missing: return record_state::none;
    case frame::file_read::ok: return parse_install_record(bytes, record) ? record_state::ours : record_state::foreign;
    default: return record_state::foreign;
  }
}

bool write_install_record(const std::wstring& install_dir, const install_record& record) {
  return frame::write_file_atomic(record_path(install_dir), record.to_text());
}

bool is_program_file(const std::wstring& relative) {
  for (const wchar_t* name : {k_main_exe_x64, k_main_exe_x86, k_remover_exe})
    if (same_name(relative, name)) return true;
  return false;
}

folder_ownership::folder_ownership(std::wstring install_dir) : dir_(std::move(install_dir)) {
  state_ = read_install_record(dir_, record_);
  if (state_ == record_state::none)
    legacy_licences_ = holds_only_licence_texts(join_path(dir_, k_licenses_folder));
}

bool folder_ownership::owns_file(const std::wstring& relative) const {
  const std::wstring path = with_backslashes(relative);
  if (is_program_file(path) || same_name(path, k_record_file)) return true;
  if (state_ == record_state::ours) return record_.has_file(path);
  if (state_ == record_state::none && legacy_licences_) {
    for (const wchar_t* name : k_licence_files)
      if (same_name(path, join_path(k_licenses_folder, name))) return true;
  }
  return false;
}

std::vector<std::wstring> folder_ownership::removable_files() const {
  std::vector<std::wstring> files;
  for (const wchar_t* name : {k_main_exe_x64, k_main_exe_x86}) add_once(files, name);
  if (state_ == record_state::ours) {
    for (const std::wstring& f : record_.files)
      if (!same_name(f, k_remover_exe) && !same_name(f, k_record_file)) add_once(files, f);
  } else if (state_ == record_state::none && legacy_licences_) {
    for (const wchar_t* name : k_licence_files) add_once(files, join_path(k_licenses_folder, name));
  }
  return files;
}

}  // namespace setup
