#pragma once
// ui::ZipArchive: read-only access to a zip archive held in memory (a program resource or a file's bytes), with
// entries sealed by the traditional zip password.
//
// minizip reads the archive's directory and hands out each entry's raw bytes; the traditional decryption is done
// here (the minizip of Debian's zlib is built without it) and the data is inflated with zlib.
//
// Entries are named by relative paths; "/" and "\" are alike, letter case is ignored, "." and ".." segments are
// resolved, and a name that would climb above the archive's root names nothing (ui/res_path.h). Entries of the
// archive whose own names are absolute or climb out are not offered at all. Every read checks the entry's CRC, so
// a wrong password never yields data. Calls may come from any thread (one lock).
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens an archive from a copy of `size` bytes at `data`. False when the bytes are no zip archive, or when the
  // password does not open its sealed entries. An archive that is open already is closed first.
  bool OpenMemory(const void* data, size_t size, const std::string& password);
  // The same with the bytes of a file.
  bool OpenFile(const std::wstring& path, const std::string& password);
  void Close();
  bool IsOpen() const;

  bool Contains(std::wstring_view path) const;
  // The bytes of an entry; false when the entry is missing, cannot be read, or fails its check.
  bool Read(std::wstring_view path, std::string& bytes) const;
  // The normalised names of all entries, in archive order.
  std::vector<std::wstring> Entries() const;

  // Entries larger than this are refused (a guard against damaged archives).
  static constexpr size_t kMaxEntrySize = 64u << 20;

 private:
  struct Entry {
    std::wstring name;
    unsigned long long pos_in_dir = 0;
    unsigned long long file_number = 0;
    unsigned long long size = 0;
    unsigned long long packed_size = 0;
    unsigned long crc = 0;
    unsigned long dos_date = 0;
    unsigned long flag = 0;
    unsigned long method = 0;
    bool sealed = false;
  };
  bool ReadEntry(const Entry& entry, std::string& bytes) const;
  bool IndexEntries();
  // Closes the archive and forgets its bytes, entries and password; the caller holds lock_.
  void Reset();

  mutable std::mutex lock_;
  std::string data_;
  std::string password_;
  void* zip_ = nullptr;  // unzFile
  std::map<std::wstring, Entry> entries_;  // by ArchiveKey
  std::vector<std::wstring> order_;
};

}  // namespace ui
