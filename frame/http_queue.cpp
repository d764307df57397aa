#include "frame/http_queue.h"

#include <process.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "win/outside_messages.h"

namespace curlpp {

namespace {

// From outside, besides the system rows: the queue's two wake-ups, posted. They carry nothing: the queue takes
// what its worker left under its lock, so a forged one finds nothing or what was there anyway.
const win::outside_row kWakeUps[] = {
    {EasyMsg::kProgressMessage, EasyMsg::kProgressMessage, win::from::posted},
    {EasyMsg::kDoneMessage, EasyMsg::kDoneMessage, win::from::posted},
};
const win::table_judge kQueueJudge{kWakeUps};

std::atomic<int> g_running_workers{0};

HINSTANCE this_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

// ---- EasyMsg ----

EasyMsg::~EasyMsg() { DestroyMsgWindow(); }

HWND EasyMsg::MsgWindow() const {
  std::lock_guard<std::mutex> l(window_lock_);
  return hwnd_;
}

bool EasyMsg::CreateMsgWindow() {
  {
    std::lock_guard<std::mutex> l(window_lock_);
    if (hwnd_ && ::IsWindow(hwnd_)) return true;
  }
  HINSTANCE instance = this_module();
  wchar_t class_name[MAX_PATH];
  swprintf(class_name, MAX_PATH, L"EasyMsg-%lu", ::GetTickCount());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  wc.lpfnWndProc = &EasyMsg::WindowProc;
  // A class of the same name from a queue started in the same millisecond serves as well.
  ::RegisterClassExW(&wc);
  HWND hwnd = ::CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!hwnd) return false;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::ShowWindow(hwnd, SW_HIDE);
  win::guard_posts(hwnd, &kQueueJudge);
  std::lock_guard<std::mutex> l(window_lock_);
  hwnd_ = hwnd;
  return true;
}

void EasyMsg::DestroyMsgWindow() {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> l(window_lock_);
    std::swap(hwnd, hwnd_);
  }
  if (hwnd) win::unguard_posts(hwnd);
  if (hwnd && ::IsWindow(hwnd)) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
  }
}

bool EasyMsg::PostWake(UINT message) const {
  std::lock_guard<std::mutex> l(window_lock_);
  return hwnd_ && ::PostMessageW(hwnd_, message, 0, 0) != FALSE;
}

