/*
 * Gives the setup programs their language, their texts and their message box on top of the UI
 * toolkit. The locale is mapped to one of four language tables as the toolkit starts. Afterwards a
 * text is looked up in the toolkit's table and, when empty there, in an English table kept apart.
 * Start the toolkit before asking for texts, since both tables are reached through its manager.
 */
#include "setup/setup_ui.h"

#include <cwchar>

#include "frame/msgbox.h"
#include "frame/ui_start.h"
#include "ui/global_manager.h"
#include "ui/lang_table.h"

namespace setup {
namespace {

bool starts_with_nocase(const std::wstring& text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

bool equals_nocase(const std::wstring& text, const wchar_t* other) { return _wcsicmp(text.c_str(), other) == 0; }

const ui::LangTable& english_table() {
  static ui::LangTable table;
  static bool loaded = false;
  // Only a successful load is remembered, so a failed one is tried again at the next call.
  if (!loaded) {
    std::string bytes;
    if (ui::GlobalManager::ReadResource(ui::GlobalManager::GetResPath() + L"lang\\en-US\\gdstrings.ini", bytes))
      loaded = table.Load(bytes);
  }
  return table;
}

}  // namespace

std::wstring language_for_locale(const std::wstring& locale) {
  if (equals_nocase(locale, L"ja") || starts_with_nocase(locale, L"ja-")) return L"ja";
  // The Traditional Chinese locales must be picked out before the general zh test below: zh-HK
  // gives zh-Hant, while zh-SG falls through to zh-CN.
  if (equals_nocase(locale, L"zh-TW") || equals_nocase(locale, L"zh-HK") || equals_nocase(locale, L"zh-MO") ||
      starts_with_nocase(locale, L"zh-TW-") || starts_with_nocase(locale, L"zh-HK-") ||
      starts_with_nocase(locale, L"zh-MO-") || starts_with_nocase(locale, L"zh-Hant")) {
    return L"zh-Hant";
  }
  if (equals_nocase(locale, L"zh") || starts_with_nocase(locale, L"zh-")) return L"zh-CN";
  return L"en-US";
}

void init_setup_ui(const std::wstring& locale) { frame::init_ui(k_setup_archive_id, language_for_locale(locale)); }

std::wstring text_or_english(const std::wstring& id, const ui::LangTable& table, const ui::LangTable& english) {
  std::wstring text = table.GetText(id);
  return text.empty() ? english.GetText(id) : text;
}

std::wstring setup_text(const std::wstring& id) {
  return text_or_english(id, ui::GlobalManager::GetLangTable(), english_table());
}

HWND show_setup_box(HWND owner, box_answer answer, const std::wstring& big_text, const std::wstring& small_text,
                    const std::wstring& title, const std::wstring& yes_text, const std::wstring& no_text) {
  return frame::msgbox::show(
      owner, nullptr,
      [answer = std::move(answer)](int code, bool) {
        // An empty answer function is allowed; calling it unchecked would throw.
        if (answer) answer(code == IDYES ? 0 : 1);
      },
      true, big_text, small_text, title, yes_text, no_text, std::wstring());
}

}  // namespace setup
