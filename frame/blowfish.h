#pragma once
// The program's Blowfish cipher: 16 rounds, ECB over 8-byte blocks, zero padding of the last block.
// Byte order of the data files: each block is read as two 32-bit halves in little-endian order (bytes 0..3 the
// left half, byte 0 least significant); the key bytes are folded big-endian as in the published key schedule.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace frame {

class blowfish {
 public:
  blowfish();
  ~blowfish();
  blowfish(const blowfish&) = delete;
  blowfish& operator=(const blowfish&) = delete;

  // Runs the key schedule. A key of length 0 leaves the initial tables (callers refuse empty keys).
  void set_key(const void* key, std::size_t length);

  // The length rounded up to a multiple of 8 (0 stays 0).
  static std::size_t padded_size(std::size_t length);

  // Enciphers padded_size(length) bytes into destination, reading only `length` source bytes and zero bytes in
  // place of the missing ones of the last block. Source and destination may be the same buffer, which must then
  // hold the padded length. Returns the padded length.
  std::size_t encrypt(const void* source, void* destination, std::size_t length) const;

  // Deciphers ceil(length / 8) blocks; destination must hold padded_size(length) bytes. A last, short block is
  // completed with zero bytes (the source is never read past `length`). The padding is not removed.
  void decrypt(const void* source, void* destination, std::size_t length) const;

  // One block as two halves (the published block function).
  void encrypt_block(std::uint32_t& left, std::uint32_t& right) const;
  void decrypt_block(std::uint32_t& left, std::uint32_t& right) const;

 private:
  struct tables;
  std::uint32_t f(std::uint32_t x) const;
  std::unique_ptr<tables> t_;
};

}  // namespace frame
