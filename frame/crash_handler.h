#pragma once
// The crash handler: when an exception escapes anywhere in the program, it writes a minidump
// "tessarine_<yyyymmddhhmmss>.dmp" (local time) into the dump folder, tells the user in a message box whether it
// was written and shows the dump in Explorer; then the system's own handling ends the process. The box has a
// thread of its own, and the crashed thread takes no message until the end (no timer of it saves anything); when
// that thread cannot start (the crash holds the loader's lock), the crashed thread shows the box itself after a
// short wait, its timers and posted messages held back. Start-up installs it before anything else;
// the box's texts come later, once the language table is loaded.
//
// The handler runs once per process: a second entry (a crash inside the handler, or on another thread meanwhile)
// returns at once. In a process without a visible window station (the service) it writes the dump and shows
// nothing: a box there would never be answered.
#include <windows.h>

#include <string>

namespace frame {

// Shows a dump file to the user (the default opens its folder in Explorer with the file selected).
using crash_show_file_fn = void (*)(const wchar_t* dump_file);
using crash_box_thread_fn = void (*)();

struct crash_handler_options {
  // The folder dbghelp.dll is loaded from; empty: the system folder (never the program's folder).
  std::wstring dbghelp_folder;
  // Null: Explorer.
  crash_show_file_fn show_file = nullptr;
  // Null: nothing. Called on the box's own thread before it shows the box (a test holds it there).
  crash_box_thread_fn box_thread_starts = nullptr;
};

// Arms the handler with the dump folder (null: keep the one set before; created when missing at the crash) and
// the dump kind (full: data segments, handles and private memory too). True when the handler is installed;
// false when dbghelp.dll or its MiniDumpWriteDump is missing, and crashes then take the system's default path.
bool install_crash_handler(const wchar_t* folder, bool full_dump, const crash_handler_options& options = {});

// The message box's texts (when the dump was written, and when it could not be) and caption; a null argument
// leaves that text as it is. Until set, the box is empty.
void set_crash_texts(const wchar_t* text, const wchar_t* caption, const wchar_t* no_dump_text = nullptr);

// Marks this process as the service: a crash writes the dump and shows nothing.
void set_crash_service_mode(bool service);

// The unhandled-exception filter.
LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers);

// "<folder>\tessarine_<yyyymmddhhmmss>.dmp" for the local time `t`; false, with `out` untouched, when it would
// not fit MAX_PATH characters.
bool crash_dump_name(const std::wstring& folder, const SYSTEMTIME& t, wchar_t (&out)[MAX_PATH]);

}  // namespace frame
