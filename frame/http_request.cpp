/*
 * Runs one HTTP request through libcurl and keeps its outcome. Perform resets the request, opens a
 * temporary target when a path is set, runs Transfer and then lets FinishTarget rename or delete
 * that file. During the transfer libcurl calls static functions that get the request as their user
 * pointer and collect body, headers and progress. The proxy and the test CA sit in one locked
 * structure shared by the process, and a transfer works on a copy taken at its start.
 */
#include "frame/http_request.h"

#include <curl/curl.h>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

#include <mutex>
#include <utility>

#include "frame/http_library.h"
#include "frame/http_queue.h"
#include "frame/sproxy.h"
#include "win/strings.h"

namespace curlpp {

namespace {

// The header lines kept per request; more are dropped.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Read and written only under lock, held for the whole access, so a transfer cannot pair a new
// user with an old password.
struct shared_settings {
  std::mutex lock;
  std::string proxy;
  std::string user;
  std::string password;
  std::string test_ca;
};

shared_settings& settings() {
  static shared_settings s;
  return s;
}

// The fill must come before clear, after which the size is 0 and nothing would be overwritten.
// SecureZeroMemory is not optimised away as a plain fill could be.
void wipe(std::string& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

// What one transfer takes from the process-wide settings, copied at its start.
struct settings_copy {
  std::string proxy;
  std::string user;
  std::string password;
  std::string test_ca;
  ~settings_copy() { wipe(password); }
};

settings_copy copy_settings() {
  shared_settings& s = settings();
  std::lock_guard<std::mutex> l(s.lock);
  return settings_copy{s.proxy, s.user, s.password, s.test_ca};
}

}  // namespace

void set_http_proxy(const std::string& server, const std::string& user, const std::string& password) {
  shared_settings& s = settings();
  std::lock_guard<std::mutex> l(s.lock);
  s.proxy = server;
  s.user = user;
  // Overwrites the old password first, because the assignment may move to a new buffer and free
  // the old one with its content.
  wipe(s.password);
  s.password = password;
}

void trust_only_ca_for_tests(const std::string& pem) {
  shared_settings& s = settings();
  std::lock_guard<std::mutex> l(s.lock);
  s.test_ca = pem;
}

EasyEx::EasyEx() = default;

EasyEx::~EasyEx() {
  // The file is still open only when the request ends between OpenTarget and FinishTarget. It is
  // closed first because it was opened without delete sharing.
  if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  if (!part_path_.empty()) ::DeleteFileW(part_path_.c_str());
}

std::shared_ptr<EasyEx> EasyEx::Make() {
  try {
    return std::make_shared<EasyEx>();
  } catch (...) {
    return nullptr;
  }
}

bool EasyEx::SetUrl(const std::wstring& url) {
  try {
    setOpt(new curlpp::options::Url(win::to_utf8(url)));
    return true;
  } catch (...) {
    return false;
  }
}

bool EasyEx::SetFileName(const std::wstring& path) {
  path_ = path;
  return true;
}

bool EasyEx::GetFileName(std::wstring& path) const {
  path = path_;
  return true;
}

void EasyEx::SetCallbacks(completion_callback on_done, progress_callback on_progress) {
  on_done_ = std::move(on_done);
  on_progress_ = std::move(on_progress);
}

void EasyEx::SetTimeouts(long connect_seconds, long low_speed_seconds) {
  connect_timeout_ = connect_seconds;
  low_speed_time_ = low_speed_seconds;
}

bool EasyEx::ResponseText(std::string& text) const {
  if (body_.empty()) return true;
  text.assign(body_.c_str());  // up to the first zero byte
  return true;
}

void EasyEx::OnComplete(void* id) {
  // shared_from_this needs a request already held by a shared_ptr; the new reference keeps it
  // alive while the callback runs.
  if (on_done_) on_done_(id, shared_from_this());
}

void EasyEx::OnProgress(void* id, std::shared_ptr<progress_record> progress) {
  if (on_progress_) on_progress_(id, std::move(progress));
}

// libcurl takes a return other than the byte count as a write error. The limit is max_body_ if
// set, otherwise 8388608 bytes for memory and none for a file. With a limit of 100 and 90 bytes
// received, a chunk of 10 passes and one of 11 fails before any of it is stored.
size_t EasyEx::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<EasyEx*>(self);
  const size_t n = size * count;
  if (n == 0) return 0;
  const std::uint64_t limit =
      r->max_body_ ? r->max_body_ : (r->file_ == INVALID_HANDLE_VALUE ? kDefaultMemoryLimit : 0);
  if (limit && r->received_ + n > limit) {
    r->write_failed_ = true;
    return 0;  // libcurl ends the transfer with its write error
  }
  if (r->file_ != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (!::WriteFile(r->file_, data, static_cast<DWORD>(n), &written, nullptr) || written != n) {
      r->write_failed_ = true;
      return 0;
    }
  } else {
    r->body_.append(data, n);
  }
  r->received_ += n;
  return n;
}

// Returns the full count even for a dropped line, since a smaller one would abort the transfer. A
// later, shorter line may still fit and be kept.
size_t EasyEx::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<EasyEx*>(self);
  const size_t n = size * count;
  if (n == 0) return 0;
  if (r->headers_.size() + n <= kMaxHeaderBytes) r->headers_.append(data, n);
  return n;
}

