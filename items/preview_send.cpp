#include "items/preview_send.h"

#include <sddl.h>

#include <vector>

#include "win/handle.h"
#include "win/strings.h"

namespace {

constexpr ULONG_PTR kSeerPathData = 5000;

const char* quicklook_message(int key) {
  switch (key) {
    case VK_ESCAPE:
      return "QuickLook.App.PipeMessages.Close";
    case VK_SPACE:
      return "QuickLook.App.PipeMessages.Toggle";
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      return "QuickLook.App.PipeMessages.Switch";
    default:
      return nullptr;
  }
}

std::string build_pipe_name() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  win::unique_handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid) || !sid) return {};
  std::string name = "\\\\.\\pipe\\QuickLook.App.Pipe." + win::to_ansi(sid);
  ::LocalFree(sid);
  return name;
}

}  // namespace

std::string quicklook_pipe_name() {
  static std::string name;
  if (name.empty()) name = build_pipe_name();
  return name;
}

bool quicklook_send(int key, const std::string& utf8_path) {
  const char* message = quicklook_message(key);
  if (!message) return false;
  const std::string name = quicklook_pipe_name();
  if (name.empty()) return false;
  win::unique_handle pipe(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return false;
  DWORD mode = PIPE_READMODE_BYTE;
  if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;
  const std::string line = std::string(message) + "|" + utf8_path + "\r\n";
  DWORD written = 0;
  return ::WriteFile(pipe.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

bool seer_send(int key, const std::wstring& path) {
  if (path.empty() || (key != VK_SPACE && key != kSeerClickKey)) return false;
  HWND seer = ::FindWindowW(L"SeerWindowClass", nullptr);
  if (!seer) return false;
  if (key == kSeerClickKey && !::IsWindowVisible(seer)) return false;
  COPYDATASTRUCT data{};
  data.dwData = kSeerPathData;
  data.cbData = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(path.c_str());
  DWORD_PTR answer = 0;
  return ::SendMessageTimeoutW(seer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 1000,
                               &answer) != 0;
}
