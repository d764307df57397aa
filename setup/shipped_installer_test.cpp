// The installer that users download (and that the update serves) is build/bin/installer.exe as it stands: it must
// carry no debug information, and name the file that keeps it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace setup {
namespace {

#ifdef SETUP_INSTALLER_EXE
// The names of a PE file's sections; a long name ("/4") is looked up in the COFF string table.
bool section_names(const std::string& image, std::vector<std::string>& names) {
  auto u16 = [&](size_t at) { uint16_t v = 0; std::memcpy(&v, image.data() + at, 2); return v; };
  auto u32 = [&](size_t at) { uint32_t v = 0; std::memcpy(&v, image.data() + at, 4); return v; };
  if (image.size() < 0x40) return false;
  const size_t pe = u32(0x3c);
  if (pe + 24 > image.size() || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
  const size_t count = u16(pe + 6);
  const size_t strings = u32(pe + 12) + size_t{u32(pe + 16)} * 18;
  size_t at = pe + 24 + u16(pe + 20);
  for (size_t i = 0; i < count; ++i, at += 40) {
    if (at + 40 > image.size()) return false;
    std::string name(image.data() + at, strnlen(image.data() + at, 8));
    if (!name.empty() && name[0] == '/') {
      const size_t offset = strings + std::stoul(name.substr(1));
      if (offset >= image.size()) return false;
      name.assign(image.data() + offset, strnlen(image.data() + offset, image.size() - offset));
    }
    names.push_back(name);
  }
  return true;
}

TEST(ShippedInstaller, CarriesNoDebugInformationAndNamesItsDebugFile) {
  std::wstring installer = L"Z:";
  for (const char* p = SETUP_INSTALLER_EXE; *p; ++p) installer += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  std::string image;
  ASSERT_TRUE(test_support::read_file(installer, image));
  std::vector<std::string> names;
  ASSERT_TRUE(section_names(image, names));
  bool debug_link = false;
  for (const std::string& name : names) {
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    debug_link = debug_link || name == ".gnu_debuglink";
  }
  EXPECT_TRUE(debug_link);
  std::string debug;
  EXPECT_TRUE(test_support::read_file(installer + L".debug", debug));
  EXPECT_GT(debug.size(), image.size() / 2);
}
#endif

}  // namespace
}  // namespace setup
