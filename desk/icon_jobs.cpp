#include "desk/icon_jobs.h"

namespace desk {

icon_jobs::icon_jobs(unsigned workers) {
  for (unsigned i = 0; i < (workers ? workers : 1); ++i) workers_.push_back(std::make_unique<app_icon>());
}

void icon_jobs::give_placeholder(icon_request& request) {
  app_icon& job = *workers_.front();
  if (request.wic_mode) {
    auto wic = job.default_icon_wic(request.icon_size);
    if (wic.Get() != request.wic_placeholder.Get()) request.wic_placeholder = wic;
  } else {
    request.placeholder = job.default_icon_bitmap(request.icon_size);
  }
}

void icon_jobs::request(Iextract_icon_event* listener, icon_request& request) {
  next_worker().request(listener, request);
}

bool icon_jobs::second_pass(Iextract_icon_event* listener, icon_request& r) {
  if (r.icon_only == r.final_icon_only) return false;
  r.icon_only = r.final_icon_only;
  r.icon.reset();
  r.overlay.reset();
  r.wic_icon = nullptr;
  r.wic_overlay = nullptr;
  // The item shows its icon now: a thumbnail the shell cannot make leaves it as it is.
  r.fall_back_to_icon = false;
  next_worker().request_after_icons(listener, r);
  return true;
}

void icon_jobs::warm_up() {
  for (auto& w : workers_) w->warm_up();
}

void icon_jobs::stop() {
  for (auto& w : workers_) w->stop();
}

void icon_jobs::set_sources(const app_icon::sources& replacement) {
  for (auto& w : workers_) w->set_sources(replacement);
}

}  // namespace desk
