/*
 * Keeps the list of what an installation put into its folder as a text file in that folder, and
 * judges from it which files there count as the product's. An install_record holds the list in
 * memory; to_text and parse_install_record turn it into text and back, and read_install_record and
 * write_install_record carry that text from and to the disk. folder_ownership reads the record
 * once, in its constructor, and answers from that copy, while sum_of_file hashes a file afresh
 * whenever it is compared. For the main programs and the remover a version resource can also count
 * as proof.
 */
#include "setup/install_record.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <sstream>

#include "frame/atomic_file.h"
#include "frame/text_util.h"
#include "setup/install_paths.h"
#include "setup/item_path.h"
#include "win/handle.h"

namespace setup {
namespace {

// The first line of a file must equal this text exactly for it to be taken as a record, so a
// changed text would turn the records already on disk into foreign files.
constexpr char k_header[] = "Tessarine install record 1";
// A record is a few hundred bytes; anything far larger is not one.
constexpr size_t k_max_record_size = 1 << 20;

// An ordinal comparison, so the result does not depend on the user's locale. It ignores case but
// not the kind of slash, hence the calls of with_backslashes around it.
bool same_name(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The first spelling stays: after "licenses\ZLIB", adding "LICENSES\zlib" changes nothing. An
// empty path is dropped, so a record line that is only the word "folder" leaves no entry.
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

bool is_licence_text(const std::wstring& relative) {
  for (const wchar_t* name : k_licence_files)
    if (same_name(relative, join_path(k_licenses_folder, name))) return true;
  return false;
}

// A version resource's text value in the language block the programs' resources carry.
std::wstring version_text(const std::vector<BYTE>& data, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  // A missing block or value gives an empty string, which equals neither the product name nor a
  // file name in is_product_file.
  if (!::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
  // The reported length may count the terminator, so the text ends at the first null or at that
  // length, whichever comes first.
  return std::wstring(value, wcsnlen(value, length));
}

// "<size> <sha256> <path>": a line that does not read so is passed over.
void read_sum_line(const std::string& rest, install_record& record) {
  // In "98304 <64 digits> licenses\ZLIB" the blanks are at 5 and 70, which leaves 70 - 5 - 1 = 64
  // characters for the hash. Everything after the second blank is the path, so a path may hold
  // blanks itself.
  const size_t first = rest.find(' ');
  const size_t second = first == std::string::npos ? first : rest.find(' ', first + 1);
  if (second == std::string::npos || first == 0) return;
  const std::string size = rest.substr(0, first);
  const std::string hex = rest.substr(first + 1, second - first - 1);
  // At most 19 digits: the largest such number still fits 64 bits, so std::stoull below cannot
  // throw for its range, nor for an empty or non-numeric text.
  if (size.find_first_not_of("0123456789") != std::string::npos || size.size() > 19) return;
  if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return;
  record.add_sum(frame::from_utf8(rest.substr(second + 1)), {std::stoull(size), hex});
}

}  // namespace

bool install_record::has_file(const std::wstring& relative) const { return listed(files, with_backslashes(relative)); }
void install_record::add_folder(const std::wstring& relative) { add_once(folders, with_backslashes(relative)); }
void install_record::add_file(const std::wstring& relative) { add_once(files, with_backslashes(relative)); }
void install_record::add_kept(const std::wstring& relative) { add_once(kept, with_backslashes(relative)); }

// Only the same path with the same sum is a duplicate. A different sum for a known path becomes a
// further entry, and has_sum accepts either.
void install_record::add_sum(const std::wstring& relative, const file_sum& sum) {
  const std::wstring path = with_backslashes(relative);
  if (path.empty() || has_sum(path, sum)) return;
  sums.push_back({path, sum});
}

// With an old and a new sum listed for "tessarine.exe", both go and only the given one is left, so
// a file with the old bytes then reads as changed.
void install_record::set_sum(const std::wstring& relative, const file_sum& sum) {
  const std::wstring path = with_backslashes(relative);
  std::erase_if(sums, [&path](const recorded_sum& known) { return same_name(known.path, path); });
  add_sum(path, sum);
}

bool install_record::has_sum(const std::wstring& relative, const file_sum& sum) const {
  const std::wstring path = with_backslashes(relative);
  for (const recorded_sum& known : sums)
    if (same_name(known.path, path) && known.sum == sum) return true;
  return false;
}

// Folders are written in the order they were added, so parents stay first if they were added
// first. The path ends each line, which lets it hold blanks without quoting.
std::string install_record::to_text() const {
  std::string text = std::string(k_header) + "\r\n";
  if (made_folder) text += "made-folder\r\n";
  for (const std::wstring& f : folders) text += "folder " + frame::to_utf8(f) + "\r\n";
  for (const std::wstring& f : files) text += "file " + frame::to_utf8(f) + "\r\n";
  for (const std::wstring& f : kept) text += "kept " + frame::to_utf8(f) + "\r\n";
  for (const recorded_sum& f : sums)
    text += "sum " + std::to_string(f.sum.size) + " " + f.sum.sha256 + " " + frame::to_utf8(f.path) + "\r\n";
  return text;
}

bool parse_install_record(const std::string& text, install_record& record) {
  record = install_record();
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // getline removes only the line feed; dropping the carriage return here lets both kinds of
    // line ending read alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != k_header) return false;
      first = false;
      continue;
    }
    // Only the first blank splits, so "folder my files" gives the path "my files". Without a
    // blank, blank + 1 wraps to 0 and a lone "sum" is passed on whole; read_sum_line finds no
    // blanks in it and drops it.
    const size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank);
    const std::wstring path = blank == std::string::npos ? std::wstring() : frame::from_utf8(line.substr(blank + 1));
    if (kind == "made-folder") record.made_folder = true;
    else if (kind == "folder") record.add_folder(path);
    else if (kind == "file") record.add_file(path);
    else if (kind == "kept") record.add_kept(path);
    else if (kind == "sum") read_sum_line(line.substr(blank + 1), record);
  }
  // Still true when there was no line at all, so an empty file is not a record.
  return !first;
}

