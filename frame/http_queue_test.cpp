// The HTTP task queue against the loopback test server: results, statuses, bodies and files of each kind of
// transfer, the order of requests, cancel and stop, forged wake-ups, and the proxy.
#include "frame/http_queue.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "frame/http_library.h"
#include "frame/http_request.h"
#include "frame/sproxy.h"
#include "testing/http_test_server.h"
#include "testing/pump.h"
#include "testing/test_support.h"

namespace {

using curlpp::EasyEx;

// A port on which nothing listens: bound once, then closed again.
int closed_port() {
  WSADATA wsa{};
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(addr);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(s);
  WSACleanup();
  return ntohs(addr.sin_port);
}

struct outcome {
  bool completed = false;
  int result = -100;
  long status = -1;
  std::string body = "(untouched)";
  std::string error;
  int progress_calls = 0;
  double received = 0;  // bytes of the body so far, as the last progress report gave them
};

class HttpQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error().c_str();
    ASSERT_TRUE(test_support::write_file(server_.www_dir() + L"\\data.txt", "hello body"));
    curlpp::trust_only_ca_for_tests(server_.ca_pem());
    curlpp::set_http_proxy("", "", "");
    ASSERT_TRUE(queue_.Start());
  }
  void TearDown() override {
    queue_.Stop();
    curlpp::trust_only_ca_for_tests("");
    curlpp::set_http_proxy("", "", "");
  }

  std::shared_ptr<EasyEx> make(const std::wstring& url, const std::shared_ptr<outcome>& out) {
    auto request = EasyEx::Make();
    EXPECT_TRUE(request && request->SetUrl(url));
    request->SetCallbacks(
        [out](void* id, std::shared_ptr<EasyEx> r) {
          EXPECT_EQ(id, r.get());
          out->completed = true;
          out->result = r->ResultCode();
          out->status = r->HttpStatus();
          out->error = r->ErrorText();
          r->ResponseText(out->body);
        },
        [out](void*, std::shared_ptr<EasyEx::progress_record> p) {
          ++out->progress_calls;
          out->received = std::get<1>(*p);
        });
    return request;
  }
  // Queues the request and waits for its completion.
  std::shared_ptr<outcome> run(const std::shared_ptr<EasyEx>& request, const std::shared_ptr<outcome>& out) {
    EXPECT_NE(queue_.AddTask(request), nullptr);
    EXPECT_TRUE(test_support::pump_until([&] { return out->completed; }, 60000));
    return out;
  }

  test_support::http_test_server server_;
  curlpp::SemphoreHttp queue_{0};  // its worker stays: the tests that count workers see only their own come and go
};

