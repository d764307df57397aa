#pragma once
// One HTTP request of the program's background queues (http_queue.h): a curlpp::Easy with the program's rules
// for every transfer.
//
//   auto request = std::make_shared<curlpp::EasyEx>();
//   request->SetUrl(L"https://host/file");
//   request->SetHttpsOnly(true);                 // the URL and every redirect
//   request->SetFileName(path);                  // optional: the body goes to a file instead of memory
//   request->SetCallbacks(on_done, on_progress); // both run on the UI thread
//   queue.AddTask(request);
//
// Every transfer follows redirects (at most kMaxRedirects), gives up when it cannot connect within the connect
// time-out, when it stalls (under 1 byte/s for the low-speed time) or when it is not done within its time limit
// (SetTimeLimit; 28, the same code as the other two), never turns off the server certificate
// check, and goes through the process-wide proxy (set_http_proxy). The result code is 0 only when the transfer
// completed with a 2xx status; an HTTP error status ends it with 22 (the final status stays readable), a body
// larger than its bound with 23 or 63, a target file that cannot be written with 23, a cancel with 42; any other
// libcurl failure with libcurl's code, and -1 for anything else.
//
// A target file is written under a temporary name beside it ("<name>.part") and renamed to its name only when the
// transfer succeeded; a failed transfer leaves neither.
#include <winsock2.h>  // before windows.h, as libcurl's headers want
#include <windows.h>

#include <curlpp/Easy.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace curlpp {

struct EasyLink;

// The process-wide proxy of every request performed afterwards: the server as libcurl takes it ("host:port",
// "http://host:port"), the user name and the password (UTF-8), given to libcurl apart so that a ':' in either
// stays where it is. An empty server means no proxy at all, not even one named by the environment; an empty user
// name sends no credentials. Safe from any thread.
void set_http_proxy(const std::string& server, const std::string& user, const std::string& password);

class EasyEx : public curlpp::Easy, public std::enable_shared_from_this<EasyEx> {
 public:
  // Download total, downloaded now, upload total, uploaded now (bytes).
  using progress_record = std::tuple<double, double, double, double>;
  // UI thread. `id` is the request's task id (its address).
  using completion_callback = std::function<void(void* id, std::shared_ptr<EasyEx> request)>;
  using progress_callback = std::function<void(void* id, std::shared_ptr<progress_record> progress)>;

  static constexpr int kCancelled = 42;      // libcurl's "aborted by callback"
  static constexpr int kHttpError = 22;      // a status outside 2xx
  static constexpr int kWriteError = 23;     // the target file, or a body over its bound
  static constexpr int kOtherError = -1;
  static constexpr long kMaxRedirects = 5;
  static constexpr int kTimedOut = 28;       // libcurl's "operation timed out": a limit below was reached
  static constexpr long kConnectTimeoutSeconds = 30;
  static constexpr long kLowSpeedSeconds = 60;
  // The whole transfer's limit unless the caller sets another: a server that sends a byte now and then must not
  // hold the queue (and every request behind it) for hours.
  static constexpr long kDefaultTimeLimitSeconds = 60;
  // Bound of a body kept in memory unless the caller sets another.
  static constexpr std::uint64_t kDefaultMemoryLimit = 8u << 20;

  EasyEx();
  ~EasyEx() override;
  // A new request; null when the library cannot make one.
  static std::shared_ptr<EasyEx> Make();
  EasyEx(const EasyEx&) = delete;
  EasyEx& operator=(const EasyEx&) = delete;

  // CURLOPT_URL with the URL in UTF-8; false when the library refuses it.
  bool SetUrl(const std::wstring& url);
  // The body goes into this file (created anew when the transfer succeeds) instead of memory. True.
  bool SetFileName(const std::wstring& path);
  // The target path. True.
  bool GetFileName(std::wstring& path) const;
  void SetCallbacks(completion_callback on_done, progress_callback on_progress);
  // Only https, for the URL and every redirect.
  void SetHttpsOnly(bool https_only) { https_only_ = https_only; }
  // The most bytes the body may have, in memory or in the file; 0: no bound for a file, the default bound for
  // memory. A larger body fails the request.
  void SetMaxBodySize(std::uint64_t bytes) { max_body_ = bytes; }
  // Connect time-out and the time a transfer may stall before it is given up, in seconds.
  void SetTimeouts(long connect_seconds, long low_speed_seconds);
  // The longest the whole transfer may take, in seconds (above 0); reached, the request ends with kTimedOut.
  void SetTimeLimit(long seconds) { time_limit_ = seconds > 0 ? seconds : kDefaultTimeLimitSeconds; }
  long TimeLimit() const { return time_limit_; }
  // Makes the transfer stop at its next progress report; the request then ends with kCancelled.
  void SetCancel() { cancel_.store(kCancelled); }
  bool IsCancelled() const { return cancel_.load() != 0; }

  // The received body (memory only) up to its first zero byte; an empty body leaves `text` untouched. True.
  bool ResponseText(std::string& text) const;
  // The received header lines, raw.
  const std::string& ResponseHeaders() const { return headers_; }
  // 0 when the transfer succeeded; see the top of this file.
  int ResultCode() const { return result_; }
  // The final HTTP status; 0 when none was received.
  long HttpStatus() const { return status_; }
  // libcurl's description of a failed transfer (English, for diagnostics); empty after a success.
  const std::string& ErrorText() const { return error_text_; }

  // The queue that reports this request's progress, through its link (set when it is queued).
  void SetOwner(std::shared_ptr<EasyLink> owner) { owner_ = std::move(owner); }
  // Worker thread: performs the transfer and sets the result. True when the result is 0.
  bool Perform();
  // UI thread, called by the queue: the callbacks.
  void OnComplete(void* id);
  void OnProgress(void* id, std::shared_ptr<progress_record> progress);

 private:
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnTransferInfo(void* self, std::int64_t dl_total, std::int64_t dl_now, std::int64_t ul_total,
                            std::int64_t ul_now);
  int Transfer();
  bool OpenTarget();
  void FinishTarget();

  std::string body_;
  std::string headers_;
  std::string error_text_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::shared_ptr<EasyLink> owner_;
  std::wstring path_;
  std::wstring part_path_;
  completion_callback on_done_;
  progress_callback on_progress_;
  int result_ = 0;
  std::atomic<int> cancel_{0};
  long status_ = 0;
  bool https_only_ = false;
  std::uint64_t max_body_ = 0;
  std::uint64_t received_ = 0;
  bool write_failed_ = false;
  long connect_timeout_ = kConnectTimeoutSeconds;
  long low_speed_time_ = kLowSpeedSeconds;
  long time_limit_ = kDefaultTimeLimitSeconds;
};

// Tests only (nothing in the program calls it): a CA certificate (PEM) that requests trust in place of the
// system's store, so a test server with its own CA can be reached, and one from any other CA is refused. Empty:
// the system's store.
void trust_only_ca_for_tests(const std::string& pem);

}  // namespace curlpp