std::wstring record_path(const std::wstring& install_dir) { return join_path(install_dir, k_record_file); }

// An oversized file counts as foreign, like one with another first line; any other failure to read
// is kept apart from "no record", so that a record held by another program is not mistaken for an
// older install.
record_state read_install_record(const std::wstring& install_dir, install_record& record) {
  record = install_record();
  std::string bytes;
  switch (frame::read_whole_file_status(record_path(install_dir), bytes, k_max_record_size)) {
    case frame::file_read::missing: return record_state::none;
    case frame::file_read::ok: return parse_install_record(bytes, record) ? record_state::ours : record_state::foreign;
    case frame::file_read::too_large: return record_state::foreign;
    default: return record_state::unreadable;
  }
}

bool write_install_record(const std::wstring& install_dir, const install_record& record) {
  // The folder may be one others can change: the temporary file takes a name nobody has (a link planted at a fixed
  // name would have its target written).
  return frame::write_file_atomic(record_path(install_dir), record.to_text(), frame::temp_name::unique);
}

std::vector<std::wstring> record_temp_files(const std::wstring& install_dir) {
  std::vector<std::wstring> files;
  const std::wstring record = record_path(install_dir);
  // The loop below asks for digits between the record's name and ".tmp", so the name without them
  // is looked for here.
  if (path_exists(record + L".tmp")) files.push_back(record + L".tmp");
  WIN32_FIND_DATAW found{};
  win::unique_find find(::FindFirstFileW((record + L".*.tmp").c_str(), &found));
  if (!find) return files;
  const std::wstring prefix = std::wstring(k_record_file) + L".";
  do {
    const std::wstring name = found.cFileName;
    // The prefix is 22 characters long, so a name needs at least 27: "tessarine-install.txt.7.tmp"
    // just passes, with "7" as its mark. The check also keeps the substr lengths below from
    // wrapping.
    if (name.size() <= prefix.size() + 4 || !same_name(name.substr(0, prefix.size()), prefix)) continue;
    const std::wstring mark = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (mark.empty() || mark.find_first_not_of(L"0123456789") != std::wstring::npos ||
        !same_name(name.substr(name.size() - 4), L".tmp"))
      continue;
    const std::wstring path = join_path(install_dir, name);
    // Its text begins as a record does, as far as the write got.
    std::string bytes;
    // Only as many characters as the file has are compared, up to the header's length. A write
    // that stopped after "Tessar" matches, and so does an empty file.
    const std::string header = k_header;
    if (frame::read_whole_file(path, bytes, k_max_record_size) &&
        bytes.compare(0, header.size(), header, 0, std::min(bytes.size(), header.size())) == 0)
      files.push_back(path);
  } while (::FindNextFileW(find.get(), &found));
  return files;
}

