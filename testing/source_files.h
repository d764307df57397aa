#pragma once
// The program's own source files, for tests that read them (the ids of its texts, the rules its code keeps).
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

// Every file under `folder` whose name ends with one of `endings`, tests (`*_test.cpp`) and test data left out.
inline void collect_product_sources(const std::wstring& folder, std::initializer_list<const wchar_t*> endings,
                                    std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW fd{};
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != L"testdata") collect_product_sources(path, endings, files);
      continue;
    }
    if (name.ends_with(L"_test.cpp")) continue;
    for (const wchar_t* ending : endings) {
      if (name.size() > wcslen(ending) && name.ends_with(ending)) {
        files.push_back(path);
        break;
      }
    }
  } while (::FindNextFileW(find, &fd));
  ::FindClose(find);
}

// The same for each of the program's layers under `root` (the source tree).
inline std::vector<std::wstring> product_sources(const std::wstring& root,
                                                 std::initializer_list<const wchar_t*> layers,
                                                 std::initializer_list<const wchar_t*> endings) {
  std::vector<std::wstring> files;
  for (const wchar_t* layer : layers) collect_product_sources(root + L"\\" + layer, endings, files);
  return files;
}

}  // namespace test_support
