/*
 * Computes SHA-256 over memory or over an open file, both through digest_context, which owns the
 * OpenSSL context and frees it on every way out. The calls must come in the order begin(), add()
 * as often as needed, finish(); begin() is also where a context that could not be allocated is
 * noticed.
 */
#include "frame/file_digest.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "win/wait_guard.h"

namespace frame {

namespace {

struct digest_context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~digest_context() { EVP_MD_CTX_free(ctx); }
  bool begin() { return ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1; }
  bool add(const void* data, size_t size) { return EVP_DigestUpdate(ctx, data, size) == 1; }
  bool finish(std::string& hex) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < length; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    return true;
  }
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  digest_context d;
  std::string hex;
  if (!d.begin() || !d.add(bytes.data(), bytes.size()) || !d.finish(hex)) return {};
  return hex;
}

bool sha256_of_file(HANDLE file, std::string& hex, std::uint64_t& size) {
  win::note_wait("file read");
  LARGE_INTEGER start{};
  // The caller's handle may stand anywhere, so it is moved to the start; after success it is left
  // at the end.
  if (file == INVALID_HANDLE_VALUE || !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  digest_context d;
  if (!d.begin()) return false;
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (!d.add(buffer.data(), got)) return false;
    total += got;
  }
  // hex and size are written only once everything was read, so a failed read leaves both as they
  // were.
  if (!d.finish(hex)) return false;
  size = total;
  return true;
}

}  // namespace frame