// The whole relative path is compared, so a file of that name in a subfolder is not a main
// program.
bool is_main_program_file(const std::wstring& relative) {
  return same_name(relative, k_main_exe_x64) || same_name(relative, k_main_exe_x86);
}

namespace {

// Whether the file's version resource names the product and `original_name` as the file it was built as.
bool is_product_file(const std::wstring& path, const wchar_t* original_name) {
  DWORD handle = 0;
  // Zero means that there is no such file or that it has no version resource. The upper limit
  // keeps a damaged size from causing a huge allocation.
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0 || size > (1u << 20)) return false;
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return false;
  return version_text(data, L"ProductName") == k_display_name &&
         same_name(version_text(data, L"OriginalFilename"), original_name);
}

}  // namespace

bool is_product_remover(const std::wstring& path) { return is_product_file(path, k_remover_exe); }

// The main program is built as "tessarine.exe"; the x64 payload carries it as "tessarine-x64.exe".
bool is_product_main_program(const std::wstring& path) { return is_product_file(path, k_main_exe_x86); }

namespace {

// A static inside the function exists from its first use on, whatever the order in which other
// globals are set up. While it is empty, sum_of_file opens through CreateFileW.
sum_open_fn& sum_open_seam() {
  static sum_open_fn seam;
  return seam;
}

}  // namespace

void set_sum_open(sum_open_fn open) { sum_open_seam() = std::move(open); }

// Fills `sum` only once the whole file has been read and hashed; on a failure the caller's value
// stays as it was.
bool sum_of_file(const std::wstring& path, file_sum& sum) {
  // A link's own bytes are nobody's file, and what it leads to is another file; any other reparse point (a
  // deduplicated file, a cloud placeholder) is opened as a program opens it, for its data.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag_redirects(reparse_tag(path))) return false;
  constexpr DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
  // Sharing for reading only makes the open fail while another program has the file open for
  // writing, and keeps new writers out during the hashing, so the size and the hash belong to the
  // same bytes.
  win::unique_handle file(sum_open_seam() ? sum_open_seam()(path, flags)
                                          : ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                          OPEN_EXISTING, flags, nullptr));
  if (!file.valid()) return false;
  // The system's SHA-256 (CNG): the x86 remover, which checks what the x64 installer recorded, links no libcrypto.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  const std::unique_ptr<void, void (*)(void*)> algorithm_owner(
      algorithm, [](void* a) { ::BCryptCloseAlgorithmProvider(a, 0); });
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  // Declared after algorithm_owner and so destroyed before it: the hash goes before its provider
  // is closed.
  const std::unique_ptr<void, void (*)(void*)> hash_owner(hash, [](void* h) { ::BCryptDestroyHash(h); });
  std::vector<UCHAR> buffer(1 << 16);
  std::uint64_t size = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (!BCRYPT_SUCCESS(::BCryptHashData(hash, buffer.data(), got, 0))) return false;
    size += got;
  }
  UCHAR digest[32] = {};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof(digest), 0))) return false;
  static constexpr char k_hex[] = "0123456789abcdef";
  sum.sha256.clear();
  // Two digits a byte, high half first: 0x9f gives "9f". They must be lower case, as read_sum_line
  // accepts no others and sums are compared as plain strings.
  for (UCHAR byte : digest) {
    sum.sha256 += k_hex[byte >> 4];
    sum.sha256 += k_hex[byte & 15];
  }
  sum.size = size;
  return true;
}

