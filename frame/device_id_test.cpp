/*
 * Checks the digest objects against known digests of "abc", and the device identifier against
 * fixed values for a made-up machine. fake_machine answers the processor and adapter queries from
 * its members, so a test changes a member and asks again. The last test asks the real machine,
 * where only the form and the repeatability of the result can be checked.
 */
#include "frame/device_id.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstring>

#include "frame/encrypt.h"

namespace {

TEST(Encrypt, DigestsOfAbcAndTypeCodes) {
  struct digest_case {
    int type;
    const char* hex;
  };
  for (const digest_case& c : {digest_case{frame::encrypt_md4, "a448017aaf21d8525fc10ae87aa6729d"},
                               digest_case{frame::encrypt_md5, "900150983cd24fb0d6963f7d28e17f72"},
                               digest_case{frame::encrypt_sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"}}) {
    SCOPED_TRACE(c.type);
    std::shared_ptr<frame::IEncrypt> e = frame::create_encrypt(c.type);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), c.type);
    // Starts with text in it to show that encrypt() replaces the result instead of appending to
    // it.
    std::string out = "old";
    EXPECT_TRUE(e->encrypt(std::string("abc"), out));
    EXPECT_EQ(frame::to_hex(out), c.hex);
    // A digest has nothing to configure and cannot be reversed.
    EXPECT_TRUE(e->set_key("k") && e->set_iv("i") && e->set_mode(1) && e->set_padding(1));
    // The same string is source and result, which works because decrypt() of a digest never reads
    // its input.
    EXPECT_FALSE(e->decrypt(out, out));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(frame::create_encrypt(104));
  EXPECT_FALSE(frame::create_encrypt(0));
}

// A processor and an adapter list as the system would answer them.
struct fake_machine {
  unsigned features = 0xBFEBFBFF;
  const char* vendor = "GenuineIntel";
  bool adapter = true;
  BYTE address[6] = {0x00, 0x15, 0x5D, 0x01, 0x02, 0x03};
  ULONG list_error = ERROR_SUCCESS;  // the size query's answer when there is no adapter

  frame::device_id_source source() {
    frame::device_id_source s;
    s.cpuid = [this](int leaf, int regs[4]) {
      memset(regs, 0, 4 * sizeof(int));
      if (leaf == 0) {
        // The registers are filled in the order cpu_id_string reads them back: "Genu" in EBX,
        // "ineI" in EDX, "ntel" in ECX.
        memcpy(&regs[1], vendor, 4);
        memcpy(&regs[3], vendor + 4, 4);
        memcpy(&regs[2], vendor + 8, 4);
      } else if (leaf == 1) {
        regs[3] = static_cast<int>(features);
      }
    };
    s.adapters_info = [this](_IP_ADAPTER_INFO* list, ULONG* size) -> ULONG {
      if (!adapter) return list_error;
      // The size query asks for room for two entries, so the caller has to allocate what it was
      // told, not just one entry.
      if (!list || *size < sizeof(IP_ADAPTER_INFO)) {
        *size = sizeof(IP_ADAPTER_INFO) * 2;
        return ERROR_BUFFER_OVERFLOW;
      }
      list->AddressLength = 6;
      memcpy(list->Address, address, 6);
      return ERROR_SUCCESS;
    };
    return s;
  }
};

TEST(DeviceId, IsTheDigestOfTheProcessorAndFirstAdapterText) {
  fake_machine m;
  EXPECT_EQ(frame::cpu_id_string(m.source()), L"BFEBFBFF47656E75696E65496E74656C");
  EXPECT_EQ(frame::mac_address_string(m.source()), L"00155D010203");
  // The digest is taken over the two texts above joined together, 32 and 12 characters. A change
  // of this value means that existing installations would get another identifier.
  EXPECT_EQ(frame::make_device_id(m.source()), L"263d364c437169a1d494a751dcf81928");

  // No adapter, or a list that cannot be read: the processor text alone.
  for (ULONG error : {static_cast<ULONG>(ERROR_NO_DATA), static_cast<ULONG>(ERROR_NOT_SUPPORTED)}) {
    m.adapter = false;
    m.list_error = error;
    EXPECT_EQ(frame::mac_address_string(m.source()), L"");
    EXPECT_EQ(frame::make_device_id(m.source()), L"211768beb232a17cf845cd320a4bb85b");
  }
  // Another first adapter is another identifier.
  m.adapter = true;
  m.address[5] = 0x04;
  EXPECT_NE(frame::make_device_id(m.source()), L"263d364c437169a1d494a751dcf81928");
}

TEST(DeviceId, OnThisMachineIs32LowerCaseHexDigitsAndStable) {
  const std::wstring id = frame::make_device_id();
  // Stops on an empty identifier, which the loop over its characters would let pass.
  ASSERT_EQ(id.size(), 32u);
  for (wchar_t c : id) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')) << id;
  EXPECT_EQ(frame::make_device_id(), id);
}

}  // namespace
