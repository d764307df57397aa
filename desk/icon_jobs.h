#pragma once
// icon_jobs: the workers that extract a container's icons. Requests go to the workers in turn (the shell answers
// each item slowly, so several work at once); an item that shows a thumbnail gets its icon first and the thumbnail
// afterwards (the second pass), from the same workers but only when no icon waits for them: thumbnails never hold
// up icons, and need no thread of their own. Until its own icon comes, a request gets the default icon of its size
// class as a placeholder.
#include <memory>
#include <vector>

#include "items/app_icon.h"

namespace desk {

class icon_jobs {
 public:
  // `workers` first-pass workers (at least one).
  explicit icon_jobs(unsigned workers);

  // The placeholder of a request (the default icon of its size class).
  void give_placeholder(icon_request& request);
  // Hands a request to the next worker.
  void request(Iextract_icon_event* listener, icon_request& request);
  // An answer was delivered: when it was an item's first pass and the item shows a thumbnail, the thumbnail is
  // asked for, behind every icon. True when it was.
  bool second_pass(Iextract_icon_event* listener, icon_request& request);
  // The system image lists are made now, not when the first box asks for an icon.
  void warm_up();
  void stop();
  // Before the first request: the pictures' sources of every worker (app_icon::set_sources).
  void set_sources(const app_icon::sources& replacement);

 private:
  app_icon& next_worker() { return *workers_[next_++ % workers_.size()]; }
  std::vector<std::unique_ptr<app_icon>> workers_;
  unsigned next_ = 0;
};

}  // namespace desk
