/*
 * Reads a zip archive, optionally sealed with a password, from a private copy of its bytes.
 * OpenFile loads a file and hands it to OpenMemory, which lets minizip walk that copy through the
 * Mem callbacks, indexes the entries by lookup key and tries the password on one of them. Minizip
 * only locates entries and delivers their stored bytes; ReadEntry decrypts, inflates and checks
 * them itself. The public calls take lock_, while Reset, IndexEntries and ReadEntry expect it to
 * be held already.
 */
#include "ui/zip_archive.h"

#include <windows.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ui/res_path.h"
#include "win/handle.h"
#include "win/strings.h"

namespace ui {

namespace {

// A read-only stream over the archive's bytes for minizip's I/O callbacks.
struct MemStream {
  // Borrowed from the archive: the string must stay in place and unchanged while the stream is
  // open.
  const std::string* data;
  ZPOS64_T pos;
};

// opaque is the address of the archive's bytes. The name is ignored, and modes other than plain
// reading are refused.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new MemStream{static_cast<const std::string*>(opaque), 0};
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemStream*>(stream);
  const ZPOS64_T total = s->data->size();
  if (s->pos >= total) return 0;
  // Reads past the end come back short: 10 bytes asked at position 95 of 100 give 5, and the next
  // read gives 0.
  const ZPOS64_T n = std::min<ZPOS64_T>(size, total - s->pos);
  std::memcpy(buf, s->data->data() + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemStream*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemStream*>(stream);
  const ZPOS64_T total = s->data->size();
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
  }
  // Written as a subtraction so that the unsigned sum cannot wrap. With 100 bytes and base 60,
  // offset 40 is accepted and lands on the end, while 41 is refused. From the end, only offset 0
  // passes.
  if (offset > total || base > total - offset) return -1;
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemStream*>(stream);
  return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// The traditional zip cipher (PKWARE): three 32-bit keys stirred by the password and by every plain byte.
class ZipCipher {
 public:
  explicit ZipCipher(const std::string& password) : table_(get_crc_table()) {
    for (unsigned char c : password) Update(c);
  }
  // The plain byte feeds the keys for the next one, so bytes must be decrypted in order from the
  // start of the entry, with a fresh cipher for each entry.
  unsigned char Decrypt(unsigned char c) {
    // temp is at most 0xFFFF, so the product below still fits in 32 bits.
    const unsigned temp = (keys_[2] & 0xFFFF) | 2;
    const unsigned char plain = static_cast<unsigned char>(c ^ ((temp * (temp ^ 1)) >> 8));
    Update(plain);
    return plain;
  }

 private:
  uint32_t Crc(uint32_t crc, unsigned char b) const { return table_[(crc ^ b) & 0xFF] ^ (crc >> 8); }
  // The order matters: each key is built from the new value of the one before it. The 32-bit
  // wrap-around is part of the cipher.
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  const z_crc_t* table_;
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Length of the encryption header in front of a sealed entry's data; it is counted in the packed
// size.
constexpr size_t kSealHeader = 12;

}  // namespace

ZipArchive::~ZipArchive() { Close(); }

bool ZipArchive::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return zip_ != nullptr;
}

void ZipArchive::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  Reset();
}

// Expects lock_ to be held. The handle is closed first because its stream still points into data_.
void ZipArchive::Reset() {
  if (zip_ != nullptr) unzClose(static_cast<unzFile>(zip_));
  zip_ = nullptr;
  entries_.clear();
  order_.clear();
  data_.clear();
  password_.clear();
}

bool ZipArchive::OpenFile(const std::wstring& path, const std::string& password) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  // The upper limit of 1 GiB also keeps the size within the DWORD that ReadFile takes.
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > (1LL << 30)) return false;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
    return false;
  // A failure before this point leaves an archive that was already open untouched; from here on
  // the old one is closed.
  return OpenMemory(bytes.data(), bytes.size(), password);
}

// Closes the previous archive even when the new data is refused. The bytes are copied, so the
// caller may free them afterwards.
bool ZipArchive::OpenMemory(const void* data, size_t size, const std::string& password) {
  Close();
  if (data == nullptr || size == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  data_.assign(static_cast<const char*>(data), size);
  password_ = password;
  zlib_filefunc64_def io{};
  io.zopen64_file = &MemOpen;
  io.zread_file = &MemRead;
  io.zwrite_file = &MemWrite;
  io.ztell64_file = &MemTell;
  io.zseek64_file = &MemSeek;
  io.zclose_file = &MemClose;
  io.zerror_file = &MemError;
  // The callbacks receive this address, so data_ may not be reassigned until the handle is closed.
  io.opaque = &data_;
  zip_ = unzOpen2_64("memory", &io);
  bool ok = zip_ != nullptr && IndexEntries();
  if (ok) {
    // The password must open the sealed entries: read the first one in full (its CRC decides).
    for (const auto& name : order_) {
      std::wstring key;
      ArchiveKey(name, key);
      const Entry& e = entries_.at(key);
      // Plain and empty entries say nothing about the password. If no other kind exists, the
      // archive opens with any password.
      if (!e.sealed || e.size == 0) continue;
      std::string probe;
      ok = ReadEntry(e, probe);
      break;
    }
  }
  // Calls Reset and not Close, which would lock the mutex a second time on this thread.
  if (!ok) Reset();
  return ok;
}

bool ZipArchive::IndexEntries() {
  unzFile zf = static_cast<unzFile>(zip_);
  int rc = unzGoToFirstFile(zf);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    const std::wstring wide = win::to_wide(name);
    std::wstring normal, key;
    const bool folder = !wide.empty() && (wide.back() == L'/' || wide.back() == L'\\');
    // Folders and names that cannot be normalised are skipped, and of entries with the same key
    // the first one wins.
    if (!folder && NormalizeArchivePath(wide, normal) && ArchiveKey(normal, key) && !entries_.count(key)) {
      // Remembers the place in the directory so that ReadEntry can jump there without searching by
      // name.
      unz64_file_pos pos{};
      if (unzGetFilePos64(zf, &pos) != UNZ_OK) return false;
      Entry e;
      e.name = normal;
      e.pos_in_dir = pos.pos_in_zip_directory;
      e.file_number = pos.num_of_file;
      e.size = info.uncompressed_size;
      e.packed_size = info.compressed_size;
      e.crc = info.crc;
      e.dos_date = info.dosDate;
      e.flag = info.flag;
      e.method = info.compression_method;
      // Bit 0 of the flags marks an encrypted entry.
      e.sealed = (info.flag & 1) != 0;
      entries_.emplace(key, e);
      order_.push_back(normal);
    }
    rc = unzGoToNextFile(zf);
  }
  // Only reaching the end of the list counts as success; another code means that the directory
  // could not be read through.
  return rc == UNZ_END_OF_LIST_OF_FILE;
}

