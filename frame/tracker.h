#pragma once
// The usage analytics sender: a few usage hits (events, exceptions, page views) sent as HTTPS GET requests of the
// GA4 measurement protocol to a collection URL, on a queue of its own (http_queue.h). Fire and forget: nothing
// waits for a hit and its result is never looked at; hits still waiting at stop() are dropped.
//
//   frame::tracker::instance().event(L"active", L"run", L"boot", 0);
//
// The collection URL is a setting of the build (TESSARINE_ANALYTICS_URL, by default a reserved .example name, so
// a build sends nothing unless configured), or the loopback test server (app_paths.h). Only https URLs are used;
// with none, nothing is sent. Every value in a hit is percent-encoded (UTF-8, RFC 3986 unreserved characters kept).
#include <windows.h>

#include <memory>
#include <string>

#include "ui/singleton.h"

namespace curlpp {
class SemphoreHttp;
}

namespace frame {

// The measurement id of the hits.
inline constexpr wchar_t k_measurement_id[] = L"G-K7TQ3ZMP5D";

// The parameters of one hit.
struct tparameters {
  std::wstring v;     // protocol version, "2"
  std::wstring tid;   // measurement id
  BYTE aip = 0;
  std::wstring cid;   // client id: the device identifier
  std::wstring ul;    // user language: the locale name
  std::wstring en;    // "event", "page_view" or "exception"
  std::wstring category, action, label;  // of an event
  int value = -1;                        // of an event; -1: none
  std::wstring description;              // of an exception
  BYTE fatal = 0;                        // of an exception
  std::wstring location, title, referrer;  // of a page view
};

// UTF-8 with every byte outside A-Z a-z 0-9 "-" "." "_" "~" written as %XX (upper case).
std::wstring percent_encode(const std::wstring& value);
// The query of a hit ("v=2&tid=…"), with `tick` as its "_et".
std::wstring make_hit_query(const tparameters& p, DWORD tick);
// The collection URL of this build: the loopback test server's "/g/collect" when one is named, else the build
// setting.
std::wstring default_collect_url();

class tracker : public nbase::Singleton<tracker> {
  NBASE_SINGLETON_FRIEND(tracker);

 public:
  static tracker& instance() { return *GetInstance(); }

  // Start-up and shut-down of the sender's queue (UI thread).
  bool start();
  void stop();

  void event(const std::wstring& category, const std::wstring& action, const std::wstring& label, int value);
  void exception(const std::wstring& description, BYTE fatal);
  void page_view(const std::wstring& location, const std::wstring& title, const std::wstring& referrer);

  // The fields every hit carries: the client id and locale of the program's module, v, tid, aip.
  void fill_common(tparameters& p) const;
  // "<collection URL>?<query>"; empty when there is no usable (https) collection URL.
  std::wstring make_url(const tparameters& p) const;
  // Queues the hit; false when nothing was queued (no record, no URL, the queue does not run or is full).
  bool send(const std::shared_ptr<tparameters>& p);

  const std::wstring& collect_url() const { return collect_url_; }
  void set_collect_url(const std::wstring& url) { collect_url_ = url; }
  curlpp::SemphoreHttp& queue() { return *queue_; }

 private:
  tracker();
  ~tracker() override;

  std::unique_ptr<curlpp::SemphoreHttp> queue_;
  std::wstring collect_url_;
};

}  // namespace frame
