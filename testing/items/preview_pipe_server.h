#pragma once
// A stand-in previewer behind the user's pipe name (quicklook_pipe_name): every client's text is kept, one entry
// per connection, in the order they came. One instance always listens, so a client that comes while another's
// text is read still finds the pipe.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "items/preview_send.h"

namespace test_support {

class preview_pipe_server {
 public:
  preview_pipe_server() : name_(quicklook_pipe_name()) {
    HANDLE first = make_instance();
    if (first == INVALID_HANDLE_VALUE) return;
    thread_ = std::thread([this, first] { serve(first); });
  }
  ~preview_pipe_server() {
    if (!thread_.joinable()) return;
    stop_ = true;
    // A client of our own ends the wait for the next one.
    HANDLE h = ::CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    thread_.join();
  }
  preview_pipe_server(const preview_pipe_server&) = delete;
  preview_pipe_server& operator=(const preview_pipe_server&) = delete;

  bool listening() const { return thread_.joinable(); }
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  HANDLE make_instance() const {
    return ::CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                              PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  }
  void serve(HANDLE pipe) {
    while (pipe != INVALID_HANDLE_VALUE) {
      const bool connected = ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
      HANDLE next = stop_ ? INVALID_HANDLE_VALUE : make_instance();
      std::string text;
      char buffer[512];
      DWORD got = 0;
      while (connected && ::ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
      ::DisconnectNamedPipe(pipe);
      ::CloseHandle(pipe);
      if (!text.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
      }
      pipe = next;
    }
  }

  std::string name_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace test_support