int EasyEx::OnTransferInfo(void* self, std::int64_t dl_total, std::int64_t dl_now, std::int64_t ul_total,
                           std::int64_t ul_now) {
  auto* r = static_cast<EasyEx*>(self);
  if (r->owner_) {
    // The queue may have gone (it gave up waiting for this worker): then nothing is reported.
    std::lock_guard<std::mutex> l(r->owner_->lock);
    if (r->owner_->tasks) {
      r->owner_->tasks->ReportProgress(r, progress_record{static_cast<double>(dl_total), static_cast<double>(dl_now),
                                                          static_cast<double>(ul_total), static_cast<double>(ul_now)});
    }
  }
  // A non-zero value makes libcurl abort with 42, the same number as kCancelled, so cancelling
  // before or during the transfer gives one result.
  return r->cancel_.load();
}

bool EasyEx::OpenTarget() {
  // A memory body needs no file; file_ stays invalid, and OnWrite picks its destination by that
  // handle.
  if (path_.empty()) return true;
  part_path_ = path_ + L".part";
  file_ = ::CreateFileW(part_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    // Forgotten so that the destructor does not delete a file this request did not open.
    part_path_.clear();
    return false;
  }
  return true;
}

// Needs result_ to be set already, as it decides between rename and delete. The file is closed
// before the rename because it was opened without delete sharing. A failed flush or close skips
// the rename and turns the result into kWriteError, which leads to the delete.
void EasyEx::FinishTarget() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  const bool flushed = ::FlushFileBuffers(file_) != FALSE;
  const bool closed = ::CloseHandle(file_) != FALSE;
  file_ = INVALID_HANDLE_VALUE;
  if (result_ == 0 && !(flushed && closed &&
                        ::MoveFileExW(part_path_.c_str(), path_.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))) {
    result_ = kWriteError;
  }
  if (result_ != 0) ::DeleteFileW(part_path_.c_str());
  part_path_.clear();
}

int EasyEx::Transfer() {
  const settings_copy shared = copy_settings();
  CURL* h = getHandle();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &EasyEx::OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &EasyEx::OnTransferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress function, and with it the cancel check, only while this option is
  // 0.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &EasyEx::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  const char* protocols = https_only_ ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, low_speed_time_);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, time_limit_);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (max_body_) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_));
  // Set on every request, also when empty: an empty proxy keeps libcurl from taking one from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, shared.proxy.c_str());
  // User and password apart: a joined "user:password" would be cut at the first ':'.
  const bool credentials = !shared.user.empty();
  curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, credentials ? shared.user.c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, credentials ? shared.password.c_str() : nullptr);
  if (!shared.test_ca.empty()) {
    // CURL_BLOB_COPY makes libcurl keep its own bytes; the local copy ends with this function, the
    // handle does not.
    curl_blob blob{const_cast<char*>(shared.test_ca.data()), shared.test_ca.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  int result = 0;
  try {
    perform();
  } catch (const curlpp::LibcurlRuntimeError& e) {
    result = static_cast<int>(e.whatCode());
    error_text_ = e.what();
  } catch (...) {
    result = kOtherError;
  }
  // The credentials copied into the handle go with it; the proxy string is set again on the next run.
  curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, nullptr);
  long status = 0;
  // Read after a failure too: a 404 ends with code 22 and still leaves 404 in status_.
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) status_ = status;
  if (write_failed_) return kWriteError;
  // FAILONERROR acts on statuses from 400 up; a final 304 arrives here with result 0 and becomes
  // kHttpError.
  if (result == 0 && (status_ < 200 || status_ > 299)) return kHttpError;
  return result;
}

bool EasyEx::Perform() {
  // Clears what an earlier run left, except cancel_: a cancelled request stays cancelled when
  // performed again.
  body_.clear();
  headers_.clear();
  error_text_.clear();
  status_ = 0;
  received_ = 0;
  write_failed_ = false;
  if (IsCancelled()) {
    result_ = kCancelled;
  } else if (!OpenTarget()) {
    result_ = kWriteError;  // the transfer is not attempted
  } else {
    result_ = Transfer();
  }
  FinishTarget();
  return result_ == 0;
}

}  // namespace curlpp

namespace frame {

bool init_http() {
  sproxy::set_proxy_sink(&curlpp::set_http_proxy);
  return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void cleanup_http() {
  sproxy::set_proxy_sink(nullptr);
  // A worker a queue gave up waiting for may still be in a transfer: the library stays until the process ends.
  if (curlpp::SemphoreHttp::RunningWorkers() == 0) curl_global_cleanup();
}

}  // namespace frame
