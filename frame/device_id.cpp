/*
 * Builds a text from the processor's answers and the first adapter's address, and turns it into a
 * hexadecimal digest. Both parts are read through a device_id_source, so the same code runs on the
 * real system and on made-up answers. The order and format of the parts decide the digest, so
 * changing either gives every machine a new identifier.
 */
#include "frame/device_id.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <intrin.h>

#include <cwchar>

#include "frame/encrypt.h"
#include "frame/text_util.h"
#include "win/handle.h"

namespace frame {

device_id_source device_id_source::system() {
  device_id_source s;
  s.cpuid = [](int leaf, int regs[4]) { __cpuid(regs, leaf); };
  s.adapters_info = [](_IP_ADAPTER_INFO* list, ULONG* size) { return ::GetAdaptersInfo(list, size); };
  return s;
}

std::wstring cpu_id_string(const device_id_source& source) {
  int regs[4] = {};
  source.cpuid(0, regs);
  // The vendor text is EBX, EDX, ECX in that order.
  unsigned char vendor[12];
  memcpy(vendor, &regs[1], 4);
  memcpy(vendor + 4, &regs[3], 4);
  memcpy(vendor + 8, &regs[2], 4);
  source.cpuid(1, regs);
  wchar_t part[16];
  // Four is only the least width: 0xBFEBFBFF is written with all eight digits.
  swprintf(part, 16, L"%04X", static_cast<unsigned>(regs[3]));
  std::wstring text = part;
  for (unsigned char b : vendor) {
    // A byte is taken as a signed character (vendor texts are ASCII, so this only matters in theory; it stays so
    // that the identifier never changes).
    swprintf(part, 16, L"%02X", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(b))));
    text += part;
  }
  return text;
}

std::wstring mac_address_string(const device_id_source& source) {
  ULONG size = 0;
  const ULONG first = source.adapters_info(nullptr, &size);
  if ((first != ERROR_SUCCESS && first != ERROR_BUFFER_OVERFLOW) || size < sizeof(IP_ADAPTER_INFO)) return {};
  // GPTR memory is fixed, so the handle is itself the pointer and needs no GlobalLock.
  win::unique_hglobal buffer(::GlobalAlloc(GPTR, size));
  if (!buffer) return {};
  auto* list = static_cast<IP_ADAPTER_INFO*>(buffer.get());
  if (source.adapters_info(list, &size) != ERROR_SUCCESS) return {};
  const BYTE* a = list->Address;
  wchar_t text[16];
  swprintf(text, 16, L"%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}

std::wstring make_device_id(const device_id_source& source) {
  // Without an adapter text the identifier still comes from the processor text alone.
  const std::wstring text = cpu_id_string(source) + mac_address_string(source);
  std::shared_ptr<IEncrypt> md5 = create_encrypt(encrypt_md5);
  std::string digest;
  if (!md5 || !md5->encrypt(to_utf8(text), digest)) return {};
  return from_utf8(to_hex(digest));
}

}  // namespace frame
