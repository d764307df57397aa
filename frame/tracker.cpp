/*
 * Turns usage events, exceptions and page views into GET requests and hands them to the tracker's
 * own queue. Each of the three calls fills a parameter record, adds the common fields from the
 * program's module and passes it to send, which builds the URL and queues the request. The queue
 * must have been started first, otherwise send refuses the hit. The three calls drop send's
 * result, so their callers do not learn of a refusal.
 */
#include "frame/http_queue.h"  // first: it brings winsock2.h before windows.h
#include "frame/tracker.h"

#include "frame/app_paths.h"
#include "frame/module.h"
#include "win/strings.h"

// The analytics collection URL (a build setting); the default is a reserved name that never answers.
#ifndef TESSARINE_ANALYTICS_URL
#define TESSARINE_ANALYTICS_URL L"https://collect.tessarine.example/g/collect"
#endif

namespace frame {

namespace {

bool is_https(const std::wstring& url) { return url.size() > 8 && url.compare(0, 8, L"https://") == 0; }

// Writes the "&" first, so the query must already hold a parameter. Only the value is encoded; the
// key must be plain text that needs no encoding.
void add(std::wstring& query, const wchar_t* key, const std::wstring& value) {
  query += L'&';
  query += key;
  query += L'=';
  query += percent_encode(value);
}

}  // namespace

std::wstring percent_encode(const std::wstring& value) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  // The bytes are taken as unsigned so that the shift below gives an index from 0 to 15. For
  // example "é" is the bytes C3 A9 and becomes "%C3%A9".
  for (unsigned char c : win::to_utf8(value)) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The order of the parameters is fixed, and the tests compare the whole query. An event name other
// than the three handled here gets the common fields only.
std::wstring make_hit_query(const tparameters& p, DWORD tick) {
  std::wstring q = L"v=" + percent_encode(p.v);
  add(q, L"tid", p.tid);
  add(q, L"cid", p.cid);
  add(q, L"en", p.en);
  q += L"&_et=" + std::to_wstring(tick);
  q += L"&aip=" + std::to_wstring(p.aip);
  if (p.en == L"page_view") {
    if (!p.location.empty()) add(q, L"dl", p.location);
    if (!p.referrer.empty()) add(q, L"dr", p.referrer);
    if (!p.title.empty()) add(q, L"dt", p.title);
  } else if (p.en == L"event") {
    if (!p.action.empty()) add(q, L"ep.event_action", p.action);
    if (!p.category.empty()) add(q, L"ep.event_category", p.category);
    // 0 is a real value and is sent; only -1 leaves the parameter out.
    if (p.value != -1) q += L"&ep.event_value=" + std::to_wstring(p.value);
    if (!p.label.empty()) add(q, L"ep.event_label", p.label);
  } else if (p.en == L"exception") {
    if (!p.description.empty()) add(q, L"ep.event_description", p.description);
    q += L"&ep.event_fatal=" + std::to_wstring(p.fatal);
  }
  if (!p.ul.empty()) add(q, L"ul", p.ul);
  return q;
}

std::wstring default_collect_url() {
  const std::wstring loopback = loopback_server();
  if (!loopback.empty()) return L"https://" + loopback + L"/g/collect";
  return TESSARINE_ANALYTICS_URL;
}

// The collection URL is read once, here; a later change reaches the tracker only through
// set_collect_url.
tracker::tracker() : queue_(std::make_unique<curlpp::SemphoreHttp>()), collect_url_(default_collect_url()) {}

// Defined here because the header only declares SemphoreHttp, and unique_ptr needs the complete
// type to delete it.
tracker::~tracker() = default;

bool tracker::start() { return queue_->Start(); }

void tracker::stop() { queue_->Stop(); }

void tracker::fill_common(tparameters& p) const {
  const module& m = app_module();
  p.cid = m.device_id;
  p.tid = k_measurement_id;
  p.v = L"2";
  p.aip = 0;
  p.ul = m.locale_name;
}

void tracker::event(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                    int value) {
  auto p = std::make_shared<tparameters>();
  fill_common(*p);
  p->en = L"event";
  p->category = category;
  p->action = action;
  p->label = label;
  p->value = value;
  send(p);
}

void tracker::exception(const std::wstring& description, BYTE fatal) {
  auto p = std::make_shared<tparameters>();
  fill_common(*p);
  p->en = L"exception";
  p->description = description;
  p->fatal = fatal;
  send(p);
}

void tracker::page_view(const std::wstring& location, const std::wstring& title, const std::wstring& referrer) {
  auto p = std::make_shared<tparameters>();
  fill_common(*p);
  p->en = L"page_view";
  p->location = location;
  p->title = title;
  p->referrer = referrer;
  send(p);
}

std::wstring tracker::make_url(const tparameters& p) const {
  if (!is_https(collect_url_)) return {};
  // The tick is taken when the URL is built, so a hit that waits in the queue keeps its earlier
  // value.
  return collect_url_ + L"?" + make_hit_query(p, ::GetTickCount());
}

// The record is read only during this call; later changes to it do not affect a queued hit. All
// options are set before AddTask hands the request over.
bool tracker::send(const std::shared_ptr<tparameters>& p) {
  if (!p || !queue_->IsStarted()) return false;
  const std::wstring url = make_url(*p);
  if (url.empty()) return false;
  std::shared_ptr<curlpp::EasyEx> request = curlpp::EasyEx::Make();
  if (!request || !request->SetUrl(url)) return false;
  request->SetHttpsOnly(true);
  request->SetMaxBodySize(64 * 1024);  // the answer is dropped unread
  return queue_->AddTask(request) != nullptr;
}

}  // namespace frame
