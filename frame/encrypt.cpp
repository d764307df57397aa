/*
 * Makes digest objects by type code and writes bytes as hexadecimal. create_encrypt loads the
 * OpenSSL providers before it hands out an object, so they have been asked for by the time
 * encrypt() needs an algorithm. An object keeps only the algorithm; each encrypt() makes and frees
 * its own context, so no state passes from one call to the next.
 */
#include "frame/encrypt.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <mutex>

namespace frame {

namespace {

// MD4 lives in OpenSSL's legacy provider (built into the library here); loading any provider by hand stops the
// default one from loading by itself, so both are loaded, once, and stay loaded.
void load_providers() {
  static std::once_flag once;
  std::call_once(once, [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
  });
}

// One digest algorithm; its type code is the template argument.
template <int Type>
class openssl_encrypt_hash : public IEncrypt {
 public:
  explicit openssl_encrypt_hash(const EVP_MD* md) : md_(md) {}
  bool set_key(const std::string&) override { return true; }
  bool set_iv(const std::string&) override { return true; }
  bool set_mode(int) override { return true; }
  bool set_padding(int) override { return true; }
  int type() const override { return Type; }
  using IEncrypt::decrypt;
  using IEncrypt::encrypt;
  bool encrypt(const void* data, uint64_t count, std::string& out) override {
    out.clear();
    // Null data is accepted only with a count of 0, which gives the digest of empty input.
    if (!md_ || (count && !data)) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_DigestInit_ex(ctx, md_, nullptr) == 1 && EVP_DigestUpdate(ctx, data, count) == 1;
    // The size is 16 bytes for MD5 and 20 for SHA-1; 0 stands for a failed step before and leads
    // to the failure branch.
    const int size = ok ? EVP_MD_get_size(md_) : 0;
    if (size > 0) {
      std::string digest(static_cast<size_t>(size), '\0');
      unsigned int written = 0;
      ok = EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(digest.data()), &written) == 1;
      if (ok) out.assign(digest, 0, written);
    } else {
      ok = false;
    }
    EVP_MD_CTX_free(ctx);
    return ok;
  }
  bool decrypt(const void*, uint64_t, std::string& out) override {
    out.clear();
    return false;
  }

 private:
  // Points to OpenSSL's own constant method object, so it is not freed here.
  const EVP_MD* md_;
};

}  // namespace

std::shared_ptr<IEncrypt> create_encrypt(int type) {
  load_providers();
  switch (type) {
    case encrypt_md4: return std::make_shared<openssl_encrypt_hash<encrypt_md4>>(EVP_md4());
    case encrypt_md5: return std::make_shared<openssl_encrypt_hash<encrypt_md5>>(EVP_md5());
    case encrypt_sha1: return std::make_shared<openssl_encrypt_hash<encrypt_sha1>>(EVP_sha1());
    default: return nullptr;
  }
}

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The byte is unsigned so that values from 0x80 up do not give a negative index: 0xA4 becomes
  // digits[10] and digits[4], "a4".
  for (unsigned char b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

}  // namespace frame
