/*
 * Hands a file's path to an outside previewer in two independent ways. A pipe line is built on the
 * caller's thread and queued; one detached thread takes the lines in order, opens the pipe anew
 * for each, checks which user serves it and writes with a time limit. The queue, the count of
 * unfinished lines and the expected user share one mutex, which is free while a line is being
 * written. The window message is sent on the caller's own thread instead and can hold it for about
 * a second.
 */
#include "items/preview_send.h"

#include <sddl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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

// The user of a process's token as a SID string; empty when it cannot be read.
std::wstring process_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  win::unique_handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // The call above is expected to fail and only report the size it needs; zero means it reported
  // none.
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR sid = nullptr;
  // The SID points into buffer, which must live until the conversion is done.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid) || !sid) return {};
  std::wstring text = sid;
  ::LocalFree(sid);
  return text;
}

std::string build_pipe_name() {
  const std::wstring sid = process_user(::GetCurrentProcess());
  if (sid.empty()) return {};
  return "\\\\.\\pipe\\QuickLook.App.Pipe." + win::to_ansi(sid);
}

// Whether the process that made the server end of the pipe runs as `user`.
bool server_runs_as(HANDLE pipe, const std::wstring& user) {
  ULONG pid = 0;
  // An empty user is refused first: process_user() also returns an empty string on failure, and
  // two empty strings would compare equal.
  if (user.empty() || !::GetNamedPipeServerProcessId(pipe, &pid) || pid == 0) return false;
  win::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process && _wcsicmp(process_user(process.get()).c_str(), user.c_str()) == 0;
}

// One line to the pipe, given up when the server has not taken it in time.
void write_line(const std::string& name, const std::wstring& user, const std::string& line) {
  win::unique_handle pipe(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr));
  // The server can only be asked for once the pipe is open, so this check stands between opening
  // and the first byte written.
  if (!pipe || !server_runs_as(pipe.get(), user)) return;
  DWORD mode = PIPE_READMODE_BYTE;
  if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return;
  win::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return;
  OVERLAPPED o{};
  o.hEvent = done.get();
  DWORD written = 0;
  if (::WriteFile(pipe.get(), line.data(), static_cast<DWORD>(line.size()), &written, &o)) return;
  if (::GetLastError() != ERROR_IO_PENDING) return;
  // The overlapped write makes this limit possible. CancelIo reaches only requests of the calling
  // thread, so the wait and the cancel must stay on the thread that wrote.
  if (::WaitForSingleObject(done.get(), kPreviewPipeWriteMs) != WAIT_OBJECT_0) ::CancelIo(pipe.get());
  ::GetOverlappedResult(pipe.get(), &o, &written, TRUE);  // the buffer stays until the write has let go of it
}

// The thread that writes the lines in order. It lives as long as the process (never destroyed, so that the
// process's end never waits for a pipe).
class line_writer {
 public:
  static line_writer& instance() {
    static line_writer* writer = new line_writer();
    return *writer;
  }
  void add(std::string name, std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({std::move(name), std::move(line)});
      // Counted under the same lock as the push, so wait_idle() never sees a queued line with a
      // count of zero.
      ++pending_;
    }
    wake_.notify_one();
  }
  bool wait_idle(DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tests the count and not the queue: while the last line is being written, lines_ is already
    // empty but pending_ is still 1. Lines added during the wait count too.
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pending_ == 0; });
  }
  void set_user(const std::wstring& sid) {
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = sid.empty() ? process_user(::GetCurrentProcess()) : sid;
  }

 private:
  struct entry {
    std::string name, line;
  };
  // The thread starts in the body, after every member is initialized, because run() uses them at
  // once.
  line_writer() : user_(process_user(::GetCurrentProcess())) { std::thread([this] { run(); }).detach(); }
  void run() {
    for (;;) {
      entry next;
      std::wstring user;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !lines_.empty(); });
        next = std::move(lines_.front());
        lines_.pop_front();
        // Copied under the lock, so a later set_user() affects only lines not yet taken.
        user = user_;
      }
      write_line(next.name, user, next.line);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lines that were given up are counted off as well, so idle does not mean delivered.
        --pending_;
      }
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<entry> lines_;
  size_t pending_ = 0;
  std::wstring user_;
};

}  // namespace

std::string quicklook_pipe_name() {
  static std::string name;
  // A failed build leaves the name empty and is tried again on the next call.
  if (name.empty()) name = build_pipe_name();
  return name;
}

bool quicklook_send(int key, const std::string& utf8_path) {
  const char* message = quicklook_message(key);
  if (!message) return false;
  std::string name = quicklook_pipe_name();
  if (name.empty()) return false;
  // Space with C:\a.txt queues QuickLook.App.PipeMessages.Toggle|C:\a.txt followed by CR LF.
  line_writer::instance().add(std::move(name), std::string(message) + "|" + utf8_path + "\r\n");
  return true;
}

bool quicklook_wait_idle(DWORD ms) { return line_writer::instance().wait_idle(ms); }

void set_quicklook_server_user(const std::wstring& sid) { line_writer::instance().set_user(sid); }

bool seer_send(int key, const std::wstring& path) {
  if (path.empty() || (key != VK_SPACE && key != kSeerClickKey)) return false;
  HWND seer = ::FindWindowW(L"SeerWindowClass", nullptr);
  if (!seer) return false;
  if (key == kSeerClickKey && !::IsWindowVisible(seer)) return false;
  COPYDATASTRUCT data{};
  data.dwData = kSeerPathData;
  // Bytes including the terminating zero: C:\a.txt has 8 characters, so (8 + 1) * 2 = 18.
  data.cbData = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(path.c_str());
  DWORD_PTR answer = 0;
  // Nonzero means the window handled the message in time; what it answered is not looked at.
  return ::SendMessageTimeoutW(seer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 1000,
                               &answer) != 0;
}
