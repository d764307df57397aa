#pragma once
// The loopback HTTP/HTTPS server of the tests (testing/http_server.py, run by the host's python3): started by a
// test, in a scratch folder of its own, with a test CA made at start. It serves the files of www_dir(), answers
// the special paths the script lists (status codes, redirects, a stalled body, a forward proxy), and logs every
// request, which requests() reads back.
//
//   test_support::http_test_server server;
//   ASSERT_TRUE(server.start()) << server.error();
//   server.url("https", L"/file.bin");   // "https://localhost:<port>/file.bin"
//   server.requests();                   // what it received so far
//   server.hold(L"file.bin");            // a request for it waits for its answer ...
//   server.let_go(L"file.bin");          // ... until the test lets it go
//
// A Wine process cannot wait for a host process it starts: the server ends on /quit (sent when the object goes)
// or after its lifetime.
#include <winsock2.h>  // before windows.h
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace test_support {

class http_test_server {
 public:
  struct request {
    std::string server;  // "http", "https", "https_other_ca", "https_wrong_name", "proxy"
    std::string method;
    std::string path;    // as sent: the path and query, or the absolute URL through the proxy
    double start = 0;    // seconds
    double end = 0;      // taken just before the answer went out; 0 for /stall
    std::map<std::string, std::string> headers;  // names in lower case
  };

  http_test_server() = default;
  http_test_server(const http_test_server&) = delete;
  http_test_server& operator=(const http_test_server&) = delete;
  ~http_test_server() { quit(); }

  // Starts the server and waits until it listens; false (see error()) when it does not within the time.
  bool start(DWORD lifetime_seconds = 300);
  // Asks the server to end (a /quit request); nothing when it is not running.
  void quit();
  const std::wstring& error() const { return error_; }

  // The port of a server by name; 0 when unknown.
  int port(const std::string& server) const;
  // "http://localhost:<port><path>" for "http" and "proxy", "https://localhost:<port><path>" for the others.
  std::wstring url(const std::string& server, const std::wstring& path) const;
  // The folder whose files the servers serve (Windows path).
  const std::wstring& www_dir() const { return www_; }
  // Holds the answer to every request for the file `name` of www_dir() (a path below it, "\\" between folders)
  // until let_go(name): the request stays open for as long as the test needs it, whatever the time it takes to
  // get there. True when the hold is in place (let go). The server's end lets every hold go.
  bool hold(const std::wstring& name) const;
  bool let_go(const std::wstring& name) const;
  // The test CA's certificate (PEM).
  std::string ca_pem() const;

  // Every request logged so far, oldest first.
  std::vector<request> requests() const;
  // Waits until at least `count` requests are logged; true when they are within the time.
  bool wait_for_requests(size_t count, DWORD timeout_ms = 30000) const;

  // The host path (for a host program) of a Windows path; empty when Wine cannot tell it.
  static std::string unix_path(const std::wstring& windows_path);

 private:
  std::wstring dir_;
  std::wstring www_;
  std::map<std::string, int> ports_;
  std::wstring error_;
  bool running_ = false;
};

}  // namespace test_support