LRESULT CALLBACK EasyMsg::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const win::outside_guard outside(hwnd, message, wparam, lparam, kQueueJudge);
  if (outside.refused()) return 0;
  if (message == kDoneMessage || message == kProgressMessage) {
    if (auto* self = reinterpret_cast<EasyMsg*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->OnWake();
    return 0;
  }
  // The window goes with its queue, never on somebody else's close request.
  if (message == WM_CLOSE) return 0;
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- EasyTasks ----

EasyTasks::EasyTasks() : link_(std::make_shared<EasyLink>()) { link_->tasks = this; }

EasyTasks::~EasyTasks() { CutLink(); }

std::shared_ptr<EasyLink> EasyTasks::Link() const {
  std::lock_guard<std::mutex> l(lock_);
  return link_;
}

void EasyTasks::CutLink() {
  std::shared_ptr<EasyLink> old;
  {
    std::lock_guard<std::mutex> l(lock_);
    old = link_;
    link_ = std::make_shared<EasyLink>();
    link_->tasks = this;
  }
  // Waits for a report the worker is making now; none comes afterwards.
  std::lock_guard<std::mutex> l(old->lock);
  old->tasks = nullptr;
}

void* EasyTasks::AddTask(const std::shared_ptr<EasyEx>& request) {
  if (!request || !Accepting()) return nullptr;
  void* id = request.get();
  {
    std::lock_guard<std::mutex> l(lock_);
    if (tasks_.count(id) || order_.size() >= kMaxWaiting) return nullptr;
    request->SetOwner(link_);
    tasks_.emplace(id, request);
    order_.push_back(id);
  }
  Signal();
  return id;
}

std::shared_ptr<EasyEx> EasyTasks::GetTask(void* id) const {
  std::lock_guard<std::mutex> l(lock_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

bool EasyTasks::Cancel(void* id) {
  std::lock_guard<std::mutex> l(lock_);
  if (!id) {
    for (auto& [key, request] : tasks_) request->SetCancel();
  } else if (auto it = tasks_.find(id); it != tasks_.end()) {
    it->second->SetCancel();
  }
  return true;
}

void EasyTasks::WakeLocked(UINT message) {
  if (wake_pending_) return;
  wake_pending_ = PostWake(message);
}

void EasyTasks::ReportProgress(EasyEx* request, const EasyEx::progress_record& progress) {
  std::lock_guard<std::mutex> l(lock_);
  if (!tasks_.count(request)) return;
  progress_[request] = progress;
  WakeLocked(kProgressMessage);
}

void EasyTasks::ReportDone(void* id) {
  std::lock_guard<std::mutex> l(lock_);
  if (!tasks_.count(id)) return;
  done_.push_back(id);
  WakeLocked(kDoneMessage);
}

std::shared_ptr<EasyEx> EasyTasks::TakeNext(void*& id) {
  std::lock_guard<std::mutex> l(lock_);
  while (!order_.empty()) {
    id = order_.front();
    order_.pop_front();
    auto it = tasks_.find(id);
    if (it != tasks_.end()) return it->second;
  }
  id = nullptr;
  return nullptr;
}

void EasyTasks::Clear() {
  std::lock_guard<std::mutex> l(lock_);
  tasks_.clear();
  order_.clear();
  progress_.clear();
  done_.clear();
  wake_pending_ = false;
}

void EasyTasks::OnWake() {
  struct finished {
    void* id;
    std::shared_ptr<EasyEx> request;
  };
  std::vector<std::pair<std::shared_ptr<EasyEx>, std::shared_ptr<EasyEx::progress_record>>> progress;
  std::vector<finished> done;
  {
    std::lock_guard<std::mutex> l(lock_);
    wake_pending_ = false;
    for (const auto& [id, record] : progress_) {
      auto it = tasks_.find(id);
      if (it != tasks_.end()) progress.emplace_back(it->second, std::make_shared<EasyEx::progress_record>(record));
    }
    progress_.clear();
    for (void* id : done_) {
      auto it = tasks_.find(id);
      if (it == tasks_.end()) continue;
      done.push_back({id, std::move(it->second)});
      tasks_.erase(it);
    }
    done_.clear();
  }
  // A callback may stop or even destroy this queue: look before each next one.
  const std::weak_ptr<int> alive = alive_;
  for (auto& [request, record] : progress) {
    if (alive.expired() || !delivering_.load()) return;
    request->OnProgress(request.get(), std::move(record));
  }
  for (finished& f : done) {
    if (alive.expired() || !delivering_.load()) return;
    f.request->OnComplete(f.id);
  }
}

// ---- SemphoreHttp ----

SemphoreHttp::~SemphoreHttp() { Stop(); }

bool SemphoreHttp::Start() {
  if (started_) return true;
  if (!CreateMsgWindow()) return false;
  auto state = std::make_shared<worker_state>();
  state->link = Link();
  state->semaphore.reset(::CreateSemaphoreW(nullptr, 0, static_cast<LONG>(kMaxWaiting), nullptr));
  if (!state->semaphore) {
    DestroyMsgWindow();
    return false;
  }
  state->idle_exit_ms = idle_exit_ms_;
  if (!StartWorker(state, thread_)) {
    DestroyMsgWindow();
    return false;
  }
  worker_ = std::move(state);
  SetDelivering(true);
  started_ = true;
  return true;
}

bool SemphoreHttp::StartWorker(const std::shared_ptr<worker_state>& state, win::unique_handle& thread) {
  // The thread owns its own reference to the state, so that it may outlive this queue.
  auto* handed = new std::shared_ptr<worker_state>(state);
  ++g_running_workers;
  const uintptr_t started = ::_beginthreadex(nullptr, 0, &SemphoreHttp::WorkerMain, handed, 0, nullptr);
  if (started == 0) {
    --g_running_workers;
    delete handed;
    return false;
  }
  thread.reset(reinterpret_cast<HANDLE>(started));
  return true;
}

void SemphoreHttp::Stop() {
  SetDelivering(false);
  DestroyMsgWindow();
  if (started_) {
    // Stop first, then cancel: a worker that finishes the cancelled transfer must not take a waiting one.
    worker_->stop.store(true);
    Cancel(nullptr);
    ::ReleaseSemaphore(worker_->semaphore.get(), 1, nullptr);
    // A worker without a request leaves at the stop flag and touches nothing of this queue again: it is not
    // waited for (a thread's end waits for the loader's lock). A running transfer ends at its next progress report
    // (several a second). One stuck where no report comes (a name lookup, a blocked call) is not waited for: it is
    // cut off and ends by itself, so that the program's exit never hangs on the network.
    bool performing = false;
    {
      std::lock_guard<std::mutex> l(worker_->link->lock);
      performing = worker_->performing;
    }
    if (!performing || ::WaitForSingleObject(thread_.get(), kStopWaitMs) != WAIT_OBJECT_0) CutLink();
    thread_.reset();
    worker_.reset();
    started_ = false;
  }
  Clear();
}

bool SemphoreHttp::Accepting() const { return started_ && !worker_->stop.load(); }

void SemphoreHttp::Signal() {
  std::lock_guard<std::mutex> l(worker_->gate);
  ::ReleaseSemaphore(worker_->semaphore.get(), 1, nullptr);
  // A worker that left for want of requests is followed by a new one, which takes this request.
  if (worker_->left && StartWorker(worker_, thread_)) worker_->left = false;
}

unsigned __stdcall SemphoreHttp::WorkerMain(void* state) {
  {
    std::unique_ptr<std::shared_ptr<worker_state>> handed(static_cast<std::shared_ptr<worker_state>*>(state));
    Run(*handed);
  }
  --g_running_workers;
  return 0;
}

int SemphoreHttp::RunningWorkers() { return g_running_workers.load(); }

void SemphoreHttp::Run(const std::shared_ptr<worker_state>& state) {
  EasyLink& link = *state->link;
  const DWORD idle_ms = state->idle_exit_ms ? state->idle_exit_ms : INFINITE;
  for (;;) {
    const DWORD waited = ::WaitForSingleObject(state->semaphore.get(), idle_ms);
    if (waited == WAIT_TIMEOUT) {
      // Leaves unless a request came since the wait ended (under the gate, so that none is signalled unseen).
      std::lock_guard<std::mutex> g(state->gate);
      if (::WaitForSingleObject(state->semaphore.get(), 0) != WAIT_OBJECT_0) {
        state->left = true;
        return;
      }
    } else if (waited != WAIT_OBJECT_0) {
      return;
    }
    if (state->stop.load()) return;
    void* id = nullptr;
    std::shared_ptr<EasyEx> request;
    {
      std::lock_guard<std::mutex> l(link.lock);
      if (!link.tasks) return;
      request = link.tasks->TakeNext(id);
      state->performing = request != nullptr;
    }
    if (!request) continue;
    // Set before this check: a stop that found no request taken is never followed by a transfer.
    if (state->stop.load()) return;
    request->Perform();
    std::lock_guard<std::mutex> l(link.lock);
    state->performing = false;
    if (!link.tasks) return;
    link.tasks->ReportDone(id);
  }
}

}  // namespace curlpp
