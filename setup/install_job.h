#pragma once
// One installation: checks the payload and the lengths of the paths it will make, makes the install folder,
// unpacks and checks every file beside its place (payload.h), and only then ends the running copies and swaps the
// new files in; then makes the links, writes the registration, clears a stale scheduled task, starts the installed
// program and opens the product page. Whatever fails before the swap is done leaves the installed program as it
// was, and a copy that was ended for the swap is started again. It reports to its window (or, silently, to no window) only through an Isetup_reporter:
// status 0 first; then 1 when the installation got to the end (6 and 7 on the way for an incomplete
// registration), or an error status followed by 2.
#include <string>
#include <vector>

#include "setup/file_holders.h"
#include "setup/payload.h"
#include "setup/setup_status.h"

namespace setup {

class Isetup_system;
class archive_7z;

struct install_request {
  std::wstring install_dir;
  // The folder named with -i (empty: none). The installation goes into it only while it is there: a folder that is
  // not (a typo, a drive that is away) is refused, never replaced by another.
  std::wstring named_dir;
  bool portable = false;
  std::wstring version;  // the installer's own file version, written as DisplayVersion
  payload_bytes payload;
  bool native_64bit = true;  // which main program the registration names (the payload carries the x64 one)
  // A test aid: the job ends on the spot after this many files were staged and swapped (see step_hook), as if the
  // installer had been killed there. Negative: never.
  int stop_after_steps = -1;
  // A test aid: the calls that bring the files to the disk (null: the system's).
  Ipayload_disk* disk = nullptr;
  // A test aid: who holds the files that could not be put back (null: the system's).
  Ifile_holders* holders = nullptr;
};

class install_job {
 public:
  // Notes whether the main program is installed already (an update: no new links, the page says "update").
  install_job(install_request request, Isetup_system& system, Isetup_reporter& reporter);

  // Runs the installation on the calling thread (COM initialised). Returns 0 when everything was done, else the
  // first error status: 3, 4, 5, 8 or 9 when it stopped, 6 or 7 when the registration is incomplete, 12 when the
  // folder named is not there, 14 when another installation or removal of the folder runs.
  int run();

  bool already_installed() const { return already_installed_; }
  const std::wstring& main_exe() const { return main_exe_; }
  int progress() const { return progress_.value(); }
  // After status 10: the files that could not be put back (or were in the way of a kept copy), with the programs
  // that hold them as far as the system tells.
  const std::vector<held_file>& held_files() const { return held_; }

 private:
  void report_progress() { reporter_.progress(progress_.value()); }
  // Reports the error status and then 2; returns the first error.
  int stop(int status);
  // Puts the installation into the folder; 0 when it is in, else the error status (already reported), or -1 when
  // the test aid ended the job.
  int put_files(archive_7z& archive);
  // Notes the files and asks who holds them.
  void note_held(const std::vector<std::wstring>& paths);

  install_request request_;
  Isetup_system& system_;
  error_tracker reporter_;
  std::wstring main_exe_;
  bool already_installed_ = false;
  progress_counter progress_;
  std::vector<held_file> held_;
  // How many running copies the installation ended: a stop after that starts the program again.
  int ended_ = 0;
};

// The upgrade notice's threshold: an installed main program older than this (or without a version) is an older
// product, and the window asks before it is replaced.
inline constexpr wchar_t k_upgrade_threshold[] = L"1.0.0.0";
// Whether to ask before installing over the installed program of `installed_version` (empty: none readable).
bool needs_upgrade_notice(const std::wstring& installed_version);

}  // namespace setup