// Expects lock_ to be held and the archive to be open. bytes is assigned only after the checks
// have passed, so a failure leaves it as it was.
bool ZipArchive::ReadEntry(const Entry& e, std::string& bytes) const {
  // Both sizes come from the archive itself, so they are bounded before memory is reserved for
  // them.
  if (e.size > kMaxEntrySize || e.packed_size > kMaxEntrySize + kSealHeader) return false;
  if (e.method != 0 && e.method != Z_DEFLATED) return false;
  unzFile zf = static_cast<unzFile>(zip_);
  unz64_file_pos pos{};
  pos.pos_in_zip_directory = e.pos_in_dir;
  pos.num_of_file = e.file_number;
  if (unzGoToFilePos64(zf, &pos) != UNZ_OK) return false;
  // The entry's bytes as stored: sealing header, then the (deflated) data.
  int method = 0, level = 0;
  // The last argument asks for raw mode: minizip neither decrypts nor inflates.
  if (unzOpenCurrentFile2(zf, &method, &level, 1) != UNZ_OK) return false;
  std::string packed(static_cast<size_t>(e.packed_size), '\0');
  size_t got = 0;
  while (got < packed.size()) {
    const unsigned want = static_cast<unsigned>(std::min<size_t>(packed.size() - got, 1u << 20));
    const int n = unzReadCurrentFile(zf, packed.data() + got, want);
    // End of data and errors both stop the loop; the length check below tells a full read from a
    // short one.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  unzCloseCurrentFile(zf);
  if (got != packed.size()) return false;

  size_t offset = 0;
  if (e.sealed) {
    if (packed.size() < kSealHeader) return false;
    ZipCipher cipher(password_);
    // The header is decrypted along with the data because it advances the keys that the data
    // needs.
    for (char& c : packed) c = static_cast<char>(cipher.Decrypt(static_cast<unsigned char>(c)));
    // The header's last byte repeats the top byte of the CRC (or, with a data descriptor, of the file time): a
    // quick refusal of a wrong password; the CRC below decides in the end.
    const unsigned char check = static_cast<unsigned char>(packed[kSealHeader - 1]);
    // With flag bit 3 clear, a CRC of 0xCBF43926 expects 0xCB; with it set, a dos_date of
    // 0x58A37B20 expects 0x7B.
    const unsigned char expected = (e.flag & 8) ? static_cast<unsigned char>((e.dos_date >> 8) & 0xFF)
                                                : static_cast<unsigned char>(e.crc >> 24);
    if (check != expected) return false;
    offset = kSealHeader;
  }

  std::string out(static_cast<size_t>(e.size), '\0');
  if (e.method == 0) {
    // Stored data must have exactly the declared length, which also keeps the copy within packed.
    if (packed.size() - offset != out.size()) return false;
    std::memcpy(out.data(), packed.data() + offset, out.size());
  } else {
    z_stream zs{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(packed.data() + offset);
    zs.avail_in = static_cast<uInt>(packed.size() - offset);
    // One byte more than declared, to notice data longer than the entry says.
    std::string buffer(out.size() + 1, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    const int rc = inflate(&zs, Z_FINISH);
    const size_t produced = buffer.size() - zs.avail_out;
    inflateEnd(&zs);
    // For a declared size of 100 the buffer holds 101: data that is too long either fills the
    // extra byte or never reaches the stream's end, and both are refused.
    if (rc != Z_STREAM_END || produced != out.size()) return false;
    std::memcpy(out.data(), buffer.data(), out.size());
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
  if (crc != e.crc) return false;
  bytes = std::move(out);
  return true;
}

bool ZipArchive::Contains(std::wstring_view path) const {
  std::wstring key;
  if (!ArchiveKey(path, key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return zip_ != nullptr && entries_.count(key) != 0;
}

// The lock is held for the whole read, since the shared minizip handle has only one current entry.
bool ZipArchive::Read(std::wstring_view path, std::string& bytes) const {
  std::wstring key;
  if (!ArchiveKey(path, key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (zip_ == nullptr) return false;
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  return ReadEntry(it->second, bytes);
}

// Returns a copy, in archive order, that stays valid after the archive is closed.
std::vector<std::wstring> ZipArchive::Entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return order_;
}

}  // namespace ui
