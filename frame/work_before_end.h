#pragma once
// Work that an end of the process must not cut short. A move onto another drive copies each file under its own
// name: a process ended meanwhile leaves the file cut short there. Its owner (on the UI thread) registers here how
// to see its work through, and the roads that end the process without the windows' own end ask it first:
// - a restart (module::restart: after an import, after the shell restarted) lets the work finish, each owner no
//   longer than its own limit and answering what is sent meanwhile, then gives up what is left;
// - the end of the session, and an installer or remover asking the program to end (both a WM_ENDSESSION to the
//   message window), give it up at once: the process may end as soon as that message is answered.
// Giving up cancels through the work's own operation, which removes what it made half-way.
#include <windows.h>

namespace frame {

class Iwork_before_end {
 public:
  virtual ~Iwork_before_end() = default;
  // Lets the work under way finish, at most the owner's limit, then gives up what is left.
  virtual void finish_work() = 0;
  // Gives up the work under way now and waits (briefly) until it has.
  virtual void give_up_work() = 0;
};

// UI thread. An owner stays registered until it is removed (at the latest in its destructor).
void add_work_before_end(Iwork_before_end* owner);
void remove_work_before_end(Iwork_before_end* owner);
// UI thread: every registered owner's finish_work, or give_up_work. An owner removed meanwhile is skipped.
void finish_work_before_end();
void give_up_work_before_end();

}  // namespace frame