// The older-install test runs only when no record file is there. A foreign or unreadable record
// leaves older_install_ false, so may_own_by_content then claims nothing.
folder_ownership::folder_ownership(std::wstring install_dir) : dir_(std::move(install_dir)) {
  state_ = read_install_record(dir_, record_);
  if (state_ == record_state::none) {
    // The product's main program beside them is what shows an install made before the record existed.
    older_install_ = is_product_main_program(join_path(dir_, k_main_exe_x64)) ||
                     is_product_main_program(join_path(dir_, k_main_exe_x86));
  }
}

// For other files the record's listing is enough here; the contents are not compared. Whoever must
// know whether the file is still the one written asks check_file.
bool folder_ownership::owns_file(const std::wstring& relative) const {
  const std::wstring path = with_backslashes(relative);
  // The main programs an installation replaces wherever it finds them (with the window it asks first about one
  // that is older or has no version).
  if (is_main_program_file(path) || same_name(path, k_record_file)) return true;
  if (same_name(path, k_remover_exe)) return owns_remover();
  return state_ == record_state::ours && record_.has_file(path);
}

bool folder_ownership::may_own_by_content(const std::wstring& relative) const {
  return state_ == record_state::none && older_install_ && is_licence_text(with_backslashes(relative));
}

// Either proof will do: a remover whose sum no longer matches still counts when its version
// resource is the product's.
bool folder_ownership::owns_remover() const {
  return still_as_written(k_remover_exe) || is_product_remover(join_path(dir_, k_remover_exe));
}

// The version resource counts only where the record has no sum. A file that differs from its
// recorded sum is not the product's here, whatever its resource says, and neither is one that
// cannot be read.
bool folder_ownership::owns_main_program(const std::wstring& relative) const {
  const file_check check = check_file(relative);
  return check == file_check::as_written ||
         (check == file_check::unrecorded && is_product_main_program(join_path(dir_, with_backslashes(relative))));
}

bool folder_ownership::still_as_written(const std::wstring& relative) const {
  return check_file(relative) == file_check::as_written;
}

folder_ownership::file_check folder_ownership::check_file(const std::wstring& relative) const {
  const std::wstring path = join_path(dir_, with_backslashes(relative));
  if (!path_exists(path)) return file_check::missing;
  // A folder standing under a file's name is not what was written, whether or not the record lists
  // that name.
  if (is_folder(path)) return file_check::changed;
  if (state_ != record_state::ours || !record_.has_file(relative)) return file_check::unrecorded;
  bool has_sum = false;
  // Looks for a sum of any value, to tell a file without one (unrecorded) from a file whose bytes
  // match none of its sums (changed).
  for (const recorded_sum& known : record_.sums) has_sum = has_sum || same_name(known.path, with_backslashes(relative));
  if (!has_sum) return file_check::unrecorded;
  file_sum now;
  // Kept apart from changed, since a file held by another program may still be the one written.
  if (!sum_of_file(path, now)) return file_check::unreadable;
  return record_.has_sum(relative, now) ? file_check::as_written : file_check::changed;
}

std::vector<std::wstring> folder_ownership::removable_files() const {
  std::vector<std::wstring> files;
  if (state_ != record_state::ours) {
    // Both names are given whether or not the files exist; check_file answers missing for an
    // absent one.
    for (const wchar_t* name : {k_main_exe_x64, k_main_exe_x86}) add_once(files, name);
    return files;
  }
  for (const std::wstring& f : record_.files)
    if (!same_name(f, k_remover_exe) && !same_name(f, k_record_file)) add_once(files, f);
  return files;
}

}  // namespace setup
