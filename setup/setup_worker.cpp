/*
 * Runs one piece of work on its own thread inside a COM apartment; running_ turns false only after
 * the work and COM's shutdown, or when no thread could be made.
 */
#include "setup/setup_worker.h"

#include <windows.h>
#include <objbase.h>

#include <system_error>

namespace setup {

bool setup_worker::start(std::function<void()> work) {
  if (started_) return false;
  started_ = true;
  // Set before the thread exists, so the false from a quick worker is not overwritten.
  running_ = true;
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      if (work) work();
      if (SUCCEEDED(com)) ::CoUninitialize();
      running_ = false;
    });
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void setup_worker::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace setup
