#pragma once
// The device identifier: the installation's identity in the usage hits (their client id). It is the MD5 digest,
// as 32 lower-case hexadecimal digits, of a text made from the processor's identification and the hardware
// address of the first network adapter, so every run on the same hardware gives the same value, and so must
// every version of the program. Start-up keeps it in the module (module::device_id), in memory only: it is
// never written to a file or a log.
#include <functional>
#include <string>

struct _IP_ADAPTER_INFO;

namespace frame {

// Where the identifier's parts come from; system() asks the processor and the system.
struct device_id_source {
  // The processor identification instruction for `leaf`: regs = EAX, EBX, ECX, EDX.
  std::function<void(int leaf, int regs[4])> cpuid;
  // GetAdaptersInfo: the adapter list into `list` of `*size` bytes (null to learn the size).
  std::function<unsigned long(_IP_ADAPTER_INFO* list, unsigned long* size)> adapters_info;
  static device_id_source system();
};

// The processor text: the feature flags (leaf 1, EDX) as "%04X", then each of the twelve vendor bytes (leaf 0:
// EBX, EDX, ECX) as "%02X" of the byte taken as a signed character, e.g. "BFEBFBFF47656E75696E65496E74656C".
std::wstring cpu_id_string(const device_id_source& source = device_id_source::system());
// The first adapter's first six address bytes as twelve upper-case hexadecimal digits; empty when there is no
// adapter or the list cannot be read.
std::wstring mac_address_string(const device_id_source& source = device_id_source::system());
// The MD5 digest of the processor text followed by the adapter text, in lower-case hexadecimal; empty when the
// digest cannot be computed.
std::wstring make_device_id(const device_id_source& source = device_id_source::system());

}  // namespace frame
