#pragma once
// A reader of 7z archives held in memory (the installer's payload), over 7-Zip's C decoders. It opens the archive
// in place, lists its items and extracts them one after another through a callback, in this order:
//   set_total(unpacked size of all items)
//   for each item: get_stream, prepare_operation, (the item's bytes written to the stream), set_operation_result,
//                  set_completed(unpacked bytes so far)
// A callback answering false stops the extraction. The C extractor decodes a solid block into one buffer about as
// large as the block's unpacked files.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace setup {

struct archive_item {
  std::wstring path;  // as stored ("licenses/CURL"); "[Content]" for an item without a name
  bool is_dir = false;
  bool has_attributes = false;
  DWORD attributes = 0;  // Windows attributes (the low 16 bits of what the archive stores)
  bool has_mtime = false;
  FILETIME mtime{};
  uint64_t size = 0;
};

enum class extract_mode { extract, skip };

enum class operation_result { ok, data_error, crc_error, unsupported, write_error };

// Where the bytes of one item go.
class Iout_stream {
 public:
  virtual ~Iout_stream() = default;
  // False when the bytes could not be written.
  virtual bool write(const void* data, size_t size) = 0;
};

class Iextract_callback {
 public:
  virtual ~Iextract_callback() = default;
  virtual bool set_total(uint64_t total) = 0;
  // The stream for item `index` (owned by the callback, valid until the next get_stream or the end); null with
  // true skips the item's bytes.
  virtual bool get_stream(uint32_t index, Iout_stream** stream, extract_mode mode) = 0;
  virtual void prepare_operation(extract_mode mode) = 0;
  virtual bool set_operation_result(operation_result result) = 0;
  virtual bool set_completed(uint64_t completed) = 0;
};

class archive_7z {
 public:
  archive_7z();
  ~archive_7z();
  archive_7z(const archive_7z&) = delete;
  archive_7z& operator=(const archive_7z&) = delete;

  // Opens an archive of `size` bytes at `data` (not copied: it must stay while the reader is used). False when the
  // bytes are not a 7z archive whose headers read.
  bool open(const void* data, size_t size);
  bool is_open() const;

  uint32_t item_count() const;
  archive_item item(uint32_t index) const;

  // Extracts every item in order. False when a callback stopped it; an item that fails to decode is reported
  // through set_operation_result and does not stop it by itself.
  bool extract_all(Iextract_callback& callback);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace setup
