#pragma once
// SHA-256 digests (libcrypto's EVP) as 64 lower-case hexadecimal digits.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace frame {

// The digest of bytes in memory; empty when it cannot be computed.
std::string sha256_hex(std::string_view bytes);
// The digest of a file read through an open handle (read access), from its start to its end, and its size;
// false when the file cannot be read or the digest computed.
bool sha256_of_file(HANDLE file, std::string& hex, std::uint64_t& size);

}  // namespace frame
