#pragma once
// The setup programs' side of the UI toolkit: their archive (resource 106), the language table chosen from the
// user's locale, texts that fall back to English, and their message box (answers 0 and 1).
#include <windows.h>

#include <functional>
#include <string>

namespace ui {
class LangTable;
}

namespace setup {

inline constexpr UINT k_setup_archive_id = 106;

// The nearest language table for a locale name: ja-* → "ja"; zh-TW, zh-HK, zh-MO and zh-Hant-* → "zh-Hant"; any
// other zh-* → "zh-CN"; anything else → "en-US".
std::wstring language_for_locale(const std::wstring& locale);

// Starts the toolkit with the setup programs' archive in the language of the locale.
void init_setup_ui(const std::wstring& locale);

// The text of an id in the UI language, else in English (so that no notice is ever without words).
std::wstring setup_text(const std::wstring& id);
// The same over given tables.
std::wstring text_or_english(const std::wstring& id, const ui::LangTable& table, const ui::LangTable& english);

// The message box of the setup programs: modal to the owner, centred over it, no feedback link, no check box.
// The answer is 0 for the yes button and 1 for anything else. Null when the box could not be made (the answer
// then never comes).
using box_answer = std::function<void(int answer)>;
HWND show_setup_box(HWND owner, box_answer answer, const std::wstring& big_text, const std::wstring& small_text,
                    const std::wstring& title, const std::wstring& yes_text, const std::wstring& no_text);

}  // namespace setup
