#include "items/info_tips.h"

#include <objbase.h>

#include <utility>

info_tips::info_tips(done_fn done) : done_(std::move(done)), shared_(std::make_shared<shared>()) {
  shared_->sink = sink_.window();
  sink_.add(kAnsweredMessage, [](info_tips* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->take_answers();
    return 0;
  });
}

info_tips::~info_tips() { stop(); }

bool info_tips::ask(const std::shared_ptr<app_data>& item) {
  if (!item || !item->needs_info_tip() || !shared_->sink) return false;
  const std::uint64_t id = ++next_;
  const std::shared_ptr<shared> s = shared_;
  const bool posted = lanes_.post(folder_lanes::lane_of(item->path()), [s, id, path = item->path()] {
    {
      std::lock_guard<std::mutex> l(s->lock);
      if (s->stopped) return;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring tip = read_info_tip_of(path);
    if (SUCCEEDED(com)) CoUninitialize();
    HWND sink = nullptr;
    {
      std::lock_guard<std::mutex> l(s->lock);
      if (s->stopped) return;
      s->answered.push_back({id, std::move(tip)});
      sink = s->sink;
    }
    if (sink) PostMessageW(sink, kAnsweredMessage, 0, 0);
  });
  if (!posted) return false;
  asked_[id] = {item, item->info_tip_asked()};
  return true;
}

void info_tips::stop() {
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    shared_->stopped = true;
    shared_->sink = nullptr;
    shared_->answered.clear();
  }
  lanes_.stop();
  asked_.clear();
}

void info_tips::take_answers() {
  std::vector<answer> answered;
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    answered.swap(shared_->answered);
  }
  for (answer& a : answered) {
    auto it = asked_.find(a.id);
    if (it == asked_.end()) continue;
    const asked wanted = std::move(it->second);
    asked_.erase(it);
    const std::shared_ptr<app_data> item = wanted.item.lock();
    if (item && item->take_info_tip(wanted.version, std::move(a.tip)) && done_) done_(item);
  }
}
