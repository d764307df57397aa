#pragma once
// The program's start-up trace, for tests and for looking into a start that went wrong: when the environment
// variable TESSARINE_STARTUP_TRACE names a file, the run writes into it which of its steps ran and what its
// services report of themselves (startup_services::report), once when the start-up is done (before the message
// loop) and again when the shut-down is done. Outside such a run nothing of it is active.
#include <optional>
#include <string>
#include <vector>

#include "frame/startup.h"

namespace frame {

inline constexpr wchar_t k_startup_trace_variable[] = L"TESSARINE_STARTUP_TRACE";

// The trace as UTF-8 text: "step <name> ran" or "step <name> absent" for each step in order, then each report
// line; every line ends with "\r\n".
std::string format_startup_trace(const std::vector<step_record>& steps, const std::vector<std::wstring>& report);

// The file the variable names; empty when it names none.
std::optional<std::wstring> startup_trace_file();

// Replaces the file with the trace; false when the write failed.
bool write_startup_trace(const std::wstring& file, const std::vector<step_record>& steps,
                         const std::vector<std::wstring>& report);

}  // namespace frame
