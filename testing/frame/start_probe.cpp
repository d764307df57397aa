// A program the tests start to see how it was started: it writes its command line, then its environment (one
// variable per line), as UTF-8 into "<its own path>.txt", and ends.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text, size_t length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH - 4) return 1;
  const std::wstring report = std::wstring(self, n) + L".txt";

  const wchar_t* line = GetCommandLineW();
  std::string text = utf8(line, wcslen(line)) + "\n";
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* v = block; v && *v; v += wcslen(v) + 1) text += utf8(v, wcslen(v)) + "\n";
  if (block) FreeEnvironmentStringsW(block);

  // Written under another name and renamed, so a reader never sees half of it.
  const std::wstring temp = report + L".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temp.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;
  return 0;
}
