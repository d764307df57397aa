/*
 * Reads a 7z archive that lies whole in memory, by giving 7-Zip's C decoder a table of stream
 * functions over the bytes. open() parses the headers into the database in impl, which item() and
 * extract_all() then consult. Extraction also goes back to the stream for packed data and moves
 * its one shared position, so two extractions with one reader must not overlap.
 */
#include "setup/archive_7z.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <7z/7z.h>
#include <7z/7zAlloc.h>
#include <7z/7zCrc.h>
}

namespace setup {
namespace {

const ISzAlloc k_alloc = {SzAlloc, SzFree};
const ISzAlloc k_alloc_temp = {SzAllocTemp, SzFreeTemp};

// A look-in stream over bytes in memory: Look hands out the bytes in place.
struct memory_stream {
  ILookInStream vt;
  const Byte* data;
  size_t size;
  size_t pos;
};

SRes memory_look(ILookInStreamPtr pp, const void** buf, size_t* size) {
  // The decoder passes only the address of vt; the macro steps back from that member to the
  // memory_stream around it.
  auto* p = Z7_CONTAINER_FROM_VTBL(pp, memory_stream, vt);
  const size_t left = p->size - p->pos;
  // With 100 bytes and pos 90, a request for 64 is cut to 10. At the end it becomes 0 with SZ_OK,
  // and pos moves only in Skip, Read and Seek.
  if (*size > left) *size = left;
  *buf = p->data + p->pos;
  return SZ_OK;
}

SRes memory_skip(ILookInStreamPtr pp, size_t offset) {
  auto* p = Z7_CONTAINER_FROM_VTBL(pp, memory_stream, vt);
  // Clamping here, in Read and in Seek keeps pos <= size, so the unsigned size - pos cannot wrap.
  p->pos += std::min(offset, p->size - p->pos);
  return SZ_OK;
}

SRes memory_read(ILookInStreamPtr pp, void* buf, size_t* size) {
  auto* p = Z7_CONTAINER_FROM_VTBL(pp, memory_stream, vt);
  const size_t n = std::min(*size, p->size - p->pos);
  if (n) std::memcpy(buf, p->data + p->pos, n);
  p->pos += n;
  *size = n;
  return SZ_OK;
}

SRes memory_seek(ILookInStreamPtr pp, Int64* pos, ESzSeek origin) {
  auto* p = Z7_CONTAINER_FROM_VTBL(pp, memory_stream, vt);
  Int64 base = 0;
  switch (origin) {
    case SZ_SEEK_SET: base = 0; break;
    case SZ_SEEK_CUR: base = static_cast<Int64>(p->pos); break;
    case SZ_SEEK_END: base = static_cast<Int64>(p->size); break;
    default: return SZ_ERROR_PARAM;
  }
  const Int64 target = base + *pos;
  // The end itself is a valid position: with size 100, SZ_SEEK_END and -32 give 68, 0 gives 100,
  // and 1 is refused with pos unchanged.
  if (target < 0 || target > static_cast<Int64>(p->size)) return SZ_ERROR_PARAM;
  p->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

void init_crc_table() {
  static std::once_flag once;
  std::call_once(once, [] { CrcGenerateTable(); });
}

operation_result result_of(SRes res) {
  switch (res) {
    case SZ_OK: return operation_result::ok;
    case SZ_ERROR_CRC: return operation_result::crc_error;
    case SZ_ERROR_UNSUPPORTED: return operation_result::unsupported;
    default: return operation_result::data_error;
  }
}

constexpr DWORD k_kept_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

struct archive_7z::impl {
  memory_stream stream{};
  CSzArEx db{};
  bool open = false;

  impl() {
    stream.vt.Look = memory_look;
    stream.vt.Skip = memory_skip;
    stream.vt.Read = memory_read;
    stream.vt.Seek = memory_seek;
    // Leaves an empty database, so the destructor and the first open() can free it though nothing
    // was parsed.
    SzArEx_Init(&db);
  }
  ~impl() { SzArEx_Free(&db, &k_alloc); }
};

archive_7z::archive_7z() : impl_(std::make_unique<impl>()) {}

archive_7z::~archive_7z() = default;

bool archive_7z::open(const void* data, size_t size) {
  SzArEx_Free(&impl_->db, &k_alloc);
  SzArEx_Init(&impl_->db);
  impl_->open = false;
  if (!data || size == 0) return false;
  // Must come before SzArEx_Open, which checks header checksums with this table.
  init_crc_table();
  impl_->stream.data = static_cast<const Byte*>(data);
  impl_->stream.size = size;
  impl_->stream.pos = 0;
  impl_->open = SzArEx_Open(&impl_->db, &impl_->stream.vt, &k_alloc, &k_alloc_temp) == SZ_OK;
  return impl_->open;
}

bool archive_7z::is_open() const { return impl_->open; }

uint32_t archive_7z::item_count() const { return impl_->open ? impl_->db.NumFiles : 0; }

archive_item archive_7z::item(uint32_t index) const {
  archive_item out;
  if (!impl_->open || index >= impl_->db.NumFiles) return out;
  const CSzArEx& db = impl_->db;
  // The length counts the terminating zero: "licenses/CURL" gives 14, and the path takes 13 units.
  const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
  if (length > 1) {
    std::vector<UInt16> name(length);
    SzArEx_GetFileNameUtf16(&db, index, name.data());
    out.path.assign(name.begin(), name.end() - 1);
  } else {
    out.path = L"[Content]";
  }
  out.is_dir = SzArEx_IsDir(&db, index);
  if (SzBitWithVals_Check(&db.Attribs, index)) {
    out.has_attributes = true;
    out.attributes = db.Attribs.Vals[index] & k_kept_attributes;
  }
  if (SzBitWithVals_Check(&db.MTime, index)) {
    out.has_mtime = true;
    out.mtime.dwLowDateTime = db.MTime.Vals[index].Low;
    out.mtime.dwHighDateTime = db.MTime.Vals[index].High;
  }
  out.size = SzArEx_GetFileSize(&db, index);
  return out;
}

bool archive_7z::extract_all(Iextract_callback& callback) {
  if (!impl_->open) return false;
  const CSzArEx& db = impl_->db;
  uint64_t total = 0;
  for (UInt32 i = 0; i < db.NumFiles; ++i) total += SzArEx_GetFileSize(&db, i);
  if (!callback.set_total(total)) return false;

  // These three carry the decoded block from one SzArEx_Extract call to the next. Files of 10, 20
  // and 30 bytes in one solid block are decoded once and found at offsets 0, 10 and 30.
  UInt32 block_index = 0xFFFFFFFF;
  Byte* block = nullptr;
  size_t block_size = 0;
  uint64_t completed = 0;
  bool ok = true;
  for (UInt32 i = 0; i < db.NumFiles && ok; ++i) {
    size_t offset = 0;
    size_t processed = 0;
    SRes res = SZ_OK;
    // A folder has nothing to decode: processed stays 0, so nothing is written, but its callbacks
    // still run.
    if (!SzArEx_IsDir(&db, i)) {
      res = SzArEx_Extract(&db, &impl_->stream.vt, i, &block_index, &block, &block_size, &offset, &processed,
                           &k_alloc, &k_alloc_temp);
    }
    Iout_stream* out = nullptr;
    if (!callback.get_stream(i, &out, extract_mode::extract)) {
      ok = false;
      break;
    }
    callback.prepare_operation(extract_mode::extract);
    operation_result result = result_of(res);
    if (res == SZ_OK && out && processed && !out->write(block + offset, processed)) {
      result = operation_result::write_error;
    }
    if (!callback.set_operation_result(result)) ok = false;
    // Failed and skipped items count too, so the progress still reaches the total.
    completed += SzArEx_GetFileSize(&db, i);
    if (ok && !callback.set_completed(completed)) ok = false;
  }
  // Every way out of the loop, break included, comes here; block is still null if nothing was
  // decoded.
  ISzAlloc_Free(&k_alloc, block);
  return ok;
}

}  // namespace setup
