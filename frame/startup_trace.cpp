/*
 * Turns the steps a run recorded and the lines its services reported into one UTF-8 text and
 * replaces the trace file with it in a single atomic write.
 */
#include "frame/startup_trace.h"

#include <windows.h>

#include "frame/atomic_file.h"
#include "frame/text_util.h"

namespace frame {

std::string format_startup_trace(const std::vector<step_record>& steps, const std::vector<std::wstring>& report) {
  std::wstring text;
  for (const step_record& s : steps) {
    text += L"step ";
    text += step_name(s.step);
    text += s.ran ? L" ran\r\n" : L" absent\r\n";
  }
  for (const std::wstring& line : report) text += line + L"\r\n";
  return to_utf8(text);
}

std::optional<std::wstring> startup_trace_file() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(k_startup_trace_variable, path, MAX_PATH);
  // Zero means the variable is unset or empty. When the value does not fit, the call returns the
  // size it needs, so the buffer holds no usable path.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(path, n);
}

bool write_startup_trace(const std::wstring& file, const std::vector<step_record>& steps,
                         const std::vector<std::wstring>& report) {
  return write_file_atomic(file, format_startup_trace(steps, report));
}

}  // namespace frame
