/*
 * Starts and stops the UI library on the program's resource archive and looks up texts in its
 * language table.
 */
#include "frame/ui_start.h"

#include "ui/global_manager.h"
#include "ui/res_path.h"

#ifndef TESSARINE_UI_ARCHIVE_PASSWORD
#error "TESSARINE_UI_ARCHIVE_PASSWORD comes from the build (resources/ui_archive.cmake)"
#endif

namespace frame {

const char* ui_archive_password() { return TESSARINE_UI_ARCHIVE_PASSWORD; }

std::wstring ui_language_path(const std::wstring& language) {
  // A name that is not plain is replaced by the fallback language, so it does not become part of
  // the path.
  return std::wstring(L"lang\\") + (ui::IsPlainName(language) ? language : std::wstring(k_ui_fallback_language));
}

bool init_ui(UINT archive_id, const std::wstring& language) {
  // The archive is opened before Startup, which is given the resource, theme and language paths.
  ui::GlobalManager::OpenResZip(archive_id, k_ui_archive_type, ui_archive_password());
  ui::GlobalManager::Startup(k_ui_resource_path, nullptr, true, k_ui_theme_path, ui_language_path(language));
  return true;
}

bool init_ui(const std::wstring& language) { return init_ui(k_ui_archive_id, language); }

void uninit_ui() { ui::GlobalManager::Shutdown(); }

std::wstring lang_string(const std::wstring& id) {
  if (id.empty()) return std::wstring();
  return ui::UnescapeLangText(ui::GlobalManager::GetLangTable().GetRaw(id));
}

std::wstring lang_format(const std::wstring& id, const std::wstring& arg) {
  std::wstring text = lang_string(id);
  const size_t at = text.find(L"%s");
  // Only the first "%s" is replaced, and a "%s" inside arg stays as text.
  if (at != std::wstring::npos) text.replace(at, 2, arg);
  return text;
}

}  // namespace frame
