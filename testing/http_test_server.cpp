/*
 * Runs a Python script as a host process from Wine and exchanges nearly everything with it through
 * files in a scratch folder. start() has to come first: it creates the folder, launches the script
 * and fills the port table that url() and quit() look in. Holds are marker files under www, while
 * the certificate and the request log are read back afresh on each call. Only quit() opens a
 * socket.
 */
#include "testing/http_test_server.h"

#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>

#include "testing/test_support.h"

namespace test_support {
namespace {

// Where the host's python3 lies, seen from Wine.
constexpr wchar_t kPython[] = L"Z:\\usr\\bin\\python3";

// Empty parts are kept: "a\n" gives "a" and "", and an empty text gives one empty part, so callers
// must skip those.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Sends one plain request to 127.0.0.1:port and reads the answer away.
void send_plain(int port, const char* path) {
  WSADATA wsa{};
  // Started and cleaned up within the call, so the test itself needs no Winsock set up.
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    DWORD timeout = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      const std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
      send(s, request.data(), static_cast<int>(request.size()), 0);
      char buf[256];
      // Ends when the server closes the connection, on an error, or when one recv waits 5 s
      // without data.
      while (recv(s, buf, sizeof(buf), 0) > 0) {
      }
    }
    closesocket(s);
  }
  WSACleanup();
}

}  // namespace

std::string http_test_server::unix_path(const std::wstring& windows_path) {
  using get_unix_name = char*(CDECL*)(const wchar_t*);
  // Only Wine's kernel32 exports this function; elsewhere the lookup gives null and the path comes
  // back empty, which makes start() fail.
  auto fn = reinterpret_cast<get_unix_name>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return {};
  char* name = fn(windows_path.c_str());
  if (!name) return {};
  std::string path = name;
  // Wine allocates the name on the process heap, so it is freed there once copied.
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

bool http_test_server::start(DWORD lifetime_seconds) {
  if (running_) return true;
  dir_ = make_scratch_subdir(L"http-server");
  www_ = dir_ + L"\\www";
  CreateDirectoryW(www_.c_str(), nullptr);
  const std::string unix_dir = unix_path(dir_);
  if (unix_dir.empty()) {
    error_ = L"no host path for " + dir_;
    return false;
  }
  std::wstring line = L"python3 " + widen(TESSARINE_TEST_SERVER_SCRIPT) + L" --dir " + widen(unix_dir) +
                      L" --lifetime " + std::to_wstring(lifetime_seconds);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, hence the mutable buffer of line.
  if (!CreateProcessW(kPython, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    error_ = L"python3 did not start: " + std::to_wstring(GetLastError());
    return false;
  }
  // The process handle cannot be waited on under Wine; the server is reached by its ports only.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  running_ = true;
  const std::wstring ready = dir_ + L"\\ready";
  std::string text;
  // Looks every 50 ms, for about 60 s at most; running out of time shows below as missing ports.
  for (DWORD waited = 0; waited < 60000 && !read_file(ready, text); waited += 50) Sleep(50);
  // Each line is a name, a blank and a port: "http 8080" sets ports_["http"] to 8080. Lines
  // without a blank are passed over.
  for (const std::string& l : split(text, '\n')) {
    const size_t blank = l.find(' ');
    if (blank != std::string::npos) ports_[l.substr(0, blank)] = std::atoi(l.c_str() + blank + 1);
  }
  if (ports_.size() < 5) {
    error_ = L"the server did not get ready in " + dir_;
    return false;
  }
  return true;
}

void http_test_server::quit() {
  if (!running_) return;
  // Cleared before sending, so the destructor sends nothing after an explicit quit().
  running_ = false;
  if (const int p = port("http")) send_plain(p, "/quit");
}

int http_test_server::port(const std::string& server) const {
  auto it = ports_.find(server);
  return it == ports_.end() ? 0 : it->second;
}

std::wstring http_test_server::url(const std::string& server, const std::wstring& path) const {
  const bool plain = server == "http" || server == "proxy";
  return std::wstring(plain ? L"http" : L"https") + L"://localhost:" + std::to_wstring(port(server)) + path;
}

bool http_test_server::hold(const std::wstring& name) const {
  // www_ is empty until start(), and the check keeps the marker from landing outside the scratch
  // folder. Holding "file.bin" creates an empty "file.bin.hold".
  return !www_.empty() && write_file(www_ + L"\\" + name + L".hold", "");
}

bool http_test_server::let_go(const std::wstring& name) const {
  return !www_.empty() && DeleteFileW((www_ + L"\\" + name + L".hold").c_str()) != FALSE;
}

std::string http_test_server::ca_pem() const {
  std::string pem;
  read_file(dir_ + L"\\ca.pem", pem);
  return pem;
}

std::vector<http_test_server::request> http_test_server::requests() const {
  std::vector<request> out;
  std::string text;
  if (!read_file(dir_ + L"\\requests.log", text)) return out;
  for (const std::string& l : split(text, '\n')) {
    const std::vector<std::string> f = split(l, '\t');
    // Drops the empty part after the last newline and any line lacking the five fixed fields; the
    // fields after them are headers.
    if (f.size() < 5) continue;
    request r;
    r.server = f[0];
    r.method = f[1];
    r.path = f[2];
    r.start = std::atof(f[3].c_str());
    r.end = std::atof(f[4].c_str());
    for (size_t i = 5; i < f.size(); ++i) {
      const size_t colon = f[i].find(": ");
      // Splits at the first ": ", so "host: a: b" gives "host" the value "a: b"; a repeated name
      // keeps its last value.
      if (colon != std::string::npos) r.headers[f[i].substr(0, colon)] = f[i].substr(colon + 2);
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool http_test_server::wait_for_requests(size_t count, DWORD timeout_ms) const {
  // The log is counted before the time is checked, so a timeout of 0 still looks once, and 100
  // looks at 0, 50 and 100.
  for (DWORD waited = 0;; waited += 50) {
    if (requests().size() >= count) return true;
    if (waited >= timeout_ms) return false;
    Sleep(50);
  }
}

}  // namespace test_support
