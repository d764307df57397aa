// Test aid of the end-to-end test (not part of the product):
//   setup_e2e_helper.exe record FILE URL   appends the URL and a line break to FILE: the handler of web pages in
//                                          the test's prefix, so that no browser starts
//   setup_e2e_helper.exe idle SECONDS      waits that long: copied as "tessarine-x64.exe" into another folder it is
//                                          a program of the main program's name that an installation must not end
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  const std::wstring mode = argv[1];
  int rc = 2;
  if (mode == L"record" && argc >= 4) {
    HANDLE file = ::CreateFileW(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::wstring url = argv[3];
      std::string line;
      for (wchar_t c : url) line.push_back(c < 128 ? static_cast<char>(c) : '?');
      line += "\r\n";
      DWORD written = 0;
      rc = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ? 0 : 1;
      ::CloseHandle(file);
    }
  } else if (mode == L"idle") {
    ::Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
    rc = 0;
  }
  ::LocalFree(argv);
  return rc;
}
