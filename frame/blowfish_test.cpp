/*
 * Checks the Blowfish class against known-answer vectors and then against its own results. The
 * vector table drives two tests: one feeds the block function directly with big-endian halves, the
 * other goes through the buffer calls with each half byte-reversed. The remaining tests cover what
 * the buffer calls add around the block function: rounding up to 8 bytes, zero padding, work in
 * place, independent blocks and a short last block on decryption.
 */
#include "frame/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace frame;

namespace {

// Takes two digits at a time, so "4EF9" becomes 0x4E, 0xF9. A single digit left at the end is
// dropped, because the loop needs both characters of a pair.
std::vector<unsigned char> hex(const char* text) {
  std::vector<unsigned char> out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<unsigned char>(std::stoul(std::string(text + i, 2), nullptr, 16)));
  return out;
}

// Bytes 01 23 45 67 become 0x01234567. The casts come before the shifts so that a high first byte
// is not shifted into the sign bit of an int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Byte-reverses each 4-byte group of an 8-byte block (big-endian vector -> the program's little-endian halves).
std::vector<unsigned char> swap_halves(std::vector<unsigned char> b) {
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[7]);
  std::swap(b[5], b[6]);
  return b;
}

// One known answer: enciphering `plain` under `key` must give `cipher`. Both blocks are 16 hex
// digits, that is 8 bytes.
struct vector_case {
  const char* key;  // hex, or text when `text_key`
  bool text_key;
  const char* plain;
  const char* cipher;
};

// Published Blowfish known-answer vectors (big-endian blocks).
const vector_case kVectors[] = {
    {"0000000000000000", false, "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", false, "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", false, "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", false, "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", false, "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", false, "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", false, "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", false, "01A1D6D039776742", "59C68245EB05282B"},
    {"abcdefghijklmnopqrstuvwxyz", true, "424C4F5746495348", "324ED0FEF413A203"},
    {"Who is John Galt?", true, "FEDCBA9876543210", "CC91732B8022F684"},
};

// A text key is used as its characters without the terminating NUL, which would otherwise count as
// a key byte and change the schedule.
std::vector<unsigned char> key_bytes(const vector_case& c) {
  if (c.text_key) return std::vector<unsigned char>(c.key, c.key + std::strlen(c.key));
  return hex(c.key);
}

}  // namespace

TEST(Blowfish, PublishedVectorsOnTheBlockFunction) {
  for (const auto& c : kVectors) {
    SCOPED_TRACE(c.key);
    auto key = key_bytes(c);
    blowfish bf;
    bf.set_key(key.data(), key.size());
    auto p = hex(c.plain), x = hex(c.cipher);
    std::uint32_t l = be32(p.data()), r = be32(p.data() + 4);
    bf.encrypt_block(l, r);
    EXPECT_EQ(l, be32(x.data()));
    EXPECT_EQ(r, be32(x.data() + 4));
    // The halves are changed in place, so l and r hold the ciphertext at this point and
    // deciphering them must bring the plain halves back.
    bf.decrypt_block(l, r);
    EXPECT_EQ(l, be32(p.data()));
    EXPECT_EQ(r, be32(p.data() + 4));
  }
}

// The buffer interface reads each block as two little-endian halves: the published vectors hold for blocks
// whose 4-byte groups are byte-reversed on the way in and out.
TEST(Blowfish, BufferFormUsesLittleEndianHalves) {
  for (const auto& c : kVectors) {
    SCOPED_TRACE(c.key);
    auto key = key_bytes(c);
    blowfish bf;
    bf.set_key(key.data(), key.size());
    // 01 23 45 67 89 AB CD EF goes in as 67 45 23 01 EF CD AB 89; read as little-endian halves
    // that is 0x01234567 and 0x89ABCDEF, the same halves the block test uses.
    auto in = swap_halves(hex(c.plain));
    std::vector<unsigned char> out(8);
    EXPECT_EQ(bf.encrypt(in.data(), out.data(), 8), 8u);
    EXPECT_EQ(out, swap_halves(hex(c.cipher)));
    // The plain big-endian reading would give something else (unless the block is a palindrome of bytes).
    if (in != hex(c.plain)) {
      EXPECT_NE(out, hex(c.cipher));
    }
    std::vector<unsigned char> back(8);
    bf.decrypt(out.data(), back.data(), 8);
    EXPECT_EQ(back, in);
  }
}

TEST(Blowfish, PaddedSize) {
  // The pairs sit on both sides of each block boundary: 8 stays 8, while 9 already needs 16.
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
  for (auto [in, out] : cases) EXPECT_EQ(blowfish::padded_size(in), out) << in;
}

TEST(Blowfish, RoundTripsWithZeroPaddingAndInPlace) {
  blowfish bf;
  bf.set_key("TorchLamps", 10);
  for (size_t len : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(17), size_t(100)}) {
    SCOPED_TRACE(len);
    std::string plain;
    for (size_t i = 0; i < len; ++i) plain.push_back(static_cast<char>('a' + i % 26));
    // Filled with a non-zero byte, as is `back` below, so that bytes the cipher failed to write
    // would not pass for zero padding.
    std::string buf(blowfish::padded_size(len), '\x55');
    ASSERT_EQ(bf.encrypt(plain.data(), buf.data(), len), blowfish::padded_size(len));
    std::string back(buf.size(), '\x77');
    // The padded size is passed, not len: for len 9 all 16 cipher bytes are needed, and a cut
    // second block would be completed with zeros and decipher to something else.
    bf.decrypt(buf.data(), back.data(), buf.size());
    EXPECT_EQ(back.substr(0, len), plain);
    EXPECT_EQ(back.substr(len), std::string(buf.size() - len, '\0'));  // padding deciphers to zeros

    std::string inplace = plain;
    // In-place work needs room for the whole last block, so the string grows to the padded size
    // first; encrypt still gets the unpadded len.
    inplace.resize(blowfish::padded_size(len), '\0');
    bf.encrypt(inplace.data(), inplace.data(), len);
    EXPECT_EQ(inplace, buf);
    bf.decrypt(inplace.data(), inplace.data(), inplace.size());
    EXPECT_EQ(inplace, back);
  }
}

TEST(Blowfish, EcbGivesEqualBlocksForEqualPlainBlocks) {
  blowfish bf;
  bf.set_key("MarbleQuarry", 12);
  // Three blocks, the first and third equal. The middle one must differ in the output, since under
  // one key a block cipher maps different blocks to different results.
  const std::string plain = "ABCDEFGH12345678ABCDEFGH";
  std::string out(24, '\0');
  bf.encrypt(plain.data(), out.data(), plain.size());
  EXPECT_EQ(out.substr(0, 8), out.substr(16, 8));
  EXPECT_NE(out.substr(0, 8), out.substr(8, 8));
}

TEST(Blowfish, DecryptOfShortTailNeverReadsPastTheData) {
  blowfish bf;
  bf.set_key("bdbdkkr", 7);
  // 11 bytes of input: the last 3 are completed with zeros, the destination holds 16.
  std::vector<unsigned char> src(11, 0x42);
  std::vector<unsigned char> dst(16, 0);
  // Passing 11 covers two blocks; the second is three bytes of 0x42 and five zeros, the same input
  // that `padded` spells out below.
  bf.decrypt(src.data(), dst.data(), src.size());
  std::vector<unsigned char> padded(16, 0);
  std::memcpy(padded.data(), src.data(), 11);
  std::vector<unsigned char> expect(16, 0);
  bf.decrypt(padded.data(), expect.data(), 16);
  EXPECT_EQ(dst, expect);
}
