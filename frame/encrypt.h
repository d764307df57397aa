#pragma once
// The program's crypto objects behind one interface. The digests (MD4, MD5, SHA-1) are OpenSSL's EVP digests; a
// digest "encrypts" into its digest bytes and cannot decrypt.
//
//   std::shared_ptr<frame::IEncrypt> md5 = frame::create_encrypt(frame::encrypt_md5);
//   std::string digest;
//   if (md5 && md5->encrypt("abc", digest)) ...   // 16 bytes
#include <cstdint>
#include <memory>
#include <string>

namespace frame {

// Type codes of the crypto objects.
enum encrypt_type : int {
  encrypt_md4 = 101,
  encrypt_md5 = 102,
  encrypt_sha1 = 103,
};

class IEncrypt {
 public:
  virtual ~IEncrypt() = default;
  // Configuration of a cipher; objects that need none (the digests) answer true and ignore the value.
  virtual bool set_key(const std::string& key) = 0;
  virtual bool set_iv(const std::string& iv) = 0;
  virtual bool set_mode(int mode) = 0;
  virtual bool set_padding(int padding) = 0;
  // The object's type code.
  virtual int type() const = 0;
  // Replaces `out` with the result for `count` bytes at `data`; false (with `out` empty) on failure.
  virtual bool encrypt(const void* data, uint64_t count, std::string& out) = 0;
  virtual bool decrypt(const void* data, uint64_t count, std::string& out) = 0;
  // The same over a byte string.
  bool encrypt(const std::string& data, std::string& out) { return encrypt(data.data(), data.size(), out); }
  bool decrypt(const std::string& data, std::string& out) { return decrypt(data.data(), data.size(), out); }
};

// A new object of a type code (101, 102, 103); empty for any other code.
std::shared_ptr<IEncrypt> create_encrypt(int type);

// Bytes as lower-case hexadecimal digits, the high half of each byte first.
std::string to_hex(const std::string& bytes);

}  // namespace frame
