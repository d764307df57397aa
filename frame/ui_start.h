#pragma once
// The programs' start of the UI toolkit: the resource archive inside the program, the theme, the language, and
// the lookup of user-visible texts by their text id.
//
// The archive is a resource of type "UI" (id 129 in the main program, 106 in the installer and the remover),
// sealed with the archive password of the build (TESSARINE_UI_ARCHIVE_PASSWORD). Its entries:
// ui/themes/default/global.xml and the windows' skin folders, ui/lang/<language>/gdstrings.ini for en-US, zh-CN,
// zh-Hant and ja.
#include <windows.h>

#include <string>

namespace frame {

inline constexpr UINT k_ui_archive_id = 129;
inline constexpr wchar_t k_ui_archive_type[] = L"UI";
inline constexpr wchar_t k_ui_resource_path[] = L"ui\\";
inline constexpr wchar_t k_ui_theme_path[] = L"themes\\default";
inline constexpr wchar_t k_ui_fallback_language[] = L"en-US";

// The archive password of this build.
const char* ui_archive_password();

// The language table to load for a language name: "lang\<name>"; a name that is not a plain language name
// (letters, digits, '-', '_') gives the fallback language.
std::wstring ui_language_path(const std::wstring& language);

// Starts the toolkit with the archive resource `archive_id` of the program (the disk folder "ui\" beside the
// program when the archive cannot be opened), DPI adaptation, the default theme and the language (falling back to
// "en-US" when the archive has no table for it). Gives true: nothing that fails here stops the program.
bool init_ui(UINT archive_id, const std::wstring& language);
// The same with the main program's archive (k_ui_archive_id).
bool init_ui(const std::wstring& language);
// Stops the toolkit (after the last window is gone).
void uninit_ui();

// The text of an id in the UI language with "\r" and "\n" turned into line breaks; empty for an empty or missing id.
std::wstring lang_string(const std::wstring& id);
// The text of an id with its first "%s" replaced by `arg` (the text is no printf format: nothing else changes).
std::wstring lang_format(const std::wstring& id, const std::wstring& arg);

}  // namespace frame
