// The program as the tests start it with the wait guard on (build/testing/tessarine_guarded.exe): app/main.cpp's
// start and run, its imports hooked as the test executables' are (testing/wait_hooks.h), the guard on before the
// program's main. The release program carries none of this.
//
// A test reads the notes while the program runs: when TESSARINE_GUARD_NOTES names a file and TESSARINE_GUARD_ASK
// and TESSARINE_GUARD_TOLD name events, a thread of its own (marked as nothing) writes the notes made so far and the
// longest message into the file (UTF-8: "longest <ms> ms, message 0x<number>", then the notes as
// win::wait_guard::describe gives them) each time the first event is set, then sets the second.
#include <windows.h>

#include <cstdio>
#include <string>

#include "testing/wait_hooks.h"
#include "win/strings.h"
#include "win/wait_guard.h"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

struct teller {
  std::wstring file;
  HANDLE ask = nullptr;
  HANDLE told = nullptr;
};

DWORD WINAPI tell_notes(void* param) {
  const teller* t = static_cast<const teller*>(param);
  while (::WaitForSingleObject(t->ask, INFINITE) == WAIT_OBJECT_0) {
    const win::wait_guard::message_time longest = win::wait_guard::longest_message();
    char head[96];
    std::snprintf(head, sizeof head, "longest %.0f ms, message 0x%04X\n", longest.ms, longest.message);
    const std::string text = head + win::to_utf8(win::wait_guard::describe(win::wait_guard::notes()));
    HANDLE f = ::CreateFileW(t->file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      ::CloseHandle(f);
    }
    ::SetEvent(t->told);
  }
  return 0;
}

struct guard_on_before_main {
  guard_on_before_main() {
    test_support::wait_hooks::install();
    win::wait_guard::switch_on(true);
    auto* t = new teller{variable(L"TESSARINE_GUARD_NOTES")};  // kept for the process
    const std::wstring ask = variable(L"TESSARINE_GUARD_ASK"), told = variable(L"TESSARINE_GUARD_TOLD");
    if (t->file.empty() || ask.empty() || told.empty()) return;
    t->ask = ::OpenEventW(SYNCHRONIZE, FALSE, ask.c_str());
    t->told = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, told.c_str());
    if (t->ask && t->told) {
      if (HANDLE thread = ::CreateThread(nullptr, 0, &tell_notes, t, 0, nullptr)) ::CloseHandle(thread);
    }
  }
} g_guard_on_before_main;

}  // namespace