TEST_F(HttpQueueTest, EachKindOfTransferEndsWithItsResultStatusAndBody) {
  const std::wstring folder = test_support::make_scratch_subdir(L"downloads");
  const std::wstring https = server_.url("https", L"");
  const std::wstring http = server_.url("http", L"");
  enum class limit { none, cancel_when_stalled, low_speed };
  const struct {
    const char* name;
    std::wstring url;
    bool https_only;
    std::wstring file;  // target file, empty: memory
    limit how;
    int result;
    long status;
    std::string body;
  } cases[] = {
      {"200 in memory", https + L"/data.txt", false, L"", limit::none, 0, 200, "hello body"},
      {"200 to a file", https + L"/data.txt", false, folder + L"\\data.bin", limit::none, 0, 200, "(untouched)"},
      {"404", https + L"/status/404", false, L"", limit::none, 22, 404, "(untouched)"},
      {"500", https + L"/status/500", false, L"", limit::none, 22, 500, "(untouched)"},
      {"https to https", https + L"/redirect?to=" + https + L"/data.txt", true, L"", limit::none, 0, 200,
       "hello body"},
      {"https to http, https only", https + L"/redirect?to=" + http + L"/data.txt", true, L"", limit::none, 1, 302,
       "(untouched)"},
      {"closed port", L"http://localhost:" + std::to_wstring(closed_port()) + L"/", false, L"", limit::none, 7, 0,
       "(untouched)"},
      {"stalled, cancelled", https + L"/stall", false, L"", limit::cancel_when_stalled, 42, 200, "0123456789"},
      {"stalled, low speed", https + L"/stall", false, L"", limit::low_speed, 28, 200, "0123456789"},
      {"missing target folder", https + L"/data.txt", false, folder + L"\\no such folder\\data.bin", limit::none, 23,
       0, "(untouched)"},
      {"zero byte cuts the text", https + L"/zero", false, L"", limit::none, 0, 200, "abc"},
      {"another CA", server_.url("https_other_ca", L"/data.txt"), false, L"", limit::none, 60, 0, "(untouched)"},
      {"certificate for another name", server_.url("https_wrong_name", L"/data.txt"), false, L"", limit::none, 60, 0,
       "(untouched)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<outcome>();
    auto request = make(c.url, out);
    request->SetHttpsOnly(c.https_only);
    if (!c.file.empty()) request->SetFileName(c.file);
    if (c.how == limit::low_speed) request->SetTimeouts(10, 2);
    void* id = queue_.AddTask(request);
    ASSERT_EQ(id, request.get());
    if (c.how == limit::cancel_when_stalled) {
      // Cancelled once the body has started to arrive; the transfer then ends at its next progress report.
      ASSERT_TRUE(test_support::pump_until([&] { return out->received >= 10; }));
      EXPECT_TRUE(queue_.Cancel(id));
    }
    ASSERT_TRUE(test_support::pump_until([&] { return out->completed; }, 60000));
    EXPECT_EQ(out->result, c.result) << out->error;
    EXPECT_EQ(out->status, c.status);
    EXPECT_EQ(out->body, c.body);
    EXPECT_EQ(queue_.GetTask(id), nullptr) << "a completed request leaves the queue";
    if (!c.file.empty()) {
      std::string bytes;
      EXPECT_EQ(test_support::read_file(c.file, bytes), c.result == 0);
      if (c.result == 0) {
        EXPECT_EQ(bytes, "hello body");
      }
      EXPECT_EQ(GetFileAttributesW((c.file + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
}

TEST_F(HttpQueueTest, AFailedDownloadLeavesNoFileAndAnOversizedBodyFails) {
  const std::wstring folder = test_support::make_scratch_subdir(L"downloads");
  const struct {
    const char* name;
    std::wstring path;
    std::uint64_t limit;
    int result;
  } cases[] = {
      {"404 page is not saved", L"/status/404", 0, 22},
      {"over the bound", L"/data.txt", 4, 63},  // the announced length is already too large
      {"over the bound in memory", L"/data.txt", 4, 63},
      {"over the bound, length not announced", L"/nolength", 50, 23},  // the write is refused
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<outcome>();
    auto request = make(server_.url("https", c.path), out);
    const std::wstring file = folder + L"\\f" + std::to_wstring(++n);
    if (n != 3) request->SetFileName(file);
    request->SetMaxBodySize(c.limit);
    run(request, out);
    EXPECT_EQ(out->result, c.result);
    EXPECT_EQ(out->body, "(untouched)");
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((file + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(HttpQueueTest, RequestsRunOneAfterAnotherInTheOrderQueued) {
  std::vector<std::shared_ptr<outcome>> outs;
  std::vector<std::shared_ptr<EasyEx>> requests;
  for (int i = 1; i <= 3; ++i) {
    outs.push_back(std::make_shared<outcome>());
    requests.push_back(make(server_.url("https", L"/slow?ms=300&n=" + std::to_wstring(i)), outs.back()));
    ASSERT_NE(queue_.AddTask(requests.back()), nullptr);
  }
  // The same request again while it is queued is refused; an unknown id cancels nothing.
  EXPECT_EQ(queue_.AddTask(requests[0]), nullptr);
  int unknown = 0;
  EXPECT_TRUE(queue_.Cancel(&unknown));
  ASSERT_TRUE(test_support::pump_until([&] { return outs[2]->completed; }, 60000));
  for (const auto& out : outs) EXPECT_EQ(out->result, 0) << out->error;
  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].path, "/slow?ms=300&n=" + std::to_string(i + 1));
    if (i > 0) {
      EXPECT_GE(log[i].start, log[i - 1].end) << "request " << i + 1 << " overlapped the one before";
    }
  }
}

TEST_F(HttpQueueTest, StopEndsAStalledTransferAndNoCallbackRunsAfterIt) {
  auto queue = std::make_unique<curlpp::SemphoreHttp>();
  EXPECT_EQ(queue->AddTask(EasyEx::Make()), nullptr) << "a queue that does not run takes nothing";
  ASSERT_TRUE(queue->Start());
  auto out = std::make_shared<outcome>();
  auto stalled = make(server_.url("https", L"/stall"), out);
  ASSERT_NE(queue->AddTask(stalled), nullptr);
  // The worker holds the stalled request (it waits no more); while it is held, the queue fills up and then refuses.
  ASSERT_TRUE(server_.wait_for_requests(1));
  std::vector<std::shared_ptr<EasyEx>> waiting;
  for (size_t i = 0; i < curlpp::EasyTasks::kMaxWaiting; ++i) {
    waiting.push_back(make(server_.url("https", L"/data.txt"), out));
    ASSERT_NE(queue->AddTask(waiting.back()), nullptr) << i;
  }
  EXPECT_EQ(queue->AddTask(make(server_.url("https", L"/data.txt"), out)), nullptr);
  ASSERT_TRUE(test_support::pump_until([&] { return out->progress_calls > 0; }));
  const int progress_before = out->progress_calls;
  queue->Stop();
  EXPECT_TRUE(stalled->IsCancelled());
  test_support::pump_for(500);
  EXPECT_FALSE(out->completed);
  EXPECT_EQ(out->progress_calls, progress_before);
  EXPECT_EQ(queue->GetTask(stalled.get()), nullptr);
  queue.reset();
  EXPECT_EQ(server_.requests().size(), 1u) << "nothing that waited was sent";
}

// A server that sends a byte a second never stalls, so only the request's time limit ends it; the request behind it
// then runs. Every request has a limit unless it sets its own.
TEST_F(HttpQueueTest, ATransferThatTricklesEndsAtItsTimeLimitAndTheNextOneRuns) {
  EXPECT_EQ(EasyEx::Make()->TimeLimit(), EasyEx::kDefaultTimeLimitSeconds);
  auto dripping = std::make_shared<outcome>();
  auto request = make(server_.url("http", L"/drip?n=1000"), dripping);
  request->SetTimeLimit(3);
  auto next = std::make_shared<outcome>();
  ASSERT_NE(queue_.AddTask(request), nullptr);
  ASSERT_NE(queue_.AddTask(make(server_.url("http", L"/data.txt"), next)), nullptr);
  ASSERT_TRUE(test_support::pump_until([&] { return next->completed; }, 60000));
  EXPECT_TRUE(dripping->completed);
  EXPECT_EQ(dripping->result, EasyEx::kTimedOut);
  EXPECT_GT(dripping->received, 0) << "bytes did arrive: it never stalled";
  EXPECT_EQ(next->result, 0);
  EXPECT_EQ(next->body, "hello body");
}

// A worker stuck where no progress report comes (here: opening its socket, as a name lookup can be) does not hold
// Stop: it is cut off, the queue may go, and the worker ends by itself later without calling back.
TEST_F(HttpQueueTest, StopDoesNotWaitForAWorkerStuckOutsideTheTransfer) {
  struct gate {
    HANDLE open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> entered{false};
    std::atomic<bool> gave_up{false};  // the gate closed by its own time-out, not by the test
  };
  static gate g;
  ResetEvent(g.open);
  g.entered = false;
  g.gave_up = false;
  const auto stuck_open = [](void*, curlsocktype, curl_sockaddr*) -> curl_socket_t {
    g.entered = true;
    if (WaitForSingleObject(g.open, 30000) != WAIT_OBJECT_0) g.gave_up = true;
    return CURL_SOCKET_BAD;
  };
  auto queue = std::make_unique<curlpp::SemphoreHttp>();
  ASSERT_TRUE(queue->Start());
  const int workers = curlpp::SemphoreHttp::RunningWorkers();
  auto out = std::make_shared<outcome>();
  auto request = make(server_.url("http", L"/data.txt"), out);
  curl_opensocket_callback callback = stuck_open;
  curl_easy_setopt(request->getHandle(), CURLOPT_OPENSOCKETFUNCTION, callback);
  std::weak_ptr<EasyEx> watched = request;
  ASSERT_NE(queue->AddTask(request), nullptr);
  request.reset();
  ASSERT_TRUE(test_support::pump_until([&] { return g.entered.load(); }));
  queue->Stop();
  EXPECT_FALSE(g.gave_up) << "Stop waited until the stuck call gave up";
  const int progress_at_stop = out->progress_calls;
  queue.reset();
  SetEvent(g.open);
  // The worker finishes its request by itself, drops it and ends; nothing was called back.
  ASSERT_TRUE(test_support::pump_until([&] { return watched.expired(); }, 60000));
  EXPECT_TRUE(test_support::pump_until(
      [&] { return curlpp::SemphoreHttp::RunningWorkers() == workers - 1; }, 60000));
  EXPECT_FALSE(out->completed);
  EXPECT_EQ(out->progress_calls, progress_at_stop);
}

// A worker without requests leaves, and every request queued afterwards runs, also one queued just as the worker
// decides to leave (an idle time of 1 ms makes that moment come often).
TEST_F(HttpQueueTest, AnIdleWorkerLeavesAndALaterRequestStillRuns) {
  const int before = curlpp::SemphoreHttp::RunningWorkers();
  curlpp::SemphoreHttp queue(1);
  ASSERT_TRUE(queue.Start());
  ASSERT_TRUE(test_support::pump_until([&] { return curlpp::SemphoreHttp::RunningWorkers() == before; }))
      << "the worker did not leave";
  for (int i = 0; i < 20; ++i) {
    auto out = std::make_shared<outcome>();
    auto request = make(server_.url("http", L"/data.txt"), out);
    ASSERT_NE(queue.AddTask(request), nullptr);
    ASSERT_TRUE(test_support::pump_until([&] { return out->completed; }, 60000)) << i;
    EXPECT_EQ(out->result, 0) << out->error;
    EXPECT_EQ(out->body, "hello body");
    Sleep(i % 3);
  }
  queue.Stop();
  EXPECT_TRUE(test_support::pump_until([&] { return curlpp::SemphoreHttp::RunningWorkers() == before; }));
}

TEST_F(HttpQueueTest, ForgedWakeUpsChangeNothing) {
  // The request runs until the forged messages were handled.
  ASSERT_TRUE(server_.hold(L"data.txt"));
  auto out = std::make_shared<outcome>();
  auto request = make(server_.url("https", L"/data.txt"), out);
  void* id = queue_.AddTask(request);
  ASSERT_NE(id, nullptr);
  HWND window = queue_.MsgWindow();
  ASSERT_NE(window, nullptr);
  // A completion for the running request, and a progress "record" that is no heap block at all.
  PostMessageW(window, curlpp::EasyMsg::kDoneMessage, 0, reinterpret_cast<LPARAM>(id));
  PostMessageW(window, curlpp::EasyMsg::kProgressMessage, 0x12345678, reinterpret_cast<LPARAM>(id));
  test_support::pump_pending();
  EXPECT_FALSE(out->completed);
  EXPECT_EQ(queue_.GetTask(id), request);
  ASSERT_TRUE(server_.let_go(L"data.txt"));
  ASSERT_TRUE(test_support::pump_until([&] { return out->completed; }, 60000));
  EXPECT_EQ(out->result, 0);
  EXPECT_EQ(out->body, "hello body");
}

TEST_F(HttpQueueTest, ProxyFromTheSettingsIsUsedAndSwitchingItOffGoesDirectAgain) {
  ASSERT_TRUE(frame::init_http());
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.port("proxy"));
  // A proxy named by the environment is not taken while the program's own proxy is off.
  SetEnvironmentVariableA("http_proxy", ("http://" + proxy).c_str());
  const std::wstring url = server_.url("http", L"/data.txt");
  const auto fetch = [&] {
    auto out = std::make_shared<outcome>();
    return run(make(url, out), out);
  };
  EXPECT_EQ(fetch()->body, "hello body");

  // The proxy settings hand the proxy over when they are loaded (as at start-up).
  frame::sproxy settings;
  settings.set_enabled(1);
  settings.set_server(std::wstring(proxy.begin(), proxy.end()));
  settings.set_username(L"alice");
  ASSERT_TRUE(settings.set_password(L"p:ss@w%rd"));
  settings.load();
  EXPECT_EQ(fetch()->body, "proxied " + std::string(url.begin(), url.end()));
  // A user name without a password sends no credentials at all (not "alice:").
  ASSERT_TRUE(settings.set_password(L""));
  settings.load();
  EXPECT_EQ(fetch()->body, "proxied " + std::string(url.begin(), url.end()));

  curlpp::set_http_proxy("", "", "");
  EXPECT_EQ(fetch()->body, "hello body");
  SetEnvironmentVariableA("http_proxy", nullptr);
  frame::cleanup_http();

  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].server, "http");
  EXPECT_EQ(log[1].server, "proxy");
  EXPECT_EQ(log[1].headers.count("proxy-authorization") ? log[1].headers.at("proxy-authorization") : "",
            "Basic YWxpY2U6cDpzc0B3JXJk");  // alice:p:ss@w%rd
  EXPECT_EQ(log[2].server, "proxy");
  EXPECT_EQ(log[2].headers.count("proxy-authorization"), 0u);
  EXPECT_EQ(log[3].server, "http");
}

}  // namespace
